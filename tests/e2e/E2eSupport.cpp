/*
 * Generates reproducible test input, lists and compares folder trees, and runs programs with a
 * chosen current folder. Sized or seeded byte builders feed MakeSourceTree, which writes their
 * results under one root. StoredNames and ListTree then walk such a tree: the first gives names in
 * depth-first order, the second a flat sorted list on which CompareTrees relies. The two run
 * functions change the current folder of the whole process and put it back afterwards, so they
 * must not overlap with other work that uses relative paths.
 */
#include "tests/e2e/E2eSupport.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "tests/support/TestSupport.hpp"

namespace voksfx::test::e2e {

namespace fs = std::filesystem;

namespace {

// A small linear congruential generator; the tree must be the same on every
// system and in every run.
struct Generator {
  // Multiplying spreads neighbouring seeds such as 1 and 2 far apart; unsigned overflow wraps by
  // definition, so the start state is the same everywhere.
  explicit Generator(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped; results stay below 2^24.
    return state >> 8;
  }
  uint32_t state;
};

// Binary mode keeps CR LF and byte values unchanged on Windows. Missing parent folders are made
// first, so callers can write in any order.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Slashed(const fs::path& relative) {
  std::string name = relative.generic_string();
  return name;
}

// Low byte first, whatever the host's byte order: Put32 of 0x12345678 appends 78 56 34 12.
void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Code-like bytes behind an "MZ" start: many relative calls and jumps to a
// few targets, which the x86 filters turn into repeating absolute addresses.
std::string ProgramBytes(size_t size, uint32_t seed) {
  Generator g(seed);
  std::string code = "MZ";
  const uint32_t targets[] = {0x400, 0x1280, 0x2f00, 0x5a10, 0x7c40, 0x9e00};
  // A step adds at most 5 bytes, so the loop can't pass size, and the final resize only pads the
  // last few bytes.
  while (code.size() + 5 < size) {
    uint32_t pick = g.next() % 8;
    if (pick < 3) {
      code += char(pick == 0 ? 0xE9 : 0xE8);
      uint32_t target = targets[g.next() % 6];
      // The opcode is already appended, so the displacement counts from the end of its own 4
      // bytes. With the opcode at 0x100, size() is 0x101 and target 0x400 gives 0x400 - 0x105 =
      // 0x2FB. Targets further back wrap to a negative displacement.
      Put32(code, target - uint32_t(code.size() + 4));
    } else {
      static const char kOps[] = {'\x55', '\x8b', '\xec', '\x83', '\xc4', '\x5d', '\xc3', '\x90'};
      code += kOps[g.next() % 8];
      code += char(g.next() % 16);
    }
  }
  code.resize(size, '\x90');
  return code;
}

// A 16-bit stereo wave: two slow tones with a little noise.
std::string WaveBytes(uint32_t frames, uint32_t seed) {
  Generator g(seed);
  std::string samples;
  int left = 0, right = 0, dl = 37, dr = -23;
  for (uint32_t i = 0; i < frames; ++i) {
    // The noise is -3 to 3, so left first climbs 34 to 40 per frame and needs about 541 frames to
    // reach 20000, where its direction turns.
    left += dl + int(g.next() % 7) - 3;
    right += dr + int(g.next() % 7) - 3;
    if (left > 20000 || left < -20000) dl = -dl;
    if (right > 20000 || right < -20000) dr = -dr;
    // The conversion keeps the two's complement bits: -23 is stored as 0xFFE9.
    Put16(samples, uint32_t(left) & 0xFFFF);
    Put16(samples, uint32_t(right) & 0xFFFF);
  }
  std::string wave = "RIFF";
  // Counts what follows this field: 36 more header bytes and the samples. 12000 frames make 48000
  // sample bytes, so the field holds 48036.
  Put32(wave, uint32_t(36 + samples.size()));
  wave += "WAVEfmt ";
  Put32(wave, 16);
  Put16(wave, 1);      // PCM
  Put16(wave, 2);      // channels
  Put32(wave, 44100);  // sample rate
  Put32(wave, 44100 * 4);
  Put16(wave, 4);  // bytes per frame
  Put16(wave, 16);
  wave += "data";
  Put32(wave, uint32_t(samples.size()));
  return wave + samples;
}

// A 24-bit image with rows of 4-byte multiples: soft gradients and noise.
std::string ImageBytes(uint32_t width, uint32_t height, uint32_t seed) {
  Generator g(seed);
  std::string pixels;
  // No row padding is written, so width must be a multiple of 4; 96 pixels give rows of 288 bytes.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      pixels += char((x * 3 + g.next() % 5) & 0xFF);
      pixels += char((y * 2 + x + g.next() % 3) & 0xFF);
      pixels += char((200 - y + g.next() % 4) & 0xFF);
    }
  std::string bmp = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header.
  Put32(bmp, uint32_t(54 + pixels.size()));
  Put32(bmp, 0);
  Put32(bmp, 54);  // pixel data offset
  Put32(bmp, 40);  // info header size
  Put32(bmp, width);
  Put32(bmp, height);
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);  // no compression
  Put32(bmp, uint32_t(pixels.size()));
  Put32(bmp, 2835);
  Put32(bmp, 2835);
  Put32(bmp, 0);
  Put32(bmp, 0);
  return bmp + pixels;
}

}  // namespace

