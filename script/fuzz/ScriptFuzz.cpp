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
  // one outside a block already read. A block read from every line, or from
  // every '{' line inside an open block, would make each input cost the square
  // of its length: the fuzzer learns to grow inputs of nothing but '{' lines.
  char line[ScriptLineSize];
  char value[ScriptValueSize];
  char field[ScriptFieldSize];
  bool hasValue = false;
  bool inBlock = false;
  for (const char* p = text.c_str();;) {
    const char* start = p;
    p = ReadScriptLine(p, line, value, &hasValue);
    if (p == nullptr) break;
    const char* f = value;
    for (int i = 0; i < ScriptFieldCount; i++) f = NextField(f, field);
    if (inBlock) {
      inBlock = line[0] != '}';
    } else if (line[0] == '{') {
      delete[] ReadTextBlock(start);
      inBlock = true;
    }
  }
  return 0;
}
