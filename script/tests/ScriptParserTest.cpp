// The script's text format: lines, names and values, fields, blocks, the
// command table, and the commands that only set settings and dialog texts.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.hpp"
#include "platform/Shell.hpp"
#include "script/Script.hpp"
#include "script/ScriptActions.hpp"
#include "script/ScriptParser.hpp"
#include "script/tests/ScriptTestHost.hpp"

namespace voksfx::test {
namespace {

// One script line and the parts ReadScriptLine must split it into. Without an equals sign the
// value is "" as well, so only hasValue tells "Text" from "Text=".
struct LineCase {
  const char* text;
  const char* name;
  bool hasValue;
  const char* value;
};

class ScriptLines : public testing::TestWithParam<LineCase> {};

// hasValue starts as true and complete as false, the opposite of what the "Text" case and every
// case here must give, so a reader that leaves either one unset fails. The variable is set first
// because values are expanded while they are read.
TEST_P(ScriptLines, NameAndValueOfTheFirstLine) {
  SetEnvironmentValue("VOKSFX_SCRIPT_TEST", "expanded");
  char name[ScriptLineSize];
  char value[ScriptValueSize];
  bool hasValue = true;
  bool complete = false;
  ASSERT_NE(ReadScriptLine(GetParam().text, name, value, &hasValue, &complete), nullptr);
  EXPECT_STREQ(name, GetParam().name);
  EXPECT_EQ(hasValue, GetParam().hasValue);
  EXPECT_STREQ(value, GetParam().value);
  EXPECT_TRUE(complete);
}

// The first equals sign splits the line, so "Setup=a=b=c" has the value "a=b=c". Blanks stay on
// both sides of the sign, which makes "Path " another name than "Path". A variable that is not set
// stays as written, percent signs included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptLines,
    testing::Values(LineCase{"Path=C:\\App", "Path", true, "C:\\App"},
                    LineCase{"Path =C:\\App", "Path ", true, "C:\\App"},
                    LineCase{" Title=x", " Title", true, "x"},
                    LineCase{"Title= padded ", "Title", true, " padded "},
                    LineCase{"Text", "Text", false, ""}, LineCase{"Text=", "Text", true, ""},
                    LineCase{"Setup=a=b=c", "Setup", true, "a=b=c"},
                    LineCase{"Text=%VOKSFX_SCRIPT_TEST%!", "Text", true, "expanded!"},
                    LineCase{"Text=100% %NO_SUCH_VOKSFX_VAR%", "Text", true,
                             "100% %NO_SUCH_VOKSFX_VAR%"},
                    LineCase{"Title=one\r\nTitle=two", "Title", true, "one"},
                    LineCase{"Title=one\rTitle=two", "Title", true, "one"}));

// A null result is the end signal that loops such as the one in AllLines wait for. Null text gives
// it too.
TEST(ScriptLinesEnd, EmptyTextAndTerminatorHaveNoLine) {
  char name[ScriptLineSize];
  EXPECT_EQ(ReadScriptLine("", name, nullptr, nullptr), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, name, nullptr, nullptr), nullptr);
}

// Without a value buffer the whole line, equals sign included, lands in the line buffer. Each call
// returns where the next line starts, so p is fed back until it becomes null.
std::vector<std::string> AllLines(const char* text) {
  std::vector<std::string> lines;
  char line[ScriptLineSize];
  for (const char* p = text; (p = ReadScriptLine(p, line, nullptr, nullptr)) != nullptr;)
    lines.push_back(line);
  return lines;
}

// A break ends a line and does not begin another one: the CR LF at the end of the second text adds
// no fourth entry, while the doubled break in the middle gives one empty line.
TEST(ScriptLinesEnd, LfCrLfAndCrGiveTheSameLines) {
  const std::vector<std::string> expected = {"Title=a", "", "Path=b"};
  EXPECT_EQ(AllLines("Title=a\n\nPath=b"), expected);
  EXPECT_EQ(AllLines("Title=a\r\n\r\nPath=b\r\n"), expected);
  EXPECT_EQ(AllLines("Title=a\r\rPath=b\r"), expected);
  EXPECT_EQ(AllLines("Title=a=b"), std::vector<std::string>{"Title=a=b"});
}

