// The command line of vokpack create.

#include "tools/vokpack/CreateOptions.hpp"

#include <cstdio>

namespace fs = std::filesystem;

namespace voksfx::vokpack {

namespace {

bool ParseNumber(const std::string& text, uint64_t& value) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the loop cannot overflow. Signs
  // and spaces are refused; after a failure value may hold the digits read so far.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return true;
}

// The text is taken by value because the suffix is cut from it: "100k" becomes "100" and then
// 102400. A lone "k" leaves an empty text and fails.
bool ParseSize(std::string text, uint64_t& value) {
  uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1024;
  if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) unit = 1024 * 1024;
  if (unit != 1) text.pop_back();
  // Zero is refused because a volumeSize of 0 means no volumes. The limit of 2^40 applies before
  // scaling, so the product with 2^20 is at most 2^60 and fits.
  if (!ParseNumber(text, value) || value == 0 || value > (uint64_t(1) << 40)) return false;
  value *= unit;
  return true;
}

// "YYYY-MM-DD HH:MM:SS" (or with 'T') as a DOS time.
bool ParseTime(const std::string& text, uint32_t& dos) {
  // All seven conversions, six numbers and the separator, must succeed, so a date without a time
  // is refused. The separator is read as a character, which lets a space and 'T' share one format.
  fixture::DosDateTime t;
  char sep = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &t.year, &t.month, &t.day, &sep,
                  &t.hour, &t.minute, &t.second) != 7 ||
      (sep != ' ' && sep != 'T'))
    return false;
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
      t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  dos = fixture::ToDosTime(t);
  return true;
}

// A lone "-" counts as a plain word. "--" counts as an option, so ParseCreateArgs tests for it
// first.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// No leaves the "unknown option" message to the caller; Error means that parsing must stop without
// a further message there.
enum class Taken { No, Yes, Error };