std::string NoiseBytes(size_t size, uint32_t seed) {
  Generator g(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(g.next() & 0xFF);
  return bytes;
}

std::string TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",   "installer", "copies",  "every", "file",    "into",   "its",    "folder",
      "and",   "checks",    "each",    "block", "against", "stored", "values", "before",
      "setup", "runs",      "volumes", "data",  "with",    "a",      "short",  "script"};
  Generator g(seed);
  std::string text;
  text.reserve(size + 80);
  unsigned line = 0;
  while (text.size() < size) {
    text += std::to_string(++line);
    text += ':';
    unsigned words = 4 + g.next() % 9;
    for (unsigned i = 0; i < words; ++i) {
      text += ' ';
      text += kWords[g.next() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    if (g.next() % 4 == 0) text += " " + std::to_string(g.next() % 100000);
    text += "\r\n";
  }
  // The last line usually runs past size and is cut here, so the text can end inside a word or
  // without its CR LF.
  text.resize(size);
  return text;
}

// PipelineTest.cpp spells out these names in its expected log lines and leftovers, so a file
// added, renamed or removed here must be changed there too.
void MakeSourceTree(const fs::path& root, bool big) {
  const fs::path tree = root / "tree";
  Write(tree / "readme.txt", TextBytes(20000, 1));
  Write(tree / "empty.dat", "");
  Write(tree / "one.bin", "\x7f");
  // Binary with structure (a table of growing 32-bit numbers) and without.
  std::string table;
  for (uint32_t i = 0; i < 6000; ++i) {
    // Neighbouring entries differ by 37, and by 38 at every eighth step.
    uint32_t v = i * 37 + (i >> 3);
    for (int b = 0; b < 4; ++b) table += char((v >> (8 * b)) & 0xFF);
  }
  Write(tree / "bin" / "table.bin", table);
  Write(tree / "bin" / "noise.bin", NoiseBytes(9000, 2));
  Write(tree / "a" / "b" / "c" / "deep.txt", "deep inside three folders\r\n");
  // No file is written here, so the folder has to be made explicitly.
  fs::create_directories(tree / "a" / "empty-folder");
  // Contents the packer's filters pick up: a program, a wave and an image.
  Write(tree / "media" / "setup.exe", ProgramBytes(48000, 6));
  Write(tree / "media" / "sound.wav", WaveBytes(12000, 7));
  Write(tree / "media" / "picture.bmp", ImageBytes(96, 64, 8));
  if (big) {
    // More than 1 MiB: text with a stretch of noise in the middle, so the
    // packed data hold both long matches and literals.
    std::string large = TextBytes(700000, 3) + NoiseBytes(50000, 4) + TextBytes(400000, 5);
    // 1150000 bytes in all.
    Write(tree / "big" / "large.log", large);
  }
}

std::vector<std::string> StoredNames(const fs::path& root, const std::string& top) {
  std::vector<std::string> names;
  // The packer's order: a folder, then its children sorted by path.
  struct Walk {
    static void Children(const fs::path& dir, const std::string& prefix,
                         std::vector<std::string>& out) {
      std::vector<fs::path> children;
      for (const fs::directory_entry& e : fs::directory_iterator(dir)) children.push_back(e.path());
      // Directory iteration has no fixed order. Sorting siblings only, and descending right after
      // a folder is pushed, keeps its contents ahead of its next sibling.
      std::sort(children.begin(), children.end());
      for (const fs::path& child : children) {
        std::string name = prefix + "\\" + child.filename().string();
        out.push_back(name);
        if (fs::is_directory(child)) Children(child, name, out);
      }
    }
  };
  names.push_back(top);
  Walk::Children(root / top, top, names);
  return names;
}

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code error;
  // A destination that was never created counts as an empty tree, which the failure cases expect
  // when nothing could be extracted.
  if (!fs::exists(root, error)) return names;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    names.push_back(Slashed(fs::relative(it->path(), root)) + (it->is_directory() ? "/" : ""));
  // Sorted after the "/" is added to folders, because the set and search algorithms in
  // CompareTrees need exactly this string order. The suffix also makes a file and a folder of the
  // same name differ.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CompareTrees(const fs::path& expected, const fs::path& actual) {
  std::vector<std::string> want = ListTree(expected), got = ListTree(actual);
  std::ostringstream diff;
  int shown = 0;
  auto note = [&](const std::string& line) {
    // Counts every difference but prints eight; with 11, the text ends in "... 3 more".
    if (shown++ < 8) diff << line << "\n";
  };
  std::vector<std::string> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  for (const std::string& name : missing) note("missing: " + name);
  for (const std::string& name : extra) note("unexpected: " + name);
  for (const std::string& name : want) {
    // Folders have no bytes to compare, and names absent from got were already noted as missing.
    if (name.back() == '/' || !std::binary_search(got.begin(), got.end(), name)) continue;
    std::string a = ReadWholeFile((expected / name).string());
    std::string b = ReadWholeFile((actual / name).string());
    if (a == b) continue;
    // If one file is the beginning of the other, this ends at the shorter length.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    note("differs: " + name + " (" + std::to_string(a.size()) + " bytes expected, " +
         std::to_string(b.size()) + " found, first difference at " + std::to_string(at) + ")");
  }
  if (shown > 8) diff << "... " << (shown - 8) << " more\n";
  return diff.str();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

