// LZ benchmark: text and binary corpora of 50 MiB each, built from files on
// this machine, packed by our compressor and by gzip and xz, decoded by our
// decoder and by gzip -d and xz -d. Prints ratios (ours against theirs).
// Run from the host-release build: build/host-release/bench/lz_bench [MiB]
//
// Decoding runs in a child process of this program (--decode) that streams
// the packed file through the decoder into a CRC, like an extraction does;
// it also reports the decoder's memory beyond the process baseline.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypt/Crc32.hpp"
#include "tools/lz/LzCompressor.hpp"
#include "unpack/LzDecoder.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The clock's starting point is arbitrary, so only the difference of two calls has a meaning.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// rfind with position 0 matches only at the start of the line. atol then skips the blanks and
// stops before the unit, so "VmHWM:   5120 kB" gives 5120. Without such a line the result is -1.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// A zero byte among the first 4096 marks a file as binary; later bytes are not looked at.
bool LooksLikeText(const Bytes& b) {
  size_t n = std::min<size_t>(b.size(), 4096);
  for (size_t i = 0; i < n; i++)
    if (b[i] == 0) return false;
  return true;
}
bool LooksLikeElf(const Bytes& b) {
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  return b.size() > 4 && std::memcmp(b.data(),
                                     "\x7f"
                                     "ELF",
                                     4) == 0;
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Files under the roots, in path order, that pass the test, until size bytes.
Bytes Corpus(const std::vector<const char*>& roots, size_t size, bool (*keep)(const Bytes&)) {
  Bytes out;
  for (size_t r = 0; r < roots.size(); r++) {
    const char* root = roots[r];
    std::vector<fs::path> files;
    std::error_code ec;
    // Errors arrive in ec instead of as exceptions. A root that cannot be opened adds no files,
    // and an error during the walk keeps those found so far.
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Skipping symbolic links avoids taking the same file again under a second name.
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) > 0)
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // An even share of what is still missing; the last root fills the rest.
    size_t goal = out.size() + (size - out.size()) / (roots.size() - r);
    // With 50 MiB wanted from two roots, the first aims at 25 MiB. If it yields only 10, the goal
    // for the second is 10 + 40 / 1 = 50.
    for (const fs::path& f : files) {
      if (out.size() >= goal) break;
      // Data that is already compressed hardly shrinks again and would blur the comparison.
      if (f.extension() == ".gz" || f.extension() == ".xz" || f.extension() == ".bz2") continue;
      Bytes b = ReadAll(f);
      if (!keep(b)) continue;
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  // Whole files are appended, so the last one may run past the goal and is cut here. The min keeps
  // a corpus that came out too small from being padded with zeros.
  out.resize(std::min(out.size(), size));
  return out;
}

void Write(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns the shortest wall time, which includes starting the shell and the program, or -1 as soon
// as one run exits with an error.
double TimeCommand(const std::string& cmd, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    double t = Now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      return -1;
    }
    best = std::min(best, Now() - t);
  }
  return best;
}

// Streams a packed file into the decoder; the output only feeds a CRC.
class FileChannel : public voksfx::UnpackChannel {
 public:
  // The channel only borrows the file; DecodeChild opens and closes it.
  FILE* f;
  // The running CRC starts with all bits set and is kept without the final inversion, which
  // DecodeChild applies before comparing.
  uint32_t crc = 0xFFFFFFFFu;
  explicit FileChannel(FILE* file) : f(file) {}
  // Returns 0 at the end of the file and -1 on a read error. Bytes read before an error are still
  // delivered first.
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = std::fread(buffer, 1, static_cast<size_t>(count), f);
    return n == 0 && std::ferror(f) ? -1 : static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* data, size_t count) override {
    crc = voksfx::Crc32Update(crc, data, count);
  }
};

// Prints one line of seconds, KiB and a status word, which TimeOurDecode parses. The mismatch line
// has the same three fields, so it is the status word that marks the failure.
int DecodeChild(const char* path, long long size, unsigned long expectedCrc) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 2;
  // VmHWM is the peak resident memory of the process. Read before the decoder exists, it is the
  // baseline that is subtracted at the end.
  long base = StatusKiB("VmHWM:");
  double t = Now();
  {
    FileChannel channel(f);
    voksfx::LzDecoder decoder(channel);
    decoder.setWindow(nullptr);
    decoder.targetSize = size;
    decoder.run(29, false);
    // The clock stops before the check and the output. It covers constructing the decoder, reading
    // the file and updating the CRC as well as decoding.
    t = Now() - t;
    if ((channel.crc ^ 0xFFFFFFFFu) != expectedCrc) {
      std::printf("0 0 crc-mismatch\n");
      return 1;
    }
  }
  // The decoder is already destroyed here, but a peak value does not fall when memory is released.
  std::printf("%.6f %ld ok\n", t, StatusKiB("VmHWM:") - base);
  std::fclose(f);
  return 0;
}

// The -1 defaults mean failure; RunCorpus leaves out the row when seconds is negative.
struct DecodeResult {
  double seconds = -1;
  long memoryKiB = -1;
};

