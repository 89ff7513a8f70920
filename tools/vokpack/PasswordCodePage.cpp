// The password against the code page of the systems an archive is packed for.

#include <string>

#include "platform/CodePage.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace voksfx::vokpack {

bool PasswordFitsCodePage(const std::string& password, unsigned codePage, bool force) {
  std::string bytes;
  std::string problem;
  if (Utf8ToCodePage(password, codePage, bytes, problem)) return true;
  char probe[4];
  if (CharInCodePage(codePage, 'A', probe) < 0) {
    Complain("--password-codepage: code page " + std::to_string(codePage) + " is not known here");
    return false;
  }
  // The module reads the password as it is typed, in the system's code page,
  // and derives the key from that: a character the code page lacks could
  // never be typed, and the archive could never be opened there.
  const std::string what = "the password has characters outside Windows code page " +
                           std::to_string(codePage) + " (" + problem +
                           "): the module could not take it there";
  if (force) {
    Complain("warning: " + what);
    return true;
  }
  Complain(what + "; give the code page of its users with --password-codepage N, or --force");
  return false;
}

}  // namespace voksfx::vokpack
