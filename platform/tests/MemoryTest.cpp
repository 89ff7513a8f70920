/*
 * Tests the memory helpers (growing arrays, the checked allocator, counted references, large
 * blocks), the name list built for reading back in order, and the text primitives. Running out of
 * memory ends the whole process with the code MemoryError, so those cases run as death tests in a
 * child process, where the exit can be observed. The other tests compare exact sizes, offsets and
 * leftover bytes, so they also fix the growth rule and the cutting rules that callers can build
 * on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/CheckedAllocator.hpp"
#include "platform/Memory.hpp"
#include "platform/SharedRef.hpp"
#include "platform/Text.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {
namespace {

// Grow adds its argument to the size. When that no longer fits, the capacity becomes the old one
// plus a quarter plus 32, or the needed size if that is larger: 0 gives 32, then 32 + 8 + 32 = 72.
// Size 34 + 38 = 72 still fits; 1072 exceeds 72 + 18 + 32 = 122 and is taken as it is.
TEST(GrowableArrays, GrowthRule) {
  GrowableArray<uint32_t> array;
  EXPECT_EQ(array.items, nullptr);
  array.Grow(1);
  EXPECT_EQ(array.size, 1);
  EXPECT_EQ(array.capacity, 32);
  array.Grow(33);
  EXPECT_EQ(array.size, 34);
  EXPECT_EQ(array.capacity, 72);
  array.Grow(38);
  EXPECT_EQ(array.capacity, 72);  // still fits
  array.Grow(1000);
  EXPECT_EQ(array.capacity, 1072);  // the quarter plus 32 would be too small
  for (int i = 0; i < array.size; i++) array[i] = static_cast<uint32_t>(i);
  EXPECT_EQ(array[1071], 1071u);
  array.EmptyArray();
  EXPECT_EQ(array.items, nullptr);
  EXPECT_EQ(array.size, 0);
  EXPECT_EQ(array.capacity, 0);
}

// A 64-bit host may grant the first block, so a second call follows: together they ask for
// 0xFFFFFFE0 elements, beyond a signed 32-bit count. The empty pattern accepts whatever the child
// prints.
TEST(GrowableArrays, ExhaustionEndsTheRunWithMemoryError) {
  EXPECT_EXIT(
      {
        GrowableArray<uint8_t> array;
        array.Grow(0x7FFFFFF0);  // more than a 32-bit process can hold
        array.Grow(0x7FFFFFF0);
      },
      testing::ExitedWithCode(MemoryError), "");
}

TEST(CheckedAllocators, ContainersGrowAndRefuseBlocksAbove2GiB) {
  ByteBuffer bytes;
  for (int i = 0; i < 5000; i++) bytes.push_back(static_cast<uint8_t>(i));
  bytes.insert(bytes.end(), 3, 0xEE);
  ASSERT_EQ(bytes.size(), 5003u);
  EXPECT_EQ(bytes[4999], static_cast<uint8_t>(4999));
  EXPECT_EQ(bytes[5002], 0xEE);
  // 0x20000000 elements of four bytes are 0x80000000 bytes, so exactly 2 GiB is refused already.
  EXPECT_EXIT(CheckedAllocator<uint32_t>().allocate(0x20000000),
              testing::ExitedWithCode(MemoryError), "");
}

TEST(SharedRefs, TheLastOwnerDestroysTheObject) {
  struct Counted {
    int* destroyed;
    int value;
    ~Counted() { ++*destroyed; }
  };
  // Declared outside the inner block because the destructor writes through a pointer to it, and so
  // that it can be read once all references are gone.
  int destroyed = 0;
  {
    SharedRef<Counted> a = SharedRef<Counted>::make(Counted{&destroyed, 7});
    destroyed = 0;  // the temporary the object was made from
    SharedRef<Counted> b = a;
    EXPECT_EQ(a.owners(), 2);
    EXPECT_EQ(b->value, 7);
    // A move hands the share over: b becomes empty and the count stays at 2.
    SharedRef<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.owners(), 2);
    a.release();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(c.owners(), 1);
    c = SharedRef<Counted>();  // the last owner lets go
    EXPECT_EQ(destroyed, 1);
  }
  // a, b and c were all empty at the end of the block, so leaving it must not destroy the object a
  // second time.
  EXPECT_EQ(destroyed, 1);
}

TEST(LargeBlocks, ZeroFilledAndWritableToTheLastByte) {
  // One byte, one byte more than a 4096-byte page, and 3 MiB plus 5: sizes that are no whole
  // number of pages, where the last byte is the one at risk.
  for (size_t size : {size_t{1}, size_t{4097}, (size_t{3} << 20) + 5}) {
    auto* block = static_cast<uint8_t*>(AllocateLarge(size));
    ASSERT_NE(block, nullptr) << size;
    size_t nonZero = 0;
    for (size_t i = 0; i < size; i++) nonZero += block[i] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    FreeLarge(block, size);
  }
}

// AddName returns the offset of the narrow name in the joined text; one letter and its terminator
// take two bytes, hence 0, 2, 4, 6. Only "a" and "c" bring a 16-bit form, so the 16-bit index has
// two entries, and reading must still pair them with the right names.
TEST(NameLists, ReadBackWithAndWithout16BitForms) {
  NameList list;
  EXPECT_EQ(list.AddName("a", u"a"), 0u);
  EXPECT_EQ(list.AddName("b", nullptr), 2u);
  EXPECT_EQ(list.AddName("c", u"c"), 4u);
  EXPECT_EQ(list.AddName("d", u""), 6u);  // an empty 16-bit form is not stored
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(list.wideIndex.size, 2);
  for (int pass = 0; pass < 2; pass++) {
    const char* narrow;
    const WideChar* wide;
    const char* expectedNarrow[] = {"a", "b", "c", "d"};
    const char16_t* expectedWide[] = {u"a", nullptr, u"c", nullptr};
    for (int i = 0; i < 4; i++) {
      ASSERT_TRUE(list.NextName(narrow, wide));
      EXPECT_STREQ(narrow, expectedNarrow[i]);
      if (expectedWide[i] == nullptr)
        EXPECT_EQ(wide, nullptr);
      else
        EXPECT_EQ(std::u16string(wide), expectedWide[i]);
    }
    EXPECT_FALSE(list.NextName(narrow, wide));
    EXPECT_EQ(narrow, nullptr);
    EXPECT_FALSE(list.NextName(narrow, wide));
    list.RestartReading();
  }
  // The three ways of reading share one position, so after "a" here the next call delivers "b".
  EXPECT_STREQ(list.NextNarrowName(), "a");
  char narrowBuffer[8];
  WideChar wideBuffer[8];
  ASSERT_TRUE(list.CopyNextName(wideBuffer, narrowBuffer, sizeof narrowBuffer));
  EXPECT_STREQ(narrowBuffer, "b");
  // A missing 16-bit form arrives as an empty string in the copy, where NextName gives a null
  // pointer.
  EXPECT_EQ(wideBuffer[0], 0);
  ASSERT_TRUE(list.CopyNextName(wideBuffer, narrowBuffer, sizeof narrowBuffer));
  EXPECT_EQ(std::u16string(wideBuffer), u"c");
  // "d" is still unread, so it is the missing narrow buffer that makes this fail.
  EXPECT_FALSE(list.CopyNextName(wideBuffer, nullptr, 8));
  list.ClearAll();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.NextNarrowName(), nullptr);
}

TEST(Primitives, StringsAndFormatting) {
  char buffer[32];
  char* end = CopyText(buffer, "abc");
  EXPECT_EQ(end, buffer + 3);
  AppendText(buffer, "def");
  EXPECT_STREQ(buffer, "abcdef");
  std::memset(buffer, '#', sizeof buffer);
  CopyTextN(buffer, "abcdef", 3);
  EXPECT_EQ(buffer[3], '#');  // no terminator added at n
  CopyTextN(buffer, "ab", 10);
  EXPECT_EQ(buffer[3], '#');  // no padding after the terminator
  EXPECT_EQ(DecimalValue("0123x"), 123);
  EXPECT_EQ(DecimalValue("x1"), 0);
  // Too large a number stops at the highest signed 32-bit value instead of wrapping.
  EXPECT_EQ(DecimalValue("123456789012345"), 0x7FFFFFFF);
  EXPECT_EQ(CompareText("a", "a"), 0);
  EXPECT_NE(CompareTextN("ab\x80", "ab\x81", 3), 0);
  EXPECT_EQ(CompareTextN("abX", "abY", 2), 0);
  // The terminator is not searched, unlike with strchr.
  EXPECT_EQ(FindByte("abc", 0), nullptr);
  EXPECT_STREQ(FindLastByte("a.b.c", '.'), ".c");
  EXPECT_STREQ(FindAnyByte("name?x", "*?"), "?x");
  char moved[] = "abcdef";
  // Source and destination overlap; a plain copy from the front would read bytes already
  // overwritten and give "ababaf".
  MoveBytes(moved + 2, moved, 3);
  EXPECT_STREQ(moved, "ababcf");

  char small[8];
  // The full text "abcdef-42" has nine characters. The result is the count written, 7, not the
  // length that would have been needed as with snprintf.
  EXPECT_EQ(FormatText(small, sizeof small, "%s-%d", "abcdef", 42), 7);
  EXPECT_STREQ(small, "abcdef-");
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%u %x %c", 7u, 255u, 'z'), 6);
  EXPECT_STREQ(buffer, "7 ff z");
}

// The conversions the module's texts use come out the same from the system's
// formatter (the win32 build) and from the C library's (the host build).
TEST(MemoryPrimitives, FormatConversionsAndTheLengthLimit) {
  char out[2048];
  EXPECT_EQ(FormatText(out, sizeof out, "[%5d|%i|%-4s|%08X|%lu|%%|%c:\\]", 42, -7, "ab", 0xBEEFu,
                       4294967295ul, 'x'),
            41);
  EXPECT_STREQ(out, "[   42|-7|ab  |0000BEEF|4294967295|%|x:\\]");

  // At most 1023 characters, however large the destination.
  const std::string longText(1500, 'a');
  EXPECT_EQ(FormatText(out, sizeof out, "%s!", longText.c_str()), 1023);
  EXPECT_EQ(std::strlen(out), 1023u);
  // A single byte holds just the terminator, so the result is 0.
  EXPECT_EQ(FormatText(out, 1, "%d", 5), 0);
  EXPECT_STREQ(out, "");
}

// The size includes the terminator, so four bytes hold three characters.
TEST(MemoryPrimitives, CopyTextFitCutsAndTerminates) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_STREQ(CopyTextFit(out, "abcdef", sizeof out), "abc");
  EXPECT_STREQ(CopyTextFit(out, "z", sizeof out), "z");
  CopyTextFit(out, "qqq", 0);  // no room: nothing written
  EXPECT_STREQ(out, "z");
}

}  // namespace
}  // namespace voksfx