// Decoding in a child process keeps the corpus and the compressor's memory in this process out of
// the measured peak. The child gets the expected size and CRC as decimal arguments.
DecodeResult TimeOurDecode(const std::string& self, const fs::path& packed, const Bytes& raw,
                           int runs) {
  DecodeResult r;
  r.seconds = 1e30;
  unsigned long crc = voksfx::Crc32(raw.data(), raw.size());
  for (int i = 0; i < runs; i++) {
    std::string cmd = "'" + self + "' --decode '" + packed.string() + "' " +
                      std::to_string(raw.size()) + " " + std::to_string(crc);
    FILE* p = popen(cmd.c_str(), "r");
    double secs = 0;
    long mem = 0;
    char status[32] = {};
    // The width 31 leaves room for the terminating zero in status.
    if (!p || std::fscanf(p, "%lf %ld %31s", &secs, &mem, status) != 3 ||
        std::strcmp(status, "ok") != 0) {
      std::fprintf(stderr, "our decoder failed on %s\n", packed.c_str());
      if (p) pclose(p);
      return {};
    }
    pclose(p);
    // Time takes the best run, since disturbances only add to it; memory takes the highest peak
    // seen.
    r.seconds = std::min(r.seconds, secs);
    r.memoryKiB = std::max(r.memoryKiB, mem);
  }
  return r;
}

void RunCorpus(const std::string& self, const char* name, const Bytes& raw, const fs::path& dir) {
  const double mib = raw.size() / 1048576.0;
  fs::path rawPath = dir / (std::string(name) + ".raw");
  Write(rawPath, raw);
  // Suffixes are added after the closing quote. The shell joins both parts into one word, so
  // 'x.raw'.gz9 names the file x.raw.gz9 that is measured below.
  std::string q = "'" + rawPath.string() + "'";
  std::printf("\n%s corpus: %.1f MiB\n", name, mib);

  double gzip6 = TimeCommand("gzip -6 -c " + q + " > " + q + ".gz6", 1);
  TimeCommand("gzip -9 -c " + q + " > " + q + ".gz9", 1);
  // -T1 holds xz to a single thread.
  TimeCommand("xz -6 -T1 -c " + q + " > " + q + ".xz", 1);
  double gz9Size = static_cast<double>(fs::file_size(rawPath.string() + ".gz9"));
  double xzSize = static_cast<double>(fs::file_size(rawPath.string() + ".xz"));
  double gzipD = TimeCommand("gzip -dc " + q + ".gz9 > /dev/null", 5);
  double xzD = TimeCommand("xz -dc " + q + ".xz > /dev/null", 5);
  std::printf(
      "  gzip -9 %.0f bytes, xz -6 %.0f bytes; gzip -6 packs at %.1f MiB/s; "
      "gzip -d %.1f MiB/s, xz -d %.1f MiB/s\n",
      gz9Size, xzSize, mib / gzip6, mib / gzipD, mib / xzD);

  for (int level = 1; level <= 5; level++) {
    voksfx::lz::LzCompressor compressor(level);
    Bytes packed;
    double t = Now();
    compressor.compress(raw.data(), raw.size(), false, packed);
    // The time is taken before the packed data is written to disk, so it covers compression in
    // memory only.
    t = Now() - t;
    fs::path packedPath = dir / (std::string(name) + ".m" + std::to_string(level));
    Write(packedPath, packed);
    DecodeResult d = TimeOurDecode(self, packedPath, raw, 5);
    if (d.seconds < 0) continue;
    // Sizes are divided ours by theirs, but times theirs by ours, which makes a speed ratio: gzip
    // at 2 s against 4 s here prints 0.50, half its speed.
    std::printf(
        "  -m%d: %zu bytes (%.1f%%); size vs gzip -9 %.3f, vs xz -6 %.3f; "
        "packing speed vs gzip -6 %.2f (%.1f MiB/s); decoding speed vs gzip -d %.2f, "
        "vs xz -d %.2f (%.1f MiB/s); decoder memory %ld KiB\n",
        level, packed.size(), 100.0 * packed.size() / raw.size(), packed.size() / gz9Size,
        packed.size() / xzSize, gzip6 / t, mib / t, gzipD / d.seconds, xzD / d.seconds,
        mib / d.seconds, d.memoryKiB);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This is the entry for the child started by TimeOurDecode. It has to come before the other
  // output, because the parent reads the first words on stdout as the result.
  if (argc == 5 && std::strcmp(argv[1], "--decode") == 0)
    return DecodeChild(argv[2], std::atoll(argv[3]), std::strtoul(argv[4], nullptr, 10));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines as they come, also into a file
  // The size_t factor makes the product a size_t: the default 50 becomes 52428800 bytes.
  size_t size = (argc > 1 ? std::atoi(argv[1]) : 50) * size_t(1 << 20);
  // The link is resolved here because the path is later run through a shell, where /proc/self
  // would refer to the shell's own process.
  std::string self = fs::canonical("/proc/self/exe").string();
  // The process id in the name keeps the files of simultaneous runs apart.
  fs::path dir = fs::temp_directory_path() / ("lz_bench." + std::to_string(getpid()));
  fs::create_directories(dir);

  std::printf(
      "LZ benchmark; ratios are ours / theirs (sizes: below 1 is smaller; speeds: above 1 "
      "is faster).\nTargets: -m5 text at most 0.90 of gzip -9; decoding at least gzip -d "
      "speed; decoder memory at most 5 MiB (5120 KiB) beyond the baseline.\n");
  Bytes text =
      Corpus({"/usr/share/doc", "/usr/lib/python3.11", "/usr/include"}, size, LooksLikeText);
  RunCorpus(self, "text", text, dir);
  Bytes binary = Corpus({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, size, LooksLikeElf);
  RunCorpus(self, "binary", binary, dir);
  fs::remove_all(dir);
  return 0;
}
