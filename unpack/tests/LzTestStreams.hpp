#pragma once
// Helpers of the decoder tests: a stream writer paired with the bytes the
// stream must decode to, computed the plain way (byte by byte over the whole
// history, no window).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/MemoryChannel.hpp"
#include "tools/lz/LzStreamWriter.hpp"
#include "unpack/LzDecoder.hpp"

namespace voksfx::test {

// A table set in which every symbol has a code (complete code per table).
inline std::vector<uint8_t> FlatLengths() {
  std::vector<uint8_t> l(lz::kTableLengths);
  for (int i = 0; i < lz::kMainCount; i++) l[i] = i < 213 ? 8 : 9;
  for (int i = 0; i < lz::kDistanceCount; i++) l[lz::kDistanceOffset + i] = i < 4 ? 5 : 6;
  for (int i = 0; i < lz::kLowDistanceCount; i++) l[lz::kLowDistanceOffset + i] = i < 15 ? 4 : 5;
  for (int i = 0; i < lz::kRepeatLengthCount; i++) l[lz::kRepeatLengthOffset + i] = i < 4 ? 4 : 5;
  return l;
}

struct TestStream {
  lz::LzStreamWriter w;
  std::vector<uint8_t> expected;  // everything the stream decodes to, over all its files

  void tables(bool deltaBase = false, std::vector<uint8_t> lengths = FlatLengths()) {
    w.writeTables(lengths.data(), deltaBase);
  }
  void copy(uint32_t length, uint32_t distance) {
    ASSERT_LE(distance, expected.size());
    for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  }
  void literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      ASSERT_TRUE(w.literal(b));
      expected.push_back(b);
    }
  }
  void literals(const char* text) {
    literals(std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)));
  }
  void longMatch(uint32_t length, uint32_t distance, bool startLowRepeat = false) {
    ASSERT_TRUE(w.longMatch(length, distance, startLowRepeat));
    copy(w.history.lastMatchLength, w.history.lastMatchDistance);
  }
  void shortMatch(uint32_t distance) {
    ASSERT_TRUE(w.shortMatch(distance));
    copy(2, distance);
  }
  void repeatMatch(int index, uint32_t length) {
    ASSERT_TRUE(w.repeatMatch(index, length));
    copy(length, w.history.lastMatchDistance);
  }
  void lastMatch() {
    ASSERT_TRUE(w.lastMatch());
    if (w.history.lastMatchLength) copy(w.history.lastMatchLength, w.history.lastMatchDistance);
  }
  // Ends the file; returns its packed bytes.
  std::vector<uint8_t> endFile(bool newTablesNext = false) {
    EXPECT_TRUE(w.endOfFile(newTablesNext));
    return w.bits.take();
  }
};

// Runs the decoder over one file's packed data and returns what it wrote.
inline std::vector<uint8_t> DecodeFile(LzDecoder& decoder, MemoryChannel& channel,
                                       std::vector<uint8_t> packed, int64_t targetSize, bool solid,
                                       int version = 29) {
  channel.setInput(std::move(packed));
  channel.output.clear();
  decoder.targetSize = targetSize;
  decoder.run(version, solid);
  return channel.output;
}

}  // namespace voksfx::test
