#include "ui/HtmlText.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/Text.hpp"

namespace voksfx {
namespace {

bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    if (std::tolower(static_cast<unsigned char>(*text)) !=
        std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

// Appends text to out (capacity size, out[0..*used) filled), always terminated.
void Append(char* out, size_t size, size_t* used, const char* text, size_t n) {
  if (*used + 1 >= size) return;
  if (n > size - 1 - *used) n = size - 1 - *used;
  std::memcpy(out + *used, text, n);
  *used += n;
  out[*used] = 0;
}

void Append(char* out, size_t size, size_t* used, const char* text) {
  Append(out, size, used, text, std::strlen(text));
}

const char StyleLine[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const char CharsetHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char CharsetTail[] = "utf-8\"></head>";

}  // namespace

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int offset = 2; offset < 20 && p[offset] != 0; offset++) {
      if (p[offset] == '>') return true;
    }
  }
  return false;
}

size_t HtmlBufferSize(size_t length) { return length * 6 + 256; }

namespace {

// PlainTextToHtml into a buffer of capacity bytes (the result is cut there).
void ConvertPlainText(char* text, size_t capacity) {
  const size_t length = std::strlen(text);
  const size_t size = HtmlBufferSize(length) < capacity ? HtmlBufferSize(length) : capacity;
  char* out = new (std::nothrow) char[size];
  if (out == nullptr) return;  // the text stays as it was
  size_t used = 0;
  out[0] = 0;
  Append(out, size, &used, StyleLine);
  for (size_t i = 0; i < length;) {
    if (std::strncmp(text + i, "\r\n\r\n", 4) == 0) {
      i += 2;
      while (std::strncmp(text + i, "\r\n", 2) == 0) {
        Append(out, size, &used, "<br>");
        i += 2;
      }
      continue;
    }
    if (text[i] == ' ' && i > 0 && text[i - 1] == ' ') {
      Append(out, size, &used, "&nbsp;");
    } else {
      Append(out, size, &used, text + i, 1);
    }
    i++;
  }
  std::memcpy(text, out, used + 1);
  delete[] out;
}

}  // namespace

void PlainTextToHtml(char* text) { ConvertPlainText(text, HtmlBufferSize(std::strlen(text))); }

namespace {

// The named character references of HTML 4, and "apos".
struct NamedEntity {
  char name[9];
  uint16_t code;
};
constexpr NamedEntity NamedEntities[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},      {"lt", 60},        {"gt", 62},
    {"nbsp", 160},    {"iexcl", 161},   {"cent", 162},     {"pound", 163},    {"curren", 164},
    {"yen", 165},     {"brvbar", 166},  {"sect", 167},     {"uml", 168},      {"copy", 169},
    {"ordf", 170},    {"laquo", 171},   {"not", 172},      {"shy", 173},      {"reg", 174},
    {"macr", 175},    {"deg", 176},     {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},
    {"acute", 180},   {"micro", 181},   {"para", 182},     {"middot", 183},   {"cedil", 184},
    {"sup1", 185},    {"ordm", 186},    {"raquo", 187},    {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},  {"iquest", 191},  {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},  {"Auml", 196},    {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},  {"Eacute", 201},  {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},  {"Icirc", 206},   {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},  {"Oacute", 211},  {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},   {"Oslash", 216},  {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},    {"Yacute", 221},  {"THORN", 222},    {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},  {"acirc", 226},   {"atilde", 227},   {"auml", 228},     {"aring", 229},
    {"aelig", 230},   {"ccedil", 231},  {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},    {"igrave", 236},  {"iacute", 237},   {"icirc", 238},    {"iuml", 239},
    {"eth", 240},     {"ntilde", 241},  {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},  {"ouml", 246},    {"divide", 247},   {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},  {"ucirc", 251},   {"uuml", 252},     {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},    {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},
    {"Yuml", 376},    {"fnof", 402},    {"circ", 710},     {"tilde", 732},    {"Alpha", 913},
    {"Beta", 914},    {"Gamma", 915},   {"Delta", 916},    {"Epsilon", 917},  {"Zeta", 918},
    {"Eta", 919},     {"Theta", 920},   {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},      {"Nu", 925},      {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},
    {"Rho", 929},     {"Sigma", 931},   {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},
    {"Chi", 935},     {"Psi", 936},     {"Omega", 937},    {"alpha", 945},    {"beta", 946},
    {"gamma", 947},   {"delta", 948},   {"epsilon", 949},  {"zeta", 950},     {"eta", 951},
    {"theta", 952},   {"iota", 953},    {"kappa", 954},    {"lambda", 955},   {"mu", 956},
    {"nu", 957},      {"xi", 958},      {"omicron", 959},  {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},  {"sigma", 963},   {"tau", 964},      {"upsilon", 965},  {"phi", 966},
    {"chi", 967},     {"psi", 968},     {"omega", 969},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},     {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240}, {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472},
    {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},
    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},
    {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},     {"spades", 9824},
    {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};