// The option args[i]; i moves past the values it takes.
Taken ParseOption(const std::vector<std::string>& args, size_t& i, CreateOptions& o) {
  const std::string& a = args[i];
  // Takes the next word as it is, even one that starts with '-', and moves i onto it; the loop in
  // ParseCreateArgs then steps past it.
  auto value = [&]() -> const std::string* {
    if (i + 1 >= args.size()) {
      Complain(a + " needs a value");
      return nullptr;
    }
    return &args[++i];
  };
  auto fail = [](const std::string& message) {
    Complain(message);
    return Taken::Error;
  };
  const std::string* v = nullptr;
  if (a.size() == 3 && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
    o.level = a[2] - '0';
  } else if (a == "--ppm" || a.rfind("--ppm=", 0) == 0) {
    PpmSettings settings;
    const char* message = nullptr;
    // "--ppm=" has six characters, so "--ppm" and "--ppm=" keep the default settings and only a
    // longer word is parsed.
    if (a.size() > 6 && !ParsePpmSettings(a.c_str() + 6, settings, &message)) return fail(message);
    o.ppm = settings;
  } else if (a.rfind("-T", 0) == 0) {
    // -T N or -TN: the archive is the same for any N.
    uint64_t n;
    // Two characters mean that the number is the next word; "-T8" carries it from index 2. v is
    // dereferenced only in the first case, where it has been set.
    if (a.size() == 2 && !(v = value())) return Taken::Error;
    if (!ParseNumber(a.size() == 2 ? *v : a.substr(2), n) || n > 1024)
      return fail("-T takes a number of threads from 0 (one a processor) to 1024");
    o.threads = unsigned(n);
  } else if (a == "--no-ppm") {
    o.textPpm = false;
  } else if (a == "--solid") {
    o.solid = true;
  } else if (a == "--filters") {
    if (!(v = value())) return Taken::Error;
    o.filters = *v;
  } else if (a == "--password") {
    if (!(v = value())) return Taken::Error;
    o.password = *v;
  } else if (a == "--password-file") {
    if (!(v = value())) return Taken::Error;
    std::string text;
    if (!ReadPasswordFile(*v, text)) return Taken::Error;
    // This is the field that --password sets too, so the later of the two options wins.
    o.password = text;
  } else if (a == "--password-codepage") {
    if (!(v = value())) return Taken::Error;
    uint64_t page = 0;
    if (!ParseNumber(*v, page) || page == 0 || page > 65535)
      return fail("--password-codepage takes a Windows code page number, as 1252");
    o.passwordCodePage = unsigned(page);
  } else if (a == "--force") {
    o.force = true;
  } else if (a == "--encrypt-headers") {
    o.encryptHeaders = true;
  } else if (a == "--version") {
    if (!(v = value())) return Taken::Error;
    if (*v != "29" && *v != "36") return fail("--version takes 29 or 36");
    o.version = *v == "29" ? 29 : 36;
  } else if (a == "--comment") {
    if (!(v = value())) return Taken::Error;
    o.comment = PathOf(*v);
  } else if (a == "--comment-utf16") {
    o.commentUtf16 = true;
  } else if (a == "--strict") {
    o.strict = true;
  } else if (a == "--volume-size") {
    if (!(v = value())) return Taken::Error;
    if (!ParseSize(*v, o.volumeSize))
      return fail("--volume-size takes a number with an optional k or m");
  } else if (a == "--old-numbering") {
    o.oldNumbering = true;
  } else if (a == "--names") {
    if (!(v = value())) return Taken::Error;
    if (*v == "auto")
      o.names = fixture::NameForm::Auto;
    else if (*v == "utf8")
      o.names = fixture::NameForm::Utf8;
    else if (*v == "packed")
      o.names = fixture::NameForm::Packed;
    else
      return fail("--names takes auto, utf8 or packed");
  } else if (a == "--sfx") {
    // The module's path is optional: without one (--sfx last, or an option
    // or "--" next) the installed module is used.
    if (i + 1 < args.size() && !args[i + 1].empty() && !IsOption(args[i + 1]) &&
        args[i + 1] != "--") {
      // So "--sfx out.exe docs" makes out.exe the module and docs the output. "--sfx -- out.exe
      // docs" or "--sfx=FILE" avoids that.
      o.sfx = PathOf(args[++i]);
      o.sfxTookWord = true;
    } else {
      // A repeated --sfx replaces the earlier choice, so a path set before is cleared.
      o.sfx.reset();
      o.sfxTookWord = false;
    }
    // CheckCombination looks up the installed module later, after all options are read.
    o.defaultSfx = !o.sfx;
  } else if (a.rfind("--sfx=", 0) == 0 && a.size() > 6) {
    o.sfx = PathOf(a.substr(6));
    o.sfxTookWord = false;
    o.defaultSfx = false;
  } else if (a == "-q" || a == "--quiet") {
    o.quiet = true;
  } else if (a == "-v" || a == "--verbose") {
    o.verbose = true;
  } else if (a == "--sign") {
    o.sign = true;
  } else if (int taken = ParseSignOption(args, i, o.signing); taken != 0) {
    // The helper's result is 0 for an option that is not its own, negative for an error and
    // positive for one it took. ParseBrandOption is used the same way.
    if (taken < 0) return Taken::Error;
  } else if (int brand = ParseBrandOption(args, i, o.brand); brand != 0) {
    if (brand < 0) return Taken::Error;
  } else if (a == "--messages") {
    if (!(v = value())) return Taken::Error;
    o.messages = PathOf(*v);
  } else if (a == "--language") {
    if (!(v = value())) return Taken::Error;
    o.language = *v;
  } else if (a == "--stream" || a == "--acl") {
    if (!(v = value())) return Taken::Error;
    // The output name is not an input, so an attachment right after OUT is refused as well.
    if (o.inputs.empty()) return fail(a + " belongs to a PATH given before it");
    Attachment at;
    if (a == "--acl") {
      at.security = true;
      at.file = PathOf(*v);
    } else {
      // The split is at the first '=', so the file name may hold others. "Zone=z.txt" gives the
      // stream ":Zone" and the file z.txt; "=z.txt" and "Zone=" are refused.
      size_t eq = v->find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v->size())
        return fail("--stream takes NAME=FILE");
      at.streamName = v->substr(0, eq);
      if (at.streamName[0] != ':') at.streamName.insert(0, 1, ':');
      at.file = PathOf(v->substr(eq + 1));
    }
    o.inputs.back().attachments.push_back(std::move(at));
  } else if (a == "--mtime") {
    if (!(v = value())) return Taken::Error;
    uint32_t dos;
    if (!ParseTime(*v, dos))
      return fail("--mtime takes 'YYYY-MM-DD HH:MM:SS' between 1980 and 2107");
    o.mtime = dos;
  } else if (a == "--host-os") {
    if (!(v = value())) return Taken::Error;
    uint64_t n;
    // Create narrows the number to 8 bits, so anything above 255 must be stopped here.
    if (!ParseNumber(*v, n) || n > 255) return fail("--host-os takes a number from 0 to 255");
    o.hostOs = int(n);
  } else if (a == "--seed") {
    if (!(v = value())) return Taken::Error;
    uint64_t n;
    if (!ParseNumber(*v, n)) return fail("--seed takes a number");
    o.seed = n;
  } else {
    return Taken::No;
  }
  return Taken::Yes;
}

