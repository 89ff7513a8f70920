// PPM benchmark: one run over a text corpus (24 MiB of English documentation
// from /usr/share, or the files given), compressed by the PPM encoder and
// decoded through the LZ decoder's PPM path; beside bzip2 and xz. Decoding
// times are the best of three runs (--runs R for more on a noisy machine).
//
//   build/host-release/bench/ppm_bench [--order N] [--mb M] [--no-xz]
//                                      [--runs R] [--save PACKED]
//                                      [--load PACKED] [FILE...]
//
// Prints sizes, times and the ratios the targets are stated in: decoding
// time against `bzip2 -d`, and the packed size against `xz -9` and `bzip2 -9`.
// --no-xz leaves xz out (its packing takes most of a run); --save writes the
// packed stream, so that the encoder's output can be compared across builds;
// --load decodes such a stream instead of packing the corpus and prints only
// the decoding times (for comparing decoder builds run after run).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ppm/PpmCompressor.hpp"
#include "unpack/LzDecoder.hpp"
#include "unpack/UnpackChannel.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kCorpusSize = 24u << 20;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool ReadFile(const fs::path& p, std::vector<uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// English documentation in a fixed (sorted) order: the editor's help files,
// then manual pages (unpacked by gzip), up to kCorpusSize.
std::vector<uint8_t> DefaultCorpus() {
  std::vector<fs::path> help, manuals;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/share/vim", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".txt" &&
        it->path().parent_path().filename() == "doc")
      help.push_back(it->path());
  }
  for (auto it = fs::directory_iterator("/usr/share/man/man1", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".gz") manuals.push_back(it->path());
  }
  std::sort(help.begin(), help.end());
  std::sort(manuals.begin(), manuals.end());
  std::vector<uint8_t> corpus, bytes;
  for (const fs::path& p : help) {
    if (ReadFile(p, bytes)) corpus.insert(corpus.end(), bytes.begin(), bytes.end());
  }
  // gzip unpacks the pages one after the other, a few hundred per run (the
  // command line has a length limit).
  for (size_t first = 0; first < manuals.size() && corpus.size() < kCorpusSize; first += 400) {
    std::string command = "gzip -dc";
    for (size_t i = first; i < manuals.size() && i < first + 400; i++)
      command += " '" + manuals[i].string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) break;
    uint8_t buffer[65536];
    size_t n;
    while (corpus.size() < kCorpusSize && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      corpus.insert(corpus.end(), buffer, buffer + n);
    pclose(pipe);
  }
  if (corpus.size() > kCorpusSize) corpus.resize(kCorpusSize);
  return corpus;
}

// Packed bytes from memory in; unpacked bytes compared with the original.
class BenchChannel : public voksfx::UnpackChannel {
 public:
  BenchChannel(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& original)
      : packed(packed), original(original) {}
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(static_cast<size_t>(count), packed.size() - readPos);
    std::memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* data, size_t count) override {
    if (written + count > original.size() ||
        std::memcmp(data, original.data() + written, count) != 0)
      mismatch = true;
    written += count;
  }
  const std::vector<uint8_t>& packed;
  const std::vector<uint8_t>& original;
  size_t readPos = 0, written = 0;
  bool mismatch = false;
};

