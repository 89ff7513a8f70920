// vokpack create: archives files and folders, optionally as an installer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/Console.hpp"
#include "platform/Process.hpp"
#include "session/ProgressMeter.hpp"
#include "tools/filters/FilterPlanner.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/MessageBlock.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/fixture/VolumeNames.hpp"
#include "tools/ppm/PpmCompressor.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

using fixture::ArchiveBuilder;
using fixture::Bytes;

namespace {

struct Attachment {
  bool security = false;
  std::string streamName;  // UTF-8, starts with ':'
  fs::path file;
};

struct Input {
  fs::path path;
  std::vector<Attachment> attachments;
};

struct CreateOptions {
  fs::path out;
  int level = 0;
  std::string filters = "auto";    // --filters auto|none|LIST
  std::optional<PpmSettings> ppm;  // --ppm: every entry as PPM blocks
  bool textPpm = true;             // --no-ppm: levels 1-5 never choose PPM
  bool solid = false;
  std::optional<std::string> password;
  bool encryptHeaders = false;
  int version = 29;
  std::optional<fs::path> comment;
  bool commentUtf16 = false;
  uint64_t volumeSize = 0;
  bool oldNumbering = false;
  fixture::NameForm names = fixture::NameForm::Auto;
  std::optional<fs::path> sfx;
  bool defaultSfx = false;  // --sfx without a path: the installed module
  bool quiet = false;
  bool sign = false;
  SignOptions signing;
  std::optional<fs::path> messages;
  std::optional<std::string> language;  // --language CODE: a shipped translation
  std::optional<uint32_t> mtime;
  std::optional<int> hostOs;
  std::optional<uint64_t> seed;
  std::vector<Input> inputs;
};

bool ReadBytes(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return true;
}

bool ParseSize(std::string text, uint64_t& value) {
  uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1024;
  if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) unit = 1024 * 1024;
  if (unit != 1) text.pop_back();
  if (!ParseNumber(text, value) || value == 0 || value > (uint64_t(1) << 40)) return false;
  value *= unit;
  return true;
}

// "YYYY-MM-DD HH:MM:SS" (or with 'T') as a DOS time.
bool ParseTime(const std::string& text, uint32_t& dos) {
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

uint32_t DosTimeOf(fs::file_time_type when) {
  auto sys = std::chrono::file_clock::to_sys(when);
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm local{};
  if (!LocalCalendarTime(seconds, local)) return fixture::ToDosTime({1980, 1, 1, 0, 0, 0});
  fixture::DosDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  if (t.year < 1980) return fixture::ToDosTime({1980, 1, 1, 0, 0, 0});
  if (t.year > 2107) return fixture::ToDosTime({2107, 12, 31, 23, 59, 58});
  return fixture::ToDosTime(t);
}

// A name part holding a backslash: possible in POSIX names, but the archive
// takes it as a separator, so the file would come out under another path.
bool HoldsBackslash(const std::string& part) { return part.find('\\') != std::string::npos; }

bool RefuseBackslash(const fs::path& path) {
  Complain("the name of " + Utf8Of(path) +
           " holds a backslash, which the archive takes as a folder separator; rename it");
  return false;
}

// The stored name of a path given on the command line: relative, with '\'
// separators; a root and leading ".." parts are dropped.
std::string StoredName(const fs::path& path, bool& stripped) {
  std::string out;
  stripped = path.has_root_path();
  for (const fs::path& part : path.relative_path()) {
    std::string s = Utf8Of(part);
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      stripped = true;
      continue;
    }
    if (!out.empty()) out += '\\';
    out += s;
  }
  return out;
}

