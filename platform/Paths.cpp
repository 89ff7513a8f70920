/*
 * Takes path text apart, makes it relative, checks it and matches it against masks, without
 * touching the disk. Narrow paths are mostly walked with StepChar, so that the second byte of a
 * double-byte character is not taken for a separator; 16-bit paths go unit by unit. NamePartOf
 * decides where the folder ends, and the extension, folder, device and mask functions build on it.
 * MaskMatchesPath compares folders first and leaves wildcards to WildcardMatch, which runs the
 * recursive Match with a MatchMemo made for that one pair of strings.
 */
#include "platform/Paths.hpp"

#include <cstring>
#include <type_traits>

#include "platform/Memory.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

// The cast keeps bytes above 127 from becoming negative indexes. With a single-byte code page the
// answer is false for every byte.
bool IsLeadByte(char c) {
  const LeadByteInfo& table = LeadByteTable();
  return table.multiByte() && table.entries[static_cast<unsigned char>(c)] != 0;
}

bool IsWildcard(int c) { return c == '*' || c == '?'; }

template <typename Char>
size_t Length(const Char* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Copies at most NameSize - 1 characters and terminates; safe when the two
// ranges overlap.
template <typename Char>
void CopyKept(const Char* from, Char* to) {
  // The local copy is what allows a path to be stripped in place, with source and destination in
  // the same array.
  Char copy[NameSize];
  size_t n = 0;
  while (n < NameSize - 1 && from[n] != 0) {
    copy[n] = from[n];
    n++;
  }
  std::memcpy(to, copy, n * sizeof(Char));
  to[n] = 0;
}

// Strips the leading parts that could leave the destination (drive, server
// and share, runs of separators and dots).
template <typename Char>
const Char* StripLeading(const Char* rest) {
  // Repeats until a pass removes nothing, because one removal can expose another part: "\C:\x"
  // first loses its separator, then the drive and the next separator, leaving "x".
  for (;;) {
    const Char* before = rest;
    if (rest[0] != 0 && IsColonChar(rest[1])) rest += 2;
    // Server and share go together only when a separator follows the share. A bare "\\srv\share"
    // loses just its leading separators below and becomes "srv\share".
    if (rest[0] == '\\' && rest[1] == '\\') {
      const Char* server = rest + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const Char* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') rest = share + 1;
      }
    }
    // Dots are dropped only up to the last separator of the run, so "..\.cfg" becomes ".cfg" and a
    // name that merely starts with a dot keeps it.
    const Char* lastSeparator = nullptr;
    for (const Char* p = rest; *p != 0 && (IsSeparatorChar(*p) || *p == '.'); p++) {
      if (IsSeparatorChar(*p)) lastSeparator = p;
    }
    if (lastSeparator != nullptr) rest = lastSeparator + 1;
    if (rest == before || *rest == 0) return rest;
  }
}

}  // namespace

// Searches forward, since a lead byte can be recognised only from the start of the string. The
// result points into path: "b" for "a\b", the terminator for "a\".
const char* NamePartOf(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = StepChar(p)) {
    if (IsSeparatorChar(*p)) name = p + 1;
  }
  if (name != nullptr) return name;
  // After a lead byte the second byte belongs to the same character and is no drive colon.
  if (path[0] != 0 && !IsLeadByte(path[0]) && IsColonChar(path[1])) return path + 2;
  return path;
}

char* NamePartOf(char* path) {
  return const_cast<char*>(NamePartOf(static_cast<const char*>(path)));
}

// Searching backward works here because no 16-bit unit of a surrogate pair equals a separator.
const WideChar* NamePartOf(const WideChar* path) {
  for (size_t n = Length(path); n > 0; n--) {
    if (IsSeparatorChar(path[n - 1])) return path + n;
  }
  if (path[0] != 0 && IsColonChar(path[1])) return path + 2;
  return path;
}

WideChar* NamePartOf(WideChar* path) {
  return const_cast<WideChar*>(NamePartOf(static_cast<const WideChar*>(path)));
}

// An empty string gives s itself, which then points at the terminator.
const char* LastCharOf(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = StepChar(p)) last = p;
  return last;
}

