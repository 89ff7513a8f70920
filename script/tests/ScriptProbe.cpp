// A small program that the script tests start as a setup program. It appends
// what it was started with to the file named by VOKSFX_PROBE_LOG:
//   args=[first][second]...   its arguments as the C runtime split them
//   cwd=FOLDER                its current folder
// VOKSFX_PROBE_READY names a file it creates first; VOKSFX_PROBE_SLEEP makes
// it wait that many milliseconds before it writes the log.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Process.hpp"

int main(int argc, char** argv) {
  using namespace voksfx;
  char ready[1024];
  if (GetEnvironmentValue("VOKSFX_PROBE_READY", ready, sizeof ready)) {
    if (std::FILE* file = std::fopen(ready, "wb")) std::fclose(file);
  }
  char wait[32];
  if (GetEnvironmentValue("VOKSFX_PROBE_SLEEP", wait, sizeof wait))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
  char log[1024];
  if (!GetEnvironmentValue("VOKSFX_PROBE_LOG", log, sizeof log)) return 3;
  std::string args;
  for (int i = 1; i < argc; i++) args += std::string("[") + argv[i] + "]";
  char cwd[1024] = {};
  GetCurrentFolder(cwd, sizeof cwd);
  std::FILE* file = std::fopen(log, "ab");
  if (file == nullptr) return 4;
  std::fprintf(file, "args=%s\ncwd=%s\n", args.c_str(), cwd);
  std::fclose(file);
  return 0;
}
