// The script checks of vokpack create: script lines and the warnings they get,
// and the form a comment file is stored in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vokpack/SetupScript.hpp"

namespace voksfx::vokpack {
namespace {

// What an archive packed as "app" (and one file at the top) holds.
const std::vector<std::string> kNames = {"readme.txt",
                                         "app",
                                         "app\\setup.exe",
                                         "app\\bin",
                                         "app\\bin\\frob.exe",
                                         "My App",
                                         "My App\\run.exe",
                                         "Gr\xc3\xbc\xc3\x9f"
                                         "e.txt"};

std::string Warnings(const std::string& script, bool utf8 = true) {
  std::string out;
  for (const ScriptWarning& w : CheckScript(script, utf8, &kNames))
    out += std::to_string(w.line) + ": " + w.text + "\n";
  return out;
}

TEST(ScriptCheck, LinesAndTheirWarnings) {
  struct Case {
    std::string script;
    const char* warnings;  // "LINE: text" lines; empty: none
  } cases[] = {
      // Lines the module skips.
      {"Titel=Demo",
       "1: \"Titel\" names no command (did you mean \"Title\"?); the module skips "
       "the line\n"},
      {"Shortcutt=P, readme.txt",
       "1: \"Shortcutt\" names no command (did you mean \"Shortcut\"?); the module skips the "
       "line\n"},
      {"Frobnicate=1", "1: \"Frobnicate\" names no command; the module skips the line\n"},
      {"Path = spaced",
       "1: \"Path \" names no command: a blank before \"=\" is part of it (write \"Path=\"); the "
       "module skips the line\n"},
      {"  Title=Demo",
       "1: \"  Title\" names no command: a blank before the word is part of it (write "
       "\"Title=\"); the module skips the line\n"},
      {std::string(5000, 'x'),
       "1: the line is longer than 4095 characters: the module does not run it\n"},
      // Values the command cannot use.
      {"Silent=7x", "1: Silent takes a digit (0, 1 or 2) or nothing; \"7x\" acts as Silent=7\n"},
      {"Silent=yes",
       "1: Silent takes a digit (0, 1 or 2) or nothing; \"yes\" acts as Silent=2 (the dialog "
       "shows and starts by itself)\n"},
      {"Overwrite=yes", "1: Overwrite takes 0, 1, 2 or nothing; \"yes\" changes nothing\n"},
      {"Overwrite=3", "1: Overwrite takes 0, 1, 2 or nothing; \"3\" changes nothing\n"},
      {"Overwrite=2x", "1: Overwrite takes 0, 1, 2 or nothing; \"2x\" acts as Overwrite=2\n"},
      {"Path=", "1: Path names no folder: the destination is the program-files folder itself\n"},
      {"Path= spaced",
       "1: the Path begins with a blank, which becomes part of the folder's name\n"},
      {"Delete=", "1: Delete names no files\n"},
      {"Setup=", "1: Setup names no program\n"},
      {"Presetup= app\\setup.exe",
       "1: the Presetup command begins with a blank: its program name is empty, and the module "
       "starts nothing\n"},
      {"Shortcut=X, readme.txt",
       "1: the Shortcut kind \"X\" is none of D, P, S and T: the shortcut goes on the desktop\n"},
      {"Shortcut=P", "1: the Shortcut names no target\n"},
      // Blocks.
      {"Text\n{\nHello\nSetup=setup.exe",
       "1: the Text block never ends (no line starts with \"}\"): it takes the rest of the "
       "script\n"
       "4: this line of the Text block is run as a command too (Setup)\n"
       "4: the Setup program \"setup.exe\" is not in the archive, which holds \"app\\setup.exe\": "
       "its files are stored under \"app\\\" (to store them at the top, pack from inside that "
       "folder, naming \".\")\n"},
      {"License=Terms\n{\nTitle=Not a title\n}\nTitel=x",
       "3: this line of the License block is run as a command too (Title)\n"
       "5: \"Titel\" names no command (did you mean \"Title\"?); the module skips the line\n"},
      // Targets, looked up in the archive.
      {"Setup=setup.exe /quiet",
       "1: the Setup program \"setup.exe\" is not in the archive, which holds \"app\\setup.exe\": "
       "its files are stored under \"app\\\" (to store them at the top, pack from inside that "
       "folder, naming \".\")\n"},
      {"Shortcut=P, bin\\frob.exe, Frob, Starts frob, Frob",
       "1: the Shortcut target \"bin\\frob.exe\" is not in the archive, which holds "
       "\"app\\bin\\frob.exe\": its files are stored under \"app\\\" (to store them at the top, "
       "pack from inside that folder, naming \".\")\n"},
      {"Presetup=stop.exe", "1: the Presetup program \"stop.exe\" is not in the archive\n"},
      // The field's quotes are taken off: the whole field is the target.
      {"Shortcut=D, \"missing.exe\" -x",
       "1: the Shortcut target \"missing.exe -x\" is not in the archive\n"},
      // The comment is no text.
      {"MZ\x90\x03",
       "1: the comment is not text: it holds the control character 0x03 (is it the "
       "right file?)\n"},
      {"Title=x\n\x01",
       "2: the comment is not text: it holds the control character 0x01 (is it "
       "the right file?)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Warnings(c.script), c.warnings) << c.script;
  // A zero byte: the module reads no further.
  EXPECT_EQ(Warnings(std::string("Title=x\r\nText=y\r\n\0Path=z", 24)),
            "3: the comment is not text: it holds a zero byte, and the module reads the script "
            "only up to it (is it the right file?)\n");
}

TEST(ScriptCheck, WhatTheModuleTakesAsMeantGetsNoWarning) {
  const char* const scripts[] = {
      "; a remark\r\n\r\n   \r\nTitle=Demo\r\nText=<b>Demo</b>\r\nPath=Demo\r\nSilent\r\n"
      "Silent=1\r\nSilent=3 \r\nOverwrite\r\nOverwrite=2\r\nSavePath\r\nExtSign=x\r\n"
      "TempMode=Install?,Demo\r\nDelete=old\\*.dll\r\n",
      "TITLE=upper case\ntext\n{\n<p>Line</p>\n}\nLicense\n{\nTerms\n}",
      // Targets: in the archive, with ".\", ".exe" added, a quoted one with
      // arguments, the longest leading part, references, absolute names and
      // system programs outside the archive's reach are not looked up.
      "Setup=app\\setup.exe /s\nSetup=.\\readme.txt\nPresetup=app\\setup\n"
      "Setup=\"My App\\run.exe\" /x\nSetup=%windir%\\notepad.exe\nSetup=C:\\tools\\x.exe\n"
      "Setup=\\\\server\\share\\x.exe\nSetup=..\\up.exe",
      "Shortcut=P, app\\bin\\frob.exe, Frob\nShortcut=d, My App\\run.exe --fast, , Run\n"
      "Shortcut=S, \"My App\\run.exe\" -x\nShortcut=T, app\\bin/option\n"
      "Shortcut=P, Gr\xc3\xbc\xc3\x9f"
      "e.txt",
  };
  for (const char* script : scripts) EXPECT_EQ(Warnings(script), "") << script;
  // Non-ASCII targets of an 8-bit script are not looked up (the archive's names are UTF-8).
  EXPECT_EQ(Warnings("Setup=Gr\xfc\xdf"
                     "e.exe",
                     false),
            "");
  EXPECT_EQ(Warnings("Setup=Gr\xc3\xbc\xc3\x9f"
                     "e.exe"),
            "1: the Setup program \"Gr\xc3\xbc\xc3\x9f"
            "e.exe\" is not in the archive\n");
}

TEST(ScriptCheck, StoredForm) {
  struct Case {
    std::string file;
    bool sixteenBit;
    std::string stored;  // the bytes that go into the archive
    std::string text;    // what the checks read
  } cases[] = {
      {"Title=Demo\r\n", false, "Title=Demo\r\n", "Title=Demo\r\n"},
      // UTF-8 with non-ASCII characters: 16-bit text (a byte order mark dropped).
      {"Title=Gr\xc3\xbc\xc3\x9f"
       "e",
       true, std::string("T\0i\0t\0l\0e\0=\0G\0r\0\xfc\0\xdf\0e\0", 22),
       "Title=Gr\xc3\xbc\xc3\x9f"
       "e"},
      {"\xef\xbb\xbfTitle=\xe2\x82\xac", true, std::string("T\0i\0t\0l\0e\0=\0\xac\x20", 14),
       "Title=\xe2\x82\xac"},
      {"\xef\xbb\xbfTitle=x", false, "Title=x", "Title=x"},
      // 8-bit text of a code page: as given.
      {"Title=Gr\xfc\xdf"
       "e",
       false,
       "Title=Gr\xfc\xdf"
       "e",
       "Title=Gr\xfc\xdf"
       "e"},
      // UTF-16 files, little or big endian, with their byte order mark.
      {std::string("\xff\xfeT\0=\0\xfc\0", 8), true, std::string("T\0=\0\xfc\0", 6), "T=\xc3\xbc"},
      {std::string("\xfe\xff\0T\0=\0\xfc", 8), true, std::string("T\0=\0\xfc\0", 6), "T=\xc3\xbc"},
  };
  for (const Case& c : cases) {
    StoredScript script;
    std::string error;
    ASSERT_TRUE(PrepareScript(fixture::ToBytes(c.file), false, script, error)) << error;
    EXPECT_EQ(script.sixteenBit, c.sixteenBit) << c.file;
    EXPECT_EQ(fixture::ToText(script.stored), c.stored) << c.file;
    EXPECT_EQ(script.text, c.text) << c.file;
  }
  StoredScript script;
  std::string error;
  ASSERT_TRUE(PrepareScript(fixture::ToBytes("Title=x"), true, script, error));
  EXPECT_TRUE(script.sixteenBit);
  EXPECT_FALSE(PrepareScript(fixture::ToBytes("Title=\xfc"), true, script, error));
  EXPECT_NE(error.find("not UTF-8"), std::string::npos);

  EXPECT_EQ(FirstUtf8Line("message \"Close\" = \"Close\"\nmessage \"Yes\" = \"J\xc3\xa4\"\n"), 2);
  EXPECT_EQ(FirstUtf8Line("message \"Yes\" = \"J\xe4\"\n"), 0);
  EXPECT_EQ(FirstUtf8Line("message \"Yes\" = \"Yes\"\n"), 0);
}

}  // namespace
}  // namespace voksfx::vokpack