// Looks only in the name part, so "a.b\c" has no extension. The result points at the last dot,
// ".gz" for "x.tar.gz", or is null.
const char* ExtensionOf(const char* name) {
  const char* dot = nullptr;
  for (const char* p = NamePartOf(name); *p != 0; p = StepChar(p)) {
    if (*p == '.') dot = p;
  }
  return dot;
}

char* ExtensionOf(char* name) {
  return const_cast<char*>(ExtensionOf(static_cast<const char*>(name)));
}

// The extension is passed without its dot. An empty ext matches "a." but not "a", which has no
// dot.
bool HasExtension(const char* name, const char* ext) {
  const char* dot = ExtensionOf(name);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

// A non-empty 16-bit name decides alone; a '?' in the narrow form then does not count.
bool HasWildcards(const char* narrow, const WideChar* wide) {
  if (wide != nullptr && wide[0] != 0) {
    for (; *wide != 0; wide++) {
      if (IsWildcard(*wide)) return true;
    }
    return false;
  }
  if (narrow == nullptr) return false;
  return std::strpbrk(narrow, "*?") != nullptr;
}

// The separator stays: "a\b" gives "a\", and a plain name gives an empty string. buffer needs
// NameSize bytes and may be path itself, as memmove allows overlap.
void CopyFolderPart(const char* path, char* buffer) {
  size_t n = static_cast<size_t>(NamePartOf(path) - path);
  if (n > NameSize - 1) n = NameSize - 1;
  std::memmove(buffer, path, n);
  buffer[n] = 0;
}

// Cuts in place and also drops the separator before the name: "a\b" becomes "a", while "x" becomes
// empty. The test for name == path also keeps name[-1] inside the string.
void CutNamePart(char* path) {
  char* name = NamePartOf(path);
  *name = 0;
  if (name == path || !IsSeparatorChar(name[-1])) return;
  char* separator = name - 1;
  // A root keeps its separator: "C:\b" becomes "C:\", since "C:" alone would mean the current
  // folder of that drive.
  const bool root = separator == path || (separator == path + 2 && IsColonChar(path[1]));
  if (!root) *separator = 0;
}

// Everything up to the last "\..\" is discarded rather than resolved: "a\b\..\c" gives "c". The
// result points into path even when a buffer is given, so after stripping in place the text must
// be read from the buffer.
const char* StripToRelative(const char* path, char* buffer) {
  const char* start = path;
  for (const char* p = path; *p != 0; p = StepChar(p)) {
    if (IsSeparatorChar(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparatorChar(p[3])) start = p + 4;
  }
  start = StripLeading(start);
  // Dots without a separator after them survive StripLeading, so a remainder of just ".." is
  // turned into an empty name here.
  if (std::strcmp(start, "..") == 0) start += 2;
  if (buffer != nullptr) CopyKept(start, buffer);
  return start;
}

const WideChar* StripToRelative(const WideChar* path, WideChar* buffer) {
  const WideChar* start = path;
  for (const WideChar* p = path; *p != 0; p++) {
    if (IsSeparatorChar(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparatorChar(p[3])) start = p + 4;
  }
  start = StripLeading(start);
  if (buffer != nullptr) CopyKept(start, buffer);
  return start;
}

namespace {

// The device rule on the characters of a name part (ASCII letters only).
template <typename Char>
bool IsDevicePart(const Char* part) {
  // Only the part before the first dot or colon counts, so "nul.tar.gz" and "nul .txt" both leave
  // three characters, "nul".
  size_t n = 0;
  while (part[n] != 0 && part[n] != '.' && part[n] != ':') n++;
  while (n > 0 && part[n - 1] == ' ') n--;  // the system drops them
  auto upper = [](Char c) { return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 32) : c; };
  // Reads three characters of part, so it may be called only once n is known to be 3 or more.
  auto is = [&](const char* word) {
    for (size_t i = 0; i < 3; i++) {
      if (upper(part[i]) != word[i]) return false;
    }
    return true;
  };
  if (n == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  // The length must be exactly four: "COM1" is a device, "COM10" and "COM" are not.
  if (n == 4 && (is("COM") || is("LPT"))) {
    // A digit, or a superscript one, two or three (Latin-1 and 16-bit alike).
    const uint32_t d = static_cast<std::make_unsigned_t<Char>>(part[3]);
    return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
  }
  return false;
}

}  // namespace

bool IsWindowsDeviceName(const char* name) { return IsDevicePart(NamePartOf(name)); }
bool IsWindowsDeviceName(const WideChar* name) { return IsDevicePart(NamePartOf(name)); }

// A colon is accepted only at the first two positions: "C:x" passes and "ab:c" fails. Separators
// are allowed, so whole paths can be checked; an empty name is refused.
bool IsUsableNarrowName(const char* name) {
  if (name[0] == 0) return false;
  for (const char* p = name; *p != 0; p = StepChar(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || std::strchr("?*<>|\"", c) != nullptr) return false;
    if (IsColonChar(c) && p - name >= 2) return false;
  }
  return true;
}

// Works in place and keeps the length. Separators and a drive colon stay, so a path keeps its
// structure: "C:\a?b" becomes "C:\a_b". Control characters are replaced only when strict.
void ReplaceForbiddenChars(char* name, bool strict) {
  const char* set = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p != 0; p = StepChar(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::strchr(set, c) != nullptr || (strict && c < 32) || (IsColonChar(c) && p - name >= 2))
      *p = '_';
  }
}

// Without a separate buffer the path itself is changed and bufferSize is not used. Otherwise path
// stays as it is, and one that does not fit with its terminator gives an empty string, not a
// shortened path.
char* ForwardToBackSlashes(char* path, char* buffer, size_t bufferSize) {
  char* target = path;
  if (buffer != nullptr && buffer != path) {
    if (std::strlen(path) >= bufferSize) {
      if (bufferSize > 0) buffer[0] = 0;
      return buffer;
    }
    std::memcpy(buffer, path, std::strlen(path) + 1);
    target = buffer;
  }
  for (char* p = target; *p != 0; p = StepChar(p)) {
    if (*p == '/') *p = '\\';
  }
  return target;
}

bool StartsWithDriveLetter(const char* path) {
  const unsigned char up = OemUpperChar(static_cast<unsigned char>(path[0]));
  return up >= 'A' && up <= 'Z' && IsColonChar(path[1]);
}

// Any drive path gives its root, even "C:x". A share gives everything through the separator after
// it, or the whole string when none follows; other paths give an empty string.
void RootOf(const char* path, char* buffer) {
  buffer[0] = 0;
  if (StartsWithDriveLetter(path)) {
    buffer[0] = path[0];
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = std::strchr(path + 2, '\\');
  if (server == nullptr) return;
  const char* share = std::strchr(server + 1, '\\');
  // The added 1 includes the separator: in "\\s\h\d" share is at index 5, so six characters,
  // "\\s\h\", are copied.
  size_t n = share != nullptr ? static_cast<size_t>(share - path + 1) : std::strlen(path);
  if (n > NameSize - 1) n = NameSize - 1;
  std::memcpy(buffer, path, n);
  buffer[n] = 0;
}

// "a.txt;12" gives 12 and, with cut, becomes "a.txt". The last semicolon counts, and cutting
// happens even when no digits follow it. The 16-bit name supplies the number only when the narrow
// one gave 0, but is cut at its own semicolon either way.
int TakeVersionSuffix(char* narrow, WideChar* wide, bool cut) {
  int version = 0;
  char* semicolon = nullptr;
  for (char* p = narrow; *p != 0; p = StepChar(p)) {
    if (*p == ';') semicolon = p;
  }
  if (semicolon != nullptr) {
    for (const char* d = semicolon + 1; *d >= '0' && *d <= '9'; d++)
      version = AddDecimalDigit(version, *d - '0');
    if (cut) *semicolon = 0;
  }
  if (wide != nullptr) {
    WideChar* wideSemicolon = const_cast<WideChar*>(WideFindLast(wide, ';'));
    if (wideSemicolon != nullptr) {
      if (version == 0) version = WideDecimal(wideSemicolon + 1);
      if (cut) *wideSemicolon = 0;
    }
  }
  return version;
}

namespace {

// Remembers the (mask position, name position) pairs already found not to
// match, so that masks with many stars take polynomial rather than
// exponential time: the outcome depends on the two positions only.
class MatchMemo {
 public:
  // Both tables are aids only: if an allocation fails its pointer stays null and matching gives
  // the same result more slowly. The lengths include the terminators, so end positions can be
  // indexed too.
  MatchMemo(const char* mask, const char* name)
      : mask(mask),
        name(name),
        maskLength(std::strlen(mask) + 1),
        nameLength(std::strlen(name) + 1) {
    const char* star = std::strchr(mask, '*');
    if (star == nullptr) return;
    // The name in capitals, so that a star can look for the next place of a
    // literal with one search instead of a call per character.
    upper = static_cast<char*>(Allocate(nameLength));
    if (upper != nullptr) {
      for (size_t i = 0; i < nameLength; i++)
        upper[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(name[i])));
    }
    // Only masks with two or more stars can backtrack much.
    if (std::strchr(star + 1, '*') == nullptr) return;
    // One bit per pair of positions, with the added byte covering the remainder: a mask of 4 and a
    // name of 9 characters need 5 * 10 = 50 bits, so 7 bytes.
    bits = static_cast<uint8_t*>(Allocate(maskLength * nameLength / 8 + 1));
    if (bits != nullptr) std::memset(bits, 0, maskLength * nameLength / 8 + 1);
  }
  ~MatchMemo() {
    FreeBlock(bits);
    FreeBlock(upper);
  }
  MatchMemo(const MatchMemo&) = delete;
  MatchMemo& operator=(const MatchMemo&) = delete;

  // Without the table each pair counts as not yet tried.
  bool KnownMismatch(const char* m, const char* n) const {
    if (bits == nullptr) return false;
    const size_t bit = Index(m, n);
    return (bits[bit / 8] >> (bit % 8) & 1) != 0;
  }
  void RecordMismatch(const char* m, const char* n) {
    if (bits == nullptr) return;
    const size_t bit = Index(m, n);
    bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] | 1 << (bit % 8));
  }
  // The first place from n on (n not at the end) whose capital is wanted,
  // or the name's end.
  const char* NextWithCapital(const char* n, unsigned char wanted) const {
    const size_t at = static_cast<size_t>(n - name);
    if (upper == nullptr) {
      while (*n != 0 && UpperChar(static_cast<unsigned char>(*n)) != wanted) n++;
      return n;
    }
    // The terminator is left out of the search, so a miss is turned into the name's end. A hit has
    // the same offset in both strings, since capitals are stored byte for byte.
    const void* hit = std::memchr(upper + at, wanted, nameLength - 1 - at);
    if (hit == nullptr) return name + nameLength - 1;
    return name + (static_cast<const char*>(hit) - upper);
  }

 private:
  // Both pointers must lie in the strings given to the constructor. With nameLength 10, mask
  // position 2 and name position 3 give bit 23, which is bit 7 of byte 2.
  size_t Index(const char* m, const char* n) const {
    return static_cast<size_t>(m - mask) * nameLength + static_cast<size_t>(n - name);
  }
  const char* mask;
  const char* name;
  size_t maskLength;
  size_t nameLength;
  uint8_t* bits = nullptr;
  char* upper = nullptr;
};

// Mask and name advance together in the loop; recursion happens only after a star or for a mask
// dot at the name's end. memo must have been built for the strings that mask and name point into.
bool Match(const char* mask, const char* name, MatchMemo& memo) {
  for (;;) {
    const unsigned char m = UpperChar(static_cast<unsigned char>(*mask));
    const unsigned char n = UpperChar(static_cast<unsigned char>(*name));
    if (m == 0) return n == 0;
    if (m == '*') {
      const char* rest = mask + 1;
      if (*rest == 0) return true;
      // A star before more stars: once the name has a character left, the
      // later star can take whatever this one would, so this one takes
      // nothing. Not before a '.', whose match depends on where the star
      // stops.
      if (*rest == '*') {
        // The whole run of stars is looked past first, because the character after the last one
        // decides whether the shortcut applies.
        const char* after = rest;
        while (*after == '*') after++;
        if (*after != '.') {
          if (n == 0) return false;
          mask = rest;
          continue;
        }
      }
      if (*rest == '.') {
        // ".*" after a star accepts names without a dot too, so "*.*" matches "abc".
        if (std::strcmp(rest, ".*") == 0) return true;
        const char* dot = std::strchr(name, '.');
        // A final "*." asks for no extension: "abc" and "abc." match, "abc.d" does not.
        if (std::strcmp(rest, ".") == 0) return dot == nullptr || dot[1] == 0;
        if (dot != nullptr) {
          // No earlier position can match the mask's dot. If this is the name's only dot and no
          // wildcards follow, one comparison settles it; for "*.txt" and "a.b.txt" the loop below
          // must try both dots.
          name = dot;
          if (std::strpbrk(rest, "*?") == nullptr && std::strchr(dot + 1, '.') == nullptr)
            return CompareNoCase(rest + 1, dot + 1) == 0;
        }
      }
      // A literal after the star can only match where the name has that
      // character: the other positions are skipped without a try.
      const unsigned char wanted = UpperChar(static_cast<unsigned char>(*rest));
      const bool literal = wanted != '*' && wanted != '?';
      for (; *name != 0; name++) {
        if (literal) {
          name = memo.NextWithCapital(name, wanted);
          if (*name == 0) break;
        }
        if (memo.KnownMismatch(rest, name)) continue;
        if (Match(rest, name, memo)) return true;
        // Only failures need recording, since a success returns at once through all levels.
        memo.RecordMismatch(rest, name);
      }
      return false;
    }
    if (m == '?') {
      // A question mark needs a character: "a?" does not match "a".
      if (n == 0) return false;
    } else if (m != n) {
      // A mask dot may match nothing at the end of the name, so "abc." and "abc.*" both match
      // "abc".
      if (m == '.' && n == 0) return Match(mask + 1, name, memo);
      return false;
    }
    mask++;
    name++;
  }
}

}  // namespace

