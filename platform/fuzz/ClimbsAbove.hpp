#pragma once
// Shared by the fuzz targets that check where a name leads.

#include <string>

#include "platform/Paths.hpp"

namespace voksfx::fuzz {

// Whether the relative path's ".." parts ever lead above the folder it
// starts in ("." and empty parts stay where they are).
inline bool ClimbsAbove(const std::string& path) {
  int depth = 0;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < path.size() && !IsSeparatorChar(path[end])) end++;
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      depth++;
    }
    if (end >= path.size()) return false;
    start = end + 1;
  }
}

}  // namespace voksfx::fuzz
