#pragma once
// The files vokpack create writes. Each is written under a temporary name
// beside its own and takes its name only when the whole run has succeeded,
// so a failed run leaves nothing behind and an older file of that name as
// it was.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/fixture/Bytes.hpp"
#include "tools/fixture/DataSource.hpp"

namespace voksfx::vokpack {

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  // Removes every temporary file that was not committed.
  ~OutputFiles();

  // Starts the next file, to be named name (UTF-8), written piece by piece
  // into the sink returned (null with a message); the file before it is
  // closed.
  fixture::ArchiveSink* open(const std::string& name);
  // Closes the file open() started; false with a message.
  bool close();
  // The temporary name the file of index i is written under until commit.
  const std::string& temporary(size_t i) const { return files_[i].temporary; }
  // Renames every file to its name; false with a message (then no file of
  // the set is left).
  bool commit();
  uint64_t totalSize() const;

 private:
  struct File {
    std::string name, temporary;
    uint64_t size = 0;
  };
  bool start(const File& f);
  std::vector<File> files_;
  std::unique_ptr<fixture::FileSink> sink_;
  bool committed_ = false;
};

}  // namespace voksfx::vokpack
