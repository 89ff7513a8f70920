#pragma once
// vokpack create's branding options: the vendor's icon, side bitmap,
// version information and requested elevation, written into the module
// image before the archive is appended (so that a signature covers them).

#include <optional>
#include <string>
#include <vector>

#include "tools/fixture/Bytes.hpp"
#include "tools/pe/Branding.hpp"
#include "tools/vokpack/Elevation.hpp"

namespace voksfx::vokpack {

struct BrandOptions {
  std::string icon;                      // --icon FILE.ico
  std::string bitmap;                    // --bitmap FILE.bmp
  std::vector<std::string> versionInfo;  // --version-info KEY=VALUE, repeatable
  std::string elevation;                 // --elevation admin|highest|user|auto (empty: auto)
  bool given() const {
    return !icon.empty() || !bitmap.empty() || !versionInfo.empty() || !elevation.empty();
  }
};

// If args[i] is a branding option, takes it and its value: returns 1 (i then
// points at the value), -1 with a message when the value is missing or no
// level, 0 when args[i] is no branding option.
int ParseBrandOption(const std::vector<std::string>& args, size_t& i, BrandOptions& options);

struct Brand {
  pe::Branding branding;
  std::optional<ElevationChoice> automatic;  // the level chosen by --elevation auto
};

// Reads and checks the icon and the bitmap, builds the version information
// and chooses the level (auto: from the script, null when there is none).
// Returns kOk, or kUsage / kFailed after a message.
int PrepareBrand(const BrandOptions& options, bool installer, const std::string* script,
                 Brand& brand);

// Writes the brand into the module image read from moduleName; changed
// tells whether the image was rewritten. An automatic level is applied (and
// said) only to a module whose manifest asks for one. False with a message.
bool ApplyBrand(fixture::Bytes& module, const std::string& moduleName, const Brand& brand,
                bool& changed);

}  // namespace voksfx::vokpack
