#include "ui/HtmlText.hpp"

#include <cctype>
#include <cstring>
#include <new>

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

char* HtmlToPlainText(const char* text) {
  const size_t length = std::strlen(text);
  char* out = new (std::nothrow) char[length + 1];
  if (out == nullptr) return nullptr;
  const bool isHtml = LooksLikeHtml(text);
  size_t used = 0;
  auto endsInBlank = [&] { return used > 0 && out[used - 1] == ' '; };
  for (const char* p = text; *p != 0;) {
    const char c = *p;
    if (c == '<') {
      if (StartsNoCase(p, "</p>")) {
        std::memcpy(out + used, "\r\n\r\n", 4);
        used += 4;
        p += 4;
      } else if (StartsNoCase(p, "<br>")) {
        std::memcpy(out + used, "\r\n", 2);
        used += 2;
        p += 4;
      } else if (StartsNoCase(p, "<style>")) {
        p += 7;
        while (*p != 0 && !StartsNoCase(p, "</style>")) p++;
        if (*p != 0) p += 8;
      } else {
        while (*p != 0 && *p != '>') p++;
        if (*p != 0) p++;
      }
      continue;
    }
    if (isHtml && (c == '\r' || c == '\n')) {
      if (used > 0 && !endsInBlank()) out[used++] = ' ';
      p++;
      continue;
    }
    if (isHtml && c == '&') {
      const char* end = nullptr;
      for (int k = 1; k <= 20 && p[k] != 0; k++) {
        if (p[k] == ';') {
          end = p + k;
          break;
        }
      }
      if (end != nullptr) {
        p = end + 1;
        continue;
      }
    }
    if (c == ' ' && endsInBlank()) {
      p++;
      continue;
    }
    out[used++] = c;
    p++;
  }
  out[used] = 0;
  return out;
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
