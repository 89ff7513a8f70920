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
#include "tools/fixture/ModuleImage.hpp"
#include "tools/fixture/Names.hpp"
#include "tools/fixture/VolumeNames.hpp"
#include "tools/pe/PeImage.hpp"
#include "tools/vokpack/Brand.hpp"
#include "tools/vokpack/CreateOptions.hpp"
#include "tools/vokpack/OutputFiles.hpp"
#include "tools/vokpack/SetupScript.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

using fixture::ArchiveBuilder;
using fixture::Bytes;

namespace {

uint32_t DosTimeOf(fs::file_time_type when) {
  auto sys = std::chrono::file_clock::to_sys(when);
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm local{};
  if (!LocalCalendarTime(seconds, local)) return fixture::ToDosTime({1980, 1, 1, 0, 0, 0});
  // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January
  // 2024.
  fixture::DosDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  if (t.year < 1980) return fixture::ToDosTime({1980, 1, 1, 0, 0, 0});
  // A DOS time has seven bits for the years since 1980, so 1980 + 127 = 2107 is the last; it
  // counts seconds in steps of two, which makes 58 the last value.
  if (t.year > 2107) return fixture::ToDosTime({2107, 12, 31, 23, 59, 58});
  return fixture::ToDosTime(t);
}

// A name part holding a backslash: possible in POSIX names, but the archive
// takes it as a separator, so the file would come out under another path.
bool HoldsBackslash(const std::string& part) { return part.find('\\') != std::string::npos; }

// The result is false in every case, so a caller can report and fail in one return statement.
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
  // A ".." is dropped wherever it stands and not resolved against the part before it:
  // "/home/a/../b" is stored as "home\a\b" with stripped set. A "." disappears without setting
  // stripped, so "./x" gives "x" and no warning.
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

// Walks the inputs, hands each file and folder to the builder and gathers the totals and names
// that Create reports and checks the script against. add is called once per input; addChildren and
// addOne recurse below it. A false result ends the pack. The builder and the options are held by
// reference and must outlive this object.
class Packing {
 public:
  Packing(ArchiveBuilder& b, const CreateOptions& o) : b(b), o(o) {
    std::error_code ec;
    // weakly_canonical also takes a path that does not exist yet, which is the usual case for the
    // output. addOne compares files with this form.
    out = fs::weakly_canonical(fs::absolute(o.out), ec);
  }

  uint64_t entryCount = 0;         // files and folders
  uint64_t unpackedBytes = 0;      // the files' data
  std::vector<std::string> names;  // of the files and folders, '\' between parts

  bool add(const Input& input) {
    std::error_code ec;
    fs::file_status st = fs::status(input.path, ec);
    if (ec || !fs::exists(st)) {
      Complain("cannot find " + Utf8Of(input.path));
      return false;
    }
    // The parts are checked before they are joined, because in the joined name a backslash from a
    // file name looks the same as a separator.
    for (const fs::path& part : input.path.relative_path())
      if (HoldsBackslash(Utf8Of(part))) return RefuseBackslash(input.path);
    bool stripped = false;
    std::string name = StoredName(input.path, stripped);
    // A dropped root or ".." changes where the file comes out, so the user is told the stored
    // name, but packing goes on.
    if (stripped) Complain("warning: stored " + Utf8Of(input.path) + " as \"" + name + "\"");
    if (name.empty() && !fs::is_directory(st)) {
      Complain("no name to store for " + Utf8Of(input.path));
      return false;
    }
    if (name.empty()) {
      // "." or a root: its contents are stored at the top.
      if (!attach(input)) return false;
      // An empty prefix puts the children at the top level, and no entry is made for the folder
      // itself.
      return addChildren(input.path, "");
    }
    if (!addOne(input.path, name, st)) return false;
    // The builder calls in attach name no entry, so what they belong to follows from the order of
    // calls: this has to run before addChildren adds further entries.
    if (!attach(input)) return false;
    return !fs::is_directory(st) || addChildren(input.path, name);
  }

 private:
  bool addChildren(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    std::vector<fs::path> children;
    // The error_code forms do not throw; an error ends the loop and is tested after it, so a
    // folder that was read only in part fails and is not packed incomplete.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      children.push_back(it->path());
    if (ec) {
      Complain("cannot read the folder " + Utf8Of(dir));
      return false;
    }
    // A directory iterator gives its entries in no specified order. Sorting them makes the order
    // of the archive repeatable for the same tree.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      fs::file_status st = fs::status(child, ec);
      if (ec) {
        Complain("cannot read " + Utf8Of(child));
        return false;
      }
      // Only the last part needs the check here; those above it were checked in add or one level
      // up in this recursion.
      if (HoldsBackslash(Utf8Of(child.filename()))) return RefuseBackslash(child);
      // With the prefix "docs" the child "a.txt" is stored as "docs\a.txt", with an empty prefix
      // as "a.txt".
      std::string name = (prefix.empty() ? "" : prefix + "\\") + Utf8Of(child.filename());
      // A folder's own entry is added before the recursion, so it precedes its contents in the
      // archive.
      if (!addOne(child, name, st)) return false;
      if (fs::is_directory(st) && !addChildren(child, name)) return false;
    }
    return true;
  }

