// filter_bench: speed of the filter machine's interpreter against the
// built-in filters, and what the x86 filters save when packing executables,
// beside xz with its x86 filter.
//
//   filter_bench [-m LEVEL] [FILE...]
// Without files it packs stripped copies of the mingw runtime libraries (i686
// PE, made with i686-w64-mingw32-strip in a temporary folder) and a few
// x86-64 libraries of the system: about 20 MiB of code-heavy images.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/filters/FilterPlanner.hpp"
#include "tools/filters/FilterPrograms.hpp"
#include "tools/lz/LzCompressor.hpp"
#include "unpack/FilterBuiltins.hpp"
#include "unpack/FilterMachine.hpp"

namespace fs = std::filesystem;
using namespace voksfx;
using Bytes = std::vector<uint8_t>;

namespace {

// The steady clock is not moved by changes of the system time, so differences cannot turn
// negative.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds per run of the program over block with registers R0, R1.
// builtin > 0: a program of the single built-in command instead of code.
double TimeRuns(const Bytes& code, int builtin, const Bytes& block, uint32_t r0, uint32_t r1,
                bool* finished) {
  FilterMachine m;
  FilterProgram p;
  m.prepare(code.data(), code.size(), p, false);
  // The list made here replaces the commands that prepare has just set, so this must come after
  // prepare. It holds the built-in command, whose first operand selects the filter, and one
  // default command; commandCount has to match those two entries.
  if (builtin) {
    FilterCommand c;
    c.opcode = kOpBuiltin;
    c.first.value = uint32_t(builtin);
    p.commands = SharedRef<FilterCommandList>::make(1, c);
    p.commands->push_back(FilterCommand{});
    p.commandCount = 2;
  }
  const int runs = 5;
  auto start = std::chrono::steady_clock::now();
  *finished = true;
  // execute stands to the left of &&, so it is called in each of the five runs even after one has
  // failed, and a single failure leaves the flag false.
  for (int i = 0; i < runs; i++) {
    // Loading the block again gives each run the original input instead of what the previous run
    // left in memory.
    m.setMemory(0, block.data(), block.size());
    // R3 receives the address of the global data and R4 the block length; R0 and R1 carry the
    // parameters of the case.
    uint32_t regs[7] = {r0, r1, 0, kFilterGlobalAddress, uint32_t(block.size()), 0, 0};
    std::memcpy(p.initialRegisters, regs, sizeof regs);
    // The global area is cleared before the block length is stored in it, so nothing written there
    // by an earlier run carries over.
    p.globalData.assign(kFilterFixedGlobalSize, 0);
    FilterStore32(p.globalData.data(), kFilterGlobalBlockLength, uint32_t(block.size()));
    *finished = m.execute(p) && *finished;
  }
  // The average includes loading memory and resetting registers. Both variants pay this cost,
  // which pulls the printed ratio slightly towards 1.
  return Seconds(start) / runs;
}

void InterpreterSpeed() {
  std::printf("interpreter against built-in filters (one run, full block)\n");
  std::mt19937 rng(1);
  // r0 and r1 become the start registers R0 and R1. The rgb case, for example, passes 3 * 640 + 3
  // = 1923 and 2.
  struct Case {
    const char* name;
    FilterKind kind;
    int builtin;
    uint32_t size, r0, r1;
  } cases[] = {
      {"x86 e8e9", FilterKind::E8E9, kBuiltinE8E9, 0x3B000, 0, 0},
      {"x86 e8", FilterKind::E8, kBuiltinE8, 0x3B000, 0, 0},
      {"delta 4", FilterKind::Delta, kBuiltinDelta, 0x1DFFF, 4, 0},
      {"rgb", FilterKind::Rgb, kBuiltinRgb, 0x1DFFF, 3 * 640 + 3, 2},
      {"audio 4", FilterKind::Audio, kBuiltinAudio, 0x1DFFF, 4, 0},
  };
  for (const Case& c : cases) {
    Bytes block(c.size);
    // About one byte in twelve becomes 0xE8, the x86 call opcode, which gives the x86 filters
    // plenty to convert. The others stay below 40, so 0xE9 does not occur. The fixed seed repeats
    // the same blocks from run to run.
    for (size_t i = 0; i < block.size(); i++)
      block[i] = rng() % 12 == 0 ? 0xE8 : uint8_t(rng() % 40);
    bool ok1, ok2;
    const Bytes& code = FilterProgramCode(c.kind);
    // Both timings use the same block and registers, so only the way the filter is carried out
    // differs.
    double interpreted = TimeRuns(code, 0, block, c.r0, c.r1, &ok1);
    double builtin = TimeRuns(code, c.builtin, block, c.r0, c.r1, &ok2);
    Bytes plain = FilterProgramPlainCode(c.kind);
    std::printf(
        "  %-9s %7u bytes: interpreter %8.2f ms%s, built-in %7.3f ms, ratio %6.1f"
        "  (program %zu bytes, sent as %zu)\n",
        c.name, c.size, interpreted * 1e3, ok1 ? "" : " (budget spent)", builtin * 1e3,
        interpreted / builtin, plain.size(), code.size());
  }
}

// A file that cannot be opened yields an empty vector, which main skips.
Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Compressor and planner are new for each call, so no state passes from one filter choice to the
// next. A failure is reported as size 0.
size_t Pack(const Bytes& data, int level, FilterChoice choice) {
  lz::LzCompressor c(level);
  FilterPlanner planner(choice);
  Bytes out;
  if (!c.compressFiltered(planner, data.data(), data.size(), false, out)) return 0;
  return out.size();
}

// The packed stream goes straight into wc, so only its length comes back and no file is written.
// Quotes keep a path with spaces in one piece. 0 means that no size could be read.
size_t XzSize(const fs::path& p) {
  std::string cmd = "xz --x86 --lzma2=preset=6 -c -k '" + p.string() + "' | wc -c";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return 0;
  unsigned long long n = 0;
  if (std::fscanf(f, "%llu", &n) != 1) n = 0;
  pclose(f);
  return size_t(n);
}

}  // namespace

