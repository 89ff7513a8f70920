// The script parser and the passes that only set settings and dialog texts,
// over arbitrary comment text: every buffer stays within its limits.

#include <cstddef>
#include <cstdint>
#include <string>

#include "script/Script.hpp"
#include "script/ScriptParser.hpp"
#include "script/tests/ScriptTestHost.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace voksfx;
  const std::string text(reinterpret_cast<const char*>(data), size);
  test::TestHost host;
  test::TestWindow window;
  for (ScriptPass pass : {ScriptPass::Flags, ScriptPass::Dialog, ScriptPass::License})
    RunScript(&window, text.c_str(), pass, host);
  // Every line split into fields, and a block read from every line that opens
  // one (a block from every line would make each input cost the square of its
  // length).
  char line[ScriptLineSize];
  char value[ScriptValueSize];
  char field[ScriptFieldSize];
  bool hasValue = false;
  for (const char* p = text.c_str();;) {
    const char* start = p;
    p = ReadScriptLine(p, line, value, &hasValue);
    if (p == nullptr) break;
    const char* f = value;
    for (int i = 0; i < ScriptFieldCount; i++) f = NextField(f, field);
    if (line[0] == '{') delete[] ReadTextBlock(start);
  }
  return 0;
}
