/*
 * Parses the PPM settings, guesses whether data is text, and packs files or pieces of a stream
 * through one shared writer. Both packing paths lend the caller's buffer to the writer, open a
 * block, code the bytes and take the buffer back. haveModel lives across calls and decides whether
 * a solid file continues the model. startPiece has to come before a piece's first packPart.
 */
#include "tools/ppm/PpmCompressor.hpp"

#include <cstdlib>

namespace voksfx {

bool ParsePpmSettings(const char* text, PpmSettings& s, const char** message) {
  char* end = nullptr;
  long order = std::strtol(text, &end, 10);
  if (end == text || !PpmEncoder::isValidOrder(static_cast<int>(order))) {
    *message = "the PPM order must be 2 to 16, or 19 to 64 in steps of 3";
    return false;
  }
  long megabytes = 0;
  if (*end == ':') {
    const char* mb = end + 1;
    megabytes = std::strtol(mb, &end, 10);
    if (end == mb || megabytes < 1 || megabytes > 256) {
      *message = "the PPM memory must be 1 to 256 (megabytes)";
      return false;
    }
  }
  if (*end != '\0') {
    *message = "--ppm takes ORDER or ORDER:MB";
    return false;
  }
  // Written only after every check has passed, so a failed parse leaves s untouched. Without ":MB"
  // megabytes stays 0, which leaves the arena size open.
  s.order = static_cast<int>(order);
  s.megabytes = static_cast<int>(megabytes);
  return true;
}

bool LooksLikeText(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  size_t step = size > 65536 ? size / 65536 : 1;  // a sample is enough
  size_t text = 0, seen = 0;
  for (size_t i = 0; i < size; i += step, seen++) {
    uint8_t b = data[i];
    if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t' || b >= 0xA0) text++;
  }
  return text * 100 >= seen * 95;
}

namespace {
// The model needs about eight bytes per byte of text at order 6.
int ArenaMegabytes(size_t size) {
  // 8 MiB gives 64 + 1 = 65, capped to 64; the + 1 keeps small or empty input at 1.
  size_t mb = (size * 8 >> 20) + 1;
  return mb > 64 ? 64 : static_cast<int>(mb);
}
}  // namespace

void PpmCompressor::startPiece(const uint8_t* history, size_t historySize, size_t pieceSize) {
  writer.resetForNewStream();
  if (historySize) writer.noteWindowBytes(history, historySize);
  pieceMegabytes = settings.megabytes ? settings.megabytes : ArenaMegabytes(pieceSize);
  pieceStarts = true;
}

bool PpmCompressor::packPart(const uint8_t* data, size_t size, bool endsFile, bool endsPiece,
                             std::vector<uint8_t>& out) {
  // Coding a part always closes its block, so one that ends neither is refused before the writer
  // is touched.
  if (!endsFile && !endsPiece) return false;
  writer.setOutput(&out);
  bool ok = pieceStarts ? writer.beginBlock(true, settings.order, pieceMegabytes)
                        : writer.beginBlock(false, 0, 0);
  haveModel = haveModel || (pieceStarts && ok);
  pieceStarts = false;
  ok = ok && writer.compress(data, size) && (endsFile ? writer.endFile() : writer.endBlock());
  writer.setOutput(nullptr);
  return ok;
}

bool PpmCompressor::compress(const uint8_t* data, size_t size, bool solid,
                             std::vector<uint8_t>& out) {
  writer.setOutput(&out);
  bool ok;
  if (solid && haveModel) {
    ok = writer.beginBlock(false, 0, 0);
  } else {
    // A first solid file skips the reset, so window bytes noted earlier still count.
    if (!solid) writer.resetForNewStream();
    int megabytes = settings.megabytes ? settings.megabytes : ArenaMegabytes(size);
    ok = writer.beginBlock(true, settings.order, megabytes);
    // A failed start clears the flag, so the next solid file restarts the model.
    haveModel = ok;
  }
  ok = ok && writer.compress(data, size) && writer.endFile();
  writer.setOutput(nullptr);
  return ok;
}

}  // namespace voksfx
