/*
 * Takes the branding options from the command line, turns them into data for the module and writes
 * that into the module image. ParseBrandOption collects the texts, PrepareBrand reads the files
 * and settles the elevation, and ApplyBrand changes the image. They run in that order, with Brand
 * carrying the result of the second step to the third. Problems are reported through Complain
 * where they are found, and the return value only tells the caller to stop.
 */
#include "tools/vokpack/Brand.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "archive/Format.hpp"
#include "tools/fixture/MessageBlock.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace voksfx::vokpack {

using fixture::Bytes;

namespace {

struct Level {
  const char* word;
  const char* level;
};
// The null level marks auto as a valid word that names no fixed level; PrepareBrand skips it when
// it copies the level and asks ChooseElevation instead.
const Level kLevels[] = {{"admin", pe::kRequireAdministrator},
                         {"highest", pe::kHighestAvailable},
                         {"user", pe::kAsInvoker},
                         {"auto", nullptr}};

// A branding file, read whole unless it is larger than any installer can
// carry in front of its archive.
bool ReadBrandFile(const std::string& name, const std::string& what, Bytes& out) {
  const std::filesystem::path path = PathOf(name);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // Refuses by size before anything is loaded. When the size cannot be read or the path is no
  // regular file, ReadInputFile below gives the more fitting message.
  if (!ec && size > fixture::kMarkerSearchLimit && WhyNotAFile(path).empty()) {
    Complain(name + ": the " + what + " is larger than an installer can carry (module, icon, " +
             "bitmap and translation must leave the archive's start within the file's first " +
             std::to_string(fixture::kMarkerSearchLimit) + " bytes)");
    return false;
  }
  return ReadInputFile(path, "the " + what, out);
}

// Moves on by one byte after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t Count(const Bytes& bytes, std::string_view needle) {
  size_t n = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end(); ++at)
    ++n;
  return n;
}

}  // namespace

int ParseBrandOption(const std::vector<std::string>& args, size_t& i, BrandOptions& options) {
  const std::string& a = args[i];
  if (a != "--icon" && a != "--bitmap" && a != "--version-info" && a != "--elevation") return 0;
  if (i + 1 >= args.size()) {
    Complain(a + " needs a value");
    return -1;
  }
  // The next argument is taken as the value whatever it looks like, even if it starts with dashes.
  // Repeating an option replaces the earlier value, except for --version-info, which collects
  // them.
  const std::string& v = args[++i];
  if (a == "--icon") options.icon = v;
  if (a == "--bitmap") options.bitmap = v;
  if (a == "--version-info") options.versionInfo.push_back(v);
  if (a == "--elevation") {
    // Checked here because PrepareBrand matches the word against the same table and would pass
    // over an unknown one without a message.
    if (std::none_of(std::begin(kLevels), std::end(kLevels),
                     [&](const Level& l) { return v == l.word; })) {
      Complain("--elevation takes admin, highest, user or auto");
      return -1;
    }
    options.elevation = v;
  }
  return 1;
}

int PrepareBrand(const BrandOptions& options, bool installer, const std::string* script,
                 Brand& brand) {
  // Without an installer there is no module to mark, so the options are refused rather than
  // ignored.
  if (options.given() && !installer) {
    Complain("--icon, --bitmap, --version-info and --elevation need --sfx: they mark the module");
    return kUsage;
  }
  std::string error;
  if (!pe::BuildVersionInfo(options.versionInfo, brand.branding.versionInfo, error)) {
    Complain("--version-info " + error);
    return kUsage;
  }
  if (!installer) return kOk;
  for (const Level& l : kLevels)
    if (options.elevation == l.word && l.level) brand.branding.level = l.level;
  // An absent option counts as auto. The choice is kept apart from branding.level because
  // ApplyBrand applies it only if the module states an execution level.
  if (options.elevation.empty() || options.elevation == "auto")
    brand.automatic = ChooseElevation(script);
  Bytes file;
  if (!options.icon.empty()) {
    if (!ReadBrandFile(options.icon, "icon", file)) return kFailed;
    if (!pe::ReadIconFile(file, brand.branding.icon, error)) {
      Complain(options.icon + ": " + error);
      return kFailed;
    }
  }
  if (!options.bitmap.empty()) {
    int width = 0, height = 0;
    if (!ReadBrandFile(options.bitmap, "bitmap", file)) return kFailed;
    if (!pe::ReadBitmapFile(file, brand.branding.bitmap, width, height, error)) {
      Complain(options.bitmap + ": " + error);
      return kFailed;
    }
  }
  return kOk;
}

bool ApplyBrand(Bytes& module, const std::string& moduleName, const Brand& brand, bool& changed) {
  // A copy, because the automatic level depends on this module and brand must stay as prepared.
  pe::Branding branding = brand.branding;
  std::string error, current;
  if (brand.automatic && pe::ModuleExecutionLevel(module, current, error)) {
    branding.level = brand.automatic->level;
    // What was chosen is a result, not a complaint: it goes to standard output.
    std::printf("vokpack: elevation %s (auto): %s\n", branding.level.c_str(),
                brand.automatic->reason.c_str());
  }
  // ApplyBranding works on the image in place, so the marker counts below need the image as it
  // was.
  const Bytes original = module;
  if (!pe::ApplyBranding(module, branding, changed, error)) {
    Complain("cannot brand the module " + moduleName + ": " + error);
    return false;
  }
  // The module finds its translation block and its archive by their first
  // bytes; a picture or a text must not hold them.
  const std::string_view block(fixture::kMessageBlockMarker, 13);
  // Explicit lengths keep a zero byte from ending the text early. The marker's last byte is left
  // out, so bytes that match all the others already count.
  const std::string_view archive(reinterpret_cast<const char*>(kMarker), kMarkerSize - 1);
  // Counts are compared because the module may hold these bytes itself: one before and one after
  // passes, one before and two after is refused. On refusal the image is already rewritten, so the
  // caller must not go on with it.
  if (changed && (Count(module, block) > Count(original, block) ||
                  Count(module, archive) > Count(original, archive))) {
    Complain(
        "the icon, bitmap or version information holds the bytes that start a translation "
        "block or an archive, where the module would take them for one: change them");
    return false;
  }
  return true;
}

}  // namespace voksfx::vokpack