// Numeric references 128 to 159 name the characters of those bytes in the
// Western Windows code page, as browsers read them (0: no character there).
constexpr uint16_t WesternC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The character reference at p ("&name;", "&#123;", "&#x7B;"): its code
// point ("?" for a number that names no character) and in *length its
// size; false when p starts no reference the page would decode.
bool ReadReference(const char* p, uint32_t* code, size_t* length) {
  size_t i = 1;
  if (p[1] == '#') {
    const bool hex = p[2] == 'x' || p[2] == 'X';
    i = hex ? 3 : 2;
    uint32_t value = 0;
    size_t digits = 0;
    for (;; i++, digits++) {
      const char c = p[i];
      int digit;
      if (IsAsciiDigit(c))
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (digits == 0 || p[i] != ';') return false;
    if (value >= 0x80 && value <= 0x9F && WesternC1[value - 0x80] != 0)
      value = WesternC1[value - 0x80];
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = '?';
    *code = value;
    *length = i + 1;
    return true;
  }
  while (i < 10 && (IsAsciiLetter(p[i]) || IsAsciiDigit(p[i]))) i++;
  if (p[i] != ';' || i == 1) return false;
  for (const NamedEntity& entity : NamedEntities) {
    if (std::strncmp(entity.name, p + 1, i - 1) == 0 && entity.name[i - 1] == 0) {
      *code = entity.code;
      *length = i + 1;
      return true;
    }
  }
  return false;
}

// The output text, grown as needed; once memory runs out it stays failed.
class Output {
 public:
  ~Output() { delete[] data; }
  void put(const char* bytes, size_t n) {
    if (failed) return;
    if (used + n + 1 > capacity) {
      size_t grown = capacity < 256 ? 256 : capacity * 2;
      while (grown < used + n + 1) grown *= 2;
      char* larger = new (std::nothrow) char[grown];
      if (larger == nullptr) {
        failed = true;
        return;
      }
      if (used > 0) std::memcpy(larger, data, used);
      delete[] data;
      data = larger;
      capacity = grown;
    }
    std::memcpy(data + used, bytes, n);
    used += n;
  }
  char* release() {
    put("", 0);
    if (failed) return nullptr;
    data[used] = 0;
    char* out = data;
    data = nullptr;
    return out;
  }

 private:
  char* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  bool failed = false;
};

// Lines of plain text as a page shows them: line ends asked for by the
// markup wait until the next text, so that none come first or last, runs of
// blanks shrink to one and no line starts with a blank.
class PlainLines {
 public:
  explicit PlainLines(CharEncoder encode) : encode(encode) {}

  void text(const char* bytes, size_t n) {
    if (pendingBreaks > 0 && anyText) {
      for (int i = 0; i < pendingBreaks; i++) out.put("\r\n", 2);
    }
    pendingBreaks = 0;
    if (lineHasText && (pendingTab || pendingBlank)) out.put(pendingTab ? "\t" : " ", 1);
    pendingTab = pendingBlank = false;
    out.put(bytes, n);
    lineHasText = anyText = true;
  }
  // A blank of the text: kept only between words of a line.
  void blank() { pendingBlank = lineHasText; }
  // A blank that does not shrink (a non-breaking space), still none at a line start.
  void hardBlank() {
    if (lineHasText) text(" ", 1);
  }
  // The gap between table cells.
  void cellGap() { pendingTab = lineHasText; }
  // A line break ("<br>", a line end in preformatted or plain text).
  void lineBreak() { breakLine(pendingBreaks + 1); }
  // The end of a block: the next text starts a new line, or with gap set
  // after an empty line (paragraphs, headings, lists).
  void endBlock(bool gap) {
    const int breaks = gap ? 2 : 1;
    breakLine(pendingBreaks > breaks ? pendingBreaks : breaks);
  }

  // One character of a reference, in the output's code page ("?" when it
  // has no such character).
  void character(uint32_t code, bool preformatted) {
    if (code == ' ' || code == '\t' || code == '\n' || code == '\r' || code == '\f') {
      if (preformatted && (code == '\n' || code == '\r'))
        lineBreak();
      else if (preformatted)
        text(" ", 1);
      else
        blank();
      return;
    }
    if (code == 0xA0 || (code >= 0x2002 && code <= 0x200A) || code == 0x202F) {
      if (preformatted)
        text(" ", 1);
      else
        hardBlank();
      return;
    }
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xAD) return;  // nothing to see
    char bytes[4];
    const int n = encode(code, bytes);
    if (n > 0) {
      text(bytes, static_cast<size_t>(n));
    } else if (!(code >= 0x200B && code <= 0x200F) && code != 0x2060 && code != 0xFEFF) {
      text("?", 1);  // zero-width marks the code page lacks are left out
    }
  }

  // A list item's mark: its number in an ordered list, else a bullet (in the
  // first form the code page has).
  void bullet(int number) {
    char mark[16];
    if (number > 0) {
      size_t n = 0;
      char digits[12];
      size_t count = 0;
      for (unsigned value = static_cast<unsigned>(number); value > 0 || count == 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
      while (count > 0) mark[n++] = digits[--count];
      mark[n++] = '.';
      text(mark, n);
    } else {
      const uint32_t bullets[] = {0x2022, 0x30FB, 0x00B7};
      int n = 0;
      for (uint32_t b : bullets) {
        if ((n = encode(b, mark)) > 0) break;
      }
      if (n > 0)
        text(mark, static_cast<size_t>(n));
      else
        text("*", 1);
    }
    blank();
  }

  char* release() { return out.release(); }

 private:
  void breakLine(int breaks) {
    pendingBreaks = breaks;
    lineHasText = false;
    pendingBlank = pendingTab = false;
  }

  CharEncoder encode;
  Output out;
  int pendingBreaks = 0;  // line ends to write before the next text
  bool pendingBlank = false;
  bool pendingTab = false;
  bool lineHasText = false;
  bool anyText = false;
};

// The lower-case name of the tag at p (after "<" and an optional "/"), at
// most size - 1 letters and digits; the rest of a longer name is left out.
size_t TagName(const char* p, char* name, size_t size) {
  size_t n = 0;
  for (; IsAsciiLetter(*p) || IsAsciiDigit(*p); p++) {
    if (n + 1 < size) name[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  name[n] = 0;
  return n;
}

bool NameIn(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (std::strcmp(name, candidate) == 0) return true;
  }
  return false;
}

// Past the end of the tag at p (its ">"; quoted attribute values may hold one).
const char* SkipTag(const char* p) {
  char quote = 0;
  for (p++; *p != 0; p++) {
    if (quote != 0) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == '>') {
      return p + 1;
    }
  }
  return p;
}

// Past the closing tag of name (case-insensitive), or the end of the text.
const char* SkipElementContent(const char* p, const char* name) {
  const size_t n = std::strlen(name);
  for (; *p != 0; p++) {
    if (p[0] == '<' && p[1] == '/' && StartsNoCase(p + 2, name) &&
        !(IsAsciiLetter(p[2 + n]) || IsAsciiDigit(p[2 + n])))
      return SkipTag(p);
  }
  return p;
}

}  // namespace