bool WildcardMatch(const char* mask, const char* name) {
  MatchMemo memo(mask, name);
  return Match(mask, name, memo);
}

// The tests run from whole paths to names, and their order matters: a mask naming the path or a
// folder above it is accepted before the folder rules below can refuse it.
bool MaskMatchesPath(const char* mask, const char* path) {
  const size_t maskLength = std::strlen(mask);
  // The mask "dir" covers "dir" and "dir\a\b" but not "dirx", because the next character must be
  // the end or a separator. The length test comes first so that path[maskLength] can be read.
  if (std::strlen(path) >= maskLength &&
      CompareNoCaseN(path, mask, static_cast<int>(maskLength)) == 0 &&
      (path[maskLength] == 0 || IsSeparatorChar(path[maskLength])))
    return true;
  char maskFolder[NameSize];
  char pathFolder[NameSize];
  CopyFolderPart(mask, maskFolder);
  CopyFolderPart(path, pathFolder);
  // Catches a mask ending in a separator: "dir\" matches files directly in that folder, such as
  // "dir\a".
  if (CompareNoCase(mask, pathFolder) == 0) return true;
  // With wildcards in the folder part a star may run across separators: "*\x.txt" matches
  // "a\b\x.txt".
  if (HasWildcards(maskFolder, nullptr)) return WildcardMatch(mask, path);
  if (HasWildcards(mask, nullptr)) {
    // With wildcards only in the name, the mask's folder need only begin the path's folder, so
    // subfolders are included: "d\*.c" matches "d\e\x.c", and "*.c" matches at any depth.
    const size_t folderLength = std::strlen(maskFolder);
    if (folderLength != 0 &&
        (std::strlen(pathFolder) < folderLength ||
         CompareNoCaseN(pathFolder, maskFolder, static_cast<int>(folderLength)) != 0))
      return false;
  } else if (CompareNoCase(maskFolder, pathFolder) != 0) {
    // A mask without wildcards requires the same folder: "x.c" does not match "d\x.c".
    return false;
  }
  const char* name = NamePartOf(path);
  // Names starting with "__vok_" are refused at this stage, even for "*"; the tests above can
  // still accept them by full path, by folder or by a mask with wildcards in its folder part.
  if (std::strlen(name) >= 6 && CompareNoCaseN(name, "__vok_", 6) == 0) return false;
  return WildcardMatch(NamePartOf(mask), name);
}

}  // namespace voksfx
