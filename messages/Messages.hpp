#pragma once
// The module's messages by number, and the translation block that a packager
// may place in the module file between the module image and the archive.
// Every user-visible message is taken through LoadMessage.

#include <cstddef>
#include <cstdint>

namespace voksfx {

enum MessageId : int {
#define VOKSFX_MESSAGE(name, number, text) name = number,
#include "messages/MessageList.inc"
#undef VOKSFX_MESSAGE
};

// The loaded translation block; without one every text stays English.
struct MessageTable {
  MessageTable() = default;
  ~MessageTable();
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  char* entries = nullptr;  // unescaped block, entries separated by form feeds
  int32_t length = 0;
  bool rightToLeft = false;
};

// The process-wide table used by LoadMessage.
MessageTable& ProcessMessageTable();

// Loads the block from the module file (a name without a folder is taken in
// the running program's folder) and sets the layout direction. Replaces what
// the table held.
void LoadMessageTable(MessageTable& table, const char* modulePath);

enum class TextKind : char { Message = 's', Dialog = '$' };

// The translation of text (kind and context as the key was made), or text
// itself, into result (resultSize bytes; result may be text's own buffer).
// A message translation is taken only when it has the same printf
// conversions as the English text, since messages serve as formats.
void Translate(const MessageTable& table, const char* text, char* result, size_t resultSize,
               const char* context, TextKind kind);

// The message with that number (empty for a number without text), translated.
// The result lives in one of 8 buffers of 256 bytes used in turn: it stays
// valid until eight further calls have been made.
const char* LoadMessage(int id);

// The built-in English text of a number, null when it has none.
const char* EnglishMessage(int id);

}  // namespace voksfx
