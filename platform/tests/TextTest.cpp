/*
 * Tests the text layer: UTF-8 decoding, conversion between narrow, wide, OEM and numbered code
 * pages, name comparison, wide string helpers and the walk over double-byte text. Many cases probe
 * the limits of a buffer by filling it, or cells behind it, with a marker and checking which
 * markers survive. Expected bytes are written as hex escapes, so the encoding of the source does
 * not matter. Results that depend on the system code page differ between Windows and the other
 * builds, where it is UTF-8.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.hpp"
#include "platform/Text.hpp"

namespace voksfx {
namespace {

// One cell more than size is allocated, and its marker 0x7777 must survive. The result is read up
// to the first zero, so the decoder has to terminate what it writes.
std::u16string Utf8(const char* source, size_t size = NameSize) {
  std::vector<WideChar> out(size + 1, 0x7777);
  Utf8ToUtf16(source, out.data(), size);
  EXPECT_EQ(out[size], 0x7777) << "wrote past the buffer";
  return std::u16string(out.data());
}

// Malformed input ends the text there: what was decoded before it stays, and nothing after it is
// read, so "ab\x80xy" gives "ab". An overlong form is decoded all the same, unlike in
// Utf8ToCodePage, which refuses it.
TEST(Utf8Decoding, Cases) {
  struct Case {
    const char* what;
    const char* bytes;
    // Counted in UTF-16 cells with the terminator: a surrogate pair needs 3, and with 2 the result
    // is empty, not half a pair.
    size_t size;
    std::u16string expected;
  } cases[] = {
      {"two-byte", "A\xC3\xA9", NameSize, u"A\u00E9"},
      {"three-byte", "\xE2\x82\xAC", NameSize, u"\u20AC"},
      {"surrogate pair", "\xF0\x9F\x98\x80", NameSize, u"\xD83D\xDE00"},
      {"pair does not fit", "\xF0\x9F\x98\x80", 2, u""},
      {"pair fits exactly", "\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
      {"cut to cells", "abcdef", 4, u"abc"},
      {"stray continuation", "ab\x80xy", NameSize, u"ab"},
      {"five-byte lead", "a\xF8\x88\x80\x80\x80", NameSize, u"a"},
      {"cut short at end", "ok\xE2\x82", NameSize, u"ok"},
      {"missing continuation", "x\xC3y", NameSize, u"x"},
      {"above U+10FFFF", "z\xF4\x90\x80\x80", NameSize, u"z"},
      {"overlong kept", "\xC0\xAF", NameSize, u"/"},
      {"empty", "", NameSize, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.bytes, c.size), c.expected) << c.what;
}

TEST(Utf8Decoding, SizeOneGivesEmptyAndSizeZeroWritesNothing) {
  WideChar one[1] = {0x55};
  Utf8ToUtf16("abc", one, 1);
  EXPECT_EQ(one[0], 0);
  WideChar none[1] = {0x55};
  Utf8ToUtf16("abc", none, 0);
  EXPECT_EQ(none[0], 0x55);
}

// This holds only where the system code page has e acute, because the narrow form passes through
// it.
TEST(CodePages, NarrowAndWideRoundTrip) {
  const WideChar wide[] = u"Caf\u00E9 R\u00E9sum\u00E9.txt";
  char narrow[NameSize];
  ASSERT_TRUE(ToNarrow(wide, narrow, NameSize));
  WideChar back[NameSize];
  ASSERT_TRUE(ToWide(narrow, back, NameSize));
  EXPECT_EQ(std::u16string(back), std::u16string(wide));
}

// One character in the system code page: what it has comes back as its
// bytes, what it lacks as 0, never as a look-alike (a Latin code page has
// no "A" with macron, and its best fit "A" would misspell the word).
TEST(CodePages, OneCharacterInTheSystemCodePage) {
  char bytes[4];
  ASSERT_EQ(NarrowCharOf('A', bytes), 1);
  EXPECT_EQ(bytes[0], 'A');
  const int n = NarrowCharOf(0xE9, bytes);  // e acute, in every code page the tests run in
  ASSERT_GT(n, 0);
  WideChar back[4];
  // The bytes are taken by their count, since a character of four bytes leaves no room in the
  // array for a terminator.
  ASSERT_TRUE(ToWide(std::string(bytes, size_t(n)).c_str(), back, 4));
  EXPECT_EQ(std::u16string(back), u"\u00E9");
  EXPECT_EQ(NarrowCharOf(0xD800, bytes), 0);  // a lone surrogate is no character
  EXPECT_EQ(NarrowCharOf(0x110000, bytes), 0);
#ifdef _WIN32
  EXPECT_EQ(NarrowCharOf(0x1F600, bytes), 0);  // no 8-bit code page has it
#else
  EXPECT_EQ(NarrowCharOf(0x1F600, bytes), 4);  // the system code page is UTF-8
  EXPECT_EQ(std::string(bytes, 4), "\xF0\x9F\x98\x80");
#endif
}

// The double-byte pages matter because a second byte can look like ASCII: in page 932 the first
// character becomes 0x83 0x74, and 0x74 alone is "t". There the four characters shrink from 12
// bytes of UTF-8 to 8.
TEST(CodePages, Utf8IntoWindowsCodePages) {
  struct Case {
    unsigned codePage;
    const char* utf8;
    // The literals of the first case are split before "en" because a hex escape would take the "e"
    // as one more digit.
    const char* bytes;
  } cases[] = {
      {1252,
       "Schlie\xC3\x9F"
       "en \xE2\x82\xAC",
       "Schlie\xDF"
       "en \x80"},
      {1250, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "Za\xBF\xF3\xB3\xE6"},
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},
      {1255, "\xD7\xA7\xD7\x95\xD7\x91\xD7\xA5", "\xF7\xE5\xE1\xF5"},
      {932, "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB", "\x83\x74\x83\x40\x83\x43\x83\x8B"},
      {936, "\xE6\x96\x87\xE4\xBB\xB6", "\xCE\xC4\xBC\xFE"},
      {1252, "", ""},
  };
  for (const Case& c : cases) {
    std::string out, problem;
    EXPECT_TRUE(Utf8ToCodePage(c.utf8, c.codePage, out, problem)) << c.codePage << ": " << problem;
    EXPECT_EQ(out, c.bytes) << c.codePage;
  }
}

// Two kinds of failure are told apart. A valid character that the page lacks is named with its
// code point: 0xD0 0x9F is 0x10 << 6 | 0x1F, U+041F. Malformed input is named by the offset where
// the bad sequence starts, so "ok\xC3" gives byte 2.
TEST(CodePages, Utf8ThatACodePageCannotCarry) {
  struct Case {
    unsigned codePage;
    const char* utf8;
    // Compared word for word, so a change to the message text has to be made here too.
    const char* problem;
  } cases[] = {
      {1252, "ab\xD0\x9F", "code page 1252 has no \"\xD0\x9F\" (U+041F)"},
      {1251, "\xC5\x82", "code page 1251 has no \"\xC5\x82\" (U+0142)"},
      {1252, "\xC4\x80", "code page 1252 has no \"\xC4\x80\" (U+0100)"},  // best fit: "A"
      {1252, "ok\xC3", "byte 2 is no UTF-8"},
      {1252, "\xC0\xAF", "byte 0 is no UTF-8"},      // overlong
      {1252, "\xED\xA0\x80", "byte 0 is no UTF-8"},  // a surrogate
      {1, "a", "code page 1 is not known"},
  };
  for (const Case& c : cases) {
    std::string out, problem;
    EXPECT_FALSE(Utf8ToCodePage(c.utf8, c.codePage, out, problem)) << c.utf8;
    EXPECT_EQ(problem, c.problem);
  }
}

// The buffers start out with text in them, so the empty result shows that the failing call cleared
// them and did not leave a cut name behind.
TEST(CodePages, TooSmallBuffersFailWithEmptyResult) {
  char narrow[4] = "xyz";
  EXPECT_FALSE(ToNarrow(u"abcdef", narrow, sizeof narrow));
  EXPECT_STREQ(narrow, "");
  WideChar wide[3] = {'x', 'y', 0};
  EXPECT_FALSE(ToWide("abcdef", wide, 3));
  EXPECT_EQ(wide[0], 0);
  std::string longName(5000, 'a');
  char name[NameSize];
  EXPECT_FALSE(ToNarrow(std::u16string(5000, u'a').c_str(), name, NameSize));
  WideChar wideName[NameSize];
  EXPECT_FALSE(ToWide(longName.c_str(), wideName, NameSize));
}

TEST(CodePages, OemNamesBecomeSystemText) {
  // 0x82 and 0x81 are e-acute and u-diaeresis in the OEM code page.
  char name[NameSize] = "caf\x82 \x81.txt";
  // Where the system code page is UTF-8 each of the two letters grows to two bytes, so converting
  // in place must not overwrite input that is still to be read.
  ASSERT_TRUE(OemToAnsi(name, name));  // in place
  WideChar wide[NameSize];
  ASSERT_TRUE(ToWide(name, wide, NameSize));
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9 \u00FC.txt");
  char oem[NameSize];
  ASSERT_TRUE(AnsiToOem(name, oem));
  EXPECT_STREQ(oem, "caf\x82 \x81.txt");
  EXPECT_STREQ(OemToAnsiStatic("plain"), "plain");
}

// Plain ASCII names come out as they went in, in place or into another
// buffer; one too long for the destination is cut as any other.
TEST(CodePages, AsciiNamesStayAsTheyAre) {
  char name[NameSize] = "dir\\plain name~1.txt";
  ASSERT_TRUE(OemToAnsi(name, name));
  EXPECT_STREQ(name, "dir\\plain name~1.txt");
  // Room for seven characters and the terminator: seven fit, an eighth does not.
  char small[8];
  EXPECT_TRUE(OemToAnsi("1234567", small, sizeof small));
  EXPECT_STREQ(small, "1234567");
#ifndef _WIN32
  // The part that fits is kept although the call fails, while ToNarrow and ToWide leave an empty
  // result.
  EXPECT_FALSE(OemToAnsi("12345678", small, sizeof small));
  EXPECT_STREQ(small, "1234567");
  // "ab", two bytes and the terminator would need 5; the letter is dropped whole, not cut in half.
  EXPECT_FALSE(OemToAnsi("ab\x82", small, 4));  // the e-acute takes two bytes here
  EXPECT_STREQ(small, "ab");
#endif
}

TEST(CodePages, LongOemNameNeverOverrunsTheDestination) {
  // With two bytes to a letter, as in UTF-8, this grows to 2046 bytes.
  const std::string oem(1023, '\x82');
  std::vector<char> out(NameSize + 16, '#');
  OemToAnsi(oem.c_str(), out.data());
  EXPECT_LT(std::strlen(out.data()), static_cast<size_t>(NameSize));
  for (size_t i = NameSize; i < out.size(); i++) ASSERT_EQ(out[i], '#') << i;
  EXPECT_LT(std::strlen(OemToAnsiStatic(oem.c_str())), static_cast<size_t>(NameSize));
}

TEST(Comparison, CaseInsensitiveNames) {
  EXPECT_EQ(CompareNoCase("Readme.TXT", "README.txt"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_NE(CompareNoCase("abc", "abcd"), 0);
  // The nine characters of "SETUP.exe" are all that is compared, so the "-x" after them does not
  // count.
  EXPECT_EQ(CompareNoCaseN("SETUP.exe", "setup.EXE-x", 9), 0);
  EXPECT_NE(CompareNoCaseN("SETUP.exe", "setop.exe", 9), 0);
  // A string shorter than n ends the comparison at its terminator.
  const char shortName[] = {'a', 'b', 0};
  // After "ab" the terminator meets "C" and is the smaller; in the next check both strings end
  // together and are equal.
  EXPECT_LT(CompareNoCaseN(shortName, "ABCD", 4), 0);
  EXPECT_EQ(CompareNoCaseN(shortName, "AB", 4), 0);
  // In UTF-8 these letters are 0xC3 0xA9 and 0xC3 0x89, so folding ASCII bytes alone would not
  // make them equal.
  WideChar lower[] = u"\u00E9t\u00E9";
  WideChar upper[] = u"\u00C9T\u00C9";
  char a[NameSize];
  char b[NameSize];
  ASSERT_TRUE(ToNarrow(lower, a, NameSize));
  ASSERT_TRUE(ToNarrow(upper, b, NameSize));
  EXPECT_EQ(CompareNoCase(a, b), 0);  // Latin-1 letters fold too
}

// 0x7F still counts as printable, while 0x80 and the tab do not. Where char is signed 0x80 is
// negative, so the upper limit cannot be tested on a plain char alone.
TEST(Comparison, PrintableAscii) {
  EXPECT_TRUE(IsPrintableAscii(""));
  EXPECT_TRUE(IsPrintableAscii("name\x7F"));
  EXPECT_FALSE(IsPrintableAscii("name\x80"));
  EXPECT_FALSE(IsPrintableAscii("tab\there"));
  EXPECT_TRUE(IsPrintableAscii(u"name\u007F"));
  EXPECT_FALSE(IsPrintableAscii(u"caf\u00E9"));
}

TEST(WideBytes, LittleEndianBothWays) {
  uint8_t bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToBytesLE(u"AB", bytes, 8);
  // The low byte comes first, so "A" is 0x41 0x00. The last two bytes keep their marker: nothing
  // is padded after the terminator.
  const uint8_t expected[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToBytesLE(u"ABCD", bytes, 2);  // no room for the terminator
  EXPECT_EQ(bytes[4], 0xEE);

  // The bytes 0x41 0x20 make 0x2041. The zero character after them ends the name, so the "B"
  // behind it does not show.
  const uint8_t stored[] = {0x3A, 0x00, 0x41, 0x20, 0x00, 0x00, 0x42, 0x00};
  WideChar name[8];
  BytesLEToWide(stored, name, 4);
  EXPECT_EQ(std::u16string(name), u":\u2041");
}

TEST(WideStrings, Helpers) {
  WideChar buffer[32];
  WideCopy(buffer, u"dir\\file");
  EXPECT_EQ(WideLength(buffer), 8u);
  WideAppend(buffer, u";2");
  EXPECT_EQ(std::u16string(buffer), u"dir\\file;2");
  EXPECT_EQ(WideFindFirst(buffer, u'i') - buffer, 1);
  EXPECT_EQ(WideFindLast(buffer, u'i') - buffer, 5);
  // Unlike strchr, the search does not find the terminator.
  EXPECT_EQ(WideFindFirst(buffer, 0), nullptr);
  // The earliest match in the text wins, whatever the order in the set: the backslash at 3 comes
  // before the semicolon at 8.
  EXPECT_EQ(WideFindAny(buffer, u";\\") - buffer, 3);
  EXPECT_EQ(WideFindAny(buffer, u"xyz"), nullptr);
  EXPECT_EQ(WideDecimal(WideFindLast(buffer, u';') + 1), 2);
  EXPECT_EQ(WideDecimal(u"x1"), 0);
  WideChar target[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  WideCopyN(target, u"abcdef", 3);
  EXPECT_EQ(target[2], u'c');
  EXPECT_EQ(target[3], u'#');  // no terminator of its own
  // Even a count of 0 copies one character, here the terminator of the empty source.
  WideCopyN(target, u"", 0);
  EXPECT_EQ(target[0], 0);  // at least one character
  EXPECT_EQ(EmptyIfNull(nullptr)[0], 0);
}

// A double-byte code page where 0x81 to 0x9F lead two-byte characters.
LeadByteInfo DoubleByteTable() {
  LeadByteInfo table = {};
  for (int c = 0x81; c <= 0x9F; c++) table.entries[c] = 1;
  table.entries[256] = 1;
  return table;
}

TEST(LeadBytes, WalksSkipTrailBytes) {
  const LeadByteInfo table = DoubleByteTable();
  // "a\<0x81 0x5C>" : the last character's trail byte is a backslash.
  const char name[] = "dir\\a\x81\x5C";
  // The backslash at 6 is the second half of a character, so the last real one is at 3; a plain
  // byte search would give 6.
  EXPECT_EQ(FindLastCharMb(table, name, '\\') - name, 3);
  EXPECT_EQ(FindCharMb(table, "\x81\\x", '\\'), nullptr);
  const char second[] = "\x81\\x\\";
  EXPECT_EQ(FindCharMb(table, second, '\\') - second, 3);
  const char lone[] = "a\x81";  // lead byte right before the terminator
  // A step of two would jump over the terminator and out of the string.
  EXPECT_EQ(NextCharPos(table, lone + 1), lone + 2);
  EXPECT_EQ(NextCharPos(table, lone), lone + 1);
}

// The table has to be filled before it is read. Only ASCII bytes are checked, because they lead no
// character in the system code pages, while higher bytes differ from system to system.
TEST(LeadBytes, SystemTableIsFilled) {
  InitLeadByteTable();
  const LeadByteInfo& table = LeadByteTable();
  EXPECT_EQ(table.entries[uint8_t('\\')], 0);
  EXPECT_EQ(table.entries[uint8_t('a')], 0);
}

}  // namespace
}  // namespace voksfx
