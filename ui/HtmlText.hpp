#pragma once
// The text side of the HTML view: telling HTML from plain text, turning
// plain text into simple HTML, flattening HTML into plain text for the text
// control, and the page that is loaded into the browser. Portable: no window
// is involved.

#include <cstddef>
#include <cstdint>

namespace voksfx {

// True when the text holds a closing tag: a "<" directly followed by "/"
// with a ">" at offsets 2 to 19 from the "<" (never beyond the text's end).
bool LooksLikeHtml(const char* text);

// Bytes a buffer must hold for PlainTextToHtml and for the page of a text
// of `length` characters: six times the length plus 256.
size_t HtmlBufferSize(size_t length);

// Converts plain text into HTML in place: a style line first, runs of k >= 2
// line ends ("\r\n") become k - 1 "<br>", a blank after a blank becomes
// "&nbsp;". text must hold HtmlBufferSize(strlen(text)) bytes.
void PlainTextToHtml(char* text);

// The plain rendering of an HTML (or plain) text for a text control, as a
// new text owned by the caller (free with delete[]); null when memory runs
// out. It reads like the page: character references are decoded into the
// system code page ("?" for a character it lacks), blocks (paragraphs,
// headings, list items, table rows, ...) end lines, list items get a bullet
// or their number, preformatted text keeps its lines, script, style and
// title are left out, blanks shrink to one and never start a line. Lines end
// with CR LF. In plain text (no closing tag) every line end is kept.
char* HtmlToPlainText(const char* text);

// One character in the output's code page: its bytes into out and their
// count, 0 when the code page lacks it.
using CharEncoder = int (*)(uint32_t codePoint, char out[4]);
// The same with the characters of references written by encode.
char* HtmlToPlainText(const char* text, CharEncoder encode);

// The page loaded into the browser for text: "<html>", in UTF-8 mode a
// charset declaration, then the text (an opening "<html>" of its own, after
// leading blanks, is dropped and then no closing tag is added), converted by
// PlainTextToHtml when the text is no HTML. out holds outSize bytes, which
// must be at least HtmlBufferSize(strlen(text)). Returns the page's length,
// and in *charset (when given) the offset of the "u" of "utf-8" in the page
// (-1 without a declaration).
size_t AssembleHtmlPage(const char* text, bool utf8, char* out, size_t outSize, long* charset);

}  // namespace voksfx
