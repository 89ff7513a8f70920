#pragma once
// Whole files as PPM blocks, for the packer: one compressor per archive, so
// that solid files continue the model, the escape symbol and the window.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ppm/PpmWriter.hpp"

namespace voksfx {

struct PpmSettings {
  int order = 6;      // 2..16, 19..64 in steps of 3
  int megabytes = 0;  // arena size 1..256; 0 picks it from the first file's size
};

// Parses the value of "--ppm=ORDER[:MB]" into settings; false when malformed
// or out of range (the message says why).
bool ParsePpmSettings(const char* text, PpmSettings& settings, const char** message);

// Mostly printable text: the kind of data PPM usually packs better than LZ.
bool LooksLikeText(const uint8_t* data, size_t size);

class PpmCompressor {
 public:
  explicit PpmCompressor(PpmSettings settings) : settings(settings) {}

  // Appends one file's packed data to out. solid continues the state of the
  // previous file of this compressor (or of bytes noted through
  // noteWindowBytes); otherwise the stream starts afresh with a new model.
  bool compress(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);
  // A piece of a stream, as the LZ compressor packs them: the model starts
  // afresh in a block of its own (sized for pieceSize bytes when the settings
  // leave the size open), with the stream's history before it as the window
  // of its copies. packPart codes a part as LzCompressor::packPart does: a
  // part that does not end its file ends the block, the next piece's block
  // header follows.
  void startPiece(const uint8_t* history, size_t historySize, size_t pieceSize);
  bool packPart(const uint8_t* data, size_t size, bool endsFile, bool endsPiece,
                std::vector<uint8_t>& out);
  // Bytes of the current file coded so far, now and then (PpmWriter::progress).
  void setProgress(std::function<void(uint64_t)> report) { writer.progress = std::move(report); }
  // Bytes another coder put into the decoder's window in a solid run.
  void noteWindowBytes(const uint8_t* data, size_t size) { writer.noteWindowBytes(data, size); }

  uint32_t restarts() const { return writer.model().restartCount; }
  size_t runsCoded() const { return writer.runsCoded; }
  size_t farMatchesCoded() const { return writer.farMatchesCoded; }
  size_t farMatchBytes() const { return writer.farMatchBytes; }

 private:
  PpmSettings settings;
  PpmWriter writer;
  bool haveModel = false;
  int pieceMegabytes = 1;
  bool pieceStarts = false;  // the next part opens the piece's block
};

}  // namespace voksfx
