/*
 * Tests the path and mask functions, which work on text alone and touch no disk. Most tests run a
 * table of cases through one function and print the case on failure, so a new rule usually needs
 * just a new row. Three groups matter most: splitting a path at its separators, turning a stored
 * name into one that stays below the destination, and matching masks against names and paths. The
 * narrow functions consult a lead-byte table shared by the whole process, which one test replaces
 * for its own scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

// Installs a double-byte lead-byte table (0x81..0x9F lead) for one scope.
struct DoubleByteCodePage {
  // The initializer runs before the constructor's body, so this holds the old table before it is
  // overwritten. The destructor puts it back, which keeps later tests on the former code page.
  LeadByteInfo saved = LeadByteTable();
  DoubleByteCodePage() {
    LeadByteInfo& table = LeadByteTable();
    std::memset(table.entries, 0, sizeof table.entries);
    for (int c = 0x81; c <= 0x9F; c++) table.entries[c] = 1;
    table.entries[256] = 1;
  }
  ~DoubleByteCodePage() { LeadByteTable() = saved; }
};

// The name begins after the last backslash, slash or colon, so "C:" and "dir\" have an empty one.
// A dot in a folder name makes no extension, and of several dots in the name the last one counts.
TEST(NameParts, NamePartAndExtension) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"dir\\sub/file.txt", "file.txt"},
      {"C:", ""},
      {"C:file", "file"},
      {"", ""},
      {"dir\\", ""},
      {"plain", "plain"},
      {"\\\\srv\\share", "share"},
      {"a:b\\c", "c"},
  };
  for (const Case& c : cases) EXPECT_STREQ(NamePartOf(c.path), c.name) << c.path;
  EXPECT_EQ(std::u16string(NamePartOf(u"a\\b/c")), u"c");
  EXPECT_EQ(std::u16string(NamePartOf(u"C:x")), u"x");
  EXPECT_EQ(ExtensionOf("dir.d\\file"), nullptr);
  EXPECT_STREQ(ExtensionOf("dir.d\\file.tar.gz"), ".gz");
  EXPECT_TRUE(HasExtension("setup.INF", "inf"));
  EXPECT_FALSE(HasExtension("setup", "inf"));
  EXPECT_STREQ(LastCharOf("abc"), "c");
  // An empty text gives a pointer to its terminator, not null.
  EXPECT_STREQ(LastCharOf(""), "");
}

TEST(NameParts, DoubleByteTrailBackslashIsNoSeparator) {
  DoubleByteCodePage dbcs;
  // The second byte of this character has the value of a backslash. A search byte by byte would
  // split it and return "y" as the name.
  const char path[] = "dir\\x\x81\\y";  // 0x81 0x5C is one character
  EXPECT_STREQ(NamePartOf(path), "x\x81\\y");
  EXPECT_STREQ(LastCharOf("ab\x81\\"), "\x81\\");
  char folder[NameSize];
  CopyFolderPart(path, folder);
  EXPECT_STREQ(folder, "dir\\");
}

// CopyFolderPart keeps the separator at the end and CutNamePart drops it, except where it is part
// of a root: "a\b" gives "a\" and "a", but "C:\name" gives "C:\" for both, as "C:" alone would
// mean another folder.
TEST(NameParts, FolderPartsAndCutting) {
  struct Case {
    const char* path;
    const char* folder;
    const char* cut;
  } cases[] = {
      {"C:\\name", "C:\\", "C:\\"}, {"C:name", "C:", "C:"}, {"a\\b", "a\\", "a"},
      {"\\b", "\\", "\\"},          {"name", "", ""},       {"a\\b\\", "a\\b\\", "a\\b"},
  };
  for (const Case& c : cases) {
    char folder[NameSize];
    CopyFolderPart(c.path, folder);
    EXPECT_STREQ(folder, c.folder) << c.path;
    char cut[NameSize];
    std::strcpy(cut, c.path);
    CutNamePart(cut);
    EXPECT_STREQ(cut, c.cut) << c.path;
  }
}

// Drives, server and share, leading separators and dot steps go, and so does everything up to the
// last ".." step: "x\..\y" keeps just "y", even though x is a harmless folder. Two dots within a
// longer name, as in "a..b", are no step. "\\srv\share" has nothing behind the share, so merely
// its leading separators are removed.
TEST(SafeNames, StripToRelativeKeepsNamesInsideTheDestination) {
  struct Case {
    const char* path;
    const char* kept;
  } cases[] = {
      {"C:\\dir\\f", "dir\\f"},
      {"\\\\srv\\share\\d\\f", "d\\f"},
      {".\\.\\f", "f"},
      {"..\\f", "f"},
      {"x\\..\\y", "y"},
      {"a\\..\\..\\b\\c", "b\\c"},
      {"..\\..\\", ""},
      {"..", ""},
      {"a..b\\c", "a..b\\c"},
      {"..name", "..name"},
      {"/etc/passwd", "etc/passwd"},
      {"C:..\\..\\C:\\x", "x"},
      {"\\\\srv\\share", "srv\\share"},
      {"\\\\?\\C:\\w", "w"},
      {"dir/../../up", "up"},
      {"d:/abs", "abs"},
      {"\\/\\./file", "file"},
  };
  for (const Case& c : cases) {
    char buffer[NameSize];
    StripToRelative(c.path, buffer);
    EXPECT_STREQ(buffer, c.kept) << c.path;
    char inPlace[NameSize];
    std::strcpy(inPlace, c.path);
    // Shortening in place must give the same result, so callers may pass one buffer for both
    // arguments.
    StripToRelative(inPlace, inPlace);
    EXPECT_STREQ(inPlace, c.kept) << c.path;
    // Whatever is kept never starts at a root or climbs.
    EXPECT_FALSE(IsSeparatorChar(buffer[0])) << c.path;
    EXPECT_EQ(std::strstr(buffer, "..\\"), nullptr) << c.path;
  }
  WideChar wide[NameSize];
  StripToRelative(u"C:\\..\\a\\..\\b", wide);
  EXPECT_EQ(std::u16string(wide), u"b");
  StripToRelative(u"..", wide);
  EXPECT_EQ(std::u16string(wide), u"..");  // the 16-bit form has no ".." step
}

TEST(SafeNames, OverlongNamesAreCutToTheBuffer) {
  // Once the drive is taken off, 3000 characters remain for a buffer of NameSize. As above, the
  // '#' marks behind the buffer must stay.
  const std::string longName = "C:\\" + std::string(3000, 'a');
  std::vector<char> buffer(NameSize + 8, '#');
  StripToRelative(longName.c_str(), buffer.data());
  EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(NameSize - 1));
  for (int i = NameSize; i < NameSize + 8; i++) EXPECT_EQ(buffer[i], '#');

  std::u16string wideLong(3000, u'w');
  std::vector<WideChar> wideBuffer(NameSize + 8, u'#');
  StripToRelative(wideLong.c_str(), wideBuffer.data());
  EXPECT_EQ(WideLength(wideBuffer.data()), static_cast<size_t>(NameSize - 1));
  EXPECT_EQ(wideBuffer[NameSize], u'#');

  std::string longPath = std::string(2000, 'd') + "\\" + std::string(2000, 'n');
  char folder[NameSize + 8];
  std::memset(folder, '#', sizeof folder);
  CopyFolderPart(longPath.c_str(), folder);
  EXPECT_EQ(std::strlen(folder), static_cast<size_t>(NameSize - 1));
  EXPECT_EQ(folder[NameSize], '#');
  char root[NameSize + 8];
  std::memset(root, '#', sizeof root);
  const std::string unc = "\\\\" + std::string(3000, 's') + "\\share\\x";
  RootOf(unc.c_str(), root);
  EXPECT_EQ(std::strlen(root), static_cast<size_t>(NameSize - 1));
  EXPECT_EQ(root[NameSize], '#');
}

// The colon of a drive letter stays and later ones become '_', so "C:a:b" turns into "C:a_b".
// Without strict just that colon, '?' and '*' are replaced; strict adds the quote, '<', '>', '|'
// and control characters such as the tab. IsUsableNarrowName takes no such flag and rejects the
// strict set in either case.
TEST(SafeNames, ForbiddenCharacters) {
  struct Case {
    const char* name;
    bool strict;
    const char* result;
    bool usable;
  } cases[] = {
      {"C:a:b", false, "C:a_b", false},         {"a?b*c", false, "a_b_c", false},
      {"a<b>|\"c", false, "a<b>|\"c", false},   {"a<b>|\"c", true, "a_b___c", false},
      {"tab\there", false, "tab\there", false}, {"tab\there", true, "tab_here", false},
      {"fine.txt", true, "fine.txt", true},     {"d:\\x", true, "d:\\x", true},
      {"ab:stream", false, "ab_stream", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsableNarrowName(c.name), c.usable) << c.name;
    char name[NameSize];
    std::strcpy(name, c.name);
    ReplaceForbiddenChars(name, c.strict);
    EXPECT_STREQ(name, c.result) << c.name << (c.strict ? " strict" : "");
  }
  EXPECT_FALSE(IsUsableNarrowName(""));
}

// Windows reserves these names in any folder, in either case and with any extension, so
// "NUL.tar.gz" counts too. Spaces before the dot are ignored ("Nul .txt"), a leading one is not ("
// nul"). COM and LPT need exactly one digit, and only the last part of the path is judged, so
// "nul\a" passes.
TEST(SafeNames, WindowsDeviceNames) {
  for (const char* name : {"NUL", "nul.txt", "NUL.tar.gz", "con.txt", "PRN", "sub\\aux.dat",
                           "a\\b\\COM1", "lpt9.log", "Nul .txt", "com0", "c:nul", "aux:s"}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"nulx", "null.txt", "con2", "COM", "COM10", "LPTx", "xnul", "nul\\a",
                           "a.nul", " nul", "", "lpt"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
  // Windows takes the superscript digit one for a digit here; the accent in the next line is a
  // different character.
  EXPECT_TRUE(IsWindowsDeviceName(u"dir\\Com\u00b9.log"));
  EXPECT_FALSE(IsWindowsDeviceName(u"dir\\Com\u00b4.log"));
}

TEST(SafeNames, ForwardToBackSlashes) {
  char path[] = "a/b/c";
  char small[5] = "zzzz";
  // "a/b/c" needs six bytes with its terminator. Five are too few, so the result is empty instead
  // of a cut path that names something else.
  EXPECT_STREQ(ForwardToBackSlashes(path, small, sizeof small), "");
  char big[16];
  EXPECT_STREQ(ForwardToBackSlashes(path, big, sizeof big), "a\\b\\c");
  EXPECT_STREQ(path, "a/b/c");
  // A null destination means that the path itself is converted.
  EXPECT_STREQ(ForwardToBackSlashes(path, nullptr, 0), "a\\b\\c");
  EXPECT_STREQ(path, "a\\b\\c");
}

TEST(SafeNames, RootsAndDrives) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"c:\\dir", "c:\\"},
      {"\\\\srv\\share\\dir", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"dir\\x", ""},
      {"1:\\x", ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with other text to show that a path without a root clears it.
    char root[NameSize] = "junk";
    RootOf(c.path, root);
    EXPECT_STREQ(root, c.root) << c.path;
  }
  // skip
  EXPECT_TRUE(StartsWithDriveLetter("z:x"));
  EXPECT_FALSE(StartsWithDriveLetter(":x"));
}

TEST(SafeNames, VersionSuffix) {
  char name[NameSize] = "file.txt;12";
  EXPECT_EQ(TakeVersionSuffix(name, nullptr, true), 12);
  EXPECT_STREQ(name, "file.txt");
  // With a 16-bit name the number is read from there: "b" is no number, yet the result is 7 and
  // both names lose their suffix.
  char other[NameSize] = "a;b";
  WideChar wide[NameSize];
  WideCopy(wide, u"a;7");
  EXPECT_EQ(TakeVersionSuffix(other, wide, true), 7);
  EXPECT_STREQ(other, "a");
  EXPECT_EQ(std::u16string(wide), u"a");
  char huge[NameSize] = "x;99999999999999999999";
  EXPECT_EQ(TakeVersionSuffix(huge, nullptr, false), 0x7FFFFFFF);  // no overflow
  char keep[NameSize] = "x;3";
  // With false the number is reported and the name left as it was.
  EXPECT_EQ(TakeVersionSuffix(keep, nullptr, false), 3);
  EXPECT_STREQ(keep, "x;3");
}

// Case is ignored, and a dot at the end of a mask also matches the end of the name: "name." fits
// "name", and "*." fits "README" but not "a.txt". A star may have to give way more than once:
// "*b?" on "abba" fails with the final '?' after the first b, since "ba" is left, and succeeds
// from the second.
TEST(Masks, WildcardMatch) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "README", true},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"*.", "README", true},
      {"*.", "a.txt", false},
      {"*.", "a.", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*x", "", false},
      {"name.", "name", true},
      {"name.*", "name", true},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxx", false},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
      {"*.t?t", "a.b.tXt", true},
      {"ab", "abc", false},
      // A star followed by a literal only tries where the name has it.
      {"*B", "xxb", true},
      {"*b?", "abab", false},
      {"*b?", "abba", true},
      {"*a*a", "aa", true},
      {"*a*a", "a", false},
      {"**a", "ba", true},
      {"*?a", "a", false},
      {"*?a", "ba", true},
      {"*.b", "a.a.b", true},
      {"*a.", "xa", true},
      {"*a.", "xab", false},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "abcb", false},
      {"*x*y*z", "zyxzyxz", true},
      {"*x*y*z", "xzyzx", false},
      // Runs of stars: the same as one star while a character is left, but
      // not before a '.', where the star's stop decides the match.
      {"**", "", false},
      {"*", "", true},
      {"**a", "a", true},
      {"***b", "aab", true},
      {"***b", "aa", false},
      {"**?", "a", true},
      {"**?", "", false},
      {"**.", "a.b", true},
      {"*.", "a.b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// Many stars against a long name that almost matches: without remembering
// the positions already tried this would take longer than any test run.
TEST(Masks, ManyStarsStayFast) {
  // Forty stars, each followed by an 'a', have an enormous number of ways to share out 1000
  // letters, and without a 'b' in the name none of them succeeds. The name with a "b" added must
  // still match.
  std::string mask;
  for (int i = 0; i < 40; i++) mask += "*a";
  mask += "*b";
  const std::string name(1000, 'a');
  EXPECT_FALSE(WildcardMatch(mask.c_str(), name.c_str()));
  EXPECT_TRUE(WildcardMatch(mask.c_str(), (name + "b").c_str()));
  EXPECT_TRUE(WildcardMatch("*a*.t?t", "xxa.b.txt"));
}

// A mask without wildcards that names a folder covers all below it, and must end where a path part
// ends, so "docs" does not cover "docsx". With a wildcard in the name part, deeper folders count
// as well: "docs\*.txt" takes "docs\old\a.txt", while the plain "docs\a.txt" does not. Names
// starting with "__vok_", in either case, stay out of reach of "*" in any folder.
TEST(Masks, MaskMatchesPath) {
  struct Case {
    const char* mask;
    const char* path;
    bool match;
  } cases[] = {
      {"*", "file.txt", true},
      {"*", "dir\\file.txt", true},
      {"docs", "DOCS\\a\\b.txt", true},
      {"docs", "docsx\\b.txt", false},
      {"docs\\", "docs\\a.txt", true},
      {"docs\\*.txt", "docs\\old\\a.txt", true},
      {"docs\\*.txt", "other\\a.txt", false},
      {"docs\\a.txt", "docs\\a.txt", true},
      {"docs\\a.txt", "docs\\old\\a.txt", false},
      {"*\\a.txt", "x\\a.txt", true},
      {"*", "__VOK_x", false},
      {"*", "dir\\__vok_comment", false},
      {"*.txt", "a.doc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskMatchesPath(c.mask, c.path), c.match) << c.mask << " vs " << c.path;
}

TEST(Masks, HasWildcards) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // a 16-bit name decides when present
  EXPECT_TRUE(HasWildcards("plain", u"a?"));
  // An empty 16-bit name counts as absent, so the narrow one decides.
  EXPECT_TRUE(HasWildcards("a?", u""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
}

}  // namespace
}  // namespace voksfx
