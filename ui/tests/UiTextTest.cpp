/*
 * Checks the texts the user interface shows: percentages, counts with a thousands separator, the
 * dialog scale entry and the assembled help text. Most tests walk a table of inputs and expected
 * results, so a new edge case is one more row. Where the result depends on the user's locale, the
 * expected text is computed at run time instead of written down.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/Messages.hpp"
#include "ui/UiText.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace voksfx {
namespace {

TEST(UiText, Percent) {
  struct Case {
    uint32_t done, total;
    int percent;
  } cases[] = {
      {500, 1000, 50},
      {3000000, 6000000, 49},  // both shifted right by 8 first
      {1000000, 2000000, 50},  // not above 1000000: not shifted
      {5, 0, 0},
      {7, 5, 100},
      {0, 10, 0},
      {10, 10, 100},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {4000000, 1000, 100},  // done still above total after the shift
      {2000000, 200, 0},     // total 0 after the shift
  };
  for (const Case& c : cases)
    EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(UiText, CountsInGroupsOfThree) {
  struct Case {
    uint32_t number;
    char separator;
    const char* text;
  } cases[] = {
      {1234567, ',', "1,234,567"}, {0, ',', "0"},
      {999, ',', "999"},           {1000, ',', "1,000"},
      {100000, ' ', "100 000"},    {4294967295u, '.', "4.294.967.295"},
      {1234567, 0, "1234567"},
  };
  for (const Case& c : cases) {
    // The longest 32-bit count takes 13 characters with separators plus the terminating zero, so
    // 20 bytes leave room.
    char out[20];
    FormatCountWith(c.number, c.separator, out);
    EXPECT_STREQ(out, c.text);
  }
  char out[20];
  // The separator of FormatCount comes from the system, so the test compares it with an explicit
  // call and not with a fixed text.
  char expected[20];
  FormatCount(1234567, out);
  FormatCountWith(1234567, ThousandsSeparator(), expected);
  EXPECT_STREQ(out, expected);
}

#ifdef _WIN32
// The locale's own number formatting with the same settings gives the same
// text. (Zero is left out: without a leading zero some systems format it as
// an empty text, while a count of 0 bytes shows "0".)
TEST(UiText, CountMatchesTheLocaleFormatter) {
  char separator[2] = {ThousandsSeparator(), 0};
  char decimal[] = ".";
  // Zero initialisation leaves NumDigits at 0, so no decimals appear, yet the API still needs a
  // valid decimal separator string.
  NUMBERFMTA format = {};
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = separator;
  for (uint32_t number : {12u, 999u, 1234u, 1234567u, 4294967295u}) {
    char digits[16];
    wsprintfA(digits, "%lu", static_cast<unsigned long>(number));
    char expected[20] = {};
    ASSERT_GT(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, expected, 20), 0);
    char out[20];
    FormatCount(number, out);
    EXPECT_STREQ(out, expected);
  }
}
#endif

TEST(UiText, DialogScaleEntry) {
  struct Case {
    const char* entry;
    bool on;
    int horizontal, vertical;
  } cases[] = {
      {"120*110", true, 120, 110},
      {"100*100", false, 100, 100},
      {"", false, 100, 100},
      {"150", false, 100, 100},
      {"*", true, 0, 0},
      {"abc*90", true, 0, 90},
      {"80x*120%", true, 80, 120},
      {"100*", true, 100, 0},
      {"99999999999*5", true, MaxScalePercent, 5},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows up a parser that returns without writing its outputs, since no row
    // expects -1.
    int h = -1, v = -1;
    EXPECT_EQ(ParseDialogScale(c.entry, &h, &v), c.on) << c.entry;
    EXPECT_EQ(h, c.horizontal) << c.entry;
    EXPECT_EQ(v, c.vertical) << c.entry;
  }
}

TEST(UiText, HelpTextJoinsItsPiecesWithBlanks) {
  char help[2048];
  BuildHelpText(help, sizeof help);
  std::string expected;
  for (int id = 150; id <= 155; id++) expected += std::string(" ") + LoadMessage(id);
  EXPECT_EQ(help, expected);
  EXPECT_EQ(std::string(help).substr(0, 15), " <ul><li>Press ");
  // Nine characters and the terminator fit here: the leading blank, the list tag and the item tag.
  // The text is cut there, still terminated.
  char small[10];
  BuildHelpText(small, sizeof small);
  EXPECT_STREQ(small, " <ul><li>");
}

}  // namespace
}  // namespace voksfx
