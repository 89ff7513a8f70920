#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "messages/MessageKey.hpp"
#include "messages/Messages.hpp"
#include "platform/Process.hpp"
#include "tests/support/TestSupport.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/MessageBlock.hpp"

namespace voksfx {
namespace {

struct Listed {
  int id;
  const char* text;
};
constexpr Listed AllMessages[] = {
#define VOKSFX_MESSAGE(name, number, text) {number, text},
#include "messages/MessageList.inc"
#undef VOKSFX_MESSAGE
};

// On Windows LoadMessage reads the module's string table resource: every
// number must give exactly the listed text (escapes included).
TEST(Messages, EveryNumberLoadsItsListedText) {
  std::set<int> numbers;
  for (const Listed& m : AllMessages) {
    EXPECT_TRUE(numbers.insert(m.id).second) << "number used twice: " << m.id;
    EXPECT_GE(m.id, 100);
    EXPECT_LE(m.id, 155);
    EXPECT_LT(std::string(m.text).size(), 256u) << m.id;
    EXPECT_STREQ(LoadMessage(m.id), m.text) << m.id;
  }
  EXPECT_STREQ(LoadMessage(MsgFileHeaderCorrupt), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(MsgFilesCorrupt),
               "Some installation files are corrupt.\n"
               "Please download a fresh copy and retry the installation");
}

TEST(Messages, NamedNumbersKeepTheirTexts) {
  EXPECT_STREQ(LoadMessage(100), "Select destination folder");
  EXPECT_STREQ(LoadMessage(101), "Extracting %s");
  EXPECT_STREQ(LoadMessage(123), "Next volume");
  EXPECT_STREQ(LoadMessage(125), "Close");
  EXPECT_STREQ(LoadMessage(133), "All files");
  EXPECT_STREQ(LoadMessage(155), "created automatically before extraction.</lI></ul>");
}

TEST(Messages, NumberWithoutTextIsEmpty) {
  EXPECT_STREQ(LoadMessage(121), "");
  EXPECT_STREQ(LoadMessage(99), "");
  EXPECT_EQ(EnglishMessage(121), nullptr);
}

TEST(Messages, RingOfEightBuffers) {
  const char* first = LoadMessage(MsgClose);
  const std::string kept = first;
  for (int i = 0; i < 7; i++) LoadMessage(MsgError);
  EXPECT_EQ(std::string(first), kept);  // eight results can be used at once
  const char* ninth = LoadMessage(MsgBytes);
  EXPECT_EQ(ninth, first);  // the ninth call reuses the first buffer
  EXPECT_STREQ(first, "bytes");
}

}  // namespace
}  // namespace voksfx

namespace voksfx {
namespace {

using fixture::Bytes;
using fixture::MessageBlockWriter;

// Writes a module file: a fake image, then the parts given, and loads its
// translation block into the table.
struct ModuleFile {
  test::ScratchFolder scratch;
  std::string path = scratch.file("setup.exe");
  MessageTable table;