bool ParseArgs(const std::vector<std::string>& args, CreateOptions& o) {
  if (args.empty()) {
    Complain("create needs an output name");
    return false;
  }
  o.out = PathOf(args[0]);
  auto value = [&](size_t& i, const std::string& name) -> const std::string* {
    if (i + 1 >= args.size()) {
      Complain(name + " needs a value");
      return nullptr;
    }
    return &args[++i];
  };
  bool pathsOnly = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (pathsOnly || a.empty() || a[0] != '-') {
      o.inputs.push_back({PathOf(a), {}});
      continue;
    }
    const std::string* v = nullptr;
    if (a == "--") {
      pathsOnly = true;
    } else if (a.size() == 3 && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
      o.level = a[2] - '0';
    } else if (a == "--ppm" || a.rfind("--ppm=", 0) == 0) {
      PpmSettings settings;
      const char* message = nullptr;
      if (a.size() > 6 && !ParsePpmSettings(a.c_str() + 6, settings, &message)) {
        Complain(message);
        return false;
      }
      o.ppm = settings;
    } else if (a == "--no-ppm") {
      o.textPpm = false;
    } else if (a == "--solid") {
      o.solid = true;
    } else if (a == "--filters") {
      if (!(v = value(i, a))) return false;
      o.filters = *v;
    } else if (a == "--password") {
      if (!(v = value(i, a))) return false;
      o.password = *v;
    } else if (a == "--password-file") {
      if (!(v = value(i, a))) return false;
      std::string text;
      if (!ReadPasswordFile(*v, text)) return false;
      o.password = text;
    } else if (a == "--encrypt-headers") {
      o.encryptHeaders = true;
    } else if (a == "--version") {
      if (!(v = value(i, a))) return false;
      if (*v != "29" && *v != "36") {
        Complain("--version takes 29 or 36");
        return false;
      }
      o.version = std::stoi(*v);
    } else if (a == "--comment") {
      if (!(v = value(i, a))) return false;
      o.comment = PathOf(*v);
    } else if (a == "--comment-utf16") {
      o.commentUtf16 = true;
    } else if (a == "--volume-size") {
      if (!(v = value(i, a))) return false;
      if (!ParseSize(*v, o.volumeSize)) {
        Complain("--volume-size takes a number with an optional k or m");
        return false;
      }
    } else if (a == "--old-numbering") {
      o.oldNumbering = true;
    } else if (a == "--names") {
      if (!(v = value(i, a))) return false;
      if (*v == "auto")
        o.names = fixture::NameForm::Auto;
      else if (*v == "utf8")
        o.names = fixture::NameForm::Utf8;
      else if (*v == "packed")
        o.names = fixture::NameForm::Packed;
      else {
        Complain("--names takes auto, utf8 or packed");
        return false;
      }
    } else if (a == "--sfx") {
      // The module's path is optional: without one (--sfx last, or another
      // option next) the installed module is used.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.sfx = PathOf(args[++i]);
      } else {
        o.defaultSfx = true;
      }
    } else if (a.rfind("--sfx=", 0) == 0 && a.size() > 6) {
      o.sfx = PathOf(a.substr(6));
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--sign") {
      o.sign = true;
    } else if (int taken = ParseSignOption(args, i, o.signing); taken != 0) {
      if (taken < 0) return false;
    } else if (a == "--messages") {
      if (!(v = value(i, a))) return false;
      o.messages = PathOf(*v);
    } else if (a == "--language") {
      if (!(v = value(i, a))) return false;
      o.language = *v;
    } else if (a == "--stream" || a == "--acl") {
      if (!(v = value(i, a))) return false;
      if (o.inputs.empty()) {
        Complain(a + " belongs to a PATH given before it");
        return false;
      }
      Attachment at;
      if (a == "--acl") {
        at.security = true;
        at.file = PathOf(*v);
      } else {
        size_t eq = v->find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == v->size()) {
          Complain("--stream takes NAME=FILE");
          return false;
        }
        at.streamName = v->substr(0, eq);
        if (at.streamName[0] != ':') at.streamName.insert(0, 1, ':');
        at.file = PathOf(v->substr(eq + 1));
      }
      o.inputs.back().attachments.push_back(std::move(at));
    } else if (a == "--mtime") {
      if (!(v = value(i, a))) return false;
      uint32_t dos;
      if (!ParseTime(*v, dos)) {
        Complain("--mtime takes 'YYYY-MM-DD HH:MM:SS' between 1980 and 2107");
        return false;
      }
      o.mtime = dos;
    } else if (a == "--host-os") {
      if (!(v = value(i, a))) return false;
      uint64_t n;
      if (!ParseNumber(*v, n) || n > 255) {
        Complain("--host-os takes a number from 0 to 255");
        return false;
      }
      o.hostOs = int(n);
    } else if (a == "--seed") {
      if (!(v = value(i, a))) return false;
      uint64_t n;
      if (!ParseNumber(*v, n)) {
        Complain("--seed takes a number");
        return false;
      }
      o.seed = n;
    } else {
      Complain("unknown option " + a);
      return false;
    }
  }
  if (o.inputs.empty()) {
    Complain("nothing to archive: give at least one PATH");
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
  }
  if (o.encryptHeaders && !o.password) {
    Complain("--encrypt-headers needs a password");
    return false;
  }
  if (o.defaultSfx && !o.sfx) {
    std::string searched;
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
    o.messages = *file;
  }
  return true;
}

