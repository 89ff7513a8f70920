#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/Messages.hpp"
#include "platform/Text.hpp"
#include "ui/HtmlText.hpp"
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

// An expected text, written in UTF-8 here, as the system code page holds it
// ("?" for what it lacks).
std::string Narrow(const char* utf8) {
  std::vector<WideChar> wide(std::strlen(utf8) + 1);
  Utf8ToUtf16(utf8, wide.data(), wide.size());
  std::string out;
  for (size_t i = 0; wide[i] != 0; i++) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    char bytes[4];
    const int n = NarrowCharOf(c, bytes);
    out += n > 0 ? std::string(bytes, size_t(n)) : "?";
  }
  return out;
}

std::string ToPlain(const std::string& text) {
  std::unique_ptr<char[]> plain(HtmlToPlainText(text.c_str()));
  EXPECT_NE(plain, nullptr);
  return plain ? plain.get() : "";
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
      // What a user saw: entities dropped, blocks run together.
      {"<p>frobber &amp; widget tool</p><p>&copy; 2026 Frob Ltd.</p>",
       "frobber & widget tool\r\n\r\n\u00A9 2026 Frob Ltd."},
      {"<h3>Frobnicator 2.1</h3><p>Welcome!</p>", "Frobnicator 2.1\r\n\r\nWelcome!"},
      {"<ul><li>Frob files</li><li>Unfrob them again</li></ul>",
       "\u2022 Frob files\r\n\u2022 Unfrob them again"},
      {"\r\n<h3>Example App 1.0</h3>\r\n<p>This installs <b>Example App</b>, a small sample "
       "program, on your computer.</p>\r\n<p>Choose a destination folder and press "
       "<b>Install</b>.</p>\r\n",
       "Example App 1.0\r\n\r\nThis installs Example App, a small sample program, on your "
       "computer.\r\n\r\nChoose a destination folder and press Install."},
      // References: named ones of HTML 4, decimal and hexadecimal numbers.
      {"if a &lt; b &amp;&amp; c &gt; d</b>", "if a < b && c > d"},
      {"&quot;q&quot; &apos;a&apos;</b>", "\"q\" 'a'"},
      {"&mdash;&ndash;&hellip;&euro;&trade;&reg;&laquo;&raquo;</b>",
       "\u2014\u2013\u2026\u20AC\u2122\u00AE\u00AB\u00BB"},
      {"&Auml;&ouml;&szlig;&eacute;&ntilde;&Ccedil;&yuml;</b>",
       "\u00C4\u00F6\u00DF\u00E9\u00F1\u00C7\u00FF"},
      {"&alpha;&Omega;&le;&rArr;&hearts;</b>", "\u03B1\u03A9\u2264\u21D2\u2665"},
      {"&#169;&#xA9;&#XA9;&#x1F600;</b>", "\u00A9\u00A9\u00A9\U0001F600"},
      {"&#150;&#128;</b>", "\u2013\u20AC"},  // 128-159 as the Western code page's bytes
      {"&#0;&#xD800;&#1114112;&#99999999999;</b>", "????"},
      {"&bogus; AT&T &amp &#; &#x; &AMP;</b>", "&bogus; AT&T &amp &#; &#x; &AMP;"},
      {"a&shy;b&#7;c</b>", "abc"},  // soft hyphens and control characters show nothing
      // Non-breaking blanks are kept, but still do not start a line.
      {"a&nbsp;&nbsp;b&ensp;c</b>", "a  b c"},
      {"<p>&nbsp;x</p><p>&nbsp;</p><p>y</p>", "x\r\n\r\ny"},
      // Blocks end lines; blanks shrink and never start or end one.
      {"<div>one</div><div>two</div>", "one\r\ntwo"},
      {"a<br>b<br><br>c</b>", "a\r\nb\r\n\r\nc"},
      {"<p>a<br></p><p>b</p>", "a\r\n\r\nb"},
      {"<br><p>first</p><br>", "first"},
      {"  lead\r\n  and \t  trail  <br>  next</b>", "lead and trail\r\nnext"},
      {"<p>\r\n  a\r\n</p>\r\n<p>\r\nb</p>", "a\r\n\r\nb"},
      {"<h1>T</h1>text<h2>U</h2>more</b>", "T\r\n\r\ntext\r\n\r\nU\r\n\r\nmore"},
      {"x<hr>y<blockquote>q</blockquote>z</b>", "x\r\n\r\ny\r\n\r\nq\r\n\r\nz"},
      {"<table><tr><th>a</th><th>b</th></tr><tr><td>c</td><td>d</td></tr></table>after</b>",
       "a\tb\r\nc\td\r\nafter"},
      {"one</P>two<BR>three<Br/>four", "one\r\n\r\ntwo\r\nthree\r\nfour"},
      // Lists: bullets, numbers in ordered ones, a list in a list without a gap.
      {"<ol><li>one<li>two</ol>after</p>", "1. one\r\n2. two\r\n\r\nafter"},
      {"before<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>after</b>",
       "before\r\n\r\n\u2022 a\r\n\u2022 b\r\n\u2022 c\r\n\r\nafter"},
      // Preformatted text keeps its lines and blanks.
      {"<pre>\r\nline 1\r\n  indented\r\n\r\nend</pre>after</b>",
       "line 1\r\n  indented\r\n\r\nend\r\n\r\nafter"},
      {"<pre>a&nbsp; &lt;b&gt;\nc</pre>", "a  <b>\r\nc"},
      // What the page does not show.
      {"<html><head><title>T</title><style>p{x:1}</style><script>if (a<b) x();</script></head>"
       "<body>shown</body></html>",
       "shown"},
      {"<STYLE>never closed", ""},
      {"a<!-- <p>hidden</p> -->b<!-- open", "ab"},
      {"<a href=\"x\" title=\"1 > 0\">link</a>", "link"},
      {"<!DOCTYPE html><?xml x?>text</b>", "text"},
      // A "<" that starts no tag is text.
      {"a < b and c<3</b>", "a < b and c<3"},
      {"unclosed <tag", "unclosed"},
      // Plain text keeps its line ends; references and blank runs as in HTML.
      {"line\r\nend &amp;  more\nlast", "line\r\nend & more\r\nlast"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), Narrow(c.plain)) << c.html;
}

