#pragma once
// Keys of the translation block: the CRC-32 of a kind character, a context and
// the English text, written as 8 lowercase hexadecimal digits. Shared by the
// module, which looks translations up, and the packer, which writes them.

#include <cstdint>

namespace voksfx {

inline constexpr char kMessageKind = 's';  // string-table messages, no context
inline constexpr char kDialogKind = '$';   // dialog texts, context = template name

// CRC-32 of kind, context (may be null) and text, concatenated.
uint32_t MessageKeyValue(char kind, const char* context, const char* text);
// The same as "%08x" text into out (9 bytes with the terminator).
void MessageKeyText(char kind, const char* context, const char* text, char out[9]);

}  // namespace voksfx
