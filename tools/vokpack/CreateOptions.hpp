#pragma once
// The command line of vokpack create: what to pack, how, and into what.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/ppm/PpmCompressor.hpp"
#include "tools/vokpack/Brand.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace voksfx::vokpack {

struct Attachment {
  bool security = false;
  std::string streamName;  // UTF-8, starts with ':'
  std::filesystem::path file;
};

struct Input {
  std::filesystem::path path;
  std::vector<Attachment> attachments;
};

struct CreateOptions {
  std::filesystem::path out;
  int level = 0;
  std::string filters = "auto";    // --filters auto|none|LIST
  std::optional<PpmSettings> ppm;  // --ppm: every entry as PPM blocks
  bool textPpm = true;             // --no-ppm: levels 1-5 never choose PPM
  bool solid = false;
  std::optional<std::string> password;
  unsigned passwordCodePage = 1252;  // --password-codepage: the users' Windows code page
  bool force = false;                // --force: a password outside it is only a warning
  bool encryptHeaders = false;
  int version = 29;
  std::optional<std::filesystem::path> comment;
  bool commentUtf16 = false;
  bool strict = false;  // --strict: a script warning fails the pack
  uint64_t volumeSize = 0;
  bool oldNumbering = false;
  fixture::NameForm names = fixture::NameForm::Auto;
  std::optional<std::filesystem::path> sfx;
  bool defaultSfx = false;   // --sfx without a path: the installed module
  bool sfxTookWord = false;  // the module's path was the word after --sfx
  bool quiet = false;        // -q: no progress line, no notes
  bool verbose = false;      // -v: the success line also into a pipe or file
  bool sign = false;
  SignOptions signing;
  BrandOptions brand;  // --icon, --bitmap, --version-info, --elevation
  std::optional<std::filesystem::path> messages;
  std::optional<std::string> language;  // --language CODE: a shipped translation
  std::optional<uint32_t> mtime;
  std::optional<int> hostOs;
  std::optional<uint64_t> seed;
  unsigned threads = 0;  // -T: threads that pack, 0 for one a processor
  std::vector<Input> inputs;
};

// Reads "[options] OUT [options] PATH... [--] [PATH...]": every word that
// starts with '-' is an option until "--"; the first other word is OUT, the
// rest are PATHs. --stream and --acl belong to the PATH before them. False
// with a message on a usage error.
bool ParseCreateArgs(const std::vector<std::string>& args, CreateOptions& o);

}  // namespace voksfx::vokpack
