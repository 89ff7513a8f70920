#pragma once
// A vendor's marks on the module image: the icon (100), the start and
// licence dialogs' side bitmap (101), version information, and the execution
// level the manifest asks Windows for. Each input is checked and turned into
// its resource form; ApplyBranding writes them into the image.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/fixture/Bytes.hpp"

namespace voksfx::pe {

using fixture::Bytes;

// The module's resource numbers.
constexpr uint16_t kModuleIcon = 100;
constexpr uint16_t kModuleBitmap = 101;

// The room the dialogs give the bitmap (61 x 186 dialog units of their
// 8-point "MS Sans Serif" font at 96 dots per inch); the bitmap is drawn at
// its own size from the room's top left corner.
constexpr int kBitmapMaxWidth = 91;
constexpr int kBitmapMaxHeight = 302;

// One image of an icon file, and what its group entry says about it.
struct IconImage {
  uint8_t width = 0;   // 0 stands for 256
  uint8_t height = 0;  // 0 stands for 256
  uint8_t colours = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  Bytes data;  // a device-independent bitmap with its mask, or a PNG picture
};

// The images of an icon file (.ico); false with a message (what is wrong,
// without the file's name) when it is no icon file.
bool ReadIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error);

// A bitmap file (.bmp) in its resource form (the file without its file
// header, the pixels right behind the colour table), with its size in
// pixels; false with a message when it is no bitmap the dialogs can show.
bool ReadBitmapFile(const Bytes& file, Bytes& resource, int& width, int& height,
                    std::string& error);

// Version information: "KEY=VALUE" items, KEY one of the standard string
// names (any case; written as listed in kVersionKeys). FileVersion and
// ProductVersion are one to four numbers from 0 to 65535 separated by dots;
// they also give the fixed version numbers (each the other's when only one
// is given). The result is the resource in US English, Unicode text.
extern const char* const kVersionKeys[12];
bool BuildVersionInfo(const std::vector<std::string>& items, Bytes& resource, std::string& error);

// The execution levels a manifest may ask for.
constexpr const char* kAsInvoker = "asInvoker";
constexpr const char* kHighestAvailable = "highestAvailable";
constexpr const char* kRequireAdministrator = "requireAdministrator";

struct Branding {
  std::vector<IconImage> icon;  // empty: the module's own icon
  Bytes bitmap;                 // empty: the module's own bitmap
  Bytes versionInfo;            // empty: the module's own (it has none)
  std::string level;            // empty: as the module's manifest has it
  bool empty() const {
    return icon.empty() && bitmap.empty() && versionInfo.empty() && level.empty();
  }
};

// The execution level the module's manifest asks for; false with a message
// when the image has no manifest with one.
bool ModuleExecutionLevel(const Bytes& module, std::string& level, std::string& error);

// Writes the branding into the module image: icon group 100 and its images,
// bitmap 101, version information 1 and the manifest's level, every other
// resource kept as it was. The image is left untouched (changed false) when
// the branding asks for nothing it does not already have.
bool ApplyBranding(Bytes& module, const Branding& branding, bool& changed, std::string& error);

}  // namespace voksfx::pe
