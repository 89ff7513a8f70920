#include "tools/vokpack/OutputFiles.hpp"

#include <filesystem>
#include <fstream>

#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

OutputFiles::~OutputFiles() {
  if (committed_) return;
  // A failed commit takes back the files it had renamed already: no part of
  // a volume set is left.
  std::error_code ec;
  for (const File& f : files_) fs::remove(PathOf(f.temporary.empty() ? f.name : f.temporary), ec);
}

bool OutputFiles::write(const std::string& name, const fixture::Bytes& bytes) {
  File f{name, name + ".vokpack-new", bytes.size()};
  const fs::path target = PathOf(name);
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    Complain("cannot write " + name + ": it is a folder");
    return false;
  }
  files_.push_back(f);
  std::ofstream out(PathOf(f.temporary), std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out || !out.flush()) {
    Complain("cannot write " + name);
    return false;
  }
  return true;
}

bool OutputFiles::commit() {
  for (File& f : files_) {
    std::error_code ec;
    fs::rename(PathOf(f.temporary), PathOf(f.name), ec);
    if (ec) {
      // Some systems do not replace an existing file by a rename.
      std::error_code removed;
      fs::remove(PathOf(f.name), removed);
      ec.clear();
      fs::rename(PathOf(f.temporary), PathOf(f.name), ec);
    }
    if (ec) {
      Complain("cannot write " + f.name + ": " + ec.message());
      return false;
    }
    f.temporary.clear();
  }
  committed_ = true;
  return true;
}

uint64_t OutputFiles::totalSize() const {
  uint64_t total = 0;
  for (const File& f : files_) total += f.size;
  return total;
}

}  // namespace voksfx::vokpack
