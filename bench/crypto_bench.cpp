// Throughput of CRC-32 and SHA-1 next to zlib's crc32, OpenSSL's SHA1 and the
// sha1sum program on the same data in the same run, and the time of one key
// derivation. Prints ratios; meant for the host-release build.
//
//   build/host-release/bench/crypto_bench [MiB]
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypt/ArchiveCipher.hpp"
#include "crypt/Crc32.hpp"
#include "crypt/Sha1.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Best of several runs, in seconds.
double BestOf(int runs, const std::function<void()>& work) {
  // The start value lies far above a real run's time, so the first measurement replaces it. The
  // minimum is kept because other load on the machine can only lengthen a run.
  double best = 1e9;
  for (int i = 0; i < runs; i++) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Dividing by a double keeps fractions of a MiB that integer division would drop.
double MiBps(size_t bytes, double seconds) { return bytes / 1048576.0 / seconds; }

// Writes to a volatile object may not be optimized away, so results stored here count as used.
volatile uint32_t gSink;

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  // strtoul gives 0 for text that is not a number, so such an argument falls back to the default
  // just like a plain 0.
  if (mib == 0) mib = 256;
  const size_t size = mib << 20;
  std::vector<uint8_t> data(size);
  std::mt19937 rng(7);
  // size is a whole number of MiB and so a multiple of 4: the loop fills the buffer to its last
  // byte.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t r = rng();
    std::memcpy(&data[i], &r, 4);
  }
  std::printf("data: %zu MiB of random bytes\n\n", mib);

  // CRC-32.
  uint32_t ours = 0, theirs = 0;
  double tOurs = BestOf(5, [&] { ours = voksfx::Crc32(data.data(), size); });
  double tZlib = BestOf(5, [&] { theirs = uint32_t(crc32(0L, data.data(), uInt(size))); });
  // For equal data the speed ratio is the inverse of the time ratio: zlib at 0.1 s and voksfx at
  // 0.2 s give 0.50.
  std::printf("CRC-32   voksfx %8.0f MiB/s   zlib %8.0f MiB/s   ratio %.2f (target >= 0.5)%s\n",
              MiBps(size, tOurs), MiBps(size, tZlib), tZlib / tOurs,
              ours == theirs ? "" : "   RESULTS DIFFER");

  // SHA-1 against OpenSSL in memory and sha1sum on a file of the same bytes.
  unsigned char reference[20];
  // The digest left in reference is also what the voksfx digests are checked against below.
  double tSsl = BestOf(3, [&] { SHA1(data.data(), size, reference); });
  std::string path = "/tmp/voksfx-crypto-bench-" + std::to_string(rng()) + ".bin";
  // Stays 0 when the file cannot be written or sha1sum fails; the report tests for that before
  // dividing by it.
  double tSum = 0;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    bool written = std::fwrite(data.data(), 1, size, f) == size;
    // Buffered bytes may fail to reach the disk only at fclose. The &= form closes the file even
    // after a short write.
    written &= std::fclose(f) == 0;
    std::string command = "sha1sum " + path + " >/dev/null";
    // The first run brings the file into the page cache.
    if (written && std::system(command.c_str()) == 0)
      tSum = BestOf(3, [&] { gSink = uint32_t(std::system(command.c_str())); });
    std::remove(path.c_str());
  }

  // A null password stands for the 127-character string built after the table.
  struct Case {
    const char* label;
    const char* password;
    bool salted;
    bool keepInput;
  } cases[] = {
      {"8 chars, salt, published SHA-1", "password", true, true},
      {"8 chars, no salt, published SHA-1", "password", false, true},
      {"40 chars, salt, older SHA-1", "0123456789012345678901234567890123456789", true, false},
      {"127 chars, salt, published SHA-1", nullptr, true, true},
  };
  std::string longest(127, 'x');
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  for (bool allow : {true, false}) {
    voksfx::Sha1AllowShaInstructions(allow);
    // If the instructions are not in use although allowed, this pass would measure the portable
    // form, which the second pass does anyway.
    if (allow && !voksfx::Sha1UsesShaInstructions()) continue;
    const char* form = voksfx::Sha1UsesShaInstructions() ? "SHA instructions" : "portable";
    uint32_t digest[5];
    double tSha = BestOf(3, [&] {
      voksfx::Sha1Context c;
      voksfx::Sha1Init(c);
      voksfx::Sha1Update(c, data.data(), size);
      voksfx::Sha1Final(c, digest, true);
    });
    bool same = true;
    // The digest is five 32-bit words, most significant byte first. Byte 5, for example, is word 1
    // shifted right by 16.
    for (int i = 0; i < 20; i++)
      same &= uint8_t(digest[i / 4] >> (24 - 8 * (i % 4))) == reference[i];
    std::printf("\nSHA-1 transform: %s\n", form);
    std::printf("SHA-1    voksfx %8.0f MiB/s   OpenSSL %8.0f MiB/s   ratio %.2f%s\n",
                MiBps(size, tSha), MiBps(size, tSsl), tSsl / tSha, same ? "" : "   RESULTS DIFFER");
    if (tSum > 0)
      std::printf(
          "SHA-1    voksfx %8.0f MiB/s   sha1sum %8.0f MiB/s   ratio %.2f (target >= 0.6)\n",
          MiBps(size, tSha), MiBps(size, tSum), tSum / tSha);
    else
      std::printf("SHA-1    sha1sum could not be run\n");

    // Key derivation, with no cache involved.
    for (const Case& c : cases) {
      const char* password = c.password ? c.password : longest.c_str();
      uint8_t key[16], iv[16];
      double t = BestOf(5, [&] {
        voksfx::DeriveArchiveKey(password, c.salted ? salt : nullptr, c.keepInput, key, iv);
      });
      // Storing a key byte in the volatile sink makes the derivation's result observable.
      gSink = key[0];
      std::printf("key derivation (%s): %6.1f ms (target < 40 ms)\n", c.label, t * 1000);
    }
  }
  return 0;
}