// Runs a shell command runs times, returning its best wall time (negative
// when it failed).
double TimeCommand(const std::string& command, int runs = 1) {
  double best = -1.0;
  for (int i = 0; i < runs; i++) {
    auto t0 = Clock::now();
    int rc = std::system(command.c_str());
    auto t1 = Clock::now();
    if (rc != 0) return -1.0;
    if (best < 0 || Seconds(t0, t1) < best) best = Seconds(t0, t1);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  voksfx::PpmSettings settings;
  settings.order = 6;
  settings.megabytes = 64;
  std::vector<std::string> inputs;
  bool withXz = true;
  std::string savePath, loadPath;
  int runs = 3;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--order" && i + 1 < argc)
      settings.order = std::atoi(argv[++i]);
    else if (a == "--mb" && i + 1 < argc)
      settings.megabytes = std::atoi(argv[++i]);
    else if (a == "--no-xz")
      withXz = false;
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--save" && i + 1 < argc)
      savePath = argv[++i];
    else if (a == "--load" && i + 1 < argc)
      loadPath = argv[++i];
    else
      inputs.push_back(a);
  }
  std::vector<uint8_t> corpus;
  if (inputs.empty()) {
    corpus = DefaultCorpus();
  } else {
    std::vector<uint8_t> bytes;
    for (const std::string& p : inputs)
      if (ReadFile(p, bytes)) corpus.insert(corpus.end(), bytes.begin(), bytes.end());
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "ppm_bench: no corpus\n");
    return 1;
  }
  const double mib = corpus.size() / 1048576.0;
  std::printf("corpus: %zu bytes (%.1f MiB)\n", corpus.size(), mib);

  fs::path dir = fs::temp_directory_path() / "voksfx-ppm-bench";
  fs::path raw = dir / "corpus.txt";
  if (loadPath.empty()) {
    fs::create_directories(dir);
    WriteFile(raw, corpus);
  }

  std::vector<uint8_t> packed;
  voksfx::PpmCompressor compressor(settings);
  auto t0 = Clock::now();
  if (!loadPath.empty()) {
    if (!ReadFile(loadPath, packed)) {
      std::fprintf(stderr, "ppm_bench: cannot read %s\n", loadPath.c_str());
      return 1;
    }
  } else if (!compressor.compress(corpus.data(), corpus.size(), false, packed)) {
    std::fprintf(stderr, "ppm_bench: the encoder failed\n");
    return 1;
  }
  auto t1 = Clock::now();
  const double encodeTime = Seconds(t0, t1);
  if (!savePath.empty()) WriteFile(savePath, packed);

  // Decoding: the best of several runs (the machine may be busy).
  double decodeTime = -1.0;
  for (int run = 0; run < runs; run++) {
    BenchChannel channel(packed, corpus);
    voksfx::LzDecoder decoder(channel);
    decoder.setWindow(nullptr);
    decoder.targetSize = static_cast<int64_t>(corpus.size());
    t0 = Clock::now();
    decoder.run(29, false);
    t1 = Clock::now();
    if (channel.mismatch || channel.written != corpus.size()) {
      std::fprintf(stderr, "ppm_bench: decoded data differ from the corpus\n");
      return 1;
    }
    if (decodeTime < 0 || Seconds(t0, t1) < decodeTime) decodeTime = Seconds(t0, t1);
    if (!loadPath.empty()) std::printf("decode %.3f s\n", Seconds(t0, t1));
  }
  if (!loadPath.empty()) {
    std::printf("best %.3f s\n", decodeTime);
    return 0;
  }

  const std::string q = "'" + raw.string() + "'";
  const std::string bz = "'" + (dir / "corpus.bz2").string() + "'";
  const std::string xz = "'" + (dir / "corpus.xz").string() + "'";
  double bzipPack = TimeCommand("bzip2 -9 -c " + q + " > " + bz);
  double xzPack = withXz ? TimeCommand("xz -9 -c " + q + " > " + xz) : -1.0;
  double bzipUnpack = TimeCommand("bzip2 -d -c " + bz + " > /dev/null", 3);
  double xzUnpack = withXz ? TimeCommand("xz -d -c " + xz + " > /dev/null", 3) : -1.0;
  std::error_code ec;
  const double bzipSize = static_cast<double>(fs::file_size(dir / "corpus.bz2", ec));
  const double xzSize = static_cast<double>(fs::file_size(dir / "corpus.xz", ec));

  std::printf("ppm order %d, %d MiB: %zu bytes (%.3f bits/byte), %u model restarts\n",
              settings.order, settings.megabytes, packed.size(),
              packed.size() * 8.0 / corpus.size(), compressor.restarts() - 1);
  std::printf("  %zu runs and %zu copies (%zu bytes) coded as matches\n", compressor.runsCoded(),
              compressor.farMatchesCoded(), compressor.farMatchBytes());
  std::printf("  encode %.2f s (%.1f MiB/s), decode %.2f s (%.1f MiB/s)\n", encodeTime,
              mib / encodeTime, decodeTime, mib / decodeTime);
  std::printf("bzip2 -9: %.0f bytes, pack %.2f s, bzip2 -d %.2f s (%.1f MiB/s)\n", bzipSize,
              bzipPack, bzipUnpack, mib / bzipUnpack);
  if (withXz)
    std::printf("xz -9:    %.0f bytes, pack %.2f s, xz -d %.2f s (%.1f MiB/s)\n", xzSize, xzPack,
                xzUnpack, mib / xzUnpack);
  if (bzipUnpack > 0 && bzipSize > 0 && !withXz)
    std::printf("ratios: decode time / bzip2 -d %.2f (target <= 1.5)\n", decodeTime / bzipUnpack);
  if (bzipUnpack > 0 && xzUnpack > 0 && bzipSize > 0 && xzSize > 0) {
    std::printf("ratios: decode time / bzip2 -d %.2f (target <= 1.5), / xz -d %.2f\n",
                decodeTime / bzipUnpack, decodeTime / xzUnpack);
    std::printf("        size / xz -9 %.3f (target < 1 at order 6-8), size / bzip2 -9 %.3f\n",
                packed.size() / xzSize, packed.size() / bzipSize);
  }
  fs::remove_all(dir, ec);
  return 0;
}
