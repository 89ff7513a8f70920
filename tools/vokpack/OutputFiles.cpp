/*
 * Writes a set of output files that appear under their own names together or not at all. open()
 * finishes the file before, records the new one and returns a sink on its temporary name; commit()
 * closes the last file and renames the set in order. The destructor removes what was not
 * committed, telling by an empty temporary name which files already had their final one.
 */
#include "tools/vokpack/OutputFiles.hpp"

#include <filesystem>
#include <fstream>

#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

OutputFiles::~OutputFiles() {
  // Released before the removal below, as Windows does not delete a file that is still open.
  sink_.reset();
  if (committed_) return;
  // A failed commit takes back the files it had renamed already: no part of
  // a volume set is left.
  std::error_code ec;
  for (const File& f : files_) fs::remove(PathOf(f.temporary.empty() ? f.name : f.temporary), ec);
}

bool OutputFiles::start(const File& f) {
  std::error_code ec;
  if (fs::is_directory(PathOf(f.name), ec)) {
    Complain("cannot write " + f.name + ": it is a folder");
    return false;
  }
  files_.push_back(f);
  return true;
}

fixture::ArchiveSink* OutputFiles::open(const std::string& name) {
  if (!close() || !start({name, name + ".vokpack-new", 0})) return nullptr;
  sink_ = std::make_unique<fixture::FileSink>(PathOf(files_.back().temporary));
  if (!sink_->ok()) {
    Complain("cannot write " + name);
    sink_.reset();
    return nullptr;
  }
  return sink_.get();
}

bool OutputFiles::close() {
  if (!sink_) return true;
  // Read while the sink exists; totalSize() counts a file from here on.
  files_.back().size = sink_->position();
  bool ok = sink_->finish();
  sink_.reset();
  if (!ok) Complain("cannot write " + files_.back().name);
  return ok;
}

bool OutputFiles::commit() {
  if (!close()) return false;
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
