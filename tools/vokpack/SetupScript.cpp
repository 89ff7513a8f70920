// The setup script as vokpack stores and checks it. The lines, fields and
// command words are read by the module's own parser; the checks say what the
// module would do with a line where that is not what its writer meant.

#include "tools/vokpack/SetupScript.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "script/ScriptActions.hpp"
#include "script/ScriptParser.hpp"
#include "tools/fixture/Names.hpp"

namespace voksfx::vokpack {

namespace {

// The order is that of the ScriptCommand values: block() uses a command's number as the index
// here. A word added in another place would put the wrong name into its warning.
const char* const kWords[] = {"Delete",    "Text",     "Title",    "Path",    "Silent",
                              "Overwrite", "Setup",    "TempMode", "License", "Presetup",
                              "ExtSign",   "Shortcut", "SavePath"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

// Folds ASCII letters alone, so the bytes of a UTF-8 character are never changed and a folded text
// keeps its length, which missing() relies on.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Edits (insert, delete, change, swap of neighbours) from a to b, ignoring case.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i characters of x and the first j of y. Row
  // and column 0 are pure deletions and insertions; each other cell builds on cells already
  // filled.
  const std::string x = Folded(a), y = Folded(b);
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      // Two neighbours in swapped order cost one edit instead of two changes: for "Titel" and
      // "Title" the last cell is d[3][3] + 1 = 1.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

// The command a mistyped word was probably meant to be, or empty.
std::string NearestCommand(const std::string& word) {
  std::string best;
  // The limit is exclusive: a word of up to four letters may be one edit away, a longer one two,
  // as with more edits a short word would resemble almost anything. Among equally near commands
  // the first in kWords wins.
  size_t bestDistance = word.size() <= 4 ? 2 : 3;
  for (const char* command : kWords) {
    const size_t distance = Distance(word, command);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command;
    }
  }
  return best;
}

// A piece of a line for a message: at most 40 characters.
std::string Shown(std::string_view s) {
  if (s.size() <= 40) return std::string(s);
  return std::string(s.substr(0, 37)) + "...";
}

// One line as the parser delivered it. The number counts from 1; complete is false when the parser
// reports that the line did not fit, and text is then not the whole line.
struct Line {
  int number;
  std::string text;
  bool complete;
};

// The lines as the module reads them (up to the first zero byte).
std::vector<Line> LinesOf(const std::string& text) {
  std::vector<Line> lines;
  std::unique_ptr<char[]> buffer(new char[ScriptLineSize]);
  const char* position = text.c_str();
  // Blank lines and remarks are counted as well, so the numbers match those an editor shows.
  for (int number = 1;; ++number) {
    bool complete = true;
    const char* next = ReadScriptLine(position, buffer.get(), nullptr, nullptr, &complete);
    if (next == nullptr) break;
    lines.push_back({number, buffer.get(), complete});
    position = next;
  }
  return lines;
}

// The line of the byte at offset, counted by the module's line ends.
int LineOf(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= offset || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// The first byte that no script text holds: a zero byte (the module reads no
// further) or a control character other than tab, line ends and form feed.
std::optional<ScriptWarning> NotText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Made unsigned before the comparison; as a signed char, a byte from 128 up would be negative
    // and pass for a control character.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0)
      return ScriptWarning{LineOf(text, i),
                           "the comment is not text: it holds a zero byte, and the module reads "
                           "the script only up to it (is it the right file?)"};
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 127) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "the comment is not text: it holds the control character 0x%02x (is it the "
                    "right file?)",
                    c);
      return ScriptWarning{LineOf(text, i), why};
    }
  }
  return std::nullopt;
}

// Walks the lines once and collects warnings. check() splits a line into command and value and
// hands the value to checkValue(), which sends program and shortcut targets on to be looked up
// among the archive's names. With null names these look-ups are left out and the other checks
// still run. The list of names is kept by pointer and must outlive the checker.
class Checker {
 public:
  Checker(bool utf8, const std::vector<std::string>* names) : utf8(utf8), names(names) {
    // The folded copies serve the comparison without case; the list itself is still needed to show
    // a name as it is stored.
    if (names)
      for (const std::string& name : *names) folded.insert(Folded(name));
  }

