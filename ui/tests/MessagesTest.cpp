/*
 * Compares each entry of the message list with what LoadMessage returns for its number, then a few
 * numbers with texts written out here. The last tests cover a number without a text and how long a
 * returned pointer keeps its content.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/Messages.hpp"

namespace voksfx {
namespace {

struct Listed {
  int id;
  const char* text;
};
// The macro keeps number and text of each list entry and drops the name, so a new entry is checked
// without a change here.
constexpr Listed AllMessages[] = {
#define VOKSFX_MESSAGE(name, number, text) {number, text},
#include "ui/MessageList.inc"
#undef VOKSFX_MESSAGE
};

// On Windows LoadMessage reads the module's string table resource: every
// number must give exactly the listed text (escapes included).
TEST(Messages, EveryNumberLoadsItsListedText) {
  std::set<int> numbers;
  for (const Listed& m : AllMessages) {
    EXPECT_TRUE(numbers.insert(m.id).second) << "number used twice: " << m.id;
    EXPECT_GE(m.id, 100);
    EXPECT_LE(m.id, 155);
    EXPECT_LT(std::string(m.text).size(), 256u) << m.id;
    EXPECT_STREQ(LoadMessage(m.id), m.text) << m.id;
  }
  EXPECT_STREQ(LoadMessage(MsgFileHeaderCorrupt), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(MsgFilesCorrupt),
               "Some installation files are corrupt.\n"
               "Please download a fresh copy and retry the installation");
}

TEST(Messages, NamedNumbersKeepTheirTexts) {
  EXPECT_STREQ(LoadMessage(100), "Select destination folder");
  EXPECT_STREQ(LoadMessage(101), "Extracting %s");
  EXPECT_STREQ(LoadMessage(123), "Next volume");
  EXPECT_STREQ(LoadMessage(125), "Close");
  EXPECT_STREQ(LoadMessage(133), "All files");
  EXPECT_STREQ(LoadMessage(155), "created automatically before extraction.</lI></ul>");
}

TEST(Messages, NumberWithoutTextIsEmpty) {
  EXPECT_STREQ(LoadMessage(121), "");
  EXPECT_STREQ(LoadMessage(99), "");
  // For the same unused number EnglishMessage gives null, while LoadMessage gives an empty string
  // that callers can use directly.
  EXPECT_EQ(EnglishMessage(121), nullptr);
}

TEST(Messages, RingOfEightBuffers) {
  const char* first = LoadMessage(MsgClose);
  // A copy, because first points into a buffer that a later call overwrites; the seven calls below
  // take the other buffers.
  const std::string kept = first;
  for (int i = 0; i < 7; i++) LoadMessage(MsgError);
  EXPECT_EQ(std::string(first), kept);  // eight results can be used at once
  const char* ninth = LoadMessage(MsgBytes);
  EXPECT_EQ(ninth, first);  // the ninth call reuses the first buffer
  EXPECT_STREQ(first, "bytes");
}

}  // namespace
}  // namespace voksfx
