// Hostile names through the name and text functions: nothing may write past
// a name buffer, and what StripToRelative keeps must stay inside the folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/Messages.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/fuzz/ClimbsAbove.hpp"

using namespace voksfx;

namespace {

// The kept part never starts at a root, never names a drive and never
// climbs above its starting folder.
void CheckStaysInside(const char* kept) {
  if (IsSeparatorChar(kept[0]) || (kept[0] != 0 && IsColonChar(kept[1]))) std::abort();
  if (fuzz::ClimbsAbove(kept)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to 3000 bytes as one name (longer than every name buffer).
  std::string name(reinterpret_cast<const char*>(data), size < 3000 ? size : 3000);
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());

  char buffer[NameSize];
  StripToRelative(name.c_str(), buffer);
  CheckStaysInside(buffer);
  std::string inPlace = name;
  inPlace.resize(inPlace.size() < NameSize - 1 ? inPlace.size() : NameSize - 1);
  inPlace.reserve(NameSize);
  char work[NameSize];
  std::memcpy(work, inPlace.c_str(), inPlace.size() + 1);
  StripToRelative(work, work);
  CheckStaysInside(work);

  WideChar wide[NameSize];
  Utf8ToUtf16(name.c_str(), wide, NameSize);
  WideChar wideKept[NameSize];
  StripToRelative(wide, wideKept);
  char narrow[NameSize];
  ToNarrow(wide, narrow, NameSize);
  ToWide(name.c_str(), wide, NameSize);

  std::memcpy(work, inPlace.c_str(), inPlace.size() + 1);
  OemToAnsi(work, work);
  ReplaceForbiddenChars(work, true);
  if (!IsUsableNarrowName(work) && work[0] != 0) {
    // strict replacement leaves only the drive colon and no forbidden character
    for (const char* p = work; *p != 0; p++) {
      if (std::strchr("?*<>|\"", *p) != nullptr || static_cast<unsigned char>(*p) < 32)
        std::abort();
    }
  }
  CopyFolderPart(name.c_str(), buffer);
  RootOf(name.c_str(), buffer);
  NamePartOf(name.c_str());
  ExtensionOf(name.c_str());
  std::memcpy(work, inPlace.c_str(), inPlace.size() + 1);
  TakeVersionSuffix(work, nullptr, true);

  // The first bytes as a mask, the rest as the name, cut to the longest name
  // the product matches (directory entries and archive names both fit in a
  // name buffer): longer names only repeat the same match work.
  const size_t split = size > 0 ? data[0] % 48 : 0;
  if (split + 1 < name.size()) {
    const std::string mask = name.substr(1, split);
    const std::string path = name.substr(1 + split, NameSize - 1);
    WildcardMatch(mask.c_str(), path.c_str());
    MaskMatchesPath(mask.c_str(), path.c_str());
  }

  // The same bytes as a loaded translation block.
  MessageTable table;
  table.entries = static_cast<char*>(Allocate(name.size() + 1));
  if (table.entries != nullptr) {
    std::memcpy(table.entries, name.c_str(), name.size() + 1);
    table.length = static_cast<int32_t>(name.size());
    char result[256];
    Translate(table, "Cannot open %s", result, sizeof result, nullptr, TextKind::Message);
    Translate(table, "Install", result, sizeof result, "STARTDLG", TextKind::Dialog);
  }
  return 0;
}