  void Load(const std::vector<Bytes>& parts) {
    std::string bytes;
    for (const Bytes& part : parts) bytes.append(part.begin(), part.end());
    ASSERT_TRUE(test::WriteWholeFile(path, bytes));
    LoadMessageTable(table, path.c_str());
  }
  std::string Translated(const char* text, const char* context, TextKind kind) {
    char result[1024];
    Translate(table, text, result, sizeof result, context, kind);
    return result;
  }
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Block(const MessageBlockWriter& writer) {
  std::string error;
  Bytes block = writer.build(error);
  EXPECT_FALSE(block.empty()) << error;
  return block;
}

const Bytes ArchiveStart = {'V', 'o', 'k', '!', 0x1A, 0x07, 0x00, 0x11, 0x22};

TEST(MessageTables, TranslationsByKindAndContext) {
  MessageBlockWriter writer;
  writer.message("Close", "Schlie\"ss\"en");
  writer.dialog("STARTDLG", "Install", "Installieren");
  writer.dialog("STARTDLG", "Error", "Dialogfehler");  // dialog kind: no message translation
  writer.message("Cannot open %s", "Kann %s nicht\noeffnen");
  ModuleFile module;
  module.Load({Text("MZ image"), Block(writer), ArchiveStart});
  ASSERT_NE(module.table.entries, nullptr);
  EXPECT_FALSE(module.table.rightToLeft);
  EXPECT_EQ(module.Translated("Close", nullptr, TextKind::Message), "Schlie\"ss\"en");
  EXPECT_EQ(module.Translated("Install", "STARTDLG", TextKind::Dialog), "Installieren");
  EXPECT_EQ(module.Translated("Install", "LICENSEDLG", TextKind::Dialog), "Install");
  EXPECT_EQ(module.Translated("Error", nullptr, TextKind::Message), "Error");
  EXPECT_EQ(module.Translated("Cannot open %s", nullptr, TextKind::Message),
            "Kann %s nicht\noeffnen");
  EXPECT_EQ(module.Translated("Not listed", nullptr, TextKind::Message), "Not listed");

  // LoadMessage translates through the process-wide table.
  std::swap(ProcessMessageTable().entries, module.table.entries);
  std::swap(ProcessMessageTable().length, module.table.length);
  EXPECT_STREQ(LoadMessage(MsgClose), "Schlie\"ss\"en");
  EXPECT_STREQ(LoadMessage(MsgError), "Error");
  std::swap(ProcessMessageTable().entries, module.table.entries);
  std::swap(ProcessMessageTable().length, module.table.length);
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
}

// Messages serve as formats: a translation with other conversions than the
// English text would read arguments that are not there.
TEST(MessageTables, MessageTranslationsMustKeepTheirConversions) {
  MessageBlockWriter writer;
  writer.message("Cannot open %s", "%s %s %n");
  writer.message("Cannot create %s", "Fehler");
  writer.message("Skipping %s", "100%% %s");
  writer.dialog("STARTDLG", "Cannot open %s", "%s %s");  // dialog texts are no formats
  ModuleFile module;
  module.Load({Text("MZ"), Block(writer)});
  EXPECT_EQ(module.Translated("Cannot open %s", nullptr, TextKind::Message), "Cannot open %s");
  EXPECT_EQ(module.Translated("Cannot create %s", nullptr, TextKind::Message), "Cannot create %s");
  EXPECT_EQ(module.Translated("Skipping %s", nullptr, TextKind::Message), "100%% %s");
  EXPECT_EQ(module.Translated("Cannot open %s", "STARTDLG", TextKind::Dialog), "%s %s");
}

TEST(MessageTables, WhereTheBlockIsFound) {
  MessageBlockWriter writer;
  writer.message("Close", "Fermer");
  const Bytes block = Block(writer);
  struct Case {
    const char* what;
    std::vector<Bytes> parts;
    bool found;
  } cases[] = {
      {"before the archive", {Text("MZ"), block, ArchiveStart}, true},
      {"after the archive signature", {Text("MZ"), ArchiveStart, block}, false},
      {"straddling the first read", {Bytes(8190, 'i'), block}, true},
      {"in the third read", {Bytes(3 * 8192 - 40, 'i'), block}, true},
      {"no block", {Text("MZ image only, long enough to be scanned")}, false},
  };
  for (const Case& c : cases) {
    ModuleFile module;
    module.Load(c.parts);
    EXPECT_EQ(module.Translated("Close", nullptr, TextKind::Message), c.found ? "Fermer" : "Close")
        << c.what;
  }
  MessageTable none;
  LoadMessageTable(none, "voksfx-no-such-module.exe");  // taken beside the program
  EXPECT_EQ(none.entries, nullptr);
}

TEST(MessageTables, ValueLimitsAndDirection) {
  // The direction entry from the writer, then by hand what the writer
  // refuses: a value over 255 characters, and text after the closing quote.
  std::string text;
  char key[9];
  MessageKeyText('s', nullptr, "Long", key);
  text += std::string(key) + "=\"" + std::string(300, 'x') + "\"\n";
  MessageKeyText('s', nullptr, "Quoted", key);
  text += std::string(key) + "=\"a \\\"b\\\" c\" trailing\r\n";
  MessageBlockWriter direction;
  direction.rightToLeft(true);
  const Bytes rtl = Block(direction);
  ModuleFile module;
  module.Load({Text("MZ"), Bytes(rtl.begin(), rtl.end() - 1), Text(text)});  // without its zero
  EXPECT_TRUE(module.table.rightToLeft);
  EXPECT_EQ(module.Translated("Long", nullptr, TextKind::Message), std::string(255, 'x'));
  EXPECT_EQ(module.Translated("Quoted", nullptr, TextKind::Message), "a \"b\" c");
}

}  // namespace
}  // namespace voksfx

namespace voksfx {
namespace {

// The scan of the module file starts at its first byte, so the programs
// must hold neither the block's marker nor the archive's signature in a row.
TEST(MessageTables, ProgramImagesHoldNoMarkers) {
  // Built here from pieces, so that this test's own image does not matter.
  const std::string marker = std::string("**") + "*messages**";
  const std::string signature = std::string("Vok!") + "\x1A\x07";
  for (const char* program : {"voksfx-headless", "voksfx"}) {
    const std::string path = test::ProgramPath(program);
    if (!test::FileExists(path)) continue;  // voksfx exists in the win32 build only
    SCOPED_TRACE(path);
    const std::string image = test::ReadWholeFile(path);
    ASSERT_GT(image.size(), 10000u);
    EXPECT_EQ(image.find(marker), std::string::npos);
    EXPECT_EQ(image.find(signature), std::string::npos);
    MessageTable table;  // a module without a block loads nothing from its own image
    LoadMessageTable(table, path.c_str());
    EXPECT_EQ(table.entries, nullptr);
  }
}

}  // namespace
}  // namespace voksfx

namespace voksfx {
namespace {

// An installer whose block translates the per-file line: the headless run
// shows the translation, taken from the block before the comment is read.
TEST(MessageTables, InstallerShowsItsTranslations) {
  fixture::ArchiveBuilder archive;
  archive.addFile("a.txt", fixture::ToBytes("alpha"));
  MessageBlockWriter writer;
  writer.message("Extracting %s", "Entpacke %s");
  std::string error;
  fixture::Bytes installer;
  ASSERT_TRUE(fixture::JoinInstaller(fixture::Bytes(4000, 0x90), Block(writer), archive.build(),
                                     installer, error))
      << error;
  test::ScratchFolder scratch;
  ASSERT_TRUE(fixture::WriteFileBytes(scratch.file("setup.exe"), installer));
  const int code = test::RunProgram(test::ProgramPath("voksfx-headless"),
                                    {"--dest", scratch.file("dest"), scratch.file("setup.exe")},
                                    scratch.file("out.txt"), scratch.file("err.txt"));
  EXPECT_EQ(code, 0) << test::ReadWholeFile(scratch.file("err.txt"));
  std::string out = test::ReadWholeFile(scratch.file("out.txt"));
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_EQ(out, "Entpacke a.txt\n");
}

}  // namespace
}  // namespace voksfx