class Packing {
 public:
  Packing(ArchiveBuilder& b, const CreateOptions& o) : b(b), o(o) {
    std::error_code ec;
    out = fs::weakly_canonical(fs::absolute(o.out), ec);
  }

  bool add(const Input& input) {
    std::error_code ec;
    fs::file_status st = fs::status(input.path, ec);
    if (ec || !fs::exists(st)) {
      Complain("cannot find " + Utf8Of(input.path));
      return false;
    }
    for (const fs::path& part : input.path.relative_path())
      if (HoldsBackslash(Utf8Of(part))) return RefuseBackslash(input.path);
    bool stripped = false;
    std::string name = StoredName(input.path, stripped);
    if (stripped) Complain("warning: stored " + Utf8Of(input.path) + " as \"" + name + "\"");
    if (name.empty() && !fs::is_directory(st)) {
      Complain("no name to store for " + Utf8Of(input.path));
      return false;
    }
    if (name.empty()) {
      // "." or a root: its contents are stored at the top.
      if (!attach(input)) return false;
      return addChildren(input.path, "");
    }
    if (!addOne(input.path, name, st)) return false;
    if (!attach(input)) return false;
    return !fs::is_directory(st) || addChildren(input.path, name);
  }

 private:
  bool addChildren(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      children.push_back(it->path());
    if (ec) {
      Complain("cannot read the folder " + Utf8Of(dir));
      return false;
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      fs::file_status st = fs::status(child, ec);
      if (ec) {
        Complain("cannot read " + Utf8Of(child));
        return false;
      }
      if (HoldsBackslash(Utf8Of(child.filename()))) return RefuseBackslash(child);
      std::string name = (prefix.empty() ? "" : prefix + "\\") + Utf8Of(child.filename());
      if (!addOne(child, name, st)) return false;
      if (fs::is_directory(st) && !addChildren(child, name)) return false;
    }
    return true;
  }

  bool addOne(const fs::path& path, const std::string& name, fs::file_status st) {
    // The archive being written (left over from an earlier run) is not packed into itself.
    std::error_code ec;
    if (fs::is_regular_file(st) && fs::weakly_canonical(fs::absolute(path), ec) == out) return true;
    std::u16string wide;
    if (!fixture::Utf8ToUtf16Strict(name, wide)) {
      Complain("the name " + name + " is not UTF-8 text");
      return false;
    }
    if (name.size() > 1023 || wide.size() > 1023) {
      Complain("the name " + name + " is longer than 1023 characters");
      return false;
    }
    bool dir = fs::is_directory(st);
    bool unixHost = b.hostOs >= 3;
    fixture::Entry* e;
    if (dir) {
      e = &b.addDirectory(name);
      if (unixHost) e->attributes = 0x41ED;
    } else if (fs::is_regular_file(st)) {
      Bytes data;
      if (!ReadBytes(path, data)) {
        Complain("cannot read " + Utf8Of(path));
        return false;
      }
      e = &b.addFile(name, data);
      bool readOnly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
      if (unixHost)
        e->attributes = 0x8000 | uint32_t(st.permissions() & fs::perms::mask);
      else
        e->attributes = 0x20 | (readOnly ? 0x01 : 0);
    } else {
      Complain("warning: skipped " + Utf8Of(path) + " (not a file or folder)");
      return true;
    }
    if (!o.mtime) {
      fs::file_time_type when = fs::last_write_time(path, ec);
      if (!ec) e->dosModTime = DosTimeOf(when);
    }
    return true;
  }

  bool attach(const Input& input) {
    for (const Attachment& a : input.attachments) {
      Bytes data;
      if (!ReadBytes(a.file, data)) {
        Complain("cannot read " + Utf8Of(a.file));
        return false;
      }
      if (a.security) {
        b.addSecurity(data);
        continue;
      }
      std::u16string name;
      if (!fixture::Utf8ToUtf16Strict(a.streamName, name)) {
        Complain("the stream name " + a.streamName + " is not UTF-8 text");
        return false;
      }
      b.addStream(name, data);
    }
    return true;
  }

  ArchiveBuilder& b;
  const CreateOptions& o;
  fs::path out;
};

}  // namespace