// The checks between options once all are read.
bool CheckCombination(CreateOptions& o) {
  // These checks also complete the options: o.sfx may be filled with the installed module and
  // o.messages with the file of a language. Their order matters, as later checks rely on what
  // earlier ones set.
  if (o.out.empty()) {
    Complain("create needs an output name: vokpack create [options] OUT PATH...");
    return false;
  }
  if (o.inputs.empty()) {
    // When the word after --sfx was taken as the module, the other words move up one place and the
    // inputs run out; the message names that word.
    Complain(o.sfxTookWord ? "nothing to archive: give at least one PATH (the word after --sfx, " +
                                 Utf8Of(*o.sfx) + ", was taken as the module)"
                           : "nothing to archive: give at least one PATH");
    return false;
  }
  if (o.password) {
    if (o.password->empty()) {
      Complain("the password is empty");
      return false;
    }
    // The module's password field holds 127 bytes and a terminator.
    if (o.password->size() > 127) {
      Complain("the password is longer than 127 bytes");
      return false;
    }
    if (!PasswordFitsCodePage(*o.password, o.passwordCodePage, o.force)) return false;
  }
  if (o.encryptHeaders && !o.password) {
    Complain("--encrypt-headers needs a password");
    return false;
  }
  if (o.defaultSfx) {
    std::string searched;
    // Must come before the --sign and translation checks: they test o.sfx, which is still empty
    // for a bare --sfx.
    o.sfx = InstalledModule(searched);
    if (!o.sfx) {
      Complain("--sfx without a path: no module found (looked for " + searched +
               "); give the module's path");
      return false;
    }
  }
  if (o.sign && !o.sfx) {
    Complain("--sign needs --sfx: only an installer (a program) can be signed");
    return false;
  }
  if (o.sign && !CheckSignOptions(o.signing)) return false;
  // Signing details without --sign are refused, so nobody takes an unsigned installer for a signed
  // one.
  if (!o.sign && o.signing.given()) {
    Complain("--cert, --key and --timestamp belong to --sign");
    return false;
  }
  if (o.messages && o.language) {
    Complain("--messages and --language: give one translation");
    return false;
  }
  if ((o.messages || o.language) && !o.sfx) {
    Complain(std::string(o.messages ? "--messages" : "--language") +
             " needs --sfx: the block lies between module and archive");
    return false;
  }
  if (o.language) {
    std::optional<fs::path> file = LanguageFile(*o.language);
    if (!file) return false;
    // Nothing is overwritten, since giving both options was refused above. From here on Create
    // knows only a messages file.
    o.messages = *file;
  }
  return true;
}

}  // namespace

// "-m3 a.vok docs -- -x" gives level 3, the output a.vok and the inputs docs and -x. Options may
// also stand between and after the words.
bool ParseCreateArgs(const std::vector<std::string>& args, CreateOptions& o) {
  bool outGiven = false;
  bool wordsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" is a marker; a later one is taken as a file name.
    if (!wordsOnly && a == "--") {
      wordsOnly = true;
      continue;
    }
    if (wordsOnly || !IsOption(a)) {
      if (a.empty()) {
        Complain("an empty word is no file name");
        return false;
      }
      if (!outGiven) {
        o.out = PathOf(a);
        outGiven = true;
      } else {
        // Appending keeps the newest PATH at the back, where ParseOption hangs a following
        // --stream or --acl.
        o.inputs.push_back({PathOf(a), {}});
      }
      continue;
    }
    switch (ParseOption(args, i, o)) {
      case Taken::Yes:
        break;
      case Taken::Error:
        return false;
      case Taken::No:
        Complain("unknown option " + a + " (vokpack --help lists them)");
        return false;
    }
  }
  return CheckCombination(o);
}

}  // namespace voksfx::vokpack