  void check(const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      if (!line.complete) {
        warn(line, "the line is longer than 4095 characters: the module does not run it");
        continue;
      }
      // Split at the first "=", so a value may hold more of them: "Setup=a.exe /x=1" gives Setup
      // and "a.exe /x=1". Without one, find() returns npos and the whole line is the name.
      const size_t eq = line.text.find('=');
      const bool hasValue = eq != std::string::npos;
      const std::string name = line.text.substr(0, eq);
      const std::string value = hasValue ? line.text.substr(eq + 1) : "";
      const ScriptCommand command = FindScriptCommand(name.c_str());
      if (command == ScriptCommand::None) {
        noCommand(line, name);
        continue;
      }
      checkValue(line, command, value);
      // Text with a value is a plain line, while License opens a block either way. i moves to the
      // closing line and the loop steps past it; after a block without end it lies behind the last
      // line and the loop stops.
      if ((command == ScriptCommand::Text && !hasValue) || command == ScriptCommand::License)
        i = block(lines, i, command == ScriptCommand::Text ? "Text" : "License");
    }
  }

  // Kept in the order found, which is not that of the lines: a block that never ends is reported
  // after the lines inside it.
  std::vector<ScriptWarning> warnings;

 private:
  void warn(const Line& line, std::string text) {
    warnings.push_back({line.number, std::move(text)});
  }

  void noCommand(const Line& line, const std::string& name) {
    const std::string trimmed = Trimmed(name);
    // Blank lines and remarks (";" first) are no commands by intent.
    if (trimmed.empty() || trimmed[0] == ';') return;
    // If the word is a command once its blanks are gone, the blanks are the whole trouble, and the
    // message says where they stand: "Title =x" has one before "=", " Title=x" one before the
    // word. The name is not empty here, so back() may be read.
    const ScriptCommand meant = FindScriptCommand(trimmed.c_str());
    if (meant != ScriptCommand::None) {
      warn(line, "\"" + Shown(name) + "\" names no command: a blank " +
                     (IsBlank(name.back()) ? "before \"=\"" : "before the word") +
                     " is part of it (write \"" + trimmed + "=\"); the module skips the line");
      return;
    }
    const std::string nearest = NearestCommand(trimmed);
    warn(line, "\"" + Shown(name) + "\" names no command" +
                   (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") +
                   "; the module skips the line");
  }

  // Silent takes a digit (0 waits, 1 shows nothing, others start by
  // themselves) or nothing (2); Overwrite 0, 1, 2 or nothing (1). Only the
  // value's first character is read.
  void checkDigit(const Line& line, ScriptCommand command, const std::string& value) {
    const bool silent = command == ScriptCommand::Silent;
    const char first = value.empty() ? 0 : value[0];
    // Blanks after the digit are accepted, so "Silent=1 " passes. "Overwrite=1x" is reported as
    // acting like Overwrite=1, and "Overwrite=3" as changing nothing.
    const bool digit = silent ? first >= '0' && first <= '9' : first >= '0' && first <= '2';
    if (value.empty() || (digit && Trimmed(value.substr(1)).empty())) return;
    const std::string word = silent ? "Silent" : "Overwrite";
    std::string acts;
    if (digit)
      acts = "acts as " + word + "=" + first;
    else
      acts =
          silent ? "acts as Silent=2 (the dialog shows and starts by itself)" : "changes nothing";
    warn(line,
         word + (silent ? " takes a digit (0, 1 or 2) or nothing" : " takes 0, 1, 2 or nothing") +
             "; \"" + Shown(value) + "\" " + acts);
  }

  void checkValue(const Line& line, ScriptCommand command, const std::string& value) {
    // The value arrives untrimmed, because for several commands a leading blank changes what the
    // module does. Commands without a case of their own take any value.
    switch (command) {
      case ScriptCommand::Silent:
        checkDigit(line, command, value);
        break;
      case ScriptCommand::Overwrite:
        checkDigit(line, command, value);
        break;
      case ScriptCommand::Path:
        if (value.empty())
          warn(line, "Path names no folder: the destination is the program-files folder itself");
        else if (IsBlank(value[0]))
          warn(line, "the Path begins with a blank, which becomes part of the folder's name");
        break;
      case ScriptCommand::Delete:
        if (Trimmed(value).empty()) warn(line, "Delete names no files");
        break;
      case ScriptCommand::Setup:
      case ScriptCommand::Presetup:
        program(line, command == ScriptCommand::Setup ? "Setup" : "Presetup", value);
        break;
      case ScriptCommand::Shortcut:
        shortcut(line, value);
        break;
      default:
        break;
    }
  }

  // A Text or License block starting after line i: the index of its last line.
  size_t block(const std::vector<Line>& lines, size_t i, const char* word) {
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const std::string& text = lines[j].text;
      if (!text.empty() && text[0] == '}') return j;
      // The module reads the block's lines again as commands.
      const size_t eq = text.find('=');
      // Licence text may well hold a line such as "Path=...", which then changes the installation,
      // so its value is checked like that of a real command line.
      const ScriptCommand command = FindScriptCommand(text.substr(0, eq).c_str());
      if (command == ScriptCommand::None) continue;
      warn(lines[j], "this line of the " + std::string(word) + " block is run as a command too (" +
                         kWords[int(command)] + ")");
      checkValue(lines[j], command, eq == std::string::npos ? "" : text.substr(eq + 1));
    }
    // Reported at the line that opened the block, since no later line is the cause. The index
    // returned is then the number of lines.
    warn(lines[i], "the " + std::string(word) +
                       " block never ends (no line starts with \"}\"): it takes the rest of the "
                       "script");
    return j;
  }

  void program(const Line& line, const char* word, const std::string& value) {
    if (Trimmed(value).empty()) {
      warn(line, std::string(word) + " names no program");
      return;
    }
    if (IsBlank(value[0])) {
      warn(line, "the " + std::string(word) +
                     " command begins with a blank: its program name is empty, and the module "
                     "starts nothing");
      return;
    }
    // The buffer starts out as zeros and copy() adds no end mark, so at most size - 1 characters
    // go in and the last zero ends the string. A longer command is cut there.
    std::vector<char> command(kCommandSize);
    value.copy(command.data(), std::min(value.size(), command.size() - 1));
    auto parts = std::make_unique<ProgramParts>();
    SplitCommand(command.data(), *parts);
    // The last argument lets a name without its extension pass: "Setup=install" is found when the
    // archive holds install.exe.
    target(line, std::string(word) + " program", parts->program, true);
  }

  void shortcut(const Line& line, const std::string& value) {
    std::vector<std::vector<char>> fields(ScriptFieldCount, std::vector<char>(ScriptFieldSize));
    const char* position = value.c_str();
    // Each call returns where the next field begins, so the fields must be read in order, even
    // where a later one is not looked at.
    for (auto& field : fields) position = NextField(position, field.data());
    // One letter decides, in either case, so "Desktop" counts as D. An empty field yields the zero
    // character and gets the warning.
    const char kind = Lower(fields[0][0]);
    if (kind != 'd' && kind != 'p' && kind != 's' && kind != 't')
      warn(line, "the Shortcut kind \"" + Shown(fields[0].data()) +
                     "\" is none of D, P, S and T: the shortcut goes on the desktop");
    const std::string field = fields[1].data();
    if (field.empty()) {
      warn(line, "the Shortcut names no target");
      return;
    }
    if (field[0] == '"') {
      // In "a b.exe" /x with its quotes, the closing one is at 8, so 7 characters from position 1
      // give a b.exe. Without a closing quote the rest of the field is the target.
      const size_t close = field.find('"', 1);
      target(line, "Shortcut target",
             field.substr(1, close == std::string::npos ? close : close - 1), false);
      return;
    }
    // Unquoted: the whole field, or its longest part before a blank or "/"
    // that names a file; with none, the whole field is the target.
    if (!checkable(field) || holds(field)) return;
    std::vector<std::string> parts = {field};
    // Runs from the last character down to position 1, longest part first. For "my app.exe /x" it
    // tries "my app.exe " at the slash, which is not held, then "my app.exe" at the blank, which
    // is. The parts tried are kept for missing().
    for (size_t cut = field.size(); cut-- > 1;) {
      if (field[cut] != ' ' && field[cut] != '/') continue;
      if (holds(field.substr(0, cut))) return;
      parts.push_back(field.substr(0, cut));
    }
    missing(line, "Shortcut target", field, parts);
  }

  // A name relative to the destination that can be looked up in the archive.
  bool checkable(const std::string& name) const {
    // False means that nothing can be said, and the callers then give no warning. A variable, a
    // drive, a leading slash or ".." leads to a place the archive's names do not describe.
    if (!names || name.empty() || name.find('%') != std::string::npos) return false;
    if (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return false;
    if (name.rfind("..", 0) == 0) return false;
    // In a script that is not UTF-8 such bytes belong to an unknown code page and cannot be
    // compared with the stored names.
    if (!utf8)
      for (char c : name)
        if (static_cast<unsigned char>(c) >= 128) return false;
    return true;
  }

  static std::string Relative(std::string name) {
    while (name.rfind(".\\", 0) == 0) name.erase(0, 2);
    return name;
  }

  bool holds(const std::string& name) const {
    // A folder may be written with a backslash at its end, so "Docs\" matches the stored "docs".
    std::string n = Folded(Relative(name));
    while (!n.empty() && n.back() == '\\') n.pop_back();
    return folded.count(n) > 0;
  }

  void target(const Line& line, const std::string& what, const std::string& name,
              bool programLike) {
    if (!checkable(name) || holds(name) || (programLike && holds(name + ".exe"))) return;
    missing(line, what, name, {name});
  }

  // A target the archive does not hold; when one of parts is stored under a
  // folder, the files were packed as that folder.
  void missing(const Line& line, const std::string& what, const std::string& name,
               const std::vector<std::string>& parts) {
    std::string text = "the " + what + " \"" + Shown(name) + "\" is not in the archive";
    for (const std::string& part : parts) {
      // The leading backslash makes the match begin at a whole path part: "\setup.exe" fits
      // "App\setup.exe" but not "mysetup.exe". names is not null here, because the callers have
      // asked checkable() first.
      const std::string tail = "\\" + Folded(Relative(part));
      for (const std::string& stored : *names) {
        const std::string f = Folded(stored);
        if (f.size() <= tail.size() || f.compare(f.size() - tail.size(), tail.size(), tail) != 0)
          continue;
        // For "App\setup.exe" (13) and "\setup.exe" (10) this keeps 13 - 10 + 1 = 4 characters,
        // "App\" with its backslash. The first stored name that fits ends the search, so a target
        // gets one warning.
        const std::string prefix = stored.substr(0, stored.size() - tail.size() + 1);
        warn(line, text + ", which holds \"" + stored + "\": its files are stored under \"" +
                       prefix +
                       "\" (to store them at the top, pack from inside that folder, naming \".\")");
        return;
      }
    }
    warn(line, text);
  }

  bool utf8;
  const std::vector<std::string>* names;
  std::set<std::string> folded;
};

}  // namespace