int main(int argc, char** argv) {
  int level = 3;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; i++) {
    // A -m in last place has no value to take and is treated as a file name.
    if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc)
      level = std::atoi(argv[++i]);
    else
      files.push_back(argv[i]);
  }
  InterpreterSpeed();
  if (files.empty()) {
    for (const char* dir :
         {"/usr/lib/gcc/i686-w64-mingw32/12-posix", "/usr/i686-w64-mingw32/lib"}) {
      // With an error code, a folder that does not exist gives an empty loop instead of an
      // exception.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".dll") files.push_back(e.path());
    }
  }
  // Directory iteration has no defined order; sorting makes the rows comparable between runs.
  // Files from the command line are sorted too.
  std::sort(files.begin(), files.end());
  // Each choice starts from no filters and turns on exactly one, so a size difference comes from
  // that filter alone.
  FilterChoice e8 = FilterChoice::None(), e8e9 = FilterChoice::None();
  e8.e8 = true;
  e8e9.e8e9 = true;
  size_t total = 0, none = 0, withE8 = 0, withE8E9 = 0, xz = 0;
  double packTime = 0;
  std::printf("\npacking at level %d: size, no filter, e8, e8e9, xz --x86 --lzma2\n", level);
  for (const fs::path& p : files) {
    Bytes data = ReadFile(p);
    if (data.empty()) continue;
    auto start = std::chrono::steady_clock::now();
    size_t a = Pack(data, level, FilterChoice::None());
    size_t b = Pack(data, level, e8);
    size_t c = Pack(data, level, e8e9);
    // The three packing runs are timed together; xz runs afterwards and is not included.
    packTime += Seconds(start);
    size_t x = XzSize(p);
    std::printf("  %-28s %9zu %9zu %9zu %9zu %9zu\n", p.filename().string().c_str(), data.size(), a,
                b, c, x);
    total += data.size();
    none += a;
    withE8 += b;
    withE8E9 += c;
    xz += x;
  }
  // Without a packed size there is nothing to compare, and the percentages below would divide by
  // zero.
  if (!none) return 0;
  std::printf("  %-28s %9zu %9zu %9zu %9zu %9zu\n", "total", total, none, withE8, withE8E9, xz);
  // A saving is one minus the size ratio: 950 bytes with the filter against 1000 without give 5.00
  // %.
  std::printf(
      "e8 saves %.2f %%, e8e9 saves %.2f %% against no filter; e8e9 / xz = %.3f"
      " (%.1f MiB packed three times in %.1f s)\n",
      100.0 * (1.0 - double(withE8) / double(none)),
      100.0 * (1.0 - double(withE8E9) / double(none)), double(withE8E9) / double(xz),
      double(total) / (1 << 20), packTime);
  return 0;
}