TEST(ScriptLinesEnd, OverlongLinesAndValuesAreMarkedIncomplete) {
  char name[ScriptLineSize];
  char value[ScriptValueSize];
  bool hasValue = false;
  bool complete = true;
  // The first line has 5,006 characters. The reader must still skip to its break, or the next call
  // would take the rest of the line for a new command.
  const std::string longLine = "Title=" + std::string(5000, 'x') + "\nPath=next";
  const char* next = ReadScriptLine(longLine.c_str(), name, value, &hasValue, &complete);
  EXPECT_FALSE(complete);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "Path=next");
  EXPECT_EQ(std::strlen(name), 5u);  // the buffers stay bounded and terminated

  // A value that expands beyond 4095 bytes.
  SetEnvironmentValue("VOKSFX_SCRIPT_LONG", std::string(3000, 'y').c_str());
  // Two copies of 3,000 bytes make 6,000 and do not fit; one copy does. The second call starts
  // with complete at false and has to set it to true again itself.
  ReadScriptLine("Title=%VOKSFX_SCRIPT_LONG%%VOKSFX_SCRIPT_LONG%", name, value, &hasValue,
                 &complete);
  EXPECT_FALSE(complete);
  ReadScriptLine("Title=%VOKSFX_SCRIPT_LONG%", name, value, &hasValue, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(std::strlen(value), 3000u);
}

// The lists are compared whole, so each case names six fields and gives those the value lacks as
// empty strings.
struct FieldCase {
  const char* value;
  std::vector<std::string> fields;
};

class ScriptFields : public testing::TestWithParam<FieldCase> {};

// Each call takes one field and returns the position for the next. The loop does not stop at the
// end of the value, so NextField must accept its own last result again and then give empty fields.
TEST_P(ScriptFields, SixFields) {
  std::vector<std::string> fields;
  const char* p = GetParam().value;
  char field[ScriptFieldSize];
  for (int i = 0; i < ScriptFieldCount; i++) {
    p = NextField(p, field);
    fields.push_back(field);
  }
  EXPECT_EQ(fields, GetParam().fields);
}

// Paired quotes are dropped and protect the commas between them; a doubled quote gives one quote,
// also outside quotes. The lone quote stays as text and protects nothing, so the comma after it
// still splits. Blanks after a comma are skipped, but those before a comma or at the start of the
// value stay: the first field of the " a " case keeps both blanks, the second only its last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFields,
    testing::Values(FieldCase{"word,\"quoted, comma\",\"say \"\"hi\"\"\",,last",
                              {"word", "quoted, comma", "say \"hi\"", "", "last", ""}},
                    FieldCase{"\"\",x", {"", "x", "", "", "", ""}},
                    FieldCase{"a,\"\"", {"a", "", "", "", "", ""}},
                    FieldCase{"a\"\"b", {"a\"b", "", "", "", "", ""}},
                    FieldCase{"lone \"quote,b", {"lone \"quote", "b", "", "", "", ""}},
                    FieldCase{" a ,\t  b ,c", {" a ", "b ", "c", "", "", ""}},
                    FieldCase{"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6"}},
                    FieldCase{"", {"", "", "", "", "", ""}},
                    FieldCase{"D,\"C:\\My App\\app.exe\" -x,Sub,Desc,Name,icon.ico",
                              {"D", "C:\\My App\\app.exe -x", "Sub", "Desc", "Name", "icon.ico"}}));

struct BlockCase {
  const char* text;
  const char* block;
};

class ScriptBlocks : public testing::TestWithParam<BlockCase> {};

// The caller owns the returned array, which must be freed with delete[]. Empty text also gives an
// array, holding "", and not null.
TEST_P(ScriptBlocks, CollectedText) {
  std::unique_ptr<char[]> block(ReadTextBlock(GetParam().text));
  ASSERT_TRUE(block);
  EXPECT_STREQ(block.get(), GetParam().block);
}

