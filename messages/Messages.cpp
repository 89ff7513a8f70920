#include "messages/Messages.hpp"

#include <cstring>

#include "messages/MessageKey.hpp"
#include "platform/DiskFile.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/Process.hpp"

namespace voksfx {
namespace {

struct MessageEntry {
  int id;
  const char* text;
};

constexpr MessageEntry EnglishTexts[] = {
#define VOKSFX_MESSAGE(name, number, text) {number, text},
#include "messages/MessageList.inc"
#undef VOKSFX_MESSAGE
};

constexpr int RingSize = 8;
constexpr int MessageBufferSize = 256;

// The block's marker ("**" followed by the first 11 characters of
// "*messages***") and the archive's signature ("Vok!" 0x1A 0x07) are kept
// masked: the module's own image must not hold them in a row, or the scan of
// the module file would find them there, in front of the real ones.
constexpr uint8_t Mask = 0x5A;
constexpr uint8_t MaskedBlockMarker[] = {'*' ^ Mask, '*' ^ Mask, '*' ^ Mask, 'm' ^ Mask, 'e' ^ Mask,
                                         's' ^ Mask, 's' ^ Mask, 'a' ^ Mask, 'g' ^ Mask, 'e' ^ Mask,
                                         's' ^ Mask, '*' ^ Mask, '*' ^ Mask};
constexpr uint8_t MaskedSignature[] = {'V' ^ Mask, 'o' ^ Mask,  'k' ^ Mask,
                                       '!' ^ Mask, 0x1A ^ Mask, 0x07 ^ Mask};

bool MaskedAt(const uint8_t* bytes, const uint8_t* masked, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if ((bytes[i] ^ Mask) != masked[i]) return false;
  }
  return true;
}

constexpr int ScanReads = 64;
constexpr int ScanReadSize = 8192;
constexpr int ScanOverlap = 16;
constexpr int BlockLimit = 65536;
constexpr int ValueLimit = 255;
constexpr char FormFeed = 12;

void CopyBounded(const char* text, char* result, size_t resultSize) {
  if (resultSize == 0 || text == result) return;
  size_t n = std::strlen(text);
  if (n > resultSize - 1) n = resultSize - 1;
  std::memmove(result, text, n);
  result[n] = 0;
}

// Finds the block's start in the module file: -1 when there is none, or when
// the archive's signature comes first (no block may follow the archive).
int64_t FindBlock(DiskFile& file) {
  uint8_t buffer[ScanReadSize];
  int64_t position = 0;
  for (int read = 0; read < ScanReads; read++) {
    if (!file.SeekSilently(position, SeekBegin)) return -1;
    const int n = file.Read(buffer, ScanReadSize);
    if (n < ScanOverlap) return -1;
    for (int i = 0; i <= n - ScanOverlap; i++) {
      if (MaskedAt(buffer + i, MaskedBlockMarker, sizeof MaskedBlockMarker)) return position + i;
      if (MaskedAt(buffer + i, MaskedSignature, sizeof MaskedSignature)) return -1;
    }
    position += n - ScanOverlap;
  }
  return -1;
}

// Unescapes in place up to the first zero byte or end; raw line ends become
// form feeds. Returns the new length.
int32_t UnescapeBlock(char* text, int32_t size) {
  int32_t out = 0;
  for (int32_t in = 0; in < size && text[in] != 0; in++) {
    char c = text[in];
    if (c == '\\' && in + 1 < size) {
      const char next = text[in + 1];
      const char* escapes = "nrt\"\\";
      const char* values = "\n\r\t\"\\";
      const char* found = next != 0 ? std::strchr(escapes, next) : nullptr;
      if (found != nullptr) {
        c = values[found - escapes];
        in++;
      }
    } else if (c == '\r' || c == '\n') {
      c = FormFeed;
    }
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

// The printf conversions of a format, in order ("%%" excluded): two texts
// may stand for each other as formats only when these agree.
bool SameConversions(const char* a, const char* b) {
  auto next = [](const char*& p, char* conversion, size_t size) {
    for (; *p != 0; p++) {
      if (*p != '%') continue;
      if (p[1] == '%') {
        p++;
        continue;
      }
      size_t n = 0;
      const char* q = p + 1;
      while (*q != 0 && std::strchr("-+ #0123456789.*hlLqjzt", *q) != nullptr) {
        if (n + 1 < size) conversion[n++] = *q;
        q++;
      }
      if (*q == 0) return false;  // a lone "%" at the end: not a conversion
      if (n + 1 < size) conversion[n++] = *q;
      conversion[n] = 0;
      p = q + 1;
      return true;
    }
    return false;
  };
  for (;;) {
    char specA[32];
    char specB[32];
    const bool hasA = next(a, specA, sizeof specA);
    const bool hasB = next(b, specB, sizeof specB);
    if (hasA != hasB) return false;
    if (!hasA) return true;
    if (std::strcmp(specA, specB) != 0) return false;
  }
}

}  // namespace

MessageTable::~MessageTable() { FreeBlock(entries); }

MessageTable& ProcessMessageTable() {
  static MessageTable table;
  return table;
}

void LoadMessageTable(MessageTable& table, const char* modulePath) {
  FreeBlock(table.entries);
  table.entries = nullptr;
  table.length = 0;
  table.rightToLeft = false;

  char path[NameSize];
  if (NamePartOf(modulePath) == modulePath) {
    // A bare name is taken in the running program's folder.
    if (!GetModulePath(path, NameSize)) return;
    char* name = NamePartOf(path);
    if (name == path || std::strlen(modulePath) >= static_cast<size_t>(NameSize - (name - path)))
      return;
    std::strcpy(name, modulePath);
  } else {
    if (std::strlen(modulePath) >= NameSize) return;
    std::strcpy(path, modulePath);
  }

  DiskFile file;
  if (file.Open(path, nullptr, false, true)) {
    file.reportErrors = false;  // an unreadable module file just gives no table
    const int64_t start = FindBlock(file);
    if (start >= 0) {
      char* block = static_cast<char*>(Allocate(BlockLimit + 1024));
      if (block != nullptr && file.SeekSilently(start, SeekBegin)) {
        const int n = file.Read(block, BlockLimit);
        block[n > 0 ? n : 0] = 0;
        table.length = UnescapeBlock(block, n > 0 ? n : 0);
        table.entries = block;
      } else {
        FreeBlock(block);
      }
    }
    file.Close();
  }

  if (ProgramHasDialog("RTL")) {
    table.rightToLeft = true;
    return;
  }
  char direction[MessageBufferSize];
  Translate(table, "LTR", direction, sizeof direction, "LTR", TextKind::Dialog);
  table.rightToLeft = std::strcmp(direction, "RTL") == 0;
}

void Translate(const MessageTable& table, const char* text, char* result, size_t resultSize,
               const char* context, TextKind kind) {
  if (resultSize == 0) return;
  if (table.entries == nullptr) {
    CopyBounded(text, result, resultSize);
    return;
  }
  char key[9];
  MessageKeyText(static_cast<char>(kind), context, text, key);
  const char* p = table.entries;
  while (*p != 0) {
    if (std::strncmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
      const char* value = p + 10;
      size_t n = 0;
      while (n < ValueLimit && value[n] != 0 && value[n] != FormFeed) n++;
      // The value ends at its last double quote (inner quotes survive).
      size_t end = n;
      while (end > 0 && value[end - 1] != '"') end--;
      if (end > 0) n = end - 1;
      char translated[ValueLimit + 1];
      std::memcpy(translated, value, n);
      translated[n] = 0;
      if (kind == TextKind::Message && !SameConversions(text, translated)) break;
      CopyBounded(translated, result, resultSize);
      return;
    }
    while (*p != 0 && *p != FormFeed) p++;
    while (*p == FormFeed) p++;
  }
  CopyBounded(text, result, resultSize);
}

const char* EnglishMessage(int id) {
  for (const MessageEntry& entry : EnglishTexts) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

const char* LoadMessage(int id) {
  static char buffers[RingSize][MessageBufferSize];
  static int next = 0;
  char* buffer = buffers[next];
  next = (next + 1) % RingSize;
  buffer[0] = 0;
  // The string table of the program (same numbers and texts), where it has
  // one; the texts of the list otherwise. The text asked for last is kept:
  // the log asks for the same one for every file, and the table never
  // changes while the program runs.
  static int keptId = -1;
  static bool keptFromProgram = false;
  static char kept[MessageBufferSize];
  if (id != keptId) {
    keptFromProgram = ReadProgramString(id, kept, MessageBufferSize);
    keptId = id;
  }
  if (keptFromProgram) {
    std::memcpy(buffer, kept, MessageBufferSize);
  } else {
    const char* text = EnglishMessage(id);
    if (text != nullptr) CopyBounded(text, buffer, MessageBufferSize);
  }
  Translate(ProcessMessageTable(), buffer, buffer, MessageBufferSize, nullptr, TextKind::Message);
  return buffer;
}

}  // namespace voksfx
