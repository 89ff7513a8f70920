/*
 * Turns the program's arguments into HeadlessOptions and builds from them the command line that
 * the session then parses as if the module had been started directly. ParseHeadlessArgs walks the
 * arguments once, checking values as it meets them, and stops at the first mistake with a message
 * in error; options set before that point stay set. BuildModuleCommandLine expects options that
 * were parsed successfully, and passes on just the module file, the silent switch and the tail.
 * The remaining options reach the run through its caller.
 */
#include "session/HeadlessOptions.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypt/Wipe.hpp"
#include "session/ConsoleUi.hpp"

namespace voksfx {

// The bytes are overwritten before clear, which merely sets the length to zero and would leave the
// text in the buffer. A second call finds size 0 and does nothing, so the destructor may repeat
// it.
void HeadlessOptions::WipePassword() {
  WipeMemory(password.data(), password.size());
  password.clear();
}

namespace {

// Takes at most 255 characters of the first line, as fgets keeps one of the 256 bytes for the
// terminator. Standard input is left open, since it does not belong to this function.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot read the password file " + path;
    return false;
  }
  char line[256];
  bool got = std::fgets(line, sizeof(line), file) != nullptr;
  if (file != stdin) std::fclose(file);
  // After a failed fgets the buffer has no dependable content. Ending it at once makes an empty
  // file count as an empty password, not as an error, so the caller still sets hasPassword.
  if (!got) line[0] = 0;
  // Cuts at the first line-end character of either kind: "abc\r\n" gives n = 3 and the password
  // "abc".
  size_t n = std::strcspn(line, "\r\n");
  password.assign(line, n);
  WipeObject(line);
  return true;
}

}  // namespace

bool ParseHeadlessArgs(int argc, const char* const* argv, HeadlessOptions& options,
                       std::string& error) {
  // Takes the next argument as the value and moves the loop's own index past it, so that the value
  // is not parsed again as an option. The value may begin with a dash, which "--password-file -"
  // depends on.
  auto needValue = [&](int& i, const char* name, std::string& value) {
    if (i + 1 >= argc) {
      error = std::string("option ") + name + " needs a value";
      return false;
    }
    value = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    if (arg == "--") {
      // Runs the index up to argc, so nothing after "--" is examined here, even if it looks like
      // one of the options above.
      for (++i; i < argc; ++i) options.tail.push_back(argv[i]);
      break;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "-s") {
      options.silent = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--no-run") {
      options.noRun = true;
    } else if (arg == "--dest") {
      if (!needValue(i, "--dest", options.dest)) return false;
      options.hasDest = true;
    } else if (arg == "--password") {
      if (!needValue(i, "--password", options.password)) return false;
      options.hasPassword = true;
    } else if (arg == "--password-file") {
      if (!needValue(i, "--password-file", value)) return false;
      if (!ReadPasswordFile(value, options.password, error)) return false;
      options.hasPassword = true;
    } else if (arg == "--replace") {
      if (!needValue(i, "--replace", value)) return false;
      if (!ParseReplaceAnswer(value.c_str(), options.replace)) {
        error = "--replace takes yes, no, all, none or cancel";
        return false;
      }
    } else if (arg == "--next-volume") {
      if (!needValue(i, "--next-volume", value)) return false;
      // The word cancel is reserved here; a volume file of that name has to be given with a
      // folder, such as "./cancel".
      options.nextVolumeCancel = value == "cancel";
      options.nextVolume = options.nextVolumeCancel ? "" : value;
    } else if (arg == "--license") {
      if (!needValue(i, "--license", value)) return false;
      if (value != "accept" && value != "decline") {
        error = "--license takes accept or decline";
        return false;
      }
      options.licenseAccept = value == "accept";
    } else if (arg == "--temp-answer") {
      if (!needValue(i, "--temp-answer", value)) return false;
      if (value != "yes" && value != "no") {
        error = "--temp-answer takes yes or no";
        return false;
      }
      options.tempAnswerYes = value == "yes";
    } else if (arg == "--retry-write") {
      if (!needValue(i, "--retry-write", value)) return false;
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      // The empty value needs its own test, because strtol then stops at the terminator and *end
      // is 0 as after a good number. "12x" fails on *end, and a number too large for long comes
      // back as LONG_MAX or LONG_MIN, which the range test refuses. The upper limit also keeps the
      // cast to int exact.
      if (value.empty() || *end != 0 || n < 0 || n > 1000000) {
        error = "--retry-write takes a count from 0 to 1000000";
        return false;
      }
      options.retryWrites = static_cast<int>(n);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here, as it is too short for the test above, and is taken as
      // FILE.
      error = "unknown option " + arg;
      return false;
    } else if (options.moduleFile.empty()) {
      options.moduleFile = arg;
    } else {
      error = "only one FILE may be given";
      return false;
    }
  }
  // Checked after the loop because FILE may stand anywhere among the options. Help and version
  // need no FILE, but a mistake elsewhere on the line is still reported before either is shown.
  if (!options.help && !options.version && options.moduleFile.empty()) {
    error = "no FILE given";
    return false;
  }
  return true;
}

