#pragma once
// One progress line on a terminal: percent of bytes, speed and time left,
// redrawn in place with a carriage return. Used by the console ui of the
// headless run and by the packer; a meter made for a stream that is not a
// terminal (or with quiet set) prints nothing.

#include <cstdint>
#include <cstdio>
#include <string>

namespace voksfx {

class ProgressMeter {
 public:
  // label: the word in front of the numbers ("packing", "extracting").
  // enabled false: every call does nothing.
  ProgressMeter(std::FILE* out, bool enabled, const char* label);
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  bool enabled() const { return out != nullptr; }
  // done of total bytes at nowMs (any millisecond clock that counts up, such
  // as TickCount; wrap-around is handled). The line is redrawn when the whole
  // percent changes or when kRedrawMs have passed since the last drawing,
  // so a run draws it at most about a hundred times plus once per interval.
  void update(uint64_t done, uint64_t total, uint32_t nowMs);
  // Blanks the line so that other text can be written to the terminal; the
  // next update draws it again.
  void clear();
  // Leaves the last drawing on screen and ends its line.
  void finish();

  // The text of the line: label, percent, speed and time left. elapsedMs is
  // the time since the first update; speed and time left show "--" until a
  // tenth of a second has passed and some bytes are done.
  static std::string Format(const char* label, uint64_t done, uint64_t total, uint32_t elapsedMs);

  static constexpr uint32_t kRedrawMs = 500;

 private:
  void draw(const std::string& text);

  std::FILE* out;
  std::string label;
  bool started = false;
  uint32_t startMs = 0;
  uint32_t lastDrawMs = 0;
  int lastPercent = -1;
  size_t shownWidth = 0;  // characters of the line on screen, 0 when none
  std::string lastText;
};

}  // namespace voksfx
