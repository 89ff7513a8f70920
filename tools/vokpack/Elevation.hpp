#pragma once
// The execution level an installer asks Windows for when the vendor leaves
// it to vokpack (--elevation auto): administrator rights when the script's
// destination can lie under Program Files or the Windows folder, where a
// standard user cannot write; none when the files go into a temporary
// folder, the folder the installer starts in, or a folder the user owns.

#include <string>

namespace voksfx::vokpack {

struct ElevationChoice {
  std::string level;   // asInvoker or requireAdministrator
  std::string reason;  // why, as a sentence part for the vendor
};

// script: the setup script as stored (8-bit or UTF-8 text), or null when
// the installer has none. Lines are read as the module reads them, text and
// licence blocks included; environment references are judged by their names.
ElevationChoice ChooseElevation(const std::string* script);

}  // namespace voksfx::vokpack
