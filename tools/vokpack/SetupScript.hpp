#pragma once
// The setup script as vokpack stores and checks it: the form it is stored in
// (8-bit text as given, or 16-bit text for UTF-8 and UTF-16 files), and the
// lines the module would skip, misread or run against files the archive
// does not hold.

#include <string>
#include <string_view>
#include <vector>

#include "tools/fixture/Bytes.hpp"

namespace voksfx::vokpack {

struct StoredScript {
  fixture::Bytes stored;  // the comment's bytes as they go into the archive
  bool sixteenBit = false;
  std::string text;   // the script as the checks read it
  bool utf8 = false;  // text is UTF-8 (ASCII included)
};

// The comment file's bytes in the form they are stored in. A file that
// starts with a UTF-16 byte order mark, or that is UTF-8 holding non-ASCII
// characters (a UTF-8 byte order mark is dropped), is stored as 16-bit text,
// which the module turns into the user's code page; any other file as
// given (8-bit text in the code page it was written in). forceUtf16
// (--comment-utf16) asks for 16-bit text; false with a message in error
// when the file is not UTF-8 then.
bool PrepareScript(const fixture::Bytes& file, bool forceUtf16, StoredScript& out,
                   std::string& error);

struct ScriptWarning {
  int line = 0;  // from 1
  std::string text;
};

// The warnings for a script. names are the archive's entries (UTF-8, '\'
// separators) that Setup, Presetup and Shortcut targets are looked up in;
// null: targets are not looked up. utf8 tells whether text is UTF-8 (targets
// with other non-ASCII bytes are not looked up).
std::vector<ScriptWarning> CheckScript(std::string_view text, bool utf8,
                                       const std::vector<std::string>* names);

// The line of the first non-ASCII character of a translation file that is
// UTF-8 text, or 0 (ASCII, or 8-bit text of a code page).
int FirstUtf8Line(std::string_view text);

}  // namespace voksfx::vokpack