RunResult RunIn(const fs::path& folder, const std::string& name,
                const std::vector<std::string>& args) {
  // Kept outside folder, since a run inside a source tree would otherwise add files to the tree
  // being packed and compared. Folder should be absolute, because these paths are used both before
  // and after the current folder is restored.
  const fs::path outFile = folder.parent_path() / (folder.filename().string() + ".out");
  const fs::path errFile = folder.parent_path() / (folder.filename().string() + ".err");
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  RunResult result;
  result.code = RunProgram(ProgramPath(name), args, outFile.string(), errFile.string());
  fs::current_path(previous);
  result.out = SplitLines(ReadWholeFile(outFile.string()));
  result.err = SplitLines(ReadWholeFile(errFile.string()));
  return result;
}

int RunWithTail(const fs::path& folder, const std::string& file, const std::string& tail) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
#ifdef _WIN32
  // cmd.exe drops the outer pair of quotes of a command that starts with one.
  std::string command = "\"\"" + file + "\" " + tail + "\"";
  int code = std::system(command.c_str());
#else
  std::string command = "'" + file + "' " + tail;
  int status = std::system(command.c_str());
  // An exit status exists only after a normal exit; a failed start of the shell or an end by
  // signal gives -1.
  int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  fs::current_path(previous);
  return code;
}

}  // namespace voksfx::test::e2e