// Each line loses its blanks at the end, keeps those at the start and gets CR LF whatever break it
// had. Opening braces are skipped only before the first line: after an empty line the brace is
// text. A line that starts with a closing brace ends the block, whatever follows on it; without
// one the block runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBlocks,
    testing::Values(BlockCase{"{\r\n  one  \r\ntwo\r\n}\r\nafter", "  one\r\ntwo\r\n"},
                    BlockCase{"{\nx\n\n}", "x\r\n\r\n"}, BlockCase{"\n{\nx\n}", "\r\n{\r\nx\r\n"},
                    BlockCase{"{\n{\nx\n}rest ignored\ny", "x\r\n"},
                    BlockCase{"no brace\nat all", "no brace\r\nat all\r\n"}, BlockCase{"", ""}));

TEST(ScriptBlocksLimit, StopsBelow65536Characters) {
  std::string text = "{\n";
  for (int i = 0; i < 1000; i++) text += std::string(99, 'a' + i % 26) + "\n";
  text += "}\n";
  std::unique_ptr<char[]> block(ReadTextBlock(text.c_str()));
  ASSERT_TRUE(block);
  // A line takes 99 + 2 = 101 characters. 648 lines make 65,448; one more would make 65,549 and
  // pass the limit, so it is left out whole.
  const size_t n = std::strlen(block.get());
  EXPECT_LE(n, 65535u);
  EXPECT_EQ(n, 648u * 101u);  // whole lines of 99 characters and CR LF
  EXPECT_EQ(std::string(block.get() + n - 2), "\r\n");
}

// Blanks are not trimmed and a longer name does not match by its beginning, so "Path " and "Paths"
// are no commands.
TEST(ScriptCommands, LookedUpCaseInsensitivelyByTheWholeName) {
  EXPECT_EQ(FindScriptCommand("Delete"), ScriptCommand::Delete);
  EXPECT_EQ(FindScriptCommand("tempmode"), ScriptCommand::TempMode);
  EXPECT_EQ(FindScriptCommand("SAVEPATH"), ScriptCommand::SavePath);
  EXPECT_EQ(FindScriptCommand("ExtSign"), ScriptCommand::ExtSign);
  EXPECT_EQ(FindScriptCommand("Path "), ScriptCommand::None);
  EXPECT_EQ(FindScriptCommand(" Path"), ScriptCommand::None);
  EXPECT_EQ(FindScriptCommand("Paths"), ScriptCommand::None);
  EXPECT_EQ(FindScriptCommand(""), ScriptCommand::None);
}

// --- Commands that set settings: one script and pass per case.

struct SettingCase {
  const char* script;
  // The mode before the script matters because Silent=0 does not clear every mode: 3 becomes 0,
  // but 1 stays 1.
  int silentBefore;
  int silentAfter;
  int overwrite;  // 0: ask, 1: replace all, 2: skip all
};

class ScriptSettingsCases : public testing::TestWithParam<SettingCase> {};

TEST_P(ScriptSettingsCases, SilentAndOverwrite) {
  TestHost host;
  host.values.silentMode = GetParam().silentBefore;
  host.values.overwriteAll = true;  // something for "changes nothing" to keep
  host.values.skipExisting = false;
  RunScript(nullptr, GetParam().script, ScriptPass::Setup, host);
  EXPECT_EQ(host.values.silentMode, GetParam().silentAfter);
  // Folds the two flags into the number of the case. Replace all is the starting state, so a 1
  // also stands for a command that changed nothing.
  const int overwrite = host.values.overwriteAll ? 1 : host.values.skipExisting ? 2 : 0;
  EXPECT_EQ(overwrite, GetParam().overwrite);
}

// Silent without a usable number means 2. Once the mode is 1 a later Silent=0 does not lower it,
// whether the 1 came from before or from the script itself. Overwrite without a value means
// replace all, but with an unknown value such as "x" it leaves the flags alone, here at the 0 set
// one line earlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSettingsCases,
    testing::Values(SettingCase{"Silent", 0, 2, 1}, SettingCase{"Silent=", 0, 2, 1},
                    SettingCase{"Silent=x", 0, 2, 1}, SettingCase{"Silent=0", 3, 0, 1},
                    SettingCase{"Silent=7", 0, 7, 1}, SettingCase{"Silent=0", 1, 1, 1},
                    SettingCase{"Silent=1\nSilent=0", 0, 1, 1}, SettingCase{"Overwrite=0", 0, 0, 0},
                    SettingCase{"Overwrite=2", 0, 0, 2},
                    SettingCase{"Overwrite=2\nOverwrite", 0, 0, 1},
                    SettingCase{"Overwrite=0\nOverwrite=x", 0, 0, 0},
                    SettingCase{"Overwrite =2", 0, 0, 1}, SettingCase{"overwrite=2", 0, 0, 2}));