  bool addOne(const fs::path& path, const std::string& name, fs::file_status st) {
    // The archive being written (left over from an earlier run) is not packed into itself.
    std::error_code ec;
    // Both sides went through absolute and weakly_canonical, so "./out.exe" and a link to that
    // file match too. True means skipped here, not packed, and entryCount stays as it is.
    if (fs::is_regular_file(st) && fs::weakly_canonical(fs::absolute(path), ec) == out) return true;
    std::u16string wide;
    if (!fixture::Utf8ToUtf16Strict(name, wide)) {
      Complain("the name " + name + " is not UTF-8 text");
      return false;
    }
    // The first count is in UTF-8 bytes, the second in UTF-16 units; 1023 passes, 1024 fails. A
    // name of 512 two-byte letters has 1024 bytes and is refused although it has only 512 units.
    if (name.size() > 1023 || wide.size() > 1023) {
      Complain("the name " + name + " is longer than 1023 characters");
      return false;
    }
    bool dir = fs::is_directory(st);
    // The host system decides how attributes are written: Unix mode bits from 3 up, DOS attribute
    // bits below. Create therefore sets b.hostOs before it adds inputs.
    bool unixHost = b.hostOs >= 3;
    fixture::Entry* e;
    if (dir) {
      e = &b.addDirectory(name);
      // Octal 040755, the folder type with rwxr-xr-x; the folder's own permissions are not
      // consulted.
      if (unixHost) e->attributes = 0x41ED;
    } else if (fs::is_regular_file(st)) {
      // The contents are read while the archive is written.
      const uint64_t size = fs::file_size(path, ec);
      // Trying the file now makes an unreadable one fail before any output is opened. An error
      // from file_size skips the probe and is reported here; for a failed probe this method adds
      // no message.
      if (ec || !CanReadInputFile(path, "")) {
        if (ec) Complain("cannot read " + Utf8Of(path) + ": " + ec.message());
        return false;
      }
      unpackedBytes += size;
      e = &b.addFileFrom(name, std::make_shared<fixture::FileSource>(path, size, Utf8Of(path)));
      // Only the owner's write permission counts. On a DOS host a file without it gets 0x21, the
      // archive and read-only bits, any other file 0x20.
      bool readOnly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
      if (unixHost)
        e->attributes = 0x8000 | uint32_t(st.permissions() & fs::perms::mask);
      else
        e->attributes = 0x20 | (readOnly ? 0x01 : 0);
    } else {
      Complain("warning: skipped " + Utf8Of(path) + " (not a file or folder)");
      return true;
    }
    // Skipped paths have returned by now, so entryCount and names cover just what went into the
    // archive.
    ++entryCount;
    names.push_back(name);
    // With --mtime the builder's defaultTime is to hold for the entries, so the file's time is not
    // read. If reading it fails, the entry keeps the time the builder gave it, and that is no
    // error.
    if (!o.mtime) {
      fs::file_time_type when = fs::last_write_time(path, ec);
      if (!ec) e->dosModTime = DosTimeOf(when);
    }
    return true;
  }