// The module file comes first and is quoted in every case, since the session's parser expects the
// program name at the start. For example a.exe with silent set and the tail x, "my dir" and an
// empty argument gives "a.exe" -s x "my dir" "". Without its quotes the empty argument would
// vanish from the line.
std::string BuildModuleCommandLine(const HeadlessOptions& options) {
  std::string line = "\"" + options.moduleFile + "\"";
  if (options.silent) line += " -s";
  for (const std::string& arg : options.tail) {
    line += ' ';
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
  }
  return line;
}

// The defaults named in this text repeat the member initializers of HeadlessOptions, and the exit
// codes repeat ExitCode, so a change there has to be made here as well.
const char* HeadlessUsage() {
  return "Usage: voksfx-headless [options] FILE\n"
         "Runs the installer session on FILE (a plain archive or an installer) without a\n"
         "window: the archive is found in FILE and extracted, and every question is\n"
         "answered from the options below.\n"
         "\n"
         "  --dest DIR            destination folder (overrides the script's Path;\n"
         "                        default: the script's Path, else the current folder;\n"
         "                        a script in temporary mode always uses its folder)\n"
         "  --password TEXT       answer to every password prompt; without it (or\n"
         "                        --password-file) the prompt counts as cancelled\n"
         "  --password-file FILE  read the password from the first line of FILE\n"
         "                        (\"-\": standard input), keeping it off the command line\n"
         "  --replace ANSWER      answer to replace prompts: yes, no, all, none or cancel\n"
         "                        (default no: existing files are kept)\n"
         "  --next-volume cancel|PATH  answer to the next-volume prompt (default cancel)\n"
         "  --license accept|decline   answer to the licence agreement (default accept)\n"
         "  --temp-answer yes|no  answer to the temporary-folder question (default yes)\n"
         "  --retry-write N       answer Retry to the first N write-error questions\n"
         "                        (default 0: the first failed write ends the run)\n"
         "  --no-run              never start Presetup or Setup programs; each one is\n"
         "                        named in a \"Not started:\" line instead\n"
         "  -s                    the silent switch, as on the module's command line\n"
         "  -q, --quiet           no progress line (it is only drawn when standard\n"
         "                        error is a terminal)\n"
         "  --                    everything after it is the command tail handed to the\n"
         "                        setup program\n"
         "  --help                this text\n"
         "  --version             the program's version\n"
         "\n"
         "Normal log lines go to standard output, error lines to standard error, one\n"
         "per line. The exit code is the run's: 0 success, 1 warning, 2 fatal error,\n"
         "3 damaged data (CRC), 5 write error, 6 open error, 8 out of memory,\n"
         "9 create error, 255 cancelled. A usage error exits with 2.\n";
}

}  // namespace voksfx
