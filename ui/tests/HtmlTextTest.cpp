#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ui/HtmlText.hpp"
#include "ui/Messages.hpp"
#include "ui/UiText.hpp"

namespace voksfx {
namespace {

const std::string Style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string Head =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

std::string ToHtml(const std::string& text) {
  std::string buffer = text;
  buffer.resize(HtmlBufferSize(text.size()));
  PlainTextToHtml(buffer.data());
  return buffer.c_str();
}

std::string ToPlain(const std::string& text) {
  std::unique_ptr<char[]> plain(HtmlToPlainText(text.c_str()));
  EXPECT_NE(plain, nullptr);
  EXPECT_LE(std::strlen(plain.get()), text.size());
  return plain.get();
}

// What the text control shows when the browser is not there: a plain text is
// first turned into HTML, then flattened again.
std::string Fallback(const std::string& text) {
  return ToPlain(LooksLikeHtml(text.c_str()) ? text : ToHtml(text));
}

std::string Page(const std::string& text, bool utf8, long* charset = nullptr) {
  std::string buffer(HtmlBufferSize(text.size()), '\0');
  long at = 0;
  const size_t n = AssembleHtmlPage(text.c_str(), utf8, buffer.data(), buffer.size(), &at);
  EXPECT_EQ(n, std::strlen(buffer.c_str()));
  if (charset != nullptr) *charset = at;
  return buffer.substr(0, n);
}

TEST(HtmlText, ClosingTagMakesHtml) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"a </b> b", true},
      {"<b>bold</b>", true},
      {"<b>only opening tags<br>", false},
      {"plain text", false},
      {"</abcdefghijklmnopq>", true},    // ">" at offset 19
      {"</abcdefghijklmnopqr>", false},  // ">" at offset 20
      {"</", false},
      {"</b", false},
      {"< /b>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainTextBecomesHtml) {
  struct Case {
    const char* text;
    const char* html;  // after the style line
  } cases[] = {
      {"a\r\nb", "a\r\nb"},
      {"a\r\n\r\nb", "a<br>b"},
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a\r\n\r\n\r\n\r\n", "a<br><br><br>"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" a", " a"},
      {"<b>x</b>", "<b>x</b>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHtml(c.text), Style + c.html) << c.text;
}

TEST(HtmlText, WorstCaseFitsTheBuffer) {
  const std::string blanks(1000, ' ');
  const std::string html = ToHtml(blanks);
  EXPECT_EQ(html.size(), Style.size() + 1 + 999 * 6);
  EXPECT_LE(html.size() + 1, HtmlBufferSize(blanks.size()));
}

TEST(HtmlText, HtmlBecomesPlainText) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      {"one</p>two", "one\r\n\r\ntwo"},
      {"one</P>two<BR>three", "one\r\n\r\ntwo\r\nthree"},
      {"a<br>b</b>", "a\r\nb"},
      {"<style>p{x:1}</style>text</b>", "text"},
      {"<STYLE>never closed", ""},
      {"fish&amp;chips</b>", "fishchips"},
      {"a & b</b>", "a & b"},
      {"a &averyveryverylongentity; b</b>", "a &averyveryverylongentity; b"},
      {"line\r\nend</b>", "line end"},
      {"\r\nfirst</b>", "first"},
      {"a  \r\n  b</b>", "a b"},
      {"<a href=\"x\">link</a>", "link"},
      {"unclosed <tag", "unclosed "},
      // Plain text keeps its line ends and entities; blank runs still shrink.
      {"line\r\nend &amp;  more", "line\r\nend &amp; more"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

TEST(HtmlText, FallbackShowsTheSameLinesAsTheBrowser) {
  EXPECT_EQ(Fallback("first\r\nsecond"), "first second");
  EXPECT_EQ(Fallback("first\r\n\r\nsecond"), "first\r\nsecond");
  EXPECT_EQ(Fallback("first\r\n\r\n\r\nsecond"), "first\r\n\r\nsecond");
  EXPECT_EQ(Fallback("two  blanks"), "two blanks");
  // Text pieces of the script are joined by "<br>".
  EXPECT_EQ(Fallback("first piece<br>second piece"), "first piece\r\nsecond piece");
}

TEST(HtmlText, HelpTextInTheFallback) {
  char help[2048];
  BuildHelpText(help, sizeof help);
  EXPECT_EQ(Fallback(help),
            " Press Install button to start extraction.\r\n\r\n"
            " Use Browse button to select the destination folder from the folders tree. It can "
            "be also entered manually.\r\n\r\n"
            " If the destination folder does not exist, it will be created automatically before "
            "extraction.");
}

TEST(HtmlText, PageForTheBrowser) {
  long charset = 0;
  EXPECT_EQ(Page("Hello <b>you</b>", true, &charset), "<html>" + Head + "Hello <b>you</b></html>");
  ASSERT_GT(charset, 0);
  EXPECT_EQ(Page("Hello <b>you</b>", true).substr(charset, 5), "utf-8");

  // A text with its own opening tag: that tag goes, no closing tag is added.
  EXPECT_EQ(Page("  <HTML><body>x</body></html>", true), "<html>" + Head + "<body>x</body></html>");
  // Without UTF-8 (the old 95 family): no declaration.
  EXPECT_EQ(Page("x</b>", false, &charset), "<html>x</b></html>");
  EXPECT_EQ(charset, -1);

  // Plain text is converted as a whole page; the declaration is still found.
  EXPECT_EQ(Page("a\r\n\r\nb  c", false), Style + "<html>a<br>b &nbsp;c</html>");
  const std::string page = Page("a  b", true, &charset);
  EXPECT_EQ(page, Style + "<html>" + Head + "a &nbsp;b</html>");
  EXPECT_EQ(page.substr(charset, 5), "utf-8");

  // Only opening tags: plain text, so blanks are still converted.
  EXPECT_EQ(Page("<b>x  y", false), Style + "<html><b>x &nbsp;y</html>");
}

TEST(HtmlText, PageOfBlanksFitsItsBuffer) {
  const std::string blanks(500, ' ');
  std::string buffer(HtmlBufferSize(blanks.size()), '\0');
  const size_t n = AssembleHtmlPage(blanks.c_str(), true, buffer.data(), buffer.size(), nullptr);
  EXPECT_LT(n, buffer.size());
  EXPECT_EQ(buffer.substr(n - 7, 7), "</html>");
}

}  // namespace
}  // namespace voksfx