bool PrepareScript(const fixture::Bytes& file, bool forceUtf16, StoredScript& out,
                   std::string& error) {
  out = StoredScript();
  const bool le = file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE;
  const bool be = file.size() >= 2 && file[0] == 0xFE && file[1] == 0xFF;
  if (le || be) {
    std::u16string wide;
    // The byte order mark is skipped and the bytes are joined by its order: 41 00 after FF FE and
    // 00 41 after FE FF both give 0x0041. An odd last byte is dropped.
    for (size_t i = 2; i + 1 < file.size(); i += 2)
      wide += char16_t(le ? file[i] | (file[i + 1] << 8) : (file[i] << 8) | file[i + 1]);
    for (char16_t c : wide) fixture::Put16(out.stored, uint16_t(c));
    out.sixteenBit = true;
    out.text = fixture::Utf16ToUtf8(wide);
    out.utf8 = true;
    return true;
  }
  std::string text = fixture::ToText(file);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::u16string wide;
  // The strict conversion doubles as the test for UTF-8. A file that fails it is taken as 8-bit
  // text and stored byte for byte, unless 16-bit storage was demanded, which needs text that can
  // be converted.
  const bool isUtf8 = fixture::Utf8ToUtf16Strict(text, wide);
  if (forceUtf16 && !isUtf8) {
    error = "the comment file is not UTF-8 text (--comment-utf16 takes UTF-8)";
    return false;
  }
  // The text for the checks stays 8-bit whichever form is stored, and lacks the byte order mark,
  // which would otherwise stick to the first command word.
  out.text = text;
  out.utf8 = isUtf8;
  if (isUtf8 && (forceUtf16 || !fixture::IsAscii(wide))) {
    for (char16_t c : wide) fixture::Put16(out.stored, uint16_t(c));
    out.sixteenBit = true;
  } else {
    out.stored = fixture::ToBytes(text);
  }
  return true;
}

std::vector<ScriptWarning> CheckScript(std::string_view text, bool utf8,
                                       const std::vector<std::string>* names) {
  // A file that is not text gets this one warning alone; read as lines it would add a long run of
  // unknown commands.
  if (std::optional<ScriptWarning> binary = NotText(text)) return {*binary};
  Checker checker(utf8, names);
  checker.check(LinesOf(std::string(text)));
  // Puts the warnings into line order; being stable, the sort keeps those of one line in the order
  // they were found.
  std::stable_sort(checker.warnings.begin(), checker.warnings.end(),
                   [](const ScriptWarning& a, const ScriptWarning& b) { return a.line < b.line; });
  return checker.warnings;
}

// Zero means there is no such line: the text is plain ASCII or is not valid UTF-8. Dropping the
// byte order mark first keeps it from being taken for the first non-ASCII character, and as it
// holds no line end the numbers stay right.
int FirstUtf8Line(std::string_view text) {
  std::u16string wide;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  if (!fixture::Utf8ToUtf16Strict(text, wide) || fixture::IsAscii(wide)) return 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 128) return LineOf(text, i);
  return 0;
}

}  // namespace voksfx::vokpack
