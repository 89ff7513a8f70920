/*
 * Routes heap requests through a replaceable table of functions, wraps the C string routines, and
 * packs names into a list read in one direction. NameList keeps the narrow names back to back in
 * text, while wideText holds just the 16-bit forms that were given and wideIndex the text offset
 * of each name having one. NextName moves three cursors in step over these arrays. Adding names
 * may move the arrays and ClearAll frees them, so pointers obtained by reading last only until
 * then.
 */
#include "platform/Memory.hpp"

#include <cstring>

#include "platform/ErrorSink.hpp"
#include "platform/Process.hpp"
#include "platform/Text.hpp"

namespace voksfx {

// Built on first use, so allocations made while other static objects are constructed already find
// a filled table. It is a copy: changes through the reference affect later calls but not the
// system's own table.
HeapOps& ActiveHeapOps() {
  static HeapOps ops = SystemHeapOps();
  return ops;
}

void* Allocate(size_t bytes) { return ActiveHeapOps().allocate(bytes); }
void* AllocateZeroed(size_t bytes) { return ActiveHeapOps().allocateZeroed(bytes); }
// Null is sent to Allocate here, so the reallocate function in the table never receives a null
// block.
void* Reallocate(void* block, size_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  return ActiveHeapOps().reallocate(block, bytes);
}
void* AllocateLarge(size_t bytes) { return ActiveHeapOps().allocateLarge(bytes); }

void ReportOutOfMemory() {
  Errors().memoryError();
  // No sink returns from memoryError; should one do so, the run ends here.
  EndProcess(MemoryError);
}

void FillBytes(void* destination, int value, size_t n) { std::memset(destination, value, n); }
void CopyBytes(void* destination, const void* source, size_t n) {
  std::memcpy(destination, source, n);
}
void MoveBytes(void* destination, const void* source, size_t n) {
  std::memmove(destination, source, n);
}
int CompareBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) != 0; }
int CompareText(const char* a, const char* b) { return std::strcmp(a, b) != 0; }
int CompareTextN(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n) != 0; }
size_t TextLength(const char* s) { return std::strlen(s); }
// strchr would find the terminator when asked for 0; here a search for 0 reports nothing found.
const char* FindByte(const char* s, int c) { return c == 0 ? nullptr : std::strchr(s, c); }
const char* FindLastByte(const char* s, int c) { return c == 0 ? nullptr : std::strrchr(s, c); }
const char* FindAnyByte(const char* s, const char* set) { return std::strpbrk(s, set); }

// Returning the terminator's position lets calls be chained: copying "ab", then "cd" to the
// result, gives "abcd" without measuring again.
char* CopyText(char* destination, const char* source) {
  const size_t n = std::strlen(source);
  std::memcpy(destination, source, n + 1);
  return destination + n;
}

char* CopyTextN(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

char* AppendText(char* destination, const char* source) {
  CopyText(destination + std::strlen(destination), source);
  return destination;
}

// One byte is kept back for the terminator: size 4 and "abcdef" give "abc". With size 0 nothing is
// written.
char* CopyTextFit(char* destination, const char* source, size_t size) {
  if (size == 0) return destination;
  size_t n = 0;
  while (n + 1 < size && source[n] != 0) {
    destination[n] = source[n];
    n++;
  }
  destination[n] = 0;
  return destination;
}

// Reads leading digits only: "12a" gives 12, and "a12" or an empty string gives 0. No sign or
// space is skipped.
int DecimalValue(const char* s) {
  int value = 0;
  for (; IsDigit(*s); s++) value = AddDecimalDigit(value, *s - '0');
  return value;
}

int FormatText(char* destination, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatTextV(destination, size, format, args);
  va_end(args);
  return n;
}

// The offset is taken before Grow raises the size. Adding "ab" and then "c" returns 0 and 3; if
// only "c" has a 16-bit form, wideIndex holds just 3. An empty wide form counts as none.
uint32_t NameList::AddName(const char* narrow, const WideChar* wide) {
  const uint32_t offset = static_cast<uint32_t>(text.size);
  const size_t length = std::strlen(narrow) + 1;
  text.Grow(static_cast<int>(length));
  std::memcpy(text.items + offset, narrow, length);
  if (wide != nullptr && wide[0] != 0) {
    wideIndex.Append(offset);
    const size_t wideLength = WideLength(wide) + 1;
    const int at = wideText.size;
    wideText.Grow(static_cast<int>(wideLength));
    std::memcpy(wideText.items + at, wide, wideLength * sizeof(WideChar));
  }
  count++;
  return offset;
}

bool NameList::NextName(const char*& narrow, const WideChar*& wide) {
  wide = nullptr;
  if (readOffset >= static_cast<uint32_t>(text.size)) {
    narrow = nullptr;
    return false;
  }
  narrow = text.items + readOffset;
  // Names are only appended, so wideIndex is in ascending order and comparing its next entry with
  // the current offset is enough.
  if (wideIndexPos < static_cast<uint32_t>(wideIndex.size) &&
      wideIndex[static_cast<int>(wideIndexPos)] == readOffset) {
    wideIndexPos++;
    wide = wideText.items + wideReadOffset;
    wideReadOffset += static_cast<uint32_t>(WideLength(wide) + 1);
  }
  readOffset += static_cast<uint32_t>(std::strlen(narrow) + 1);
  return true;
}

const char* NameList::NextNarrowName() {
  const char* narrow;
  const WideChar* wide;
  return NextName(narrow, wide) ? narrow : nullptr;
}

// A null narrow buffer is refused before NextName runs, so no name is used up. At the end of the
// list both buffers stay untouched.
bool NameList::CopyNextName(WideChar* wide, char* narrow, size_t size) {
  const char* nextNarrow;
  const WideChar* nextWide;
  if (narrow == nullptr || !NextName(nextNarrow, nextWide)) return false;
  CopyTextN(narrow, nextNarrow, size);
  if (wide != nullptr) {
    if (nextWide != nullptr)
      WideCopyN(wide, nextWide, size);
    else if (size > 0)
      wide[0] = 0;
  }
  return true;
}

// The three cursors must go back together, or names would be paired with the wrong 16-bit forms.
void NameList::RestartReading() {
  readOffset = 0;
  wideReadOffset = 0;
  wideIndexPos = 0;
}

void NameList::ClearAll() {
  RestartReading();
  text.EmptyArray();
  wideText.EmptyArray();
  wideIndex.EmptyArray();
  count = 0;
}

}  // namespace voksfx
