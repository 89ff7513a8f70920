#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/Format.hpp"

namespace voksfx {
namespace {

// Builds a name field: the 8-bit name, its zero byte, then the packed bytes.
std::vector<uint8_t> Field(const std::string& narrow, const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> field(narrow.begin(), narrow.end());
  field.push_back(0);
  field.insert(field.end(), packed.begin(), packed.end());
  return field;
}

std::u16string Decode(const std::vector<uint8_t>& field, size_t narrowLength,
                      size_t capacity = kNameBufferSize) {
  std::vector<char16_t> out(capacity, u'?');
  const uint8_t* packed = field.data() + narrowLength + 1;
  UnicodeNameDecoder(field.data(), field.size(), packed, field.size() - narrowLength - 1,
                     out.data(), capacity);
  return std::u16string(out.data());
}

TEST(UnicodeNameDecoder, DecodesEachCode) {
  struct Case {
    const char* what;
    std::string narrow;
    std::vector<uint8_t> packed;
    std::u16string expected;
  };
  const Case cases[] = {
      // flag 0b00'01'10'11: byte, high byte + b, two bytes, run of N[i]
      {"all four codes",
       "abcdefgh",
       {0x04, 0x1B, 'x', 0x10, 0x34, 0x12, 0x01},
       u"x\u0410\u1234def"},
      // code 3 with correction 0x20 after "abc": (byte + 0x20) mod 256 + H * 256
      {"corrected run",
       "abc",
       {0x04, 0xC0, 0x81, 0x20},
       std::u16string{char16_t(0x0481), char16_t(0x0482), char16_t(0x0483)}},
      {"corrected run wraps the low byte",
       "\xF0",
       {0x01, 0xC0, 0x80, 0x20},
       std::u16string{char16_t(0x0110), char16_t(0x0120)}},  // N[1] is the zero byte
      {"nothing but the high byte", "abc", {0x04}, u""},
      {"missing bytes end decoding", "abc", {0x04, 0x80, 0x41}, u""},
      {"no packed bytes at all", "abc", {}, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(Field(c.narrow, c.packed), c.narrow.size()), c.expected) << c.what;
  }
}

TEST(UnicodeNameDecoder, StopsAtCapacityAndTerminates) {
  // A run of 0x7F + 2 characters into a buffer of 4: three characters and the zero.
  const auto field = Field("abcdefgh", {0x00, 0xC0, 0x7F});
  EXPECT_EQ(Decode(field, 8, 4), u"abc");
  // Many single-byte codes fill the buffer; the last slot holds the zero.
  std::vector<uint8_t> packed = {0x00};
  for (int i = 0; i < 40; ++i) {
    if (i % 4 == 0) packed.push_back(0x00);
    packed.push_back('z');
  }
  EXPECT_EQ(Decode(Field("", packed), 0, 8), u"zzzzzzz");
}

}  // namespace
}  // namespace voksfx