char* HtmlToPlainText(const char* text) { return HtmlToPlainText(text, NarrowCharOf); }

char* HtmlToPlainText(const char* text, CharEncoder encode) {
  const bool isHtml = LooksLikeHtml(text);
  PlainLines lines(encode);
  int preformatted = 0;  // depth of "pre" elements
  constexpr int MaxLists = 16;
  int listNumbers[MaxLists];  // per open list: the next item's number, 0 when unordered
  int lists = 0;
  bool afterPreStart = false;  // a line end right after "<pre>" is not shown
  for (const char* p = text; *p != 0;) {
    const char c = *p;
    if (c == '<' && (IsAsciiLetter(p[1]) || p[1] == '/' || p[1] == '!' || p[1] == '?')) {
      afterPreStart = false;
      if (std::strncmp(p, "<!--", 4) == 0) {
        const char* end = std::strstr(p + 4, "-->");
        p = end != nullptr ? end + 3 : p + std::strlen(p);
        continue;
      }
      const bool closing = p[1] == '/';
      char name[12];
      TagName(p + (closing ? 2 : 1), name, sizeof name);
      p = SkipTag(p);
      if (!closing && NameIn(name, {"script", "style", "title"})) {
        p = SkipElementContent(p, name);
      } else if (std::strcmp(name, "br") == 0) {
        lines.lineBreak();
      } else if (NameIn(name, {"ul", "ol"})) {
        lines.endBlock(closing ? lists <= 1 : lists == 0);  // a list in a list has no gap
        if (!closing && lists < MaxLists) listNumbers[lists] = name[0] == 'o' ? 1 : 0;
        if (closing && lists > 0)
          lists--;
        else if (!closing)
          lists++;
      } else if (std::strcmp(name, "li") == 0) {
        lines.endBlock(false);
        if (!closing) {
          int* number = lists > 0 && lists <= MaxLists ? &listNumbers[lists - 1] : nullptr;
          lines.bullet(number != nullptr && *number > 0 ? (*number)++ : 0);
        }
      } else if (std::strcmp(name, "pre") == 0) {
        lines.endBlock(true);
        if (closing && preformatted > 0) preformatted--;
        if (!closing) {
          preformatted++;
          afterPreStart = true;
        }
      } else if (NameIn(name,
                        {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "dl", "hr"})) {
        lines.endBlock(true);
      } else if (NameIn(name, {"div", "tr", "table", "caption", "dt", "dd", "center", "address",
                               "form", "fieldset", "section", "article", "header", "footer", "nav",
                               "aside", "main", "figure", "body"})) {
        lines.endBlock(false);
      } else if (!closing && NameIn(name, {"td", "th"})) {
        lines.cellGap();
      }
      continue;
    }
    if (c == '&') {
      uint32_t code = 0;
      size_t length = 0;
      if (ReadReference(p, &code, &length)) {
        afterPreStart = false;
        lines.character(code, preformatted > 0);
        p += length;
        continue;
      }
    }
    if (c == '\r' || c == '\n') {
      // CR LF, LF and CR alone are each one line end.
      p += c == '\r' && p[1] == '\n' ? 2 : 1;
      if (afterPreStart) {
        afterPreStart = false;
      } else if (preformatted > 0 || !isHtml) {
        lines.lineBreak();
      } else {
        lines.blank();
      }
      continue;
    }
    afterPreStart = false;
    if (c == ' ' || c == '\t' || c == '\f') {
      if (preformatted > 0)
        lines.text(p, 1);
      else
        lines.blank();
    } else {
      lines.text(p, 1);
    }
    p++;
  }
  return lines.release();
}

size_t AssembleHtmlPage(const char* text, bool utf8, char* out, size_t outSize, long* charset) {
  size_t used = 0;
  if (outSize == 0) return 0;
  out[0] = 0;
  Append(out, outSize, &used, "<html>");
  if (utf8) Append(out, outSize, &used, CharsetHead);
  const size_t charsetAt = used;
  if (utf8) Append(out, outSize, &used, CharsetTail);
  const char* body = text;
  while (*body == ' ') body++;
  if (StartsNoCase(body, "<html>")) {
    Append(out, outSize, &used, body + 6);
  } else {
    Append(out, outSize, &used, text);
    Append(out, outSize, &used, "</html>");
  }
  long at = utf8 ? static_cast<long>(charsetAt) : -1;
  if (!LooksLikeHtml(text)) {
    ConvertPlainText(out, outSize);
    used = std::strlen(out);
    // The style line now comes first: the declaration moved behind it.
    if (at >= 0) at += static_cast<long>(sizeof StyleLine - 1);
  }
  if (charset != nullptr) *charset = at;
  return used;
}

}  // namespace voksfx
