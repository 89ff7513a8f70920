#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.hpp"

namespace voksfx {
namespace {

std::u16string Utf8(const char* source, size_t size = NameSize) {
  std::vector<WideChar> out(size + 1, 0x7777);
  Utf8ToUtf16(source, out.data(), size);
  EXPECT_EQ(out[size], 0x7777) << "wrote past the buffer";
  return std::u16string(out.data());
}

TEST(Utf8Decoding, Cases) {
  struct Case {
    const char* what;
    const char* bytes;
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

TEST(CodePages, NarrowAndWideRoundTrip) {
  const WideChar wide[] = u"Caf\u00E9 R\u00E9sum\u00E9.txt";
  char narrow[NameSize];
  ASSERT_TRUE(ToNarrow(wide, narrow, NameSize));
  WideChar back[NameSize];
  ASSERT_TRUE(ToWide(narrow, back, NameSize));
  EXPECT_EQ(std::u16string(back), std::u16string(wide));
}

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
  char small[8];
  EXPECT_TRUE(OemToAnsi("1234567", small, sizeof small));
  EXPECT_STREQ(small, "1234567");
#ifndef _WIN32
  EXPECT_FALSE(OemToAnsi("12345678", small, sizeof small));
  EXPECT_STREQ(small, "1234567");
  EXPECT_FALSE(OemToAnsi("ab\x82", small, 4));  // the e-acute takes two bytes here
  EXPECT_STREQ(small, "ab");
#endif
}

TEST(CodePages, LongOemNameNeverOverrunsTheDestination) {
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
  EXPECT_EQ(CompareNoCaseN("SETUP.exe", "setup.EXE-x", 9), 0);
  EXPECT_NE(CompareNoCaseN("SETUP.exe", "setop.exe", 9), 0);
  // A string shorter than n ends the comparison at its terminator.
  const char shortName[] = {'a', 'b', 0};
  EXPECT_LT(CompareNoCaseN(shortName, "ABCD", 4), 0);
  EXPECT_EQ(CompareNoCaseN(shortName, "AB", 4), 0);
  WideChar lower[] = u"\u00E9t\u00E9";
  WideChar upper[] = u"\u00C9T\u00C9";
  char a[NameSize];
  char b[NameSize];
  ASSERT_TRUE(ToNarrow(lower, a, NameSize));
  ASSERT_TRUE(ToNarrow(upper, b, NameSize));
  EXPECT_EQ(CompareNoCase(a, b), 0);  // Latin-1 letters fold too
}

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
  const uint8_t expected[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToBytesLE(u"ABCD", bytes, 2);  // no room for the terminator
  EXPECT_EQ(bytes[4], 0xEE);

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
  EXPECT_EQ(WideFindFirst(buffer, 0), nullptr);
  EXPECT_EQ(WideFindAny(buffer, u";\\") - buffer, 3);
  EXPECT_EQ(WideFindAny(buffer, u"xyz"), nullptr);
  EXPECT_EQ(WideDecimal(WideFindLast(buffer, u';') + 1), 2);
  EXPECT_EQ(WideDecimal(u"x1"), 0);
  WideChar target[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  WideCopyN(target, u"abcdef", 3);
  EXPECT_EQ(target[2], u'c');
  EXPECT_EQ(target[3], u'#');  // no terminator of its own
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
  EXPECT_EQ(FindLastCharMb(table, name, '\\') - name, 3);
  EXPECT_EQ(FindCharMb(table, "\x81\\x", '\\'), nullptr);
  const char second[] = "\x81\\x\\";
  EXPECT_EQ(FindCharMb(table, second, '\\') - second, 3);
  const char lone[] = "a\x81";  // lead byte right before the terminator
  EXPECT_EQ(NextCharPos(table, lone + 1), lone + 2);
  EXPECT_EQ(NextCharPos(table, lone), lone + 1);
}

TEST(LeadBytes, SystemTableIsFilled) {
  InitLeadByteTable();
  const LeadByteInfo& table = LeadByteTable();
  EXPECT_EQ(table.entries[uint8_t('\\')], 0);
  EXPECT_EQ(table.entries[uint8_t('a')], 0);
}

}  // namespace
}  // namespace voksfx