  // Attachments go in by their order on the command line. Unlike file contents, they are read into
  // memory at once, so a missing one fails before output is opened.
  bool attach(const Input& input) {
    for (const Attachment& a : input.attachments) {
      Bytes data;
      if (!ReadInputFile(a.file, a.security ? "the security descriptor" : "the stream", data))
        return false;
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

// "FILE:LINE: warning: TEXT" (or error, with --strict).
void ReportWarning(const std::string& file, int line, const std::string& text, bool strict) {
  std::fprintf(stderr, "%s:%d: %s: %s\n", file.c_str(), line, strict ? "error" : "warning",
               text.c_str());
}

// "1.2 MiB" and the like.
std::string SizeText(uint64_t bytes) {
  // Sizes below 10 KiB are given exactly: 10239 is "10239 bytes", 10240 is "10.0 KiB". From there
  // 1572864 bytes are 1536 KiB and, divided once more, "1.5 MiB".
  char text[32];
  if (bytes < 10 * 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
  } else {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // The limit of 3 keeps the index on the last unit, so huge sizes are shown as many TiB.
    for (; value >= 1024 && unit < 3; ++unit) value /= 1024;
    std::snprintf(text, sizeof text, "%.*f %s", value < 100 ? 1 : 0, value, units[unit]);
  }
  return text;
}

// "a.exe", or "a.part1.exe ... a.part3.vok (3 volumes)".
std::string NamesText(const std::vector<std::string>& names) {
  // The list must hold at least one name, because front and back are read without a check.
  if (names.size() == 1) return names.front();
  return names.front() + (names.size() == 2 ? " and " : " ... ") + names.back() + " (" +
         std::to_string(names.size()) + " volumes)";
}

// The one line that tells what was written.
std::string SuccessLine(const std::vector<std::string>& names, uint64_t size, uint64_t entries,
                        uint64_t archiveBytes, uint64_t unpackedBytes, double seconds) {
  std::string line = NamesText(names) + ": " + SizeText(size) + ", " + std::to_string(entries) +
                     (entries == 1 ? " entry" : " entries");
  char ratio[64];
  // Without data there is no ratio to give, and the test avoids a division by zero. archiveBytes
  // leaves out module and messages, so 500 bytes for 2000 read as 25.0% also in an installer.
  if (unpackedBytes > 0) {
    std::snprintf(ratio, sizeof ratio, ", packed to %.1f%% of %s",
                  100.0 * double(archiveBytes) / double(unpackedBytes),
                  SizeText(unpackedBytes).c_str());
    line += ratio;
  }
  std::snprintf(ratio, sizeof ratio, ", %.2f s", seconds);
  return line + ratio;
}

}  // namespace

// Runs the whole command in stages: options, builder settings, module and messages, script, brand,
// inputs, script check, writing, checksum, signature, commit. All that can be checked beforehand
// is checked before the first output file is opened. Refused options and --strict warnings return
// kUsage, failures in reading or writing kFailed.
int Create(const std::vector<std::string>& args) {
  // --language without a code lists the translations.
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == "--language" && (i + 1 == args.size() || args[i + 1].rfind("-", 0) == 0))
      return ListLanguages();
  const auto started = std::chrono::steady_clock::now();
  CreateOptions o;
  if (!ParseCreateArgs(args, o)) return kUsage;

  ArchiveBuilder b;
  std::string error;
  FilterChoice filters;
  if (!FilterChoice::Parse(o.filters, filters, error)) {
    Complain(error);
    return kUsage;
  }
  auto packer = fixture::MakeStreamPacker(o.level, error, filters, o.ppm ? &*o.ppm : nullptr,
                                          o.textPpm, o.threads);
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

  // What goes around the archive is read and checked before anything is
  // packed: a wrong module or message file fails at once.
  Bytes module, block;
  size_t messageWarnings = 0;
  if (o.sfx) {
    std::error_code ec;
    // In "--sfx out.exe docs" the word out.exe is taken as the module, an easy slip; if that file
    // does not exist, the message explains the rule.
    if (o.sfxTookWord && !fs::exists(*o.sfx, ec)) {
      Complain("cannot read the module " + Utf8Of(*o.sfx) + ": no such file" +
               " (the word after --sfx names the module: put an option or -- after a bare --sfx)");
      return kFailed;
    }
    if (!ReadInputFile(*o.sfx, "the module", module)) return kFailed;
    std::string why;
    if (!fixture::CheckModuleImage(module, why)) {
      Complain("refused the module " + Utf8Of(*o.sfx) + ": " + why);
      return kFailed;
    }
    // A --language choice arrives here as well: CheckCombination has already turned it into the
    // path in o.messages.
    if (o.messages) {
      Bytes text;
      if (!ReadInputFile(*o.messages, "the translation file", text)) return kFailed;
      std::string translations = fixture::ToText(text);
      // A UTF-8 byte order mark is cut off so that it does not become part of the first line.
      if (translations.rfind("\xEF\xBB\xBF", 0) == 0) translations.erase(0, 3);
      fixture::MessageBlockWriter writer;
      fixture::TranslationInfo info;
      if (!fixture::ParseTranslationFile(translations, writer, error, &info) ||
          (block = writer.build(error)).empty()) {
        Complain(Utf8Of(*o.messages) + ": " + error);
        return kFailed;
      }
      // Without a codepage line the texts go in byte for byte, and the
      // module shows them in the user's code page.
      if (int line = info.codePage == 0 ? FirstUtf8Line(translations) : 0; line > 0) {
        ReportWarning(Utf8Of(*o.messages), line,
                      "the translation file is UTF-8 text without a codepage line: its texts go "
                      "in as they are, and the module shows them in the user's code page; add "
                      "a line \"codepage N\" (the Windows code page of its users, as 1252) "
                      "before the first entry, and they are converted into it",
                      o.strict);
        // Counted together with the script's warnings further down, so that --strict reports both
        // before it gives up.
        ++messageWarnings;
      }
    }
  }

  StoredScript script;
  if (o.comment) {
    Bytes text;
    if (!ReadInputFile(*o.comment, "the comment file", text)) return kFailed;
    if (!PrepareScript(text, o.commentUtf16, script, error)) {
      Complain(Utf8Of(*o.comment) + ": " + error);
      return kFailed;
    }
    // The archive gets the stored form, while the brand and CheckScript work on script.text.
    b.setComment(script.stored, script.sixteenBit);
  }

  // The vendor's marks go into the module before the archive is appended.
  Brand brand;
  bool branded = false;
  if (int code = PrepareBrand(o.brand, bool(o.sfx), o.comment ? &script.text : nullptr, brand);
      code != kOk)
    return code;
  // This may change the module and its size, so it precedes CheckInstallerStart and the writing,
  // which use the final bytes.
  if (o.sfx && !ApplyBrand(module, Utf8Of(*o.sfx), brand, branded)) return kFailed;

  Packing packing(b, o);
  for (const Input& input : o.inputs)
    if (!packing.add(input)) return kFailed;

  // The script is checked against what the archive holds.
  size_t warnings = messageWarnings;
  if (o.comment) {
    const std::string file = Utf8Of(*o.comment);
    // The names are complete only after every input has been added, hence the check at this place.
    const std::vector<ScriptWarning> found = CheckScript(script.text, script.utf8, &packing.names);
    for (const ScriptWarning& w : found) ReportWarning(file, w.line, w.text, o.strict);
    warnings += found.size();
  }
  if (o.strict && warnings > 0) {
    Complain("--strict: " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
             ", nothing written");
    return kUsage;
  }

  // The progress line is drawn on a terminal only, and never with -q.
  ProgressMeter meter(stderr, !o.quiet && IsTerminal(stderr), "vokpack: packing");
  // Keeps the last total the builder reported, so the meter can be drawn full after the write. It
  // stays 0 when the meter is off.
  uint64_t packTotal = 0;
  if (meter.enabled()) {
    b.progress = [&meter, &packTotal](uint64_t done, uint64_t total) {
      packTotal = total;
      meter.update(done, total, TickCount());
    };
  }
  if (o.sfx && !fixture::CheckInstallerStart(module, block, error)) {
    if (branded)
      error += " (the module with its icon, bitmap and version information is " +
               std::to_string(module.size()) + " bytes)";
    Complain(error);
    return kFailed;
  }
  // The archive is written as it is packed, volume after volume, module and
  // message block in front of the first.
  std::vector<std::string> names;
  OutputFiles files;
  auto nextSink = [&](size_t volume) -> fixture::ArchiveSink* {
    // VolumeNames is asked for as many names as are needed so far, and the last one is taken: for
    // volume index 2 it lists three names, and [2] picks the third.
    names.push_back(o.volumeSize
                        ? fixture::VolumeNames(Utf8Of(o.out), volume + 1, o.oldNumbering)[volume]
                        : Utf8Of(o.out));
    fixture::ArchiveSink* sink = files.open(names.back());
    // Module and message block must be the first bytes of the first volume; without --sfx both are
    // empty. A null sink reports the failure to the builder.
    if (sink && volume == 0 && (!sink->write(module) || !sink->write(block))) return nullptr;
    return sink;
  };
  // Closing counts as part of the write, because data may fail to reach the disk only then.
  const bool written = b.writeTo(nextSink, o.volumeSize) && files.close();
  // The callback refers to local variables of this function, so it is removed once the write is
  // over.
  b.progress = nullptr;
  if (packTotal > 0 && written) meter.update(packTotal, packTotal, TickCount());
  meter.finish();
  if (!written) {
    if (!b.error().empty()) Complain(b.error());
    return kFailed;
  }
  // With 500000 bytes in all, a module of 100000 and a block of 2000, the archive itself has
  // 398000.
  const uint64_t archiveBytes = files.totalSize() - module.size() - block.size();
  // A rewritten image's checksum covers the file as it is shipped.
  if (branded && !pe::SetPeChecksumOfFile(PathOf(files.temporary(0)), error)) {
    Complain("cannot write " + names.front() + ": " + error);
    return kFailed;
  }
  // The signature covers the whole first file: module, messages and archive.
  if (o.sign && !SignFile(files.temporary(0), o.signing, names.front())) return kFailed;
  // Checksum and signature were applied to the temporary file, so each earlier failure returns
  // without a commit.
  if (!files.commit()) return kFailed;

  if (!o.quiet && names.front() != Utf8Of(o.out))
    Complain("a volume set is numbered: " + Utf8Of(o.out) + " is written as " + NamesText(names));
  // -v wins over -q here: with both given the line is still printed.
  if (o.verbose || (!o.quiet && IsTerminal(stderr))) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Complain(SuccessLine(names, files.totalSize(), packing.entryCount, archiveBytes,
                         packing.unpackedBytes, seconds));
  }
  return kOk;
}

}  // namespace voksfx::vokpack
