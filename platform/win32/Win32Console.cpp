/*
 * Asks the C runtime whether a stream is a terminal, and answers every request to run a program
 * with an error.
 */
#include <io.h>

#include "platform/Console.hpp"

namespace voksfx {

bool IsTerminal(std::FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }

int RunToCompletion(const std::vector<std::string>& argv, std::string& output, std::string& error) {
  output.clear();
  error = "starting other programs is only supported by the Linux build";
  return -1;
}

}  // namespace voksfx
