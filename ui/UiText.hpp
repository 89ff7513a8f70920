#pragma once
// Small pieces of the dialogs that need no window: the progress percentage,
// sizes in the locale's style, the scale entry of a translated dialog and the
// built-in help text.

#include <cstddef>
#include <cstdint>

namespace voksfx {

// Progress in percent of done out of total: both are shifted right by 8
// first when done is above 1000000; 0 for a total of 0, 100 when done
// exceeds total.
int Percent(uint32_t done, uint32_t total);

// The number in groups of three digits joined by separator (none when
// separator is 0), no decimals; out holds 20 bytes.
void FormatCountWith(uint32_t number, char separator, char out[20]);
// The same with the user locale's thousands separator (fetched once per run).
void FormatCount(uint32_t number, char out[20]);
char ThousandsSeparator();

// Largest percentage a scale entry may give; longer digit runs stop there.
constexpr int MaxScalePercent = 1000;
// Reads a dialog's scale entry ("120*110"): with a "*", the digits before it
// are the horizontal and those after it the vertical percentage (no digits
// give 0); otherwise both are 100. True when scaling is on (either differs
// from 100).
bool ParseDialogScale(const char* entry, int* horizontal, int* vertical);

// The built-in help text: one blank and the text of each message 150 to 155.
void BuildHelpText(char* out, size_t size);

}  // namespace voksfx
