// --elevation auto: the level chosen for a script, and the reason given.

#include <gtest/gtest.h>

#include "tools/vokpack/Elevation.hpp"

namespace voksfx::vokpack {
namespace {

// Runs a table of setup scripts through ChooseElevation and checks the level it picks and the
// reason it gives. The level must match exactly, while the reason need only contain the expected
// part. The rows cover relative and absolute folders, environment references, repeated Path lines,
// misspelt commands and TempMode. The case of no script at all is passed as a null pointer after
// the table.
TEST(Elevation, AutoFollowsWhereTheScriptPutsTheFiles) {
  const std::string admin = "requireAdministrator", user = "asInvoker";
  struct Case {
    const char* script;
    // Refers to one of the two strings above, so they have to be declared before the table and
    // live as long as it does.
    const std::string& level;
    const char* reason;
  };
  const Case cases[] = {
      {"Title=App\r\nPath=Example App\r\n", admin,
       "\"Path=Example App\" puts the files under Program Files"},
      {"Path=\"Example App\"", admin, "under Program Files"},
      {"path=App", admin, "under Program Files"},  // command words in any case
      {"Path", admin, "\"Path=\" puts the files under Program Files"},
      {"Path=.\\App", user, "is relative to the folder the installer starts in"},
      {"Path=\".\\App\"", user, "relative"},
      {"Path=C:\\Program Files\\App", admin, "lies under Program Files"},
      {"Path=c:\\program files (x86)\\App", admin, "lies under Program Files"},
      {"Path=\\Program Files\\App", admin, "lies under Program Files"},
      {"Path=C:\\Windows\\App", admin, "lies in the Windows folder"},
      {"Path=C:\\Programs\\App", user, "lies outside Program Files and the Windows folder"},
      {"Path=D:\\Tools", user, "outside"},
      {"Path=\\\\server\\share\\App", user, "outside"},
      {"Path=%ProgramFiles%\\App", admin, "lies under Program Files"},
      {"Path=%SystemRoot%\\App", admin, "lies in the Windows folder"},
      {"Path=%LOCALAPPDATA%\\App", user, "lies in a folder a standard user may write"},
      {"Path=%TEMP%\\App", user, "a standard user may write"},
      {"Path=%VENDORDIR%\\App", admin, "may lie under Program Files (where %VENDORDIR% points"},
      // The last Path decides, as it sets the destination.
      {"Path=App\nPath=.\\App", user, "relative"},
      {"Path=.\\App\nPath=App", admin, "under Program Files"},
      // A Path line inside a text block is a command as well.
      {"Text\n{\nPath=App\n}\n", admin, "under Program Files"},
      // No command: a blank before "=", or a misspelt word.
      {"Path =App", user,
       "the script names no Path: the files go into the folder the "
       "installer starts in"},
      {"Pathe=App", user, "names no Path"},
      {"Title=App", user, "names no Path"},
      {"TempMode\r\nPath=App\r\n", user, "the script's TempMode extracts into a temporary folder"},
      {"tempmode=Install now?,App", user, "TempMode"},
      {"", user, "names no Path"},
  };
  for (const Case& c : cases) {
    const std::string script = c.script;
    const ElevationChoice choice = ChooseElevation(&script);
    EXPECT_EQ(choice.level, c.level) << c.script;
    // A part is enough, so a row can give just the words that set its case apart: Path=D:\Tools is
    // matched by "outside" alone.
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << c.script << ": " << choice.reason;
  }
  // Null means no script, while the empty string in the table is a script without commands. Both
  // give asInvoker but with different reasons, so this one is compared whole.
  const ElevationChoice none = ChooseElevation(nullptr);
  EXPECT_EQ(none.level, user);
  EXPECT_EQ(none.reason,
            "there is no setup script: the files go into the folder the installer starts in");
}

}  // namespace
}  // namespace voksfx::vokpack