TEST(ScriptPasses, EachCommandActsOnlyInItsPasses) {
  const char* script = "Title=Caption\nSavePath\nTempMode\nText=hi\nUnknown=1\nExtSign=x";
  for (ScriptPass pass : {ScriptPass::Dialog, ScriptPass::Flags, ScriptPass::License,
                          ScriptPass::Setup, ScriptPass::Delete}) {
    // A new host and window for each pass, so that an effect seen below can only come from this
    // pass. The 2 in silentMode is set by TempMode, as the script has no Silent line.
    TestHost host;
    TestWindow window;
    RunScript(&window, script, pass, host);
    const bool dialog = pass == ScriptPass::Dialog;
    const bool flags = pass == ScriptPass::Flags;
    EXPECT_EQ(window.caption, dialog ? "Caption" : "(none)") << static_cast<int>(pass);
    EXPECT_EQ(host.values.displayText != nullptr, dialog);
    EXPECT_EQ(host.values.savePath, flags);
    EXPECT_EQ(host.values.tempMode, flags);
    EXPECT_EQ(host.values.silentMode, flags ? 2 : 0);
    EXPECT_TRUE(host.lines.empty());
  }
}

// Both passes share one host, and their order matters. Silent=0 stands before TempMode, yet the
// mode is 2 after the Flags pass; the Dialog pass, where TempMode does not act, then brings it to
// 0 and leaves tempMode set.
TEST(ScriptPasses, SilentZeroAnywhereCancelsTheTwoOfTempMode) {
  TestHost host;
  RunScript(nullptr, "Silent=0\nTempMode", ScriptPass::Flags, host);
  EXPECT_EQ(host.values.silentMode, 2);
  RunScript(nullptr, "Silent=0\nTempMode", ScriptPass::Dialog, host);
  EXPECT_EQ(host.values.silentMode, 0);
  EXPECT_TRUE(host.values.tempMode);
}

// Each Text after the first is joined with a break tag, so the empty one leaves two tags in a row.
// Text without a value takes the block after it, and the CR LF of the last block line stays in
// front of the tag.
TEST(ScriptText, LinesJoinedByBreaksAndBlocks) {
  TestHost host;
  RunScript(nullptr, "Text=first\r\nText=\r\nText=second", ScriptPass::Dialog, host);
  ASSERT_NE(host.values.displayText, nullptr);
  EXPECT_STREQ(host.values.displayText, "first<br><br>second");

  TestHost blocks;
  RunScript(nullptr, "Text\r\n{\r\n<b>Hello</b>   \r\nworld\r\n}\r\nText=end", ScriptPass::Dialog,
            blocks);
  EXPECT_STREQ(blocks.values.displayText, "<b>Hello</b>\r\nworld\r\n<br>end");
}

// The Dialog pass does not act on License and so does not skip its block: the lines inside are
// read like any others. In the License pass the same lines are only licence text, and the value of
// License becomes the caption.
TEST(ScriptText, ACommandInsideABlockIsRunAsWell) {
  const char* script = "License=Terms of use\n{\nTitle=Inner\nRead this.\n}\nTitle=Outer";
  TestHost host;
  TestWindow window;
  RunScript(&window, script, ScriptPass::License, host);
  EXPECT_EQ(window.caption, "Terms of use");
  EXPECT_STREQ(host.values.licenseCaption, "Terms of use");
  ASSERT_NE(host.values.licenseText, nullptr);
  EXPECT_STREQ(host.values.licenseText, "Title=Inner\r\nRead this.\r\n");

  TestWindow dialog;
  RunScript(&dialog, script, ScriptPass::Dialog, host);
  EXPECT_EQ(dialog.caption, "Outer");  // "Inner" first, then the last Title

  // A later License replaces the text of an earlier one.
  RunScript(&window, "License\n{\none\n}\nLicense\n{\ntwo\n}", ScriptPass::License, host);
  EXPECT_STREQ(host.values.licenseText, "two\r\n");
}

