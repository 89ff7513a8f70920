/*
 * Turns numbers, a scale entry and stored messages into values and strings for the dialogs.
 * FormatCount passes its number to FormatCountWith with the separator that ThousandsSeparator
 * caches, the one state kept here.
 */
#include "ui/UiText.hpp"

#include <cstdio>
#include <cstring>

#include "messages/Messages.hpp"
#include "platform/Memory.hpp"
#include "platform/Text.hpp"

namespace voksfx {

int Percent(uint32_t done, uint32_t total) {
  // Keeps done * 100 within 32 bits: the largest done, 4294967295, becomes 16777215, and a hundred
  // times that still fits.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return static_cast<int>(done * 100u / total);
}

void FormatCountWith(uint32_t number, char separator, char out[20]) {
  char digits[12];
  const int n = FormatText(digits, sizeof digits, "%u", static_cast<unsigned>(number));
  int used = 0;
  for (int i = 0; i < n; i++) {
    // Groups count from the right: 1234567 has seven digits, so separators go in before i = 1 and
    // i = 4.
    if (i > 0 && separator != 0 && (n - i) % 3 == 0) out[used++] = separator;
    out[used++] = digits[i];
  }
  out[used] = 0;
}

char ThousandsSeparator() {
  // The flag records the fetch, not the value, so a separator of 0 is not looked up again.
  static bool fetched = false;
  static char separator = 0;
  if (!fetched) {
    fetched = true;
    separator = LocaleThousandsSeparator();
  }
  return separator;
}

void FormatCount(uint32_t number, char out[20]) {
  FormatCountWith(number, ThousandsSeparator(), out);
}

bool ParseDialogScale(const char* entry, int* horizontal, int* vertical) {
  *horizontal = 100;
  *vertical = 100;
  const char* star = std::strchr(entry, '*');
  if (star == nullptr) return false;
  auto digits = [](const char* p) {
    int value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      value = value * 10 + (*p - '0');
      // Tested after each digit, so value is at most 999 before the next one and cannot overflow.
      if (value >= MaxScalePercent) return MaxScalePercent;
    }
    return value;
  };
  *horizontal = digits(entry);
  *vertical = digits(star + 1);
  return *horizontal != 100 || *vertical != 100;
}

void BuildHelpText(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  size_t used = 0;
  for (int id = MsgHelp1; id <= MsgHelp6; id++) {
    const char* piece = LoadMessage(id);
    // A piece that no longer fits whole ends the text where it was cut.
    const int n = FormatText(out + used, size - used, " %s", piece);
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < TextLength(piece) + 1) return;
  }
}

}  // namespace voksfx
