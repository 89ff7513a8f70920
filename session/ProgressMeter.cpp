/*
 * Draws one progress line in place on a terminal and keeps track of how much of it is on screen.
 * The caller feeds update with byte counts and a clock; it decides whether a redraw is due, Format
 * builds the text and draw writes it. shownWidth ties the methods together: draw and clear use it
 * to know how many columns to cover, and a width of 0 makes the next update draw regardless of
 * time.
 */
#include "session/ProgressMeter.hpp"

namespace voksfx {

namespace {

int PercentOf(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  // In floating point, as done * 100 could overflow; 100 only when all is done.
  const int percent =
      static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  // Large counts can round to the same double, as 2^60 - 1 and 2^60 do, and would give 100 before
  // the end.
  return percent > 99 ? 99 : percent;
}

// Steps are of 1000, with one decimal below 10 of a scaled unit: 1500 gives "1.5 kB/s", 12345
// gives "12 kB/s".
std::string Speed(double bytesPerSecond) {
  static const char* const units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
  int unit = 0;
  while (bytesPerSecond >= 1000 && unit < 3) {
    bytesPerSecond /= 1000;
    unit++;
  }
  char text[32];
  std::snprintf(text, sizeof text, bytesPerSecond < 10 && unit > 0 ? "%.1f %s" : "%.0f %s",
                bytesPerSecond, units[unit]);
  return text;
}

std::string Duration(double seconds) {
  const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(s / 60),
                  static_cast<unsigned>(s % 60));
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(std::FILE* out, bool enabled, const char* label)
    : out(enabled ? out : nullptr), label(label ? label : "") {}

std::string ProgressMeter::Format(const char* label, uint64_t done, uint64_t total,
                                  uint32_t elapsedMs) {
  if (done > total) done = total;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", PercentOf(done, total));
  std::string text = std::string(label) + " " + percent;
  // Both tests keep the divisions below from meeting zero. With 5000000 of 20000000 bytes after
  // 2000 ms the speed is 2.5 MB/s, and the other 15000000 bytes take 6 s, shown as "0:06 left".
  if (elapsedMs >= 100 && done > 0) {
    const double speed = static_cast<double>(done) * 1000.0 / elapsedMs;
    text += "  " + Speed(speed);
    text += "  " + Duration(static_cast<double>(total - done) / speed) + " left";
  } else {
    text += "  -- B/s  --:-- left";
  }
  return text;
}

void ProgressMeter::update(uint64_t done, uint64_t total, uint32_t nowMs) {
  if (!out) return;
  if (!started) {
    started = true;
    startMs = nowMs;
    lastDrawMs = nowMs;
  }
  const int percent = PercentOf(done > total ? total : done, total);
  const bool due = static_cast<uint32_t>(nowMs - lastDrawMs) >= kRedrawMs;
  if (percent == lastPercent && !due && shownWidth > 0) return;
  lastPercent = percent;
  lastDrawMs = nowMs;
  draw(Format(label.c_str(), done, total, static_cast<uint32_t>(nowMs - startMs)));
}

void ProgressMeter::draw(const std::string& text) {
  // The carriage return goes back to the line's start; blanks cover what a
  // longer earlier line left behind.
  std::string line = "\r" + text;
  if (text.size() < shownWidth) line.append(shownWidth - text.size(), ' ');
  std::fputs(line.c_str(), out);
  std::fflush(out);
  // Keeps the widest text since the last clear, so that clear blanks the full stretch.
  shownWidth = text.size() > shownWidth ? text.size() : shownWidth;
  lastText = text;
}

void ProgressMeter::clear() {
  if (!out || shownWidth == 0) return;
  std::string line = "\r" + std::string(shownWidth, ' ') + "\r";
  std::fputs(line.c_str(), out);
  std::fflush(out);
  shownWidth = 0;
}

// A line blanked by clear is drawn again first, so the last state stays visible. Emptying lastText
// makes a second call do nothing.
void ProgressMeter::finish() {
  if (!out || lastText.empty()) return;
  if (shownWidth == 0) draw(lastText);
  std::fputc('\n', out);
  std::fflush(out);
  shownWidth = 0;
  lastText.clear();
  lastPercent = -1;
}

}  // namespace voksfx