// The dialog text and the licence text stop growing at 65,535 characters,
// the size of a block: whole pieces and whole block lines that fit go in,
// nothing after the first that does not. A comment of many Text or License
// lines is read once a pass, not once a line.
TEST(ScriptText, DialogAndLicenceTextsStopAtTheBlockSize) {
  // The first "A" takes 1 character and each further piece 5, so 1 + 13,106 * 5 = 65,531 is the
  // longest text that fits. The script offers far more pieces than that.
  constexpr size_t kLimit = 65535;
  std::string lines;
  for (int i = 0; i < 200000; i++) lines += "Text=A\r\n";
  TestHost many;
  RunScript(nullptr, lines.c_str(), ScriptPass::Dialog, many);
  ASSERT_NE(many.values.displayText, nullptr);
  std::string expected = "A";
  while (expected.size() + 5 <= kLimit) expected += "<br>A";
  EXPECT_EQ(std::string(many.values.displayText), expected);

  // A block that does not fit keeps the lines that do; what follows it is
  // not added any more.
  std::string block = "Text=first\nText\n{\n";
  // Each block line takes 6 characters with CR LF. After the 9 of "first<br>" there is room for
  // 10,921 of them, while the block has 20,000. The checks below ask for less than one line of
  // free room and a whole line at the end.
  for (int i = 0; i < 20000; i++) block += "line\n";
  block += "}\nText=after\n";
  TestHost blocks;
  RunScript(nullptr, block.c_str(), ScriptPass::Dialog, blocks);
  ASSERT_NE(blocks.values.displayText, nullptr);
  const std::string text = blocks.values.displayText;
  EXPECT_LE(text.size(), kLimit);
  EXPECT_GT(text.size(), kLimit - 6);
  EXPECT_EQ(text.rfind("first<br>line\r\nline\r\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 6), "line\r\n");

  // Blocks that never close, one after the other: each reaches the end of
  // the script.
  std::string open;
  // Text has no value here and no brace follows, so its block is all the rest of the script.
  for (int i = 0; i < 100000; i++) open += "Text\nLicense\n";
  TestHost unclosed;
  RunScript(nullptr, open.c_str(), ScriptPass::Dialog, unclosed);
  RunScript(nullptr, open.c_str(), ScriptPass::License, unclosed);
  ASSERT_NE(unclosed.values.displayText, nullptr);
  EXPECT_LE(std::strlen(unclosed.values.displayText), kLimit);
  ASSERT_NE(unclosed.values.licenseText, nullptr);
  EXPECT_STREQ(unclosed.values.licenseText, "");  // the last License line ends the script

  std::string licences;
  // Together these texts are far longer than the limit, but it counts for one licence text and not
  // for their sum, so the last one still goes in.
  for (int i = 0; i < 100000; i++)
    licences += "License=Terms\n{\nterms " + std::to_string(i) + "\n}\n";
  TestHost terms;
  RunScript(nullptr, licences.c_str(), ScriptPass::License, terms);
  ASSERT_NE(terms.values.licenseText, nullptr);
  EXPECT_STREQ(terms.values.licenseText, "terms 99999\r\n");
}

// With its name the first line has 4,096 characters. It is passed over as a whole instead of
// setting a cut caption, and the line after it still counts. Alone, such a line leaves the caption
// as it was.
TEST(ScriptText, OverlongLinesAreNotActedOn) {
  TestHost host;
  TestWindow window;
  const std::string script = "Title=" + std::string(4090, 'x') + "\nTitle=short";
  RunScript(&window, script.c_str(), ScriptPass::Dialog, host);
  EXPECT_EQ(window.caption, "short");
  const std::string tooLong = "Title=" + std::string(4090, 'x') + "!";
  TestWindow other;
  RunScript(&other, tooLong.c_str(), ScriptPass::Dialog, host);
  EXPECT_EQ(other.caption, "(none)");
}

struct PathCase {
  const char* script;
  const char* destination;  // "@PF@" stands for the program-files folder and one "\"
};

class ScriptPaths : public testing::TestWithParam<PathCase> {};

// If the program-files folder cannot be read, the prefix stays empty and the marked cases expect
// the bare relative path. A proposed path must reach three places: the window's text, its list of
// choices and the settings.
TEST_P(ScriptPaths, ProposedDestination) {
  char programFiles[1024];
  std::string prefix;
  if (ReadProgramFilesFolder(programFiles, sizeof programFiles)) {
    prefix = programFiles;
    if (prefix.back() != '\\') prefix += '\\';
  }
  std::string expected = GetParam().destination;
  if (expected.rfind("@PF@", 0) == 0) expected = prefix + expected.substr(4);
  TestHost host;
  TestWindow window;
  RunScript(&window, GetParam().script, ScriptPass::Dialog, host);
  EXPECT_EQ(window.destination, expected);
  EXPECT_STREQ(host.values.scriptPath, expected.c_str());
  ASSERT_FALSE(window.choices.empty());
  EXPECT_EQ(window.choices.back(), expected);
}

// Paths with a drive or server, and those starting with ".\", are not put below the program-files
// folder; the ".\" itself is dropped. One pair of outer quotes goes, but doubled quotes inside
// stay doubled, unlike in NextField.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptPaths,
    testing::Values(PathCase{"Path=C:\\Tools\\App", "C:\\Tools\\App"},
                    PathCase{"Path=\\\\server\\share\\App", "\\\\server\\share\\App"},
                    PathCase{"Path=.\\local\\app", "local\\app"},
                    PathCase{"Path=\"C:\\Quoted \"\"In\"\" App\"", "C:\\Quoted \"\"In\"\" App"},
                    PathCase{"Path=Vendor\\App", "@PF@Vendor\\App"},
                    PathCase{"Path= Blank", "@PF@ Blank"},
                    PathCase{"Path=\"Vendor\\App\"", "@PF@Vendor\\App"},
                    PathCase{"Path=first\nPath=D:\\last", "D:\\last"}));

TEST(ScriptPathsExtra, ANameWithABlankBeforeTheEqualsSignIsIgnored) {
  TestHost host;
  TestWindow window;
  RunScript(&window, "Path =C:\\x\nPATH=C:\\y\nPath=\\\\s\\z", ScriptPass::Dialog, host);
  EXPECT_EQ(window.destination, "\\\\s\\z");
  EXPECT_STREQ(host.values.scriptPath, "\\\\s\\z");
  // Each Path adds its entry; the last one sets the text.
  EXPECT_EQ(window.choices, (std::vector<std::string>{"C:\\y", "\\\\s\\z"}));
}

// The colon, the backslash and the slash each become a percent sign, so "C:\" turns into "C%%".
// UnescapeQuestion works in place and leaves an unknown escape such as "\x" alone.
// AddTrailingBackslash adds nothing to a path that already ends in one, but turns an empty path
// into "\".
TEST(ScriptHelpers, RememberedValueNameAndQuestionEscapes) {
  char name[1024];
  RememberedValueName("C:\\Program Files\\App", name);
  EXPECT_STREQ(name, "C%%Program Files%App");
  RememberedValueName("/opt/app", name);
  EXPECT_STREQ(name, "%opt%app");
  char question[] = "Line one\\nLine two \\\\ \\x";
  UnescapeQuestion(question);
  EXPECT_STREQ(question, "Line one\nLine two \\ \\x");
  char path[1024] = "C:\\x";
  AddTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\x\\");
  AddTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\x\\");
  path[0] = 0;
  AddTrailingBackslash(path);
  EXPECT_STREQ(path, "\\");
}

// Dots inside a longer name are harmless, as in "a..b". A part made only of dots, also with a
// blank after them, is refused at any depth, because Windows drops dots and blanks at the end of a
// name. "C:x" is refused too: it is relative to the current folder of that drive.
TEST(ScriptHelpers, NamesThatLeaveTheirFolder) {
  for (const char* inside : {"a.txt", "*.tmp", "sub\\*", "sub/dir/file", "a..b", ".hidden"})
    EXPECT_TRUE(StaysInside(inside)) << inside;
  for (const char* outside : {"", "..\\x", "sub\\..\\..\\x", "..", ".", "\\x", "/etc/passwd",
                              "C:\\x", "C:x", "sub\\.. \\x", "...\\x", "a\\.\\b"})
    EXPECT_FALSE(StaysInside(outside)) << outside;
}

}  // namespace
}  // namespace voksfx::test