int Create(const std::vector<std::string>& args) {
  // --language without a code lists the translations.
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == "--language" && (i + 1 == args.size() || args[i + 1].rfind("-", 0) == 0))
      return ListLanguages();
  CreateOptions o;
  if (!ParseArgs(args, o)) return kUsage;

  ArchiveBuilder b;
  std::string error;
  FilterChoice filters;
  if (!FilterChoice::Parse(o.filters, filters, error)) {
    Complain(error);
    return kUsage;
  }
  auto packer =
      fixture::MakeStreamPacker(o.level, error, filters, o.ppm ? &*o.ppm : nullptr, o.textPpm);
  if (!packer) {
    Complain(error);
    return kUsage;
  }
  b.setPacker(std::move(packer));
  b.version = uint8_t(o.version);
  if (o.hostOs) b.hostOs = uint8_t(*o.hostOs);
  if (o.mtime) b.defaultTime = *o.mtime;
  b.nameForm = o.names;
  b.setSolid(o.solid);
  b.storeIncompressible = true;
  b.numbering = o.oldNumbering ? fixture::VolumeNumbering::Old : fixture::VolumeNumbering::New;
  if (o.seed) b.setSalts(fixture::SaltSource(*o.seed));
  if (o.password) b.setPassword(*o.password);
  if (o.encryptHeaders) b.encryptHeaders(uint8_t(o.version));

  if (o.comment) {
    Bytes text;
    if (!ReadBytes(*o.comment, text)) {
      Complain("cannot read the comment file " + Utf8Of(*o.comment));
      return kFailed;
    }
    if (o.commentUtf16) {
      std::u16string wide;
      if (!fixture::Utf8ToUtf16Strict(fixture::ToText(text), wide)) {
        Complain("the comment file is not UTF-8 text");
        return kFailed;
      }
      text.clear();
      for (char16_t c : wide) fixture::Put16(text, uint16_t(c));
    }
    b.setComment(text, o.commentUtf16);
  }

  Packing packing(b, o);
  for (const Input& input : o.inputs)
    if (!packing.add(input)) return kFailed;

  // The progress line is drawn on a terminal only, and never with -q.
  ProgressMeter meter(stderr, !o.quiet && IsTerminal(stderr), "vokpack: packing");
  uint64_t packTotal = 0;
  if (meter.enabled()) {
    b.progress = [&meter, &packTotal](uint64_t done, uint64_t total) {
      packTotal = total;
      meter.update(done, total, TickCount());
    };
  }
  std::vector<Bytes> volumes;
  if (o.volumeSize)
    volumes = b.buildVolumes(o.volumeSize);
  else
    volumes.push_back(b.build());
  b.progress = nullptr;
  if (packTotal > 0 && b.error().empty()) meter.update(packTotal, packTotal, TickCount());
  meter.finish();
  if (!b.error().empty() || volumes.empty() || volumes.front().empty()) {
    Complain(b.error().empty() ? "cannot build the archive" : b.error());
    return kFailed;
  }

  if (o.sfx) {
    Bytes module, block;
    if (!ReadBytes(*o.sfx, module)) {
      Complain("cannot read the module " + Utf8Of(*o.sfx));
      return kFailed;
    }
    if (o.messages) {
      Bytes text;
      if (!ReadBytes(*o.messages, text)) {
        Complain("cannot read the translation file " + Utf8Of(*o.messages));
        return kFailed;
      }
      fixture::MessageBlockWriter writer;
      if (!fixture::ParseTranslationFile(fixture::ToText(text), writer, error) ||
          (block = writer.build(error)).empty()) {
        Complain(Utf8Of(*o.messages) + ": " + error);
        return kFailed;
      }
    }
    Bytes joined;
    if (!fixture::JoinInstaller(module, block, volumes.front(), joined, error)) {
      Complain(error);
      return kFailed;
    }
    volumes.front() = std::move(joined);
  }

  std::vector<std::string> names =
      o.volumeSize ? fixture::VolumeNames(Utf8Of(o.out), volumes.size(), o.oldNumbering)
                   : std::vector<std::string>{Utf8Of(o.out)};
  for (size_t i = 0; i < volumes.size(); ++i) {
    fs::path path = PathOf(names[i]);
    if (!WriteBytes(path, volumes[i])) {
      Complain("cannot write " + names[i]);
      return kFailed;
    }
  }
  // The signature covers the whole first file: module, messages and archive.
  if (o.sign && !SignFile(names.front(), o.signing)) return kFailed;
  return kOk;
}

}  // namespace voksfx::vokpack
