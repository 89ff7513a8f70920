/*
 * Finds message texts by number, from the string resource on Windows and elsewhere from the table
 * EnglishMessage searches; LoadMessage returns them in static buffers without locking, so its
 * calls belong on one thread.
 */
#include "ui/Messages.hpp"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace voksfx {
namespace {

struct MessageEntry {
  int id;
  const char* text;
};

constexpr MessageEntry MessageTable[] = {
#define VOKSFX_MESSAGE(name, number, text) {number, text},
#include "ui/MessageList.inc"
#undef VOKSFX_MESSAGE
};

constexpr int RingSize = 8;
constexpr int MessageBufferSize = 256;

}  // namespace

const char* EnglishMessage(int id) {
  for (const MessageEntry& entry : MessageTable) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

const char* LoadMessage(int id) {
  static char buffers[RingSize][MessageBufferSize];
  static int next = 0;
  char* buffer = buffers[next];
  next = (next + 1) % RingSize;
  // The buffer may still hold an older message; emptied, it gives "" for an unknown number.
  buffer[0] = 0;
#ifdef _WIN32
  // The string table resource of the module (same numbers and texts).
  LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, MessageBufferSize);
#else
  const char* text = EnglishMessage(id);
  if (text != nullptr) {
    size_t n = std::strlen(text);
    // Longer texts are cut: 300 bytes become 255 plus the zero.
    if (n > MessageBufferSize - 1) n = MessageBufferSize - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
  }
#endif
  return buffer;
}

}  // namespace voksfx
