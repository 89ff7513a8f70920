// The translation files shipped with the packer: each one translates every
// message of the module and every text of its dialog templates, in a form
// the module takes, with characters its code page has.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "messages/MessageKey.hpp"
#include "messages/Messages.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/MessageBlock.hpp"

namespace voksfx::fixture {
namespace {

namespace fs = std::filesystem;

// Checks the shipped translation files against the module's own texts, in both directions: no text
// without a translation and no translation without a text. The English side comes from
// EnglishMessage and from the dialog templates that ModuleTemplates reads out of Module.rc. Each
// translation file is parsed into a block, written to a scratch file and loaded as a message
// table, so that Translate itself shows whether a value is taken. Texts and translations meet
// through the keys that Key builds; Tags and Mnemonic then compare markup and shortcut letters.
const fs::path Source = VOKSFX_SOURCE_DIR;

// Binary mode keeps line ends and non-ASCII bytes as they are in the file. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A dialog template's texts, caption first, as the resource script has them.
struct Template {
  std::string name;
  std::vector<std::string> texts;
  // Runs parallel to texts, so both must be appended to together.
  std::vector<bool> isCaption;
};

// The first quoted string of a resource-script line ("" stands for a quote).
bool QuotedIn(const std::string& line, std::string& out) {
  size_t i = line.find('"');
  if (i == std::string::npos) return false;
  out.clear();
  for (i++; i < line.size(); i++) {
    if (line[i] == '"') {
      // A doubled quote gives one quote and is stepped over whole, so "say ""hi""" yields say
      // "hi". A single quote ends the string, and a line that runs out first returns false.
      if (i + 1 < line.size() && line[i + 1] == '"') {
        out += '"';
        i++;
        continue;
      }
      return true;
    }
    out += line[i];
  }
  return false;
}

// Reads the resource script line by line, judging a line by its first two words. A DIALOG or
// DIALOGEX line opens a template; captions are taken from anywhere in it, control texts only
// between BEGIN and END.
std::vector<Template> ModuleTemplates() {
  std::vector<Template> templates;
  std::istringstream lines(ReadText(Source / "ui" / "Module.rc"));
  std::string line;
  bool inside = false;
  bool inTemplate = false;  // the statements since the last resource are a template's
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (second == "DIALOG" || second == "DIALOGEX") {
      templates.push_back({first, {}, {}});
      inTemplate = true;
      continue;
    }
    // Another resource starts at the line's start with its name.
    const bool statement = first == "BEGIN" || first == "END" || first == "STYLE" ||
                           first == "EXSTYLE" || first == "CAPTION" || first == "FONT";
    // Keeps the strings of other resources, such as a string table after a dialog, from being
    // added to the last template. Indented lines and comment lines leave the state alone.
    if (!line.empty() && !std::isspace(static_cast<unsigned char>(line[0])) && !statement &&
        first.rfind("//", 0) != 0)
      inTemplate = false;
    if (!inTemplate) continue;
    std::string text;
    if (first == "BEGIN") inside = true;
    if (first == "END") inside = false;
    if (first == "CAPTION" && QuotedIn(line, text)) {
      templates.back().texts.push_back(text);
      templates.back().isCaption.push_back(true);
    } else if (inside && first != "BEGIN" && QuotedIn(line, text) && !text.empty()) {
      // Controls with an empty text are left out, as they have nothing to translate.
      templates.back().texts.push_back(text);
      templates.back().isCaption.push_back(false);
    }
  }
  return templates;
}

std::vector<fs::path> LanguageFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Source / "tools" / "vokpack" / "languages"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the failures come in the same order on every
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

// The buffer has room for eight characters and the terminating zero that the conversion to
// std::string relies on.
std::string Key(char kind, const char* context, const std::string& text) {
  char key[9];
  MessageKeyText(kind, context, text.c_str(), key);
  return key;
}

// The mnemonic letter of a control text ("&&" is a plain "&"), 0 without one.
int Mnemonic(const std::string& text) {
  // Stops before the last character, so a trailing "&" counts as no mnemonic. "Save && &Close"
  // skips the pair and gives 'c'.
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      i++;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

// The tags of an HTML text, lower-cased, in order.
std::vector<std::string> Tags(const std::string& html) {
  std::vector<std::string> tags;
  for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    // The length takes in both brackets: "<B>Hi</b>" gives "<b>" and "</b>".
    std::string tag = html.substr(i, html.find('>', i) - i + 1);
    for (char& c : tag) c = char(std::tolower(static_cast<unsigned char>(c)));
    tags.push_back(tag);
  }
  return tags;
}

TEST(Languages, TheShippedSetIsThere) {
  std::set<std::string> names;
  for (const fs::path& file : LanguageFiles()) names.insert(file.stem().string());
  for (const char* wanted :
       {"de", "fr", "es", "it", "pt-BR", "nl", "pl", "ru", "ja", "zh-CN", "he"})
    EXPECT_TRUE(names.count(wanted)) << wanted;
  const std::vector<Template> templates = ModuleTemplates();
  // Also guards the parser: if ModuleTemplates missed a dialog, its texts would go unchecked in
  // the next test without a failure.
  EXPECT_EQ(templates.size(), 6u);
  for (const Template& t : templates) EXPECT_TRUE(t.isCaption.at(0)) << t.name << " has no caption";
}

TEST(Languages, EveryTextTranslatedAsTheModuleTakesIt) {
  const std::vector<Template> templates = ModuleTemplates();
  test::ScratchFolder scratch;
  for (const fs::path& file : LanguageFiles()) {
    SCOPED_TRACE(file.filename().string());
    MessageBlockWriter writer;
    TranslationInfo info;
    std::string error;
    // A character its code page lacks fails here, with its line.
    ASSERT_TRUE(ParseTranslationFile(ReadText(file), writer, error, &info)) << error;
    EXPECT_NE(info.codePage, 0u) << "no codepage line";
    EXPECT_FALSE(info.language.empty()) << "no language line";
    const Bytes block = writer.build(error);
    ASSERT_FALSE(block.empty()) << error;

    std::map<std::string, std::string> values;
    for (const Translation& t : writer.entries())
      EXPECT_TRUE(values.emplace(t.key, t.value).second) << "key " << t.key << " given twice";

    // The module's own lookup, from the block in a file.
    const std::string path = scratch.file(file.stem().string() + ".bin");
    ASSERT_TRUE(test::WriteWholeFile(path, ToText(block)));
    MessageTable table;
    LoadMessageTable(table, path.c_str());
    ASSERT_NE(table.entries, nullptr);

    // This key belongs to no message or template text, so it is entered by hand; otherwise the
    // last loop would report a file that gives it.
    std::set<std::string> known = {Key(kDialogKind, "LTR", "LTR")};
    // Enters the key as known, then compares what the module shows with the value in the file. A
    // missing translation is reported here and returned as an empty string, which callers take as
    // nothing further to compare.
    auto check = [&](TextKind kind, const char* context, const std::string& english) {
      const std::string key = Key(char(kind), context, english);
      known.insert(key);
      auto found = values.find(key);
      if (found == values.end()) {
        ADD_FAILURE() << "no translation of \"" << english << "\""
                      << (context ? std::string(" in ") + context : "");
        return std::string();
      }
      char shown[256];
      Translate(table, english.c_str(), shown, sizeof shown, context, kind);
      // A message with other printf conversions, or a value cut short, is not taken.
      EXPECT_EQ(std::string(shown), found->second)
          << "the module does not show the translation of \"" << english << "\"";
      return found->second;
    };

    std::string englishHelp, help;
    // Numbers without a message are skipped. A message numbered outside this range would not be
    // checked, and its translations would be reported as unknown.
    for (int id = 100; id <= 155; id++) {
      const char* english = EnglishMessage(id);
      if (english == nullptr) continue;
      const std::string translated = check(TextKind::Message, nullptr, english);
      // The help text is spread over several messages. Their tags are compared joined, so a
      // translation may break the text between messages at another place.
      if (id >= MsgHelp1 && id <= MsgHelp6) {
        englishHelp += std::string(" ") + english;
        help += " " + translated;
      }
    }
    EXPECT_EQ(Tags(help), Tags(englishHelp)) << "the help text's markup differs: " << help;

    for (const Template& t : templates) {
      known.insert(Key(kDialogKind, t.name.c_str(), ""));  // its scale
      // Starts afresh for each dialog, since a letter need only be unique within one.
      std::map<int, std::string> mnemonics;
      for (size_t i = 0; i < t.texts.size(); i++) {
        const std::string translated = check(TextKind::Dialog, t.name.c_str(), t.texts[i]);
        if (t.isCaption[i] || translated.empty()) continue;
        const int letter = Mnemonic(translated);
        // Compares whether there is a mnemonic, not which one: a translation may choose another
        // letter.
        EXPECT_EQ(letter != 0, Mnemonic(t.texts[i]) != 0)
            << t.name << ": \"" << t.texts[i] << "\" and its translation differ in a mnemonic";
        // A failed emplace keeps the earlier entry, so mnemonics[letter] names the control that
        // took the letter first.
        if (letter != 0 && !mnemonics.emplace(letter, t.texts[i]).second)
          ADD_FAILURE() << t.name << ": \"" << t.texts[i] << "\" and \"" << mnemonics[letter]
                        << "\" have the same mnemonic";
      }
    }
    // The reverse check: finds entries left behind when an English text was changed or removed.
    for (const Translation& t : writer.entries())
      EXPECT_TRUE(known.count(t.key))
          << "key " << t.key << " (\"" << t.value << "\") translates no text of the module";
  }
}

}  // namespace
}  // namespace voksfx::fixture
