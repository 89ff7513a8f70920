#include "script/ScriptParser.hpp"

#include <cstring>
#include <new>

#include "platform/Shell.hpp"
#include "platform/Text.hpp"

namespace voksfx {

const char* ReadScriptLine(const char* position, char* line, char* value, bool* hasValue,
                           bool* complete) {
  if (hasValue != nullptr) *hasValue = false;
  if (complete != nullptr) *complete = true;
  if (position == nullptr || *position == 0) return nullptr;
  int length = 0;
  int mark = -1;
  bool cut = false;
  const char* p = position;
  for (; *p != 0 && *p != '\n' && *p != '\r'; p++) {
    if (value != nullptr && mark < 0 && *p == '=') {
      mark = length;
      continue;
    }
    if (length < ScriptLineSize - 1)
      line[length++] = *p;
    else
      cut = true;
  }
  line[length] = 0;
  // A carriage return ends the line by itself or together with the line
  // feed of a CR LF pair.
  if (*p == '\r') {
    p++;
    if (*p == '\n') p++;
  } else if (*p == '\n') {
    p++;
  }
  if (value != nullptr) {
    value[0] = 0;
    if (mark >= 0) {
      if (hasValue != nullptr) *hasValue = true;
      if (!cut && !ExpandEnvironment(line + mark, value, ScriptValueSize)) cut = true;
      line[mark] = 0;
    }
  }
  if (cut && complete != nullptr) *complete = false;
  return p;
}

const char* NextField(const char* position, char* field) {
  field[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;
  int length = 0;
  auto append = [&](char c) {
    if (length < ScriptFieldSize - 1) field[length++] = c;
  };
  bool inQuotes = false;
  const char* p = position;
  while (*p != 0) {
    if (*p == '"') {
      if (p[1] == '"') {
        // "" is one literal quote, except as a whole empty field: "" then
        // "," or the end.
        const bool emptyField = p == position && !inQuotes && (p[2] == ',' || p[2] == 0);
        if (!emptyField) {
          append('"');
          p += 2;
          continue;
        }
      }
      if (inQuotes) {
        inQuotes = false;
      } else if (std::strchr(p + 1, '"') != nullptr) {
        inQuotes = true;
      } else {
        append('"');  // a lone quote is an ordinary character
      }
      p++;
      continue;
    }
    if (*p == ',' && !inQuotes) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      field[length] = 0;
      return p;
    }
    append(*p++);
  }
  field[length] = 0;
  return p;
}

char* ReadTextBlock(const char* position, size_t room, bool* cut) {
  if (cut != nullptr) *cut = false;
  if (room > static_cast<size_t>(ScriptBlockSize - 1)) room = ScriptBlockSize - 1;
  char* text = new (std::nothrow) char[ScriptBlockSize];
  if (text == nullptr) return nullptr;
  size_t length = 0;
  text[0] = 0;
  char line[ScriptLineSize];
  const char* p = position;
  while (true) {
    const char* next = ReadScriptLine(p, line, nullptr, nullptr);
    if (next == nullptr) break;
    p = next;
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    const size_t n = std::strlen(line);
    // Once a line does not fit with its line end, the block is full: no
    // later line is added, so the rest is not read at all.
    if (length + n + 2 > room) {
      if (cut != nullptr) *cut = true;
      break;
    }
    std::memcpy(text + length, line, n);
    length += n;
    while (length > 0 && text[length - 1] == ' ') length--;
    text[length++] = '\r';
    text[length++] = '\n';
    text[length] = 0;
  }
  return text;
}

namespace {

// A name of printable ASCII characters only.
bool IsPlainAscii(const char* name) {
  for (const char* p = name; *p != 0; p++) {
    if (*p < 0x20 || *p > 0x7E) return false;
  }
  return true;
}

bool SameAsciiNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

ScriptCommand FindScriptCommand(const char* name) {
  static const char* const words[] = {"Delete",    "Text",     "Title",    "Path",    "Silent",
                                      "Overwrite", "Setup",    "TempMode", "License", "Presetup",
                                      "ExtSign",   "Shortcut", "SavePath"};
  // Every pass looks up every line: a name of printable ASCII (nearly every
  // line) is compared without the locale's comparison, which gives the same
  // answer for it (one system call a word cost 0.5 us under Wine, 45 s
  // for the passes over a comment of 4 MiB of unknown words).
  const bool ascii = IsPlainAscii(name);
  for (int i = 0; i < static_cast<int>(sizeof words / sizeof words[0]); i++) {
    if (ascii ? SameAsciiNoCase(name, words[i]) : CompareNoCase(name, words[i]) == 0)
      return static_cast<ScriptCommand>(i);
  }
  return ScriptCommand::None;
}

}  // namespace voksfx