int Latin1(uint32_t code, char out[4]) {
  if (code > 0xFF) return 0;
  out[0] = static_cast<char>(code);
  return 1;
}

int AsciiOnly(uint32_t code, char out[4]) { return code < 0x80 ? Latin1(code, out) : 0; }

// The output is in the system code page: what it lacks becomes "?", marks
// without width are left out, the bullet takes the first form it has.
TEST(HtmlText, ReferencesInASmallerCodePage) {
  struct Case {
    CharEncoder encode;
    const char* html;
    const char* plain;
  } cases[] = {
      {Latin1, "&alpha; &eacute; &euro;</b>", "? \xE9 ?"},
      {Latin1, "<li>item", "\xB7 item"},
      {AsciiOnly, "<li>item", "* item"},
      {AsciiOnly, "a&zwnj;b&lrm;c&#xFEFF;d</b>", "abcd"},
      {NarrowCharOf, "a&lrm;b</b>", "a\u200Eb"},  // UTF-8 on the host, when the code page has it
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> plain(HtmlToPlainText(c.html, c.encode));
    ASSERT_NE(plain, nullptr);
#ifdef _WIN32
    if (c.encode == NarrowCharOf) continue;  // the system code page is no UTF-8 there
#endif
    EXPECT_EQ(std::string(plain.get()), c.plain) << c.html;
  }
}

TEST(HtmlText, FallbackShowsTheSameLinesAsTheBrowser) {
  EXPECT_EQ(Fallback("first\r\nsecond"), "first second");
  EXPECT_EQ(Fallback("first\r\n\r\nsecond"), "first\r\nsecond");
  EXPECT_EQ(Fallback("first\r\n\r\n\r\nsecond"), "first\r\n\r\nsecond");
  // The browser shows a blank and a non-breaking one.
  EXPECT_EQ(Fallback("two  blanks"), "two  blanks");
  EXPECT_EQ(Fallback("  indented"), "indented");
  EXPECT_EQ(Fallback("Fish &amp; chips"), "Fish & chips");
  // Text pieces of the script are joined by "<br>".
  EXPECT_EQ(Fallback("first piece<br>second piece"), "first piece\r\nsecond piece");
}

TEST(HtmlText, HelpTextInTheFallback) {
  char help[2048];
  BuildHelpText(help, sizeof help);
  EXPECT_EQ(
      Fallback(help),
      Narrow("\u2022 Press Install button to start extraction.\r\n\r\n\r\n"
             "\u2022 Use Browse button to select the destination folder from the folders tree. It "
             "can be also entered manually.\r\n\r\n\r\n"
             "\u2022 If the destination folder does not exist, it will be created automatically "
             "before extraction."));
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
