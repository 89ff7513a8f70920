#pragma once
// The module's messages by number. Every user-visible message is taken
// through LoadMessage.

namespace voksfx {

enum MessageId : int {
#define VOKSFX_MESSAGE(name, number, text) name = number,
#include "ui/MessageList.inc"
#undef VOKSFX_MESSAGE
};

// The message with that number (empty for a number without text). The
// result lives in one of 8 buffers of 256 bytes used in turn: it stays valid
// until eight further calls have been made.
const char* LoadMessage(int id);

// The built-in English text of a number, null when it has none.
const char* EnglishMessage(int id);

}  // namespace voksfx
