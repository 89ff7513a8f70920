// Security descriptors ("ACL") and alternate streams ("STM") after a file,
// against the real file system: applied on the NT family (the win32 build,
// run under Wine), passed over without a trace by the POSIX backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/ArchiveComment.hpp"
#include "archive/ArchiveReader.hpp"
#include "archive/Format.hpp"
#include "extract/SubBlocks.hpp"
#include "extract/tests/ExtractFixture.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Process.hpp"
#include "platform/Security.hpp"
#include "session/SfxSession.hpp"
#include "tools/fixture/ArchiveBuilder.hpp"
#include "tools/fixture/SecurityDescriptor.hpp"

namespace voksfx::test {
namespace {

namespace fs = std::filesystem;
using fixture::Ace;
using fixture::Acl;
using fixture::ArchiveBuilder;
using fixture::Bytes;
using fixture::DescriptorParts;
using fixture::SelfRelativeDescriptor;
using fixture::Sid;
using fixture::ToBytes;

constexpr uint32_t kOwnerGroupDacl = 7;
constexpr uint32_t kReadOnly = 0x01;

std::string ReadOrMissing(const std::string& path) {
  Bytes bytes;
  return fixture::ReadFileBytes(path, bytes) ? fixture::ToText(bytes) : std::string("(missing)");
}

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// --- Streams, end to end through the Extractor.

struct StreamCase {
  const char* label;
  std::string fileName;
  uint32_t attributes;
  std::u16string streamName;  // as stored; starts with ':'
  bool corruptStream;         // stored CRC of the stream's data wrong
  // On the NT family:
  int code;
  std::string errorStart;  // the one error line begins so; empty: no error line
  bool streamWritten;
};

const uint32_t kArchiveTime = fixture::ToDosTime({2019, 3, 4, 5, 6, 8});

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

const char* const kBadStream = "Bad stream name in a.txt";

std::u16string Repeat20(const std::u16string& part) {
  std::u16string all;
  for (int i = 0; i < 20; i++) all += part;
  return all;
}

std::vector<StreamCase> StreamCases() {
  // "a.txt" (5 characters) with a stream name of 1020 characters is a path of
  // 1025: allowed, but longer than any name a file can be made with. With
  // 1021 characters it is refused before anything is touched.
  std::u16string long1025 = u":" + Repeat(u's', 1019);
  std::u16string long1026 = u":" + Repeat(u's', 1020);
  return {
      {"plain", "a.txt", 0x20, u":info", false, Success, "", true},
      // Without ".\\" in front, "a:s" would name the file "s" on drive A.
      {"one_letter", "a", 0x20, u":s", false, Success, "", true},
      {"read_only", "ro.txt", 0x21, u":info", false, Success, "", true},
      {"in_folder", "d/e.txt", 0x20, u":x", false, Success, "", true},
      // The data check fails: no message, code 3, the stream is removed.
      {"bad_data", "a.txt", 0x20, u":info", true, CrcError, "", false},
      {"bad_data_read_only", "ro.txt", 0x21, u":info", true, CrcError, "", false},
      // The line shows the start of the path (it is longer than a message).
      {"path_1025", "a.txt", 0x20, long1025, false, CreateError, "Cannot create a.txt:sss", false},
      {"path_1026", "a.txt", 0x20, long1026, false, CrcError, "", false},
      // A stream name is a colon and a plain name; anything else is refused
      // before anything is made, and the file keeps its contents. ROOT
      // stands for the scratch folder's path without its drive.
      {"climbs", "a.txt", 0x20, u"\\..\\..\\..\\x.txt", false, CrcError, kBadStream, false},
      {"absolute", "a.txt", 0x20, Repeat20(u"\\..") + u"ROOT\\abs.txt", false, CrcError, kBadStream,
       false},
      {"colon_then_climbs", "a.txt", 0x20, u":x\\..\\..\\name", false, CrcError, kBadStream, false},
      {"slash", "a.txt", 0x20, u":x/y", false, CrcError, kBadStream, false},
      {"empty", "a.txt", 0x20, u"", false, CrcError, kBadStream, false},
      {"colon_only", "a.txt", 0x20, u":", false, CrcError, kBadStream, false},
      {"second_colon", "a.txt", 0x20, u":a:b", false, CrcError, kBadStream, false},
      {"dots", "a.txt", 0x20, u":..", false, CrcError, kBadStream, false},
      {"no_colon", "a.txt", 0x20, u"side", false, CrcError, kBadStream, false},
      {"control", "a.txt", 0x20, std::u16string(u":a\0b", 4), false, CrcError, kBadStream, false},
  };
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }

class StreamSubBlock : public ExtractTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamSubBlock, WrittenBesideTheFile) {
  const StreamCase& c = GetParam();
  ArchiveBuilder b;
  b.defaultTime = kArchiveTime;
  b.addFile(c.fileName, ToBytes("file data")).attributes = c.attributes;
  std::u16string streamName = c.streamName;
  if (size_t at = streamName.find(u"ROOT"); at != std::u16string::npos) {
    // The scratch folder without its drive (or leading "/"), '\\' as separator.
    std::u16string rootPath = root.u16string();
    if (rootPath.size() > 1 && rootPath[1] == u':') rootPath.erase(0, 2);
    for (char16_t& ch : rootPath) {
      if (ch == u'/') ch = u'\\';
    }
    streamName.replace(at, 4, rootPath);
  }
  fixture::Entry& stream = b.addStream(streamName, ToBytes("stream data"));
  if (c.corruptStream) stream.storedDataCrc = 0x0BADF00D;
  b.addFile("after.txt", ToBytes("next"));
  int code = Extract(b.build());

  EXPECT_EQ(Contents(c.fileName), "file data");
  EXPECT_EQ(Contents("after.txt"), "next");
  // The file keeps its attributes and the archive's time whatever the stream did.
  std::string file = Out(c.fileName).string();
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr) & kReadOnly, c.attributes & kReadOnly);
  FoundFile found;
  ASSERT_TRUE(FindSingle(file.c_str(), nullptr, found));
  EXPECT_EQ(found.dosTime, kArchiveTime);

  const std::string streamPath = file + Narrow(c.streamName);
  if (NtMajorVersion() == 0) {
    EXPECT_EQ(code, Success);
    EXPECT_TRUE(ui.errors.empty());
  } else {
    EXPECT_EQ(code, c.code);
    if (c.errorStart.empty()) {
      EXPECT_TRUE(ui.errors.empty());
    } else {
      EXPECT_EQ(ui.errors.size(), 1u);
      if (!ui.errors.empty()) {
        EXPECT_EQ(ui.errors[0].rfind(c.errorStart, 0), 0u) << ui.errors[0];
      }
    }
    if (c.streamWritten) {
      EXPECT_EQ(ReadOrMissing(streamPath), "stream data");
      // Under Wine the stream is a file of its own beside the file; gone, it
      // leaves the folder as on a system with streams.
      EXPECT_TRUE(RemoveFile(streamPath.c_str(), nullptr));
    }
  }
  if (!c.streamWritten || NtMajorVersion() == 0) {
    // (An empty stream name names the file itself, whose contents are checked above.)
    if (!c.streamName.empty()) {
      EXPECT_EQ(ReadOrMissing(streamPath), "(missing)");
    }
    // Nothing but the two files (and a folder of the name) below dest.
    std::vector<std::string> tree = Tree();
    std::vector<std::string> expected = {"x", "x/y", "x/y/out"};
    std::string relative = c.fileName;
    if (relative.find('/') != std::string::npos) {
      expected.push_back("x/y/out/" + relative.substr(0, relative.find('/')));
    }
    expected.push_back("x/y/out/" + relative);
    expected.push_back("x/y/out/after.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamSubBlock, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.label);
                         });

// --- Sub-blocks applied straight to a file made beforehand, so that its times
// are known and old.

class SubBlockOnFile : public ExtractTest {
 protected:
  // Walks the archive and applies each sub-block to the file name, as the
  // extractor does after extracting that file; dest is the current folder.
  void ApplyAll(const Bytes& archive, const char* name) {
    ASSERT_TRUE(fixture::WriteFileBytes(archivePath.string(), archive));
    char previous[1024] = {};
    GetCurrentFolder(previous, sizeof(previous));
    ASSERT_TRUE(SetCurrentFolder(dest.string().c_str()));
    {
      ExtractOptions options;
      ArchiveReader reader(&options);
      ASSERT_TRUE(reader.openAndLocate(archivePath.string().c_str(), nullptr));
      while (GotHeader(reader.next()) && reader.type() != EndArchiveType) {
        if (reader.type() == SubBlockType) ApplySubBlock(options, reader, name, nullptr);
        reader.skip();
      }
    }
    SetCurrentFolder(previous);
  }
};

TEST_F(SubBlockOnFile, ReadOnlyFileKeepsItsAttributeAndTimes) {
  WriteDestFile("ro.txt", "file data");
  const fs::path file = Out("ro.txt");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 400));
  const std::string path = file.string();
  ASSERT_TRUE(WriteAttributes(path.c_str(), nullptr, 0x21));
  FoundFile before;
  ASSERT_TRUE(FindSingle(path.c_str(), nullptr, before));

  ArchiveBuilder b;
  b.addFile("ro.txt", ToBytes("unused"));
  b.addStream(u":first", ToBytes("one"));
  b.addStream(u":second", ToBytes("two"));
  ApplyAll(b.build(), "ro.txt");

  FoundFile after;
  ASSERT_TRUE(FindSingle(path.c_str(), nullptr, after));
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.rawModified, before.rawModified);
  EXPECT_EQ(after.rawCreated, before.rawCreated);
  EXPECT_EQ(after.rawAccessed, before.rawAccessed);
  EXPECT_EQ(Contents("ro.txt"), "file data");
  EXPECT_EQ(Session().errors.exitCode, Success);
  if (NtMajorVersion() != 0) {
    EXPECT_EQ(ReadOrMissing(path + ":first"), "one");
    EXPECT_EQ(ReadOrMissing(path + ":second"), "two");
    EXPECT_TRUE(RemoveFile((path + ":first").c_str(), nullptr));
    EXPECT_TRUE(RemoveFile((path + ":second").c_str(), nullptr));
  } else {
    EXPECT_EQ(ReadOrMissing(path + ":first"), "(missing)");
  }
}

// --- Security descriptors.

// The owner and group the system gives new files here (those of dest).
struct OwnerGroup {
  Bytes owner, group;
};
std::optional<OwnerGroup> OwnerAndGroupOf(const fs::path& folder) {
  std::vector<uint8_t> d;
  if (!ReadFileSecurityData(folder.string().c_str(), nullptr, kOwnerGroupDacl, d)) {
    return std::nullopt;
  }
  DescriptorParts parts;
  if (!fixture::ParseSelfRelativeDescriptor(Bytes(d.begin(), d.end()), parts) || !parts.owner ||
      !parts.group) {
    return std::nullopt;
  }
  return OwnerGroup{*parts.owner, *parts.group};
}

const Bytes kEveryone = Sid(1, {0});
const Bytes kUsers = Sid(5, {32, 545});

Bytes TwoEntryDacl() {
  return Acl({Ace{0, 0, 0x001F01FF, kEveryone}, Ace{1, 0, 0x00000002, kUsers}});
}

// The DACL read back from a file, or nothing when there is none to read.
std::optional<Bytes> DaclOf(const fs::path& file) {
  std::vector<uint8_t> d;
  DescriptorParts parts;
  if (!ReadFileSecurityData(file.string().c_str(), nullptr, kOwnerGroupDacl, d) ||
      !fixture::ParseSelfRelativeDescriptor(Bytes(d.begin(), d.end()), parts)) {
    return std::nullopt;
  }
  return parts.dacl;
}

// Only the system and the owner get access: on an NT system that is stored
// as given, and under Wine (which keeps the DACL as Unix mode bits and builds
// it again from them) it reads back the same, while a new file there also
// grants Everyone access. So the read-back shows the descriptor was applied.
class SecurityDescriptor : public ExtractTest {
 protected:
  void ExpectAppliedAndReadBack();
};

void SecurityDescriptor::ExpectAppliedAndReadBack() {
  std::optional<OwnerGroup> current = OwnerAndGroupOf(dest);
  if (NtMajorVersion() == 0) {
    EXPECT_FALSE(current.has_value());
  } else {
    ASSERT_TRUE(current.has_value());
  }
  DescriptorParts parts;
  parts.owner = current ? current->owner : Sid(5, {21, 1, 2, 3, 1000});
  parts.group = current ? current->group : Sid(5, {21, 1, 2, 3, 513});
  parts.dacl = Acl({Ace{0, 0, 0x001F01FF, Sid(5, {18})}, Ace{0, 0, 0x001F01FF, *parts.owner}});
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("file data"));
  b.addSecurity(SelfRelativeDescriptor(parts));
  b.addFile("plain.txt", ToBytes("no descriptor"));
  int code = Extract(b.build());
  EXPECT_EQ(code, Success);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(Contents("a.txt"), "file data");
  if (NtMajorVersion() == 0) {
    EXPECT_FALSE(DaclOf(Out("a.txt")).has_value());
    return;
  }
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFileSecurityData(Out("a.txt").string().c_str(), nullptr, kOwnerGroupDacl, back));
  DescriptorParts read;
  ASSERT_TRUE(fixture::ParseSelfRelativeDescriptor(Bytes(back.begin(), back.end()), read));
  EXPECT_EQ(read.owner, parts.owner);
  EXPECT_EQ(read.group, parts.group);
  EXPECT_EQ(read.dacl, parts.dacl);
  std::optional<Bytes> untouched = DaclOf(Out("plain.txt"));
  ASSERT_TRUE(untouched.has_value());
  EXPECT_NE(untouched, parts.dacl);
}

TEST_F(SecurityDescriptor, IsAppliedAndReadBack) { ExpectAppliedAndReadBack(); }

// A process without SeSecurityPrivilege sets only owner, group and DACL. The
// privilege is taken from the token for good, so this runs in a process of its
// own (ctest's extract_tests_without_audit_privilege sets the variable).
// Wine keeps no audit list either way, so what shows here is that the path
// runs: the privilege is not held afterwards and the descriptor is applied
// without a warning.
TEST_F(SecurityDescriptor, IsAppliedWithoutTheAuditPrivilege) {
  if (std::getenv("VOKSFX_DROP_AUDIT_PRIVILEGE") == nullptr) {
    GTEST_SKIP() << "runs in its own process (VOKSFX_DROP_AUDIT_PRIVILEGE)";
  }
  if (NtMajorVersion() != 0) {
    ASSERT_TRUE(DropProcessPrivilege("SeSecurityPrivilege"));
    EXPECT_FALSE(SecurityPrivilegeHeld());
  }
  ExpectAppliedAndReadBack();
}

struct BadDescriptorCase {
  const char* label;
  Bytes descriptor;
};

std::vector<BadDescriptorCase> BadDescriptors() {
  DescriptorParts parts;
  parts.owner = kEveryone;
  parts.dacl = TwoEntryDacl();
  const Bytes good = SelfRelativeDescriptor(parts);
  auto with = [&](size_t at, uint8_t value) {
    Bytes d = good;
    d[at] = value;
    return d;
  };
  Bytes cut = good;
  cut.resize(cut.size() - 4);  // the list's last bytes missing
  return {
      {"text", ToBytes("not a valid descriptor")},
      {"empty", {}},
      {"header_only", Bytes(good.begin(), good.begin() + 19)},
      {"not_self_relative", with(3, 0x00)},   // offsets would be pointers
      {"owner_past_the_end", with(7, 0x40)},  // owner offset + 0x40000000
      {"dacl_past_the_end", with(19, 0x10)},  // DACL offset + 0x10000000
      {"dacl_cut_short", cut},
      {"sid_count_too_big", with(20 + 1, 200)},  // owner SID: 200 sub-authorities
  };
}

void PrintTo(const BadDescriptorCase& c, std::ostream* os) { *os << c.label; }

class BadSecurityDescriptor : public ExtractTest,
                              public testing::WithParamInterface<BadDescriptorCase> {};

// A descriptor the system cannot take is a warning without a message, and
// the file stays as extracted.
TEST_P(BadSecurityDescriptor, IsAWarning) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("file data"));
  b.addSecurity(GetParam().descriptor);
  b.addFile("after.txt", ToBytes("next"));
  int code = Extract(b.build());
  EXPECT_EQ(code, NtMajorVersion() == 0 ? Success : Warning);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(Contents("a.txt"), "file data");
  EXPECT_EQ(Contents("after.txt"), "next");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSecurityDescriptor, testing::ValuesIn(BadDescriptors()),
                         [](const testing::TestParamInfo<BadDescriptorCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(DescriptorBounds, PartsMustLieInsideTheData) {
  DescriptorParts parts;
  parts.owner = kEveryone;
  parts.group = kUsers;
  parts.dacl = TwoEntryDacl();
  const Bytes good = SelfRelativeDescriptor(parts);
  EXPECT_TRUE(SelfRelativeDescriptorFits(good.data(), good.size()));
  // Only the header: no parts, nothing to read beyond it.
  const Bytes bare = SelfRelativeDescriptor(DescriptorParts{});
  EXPECT_EQ(bare.size(), 20u);
  EXPECT_TRUE(SelfRelativeDescriptorFits(bare.data(), bare.size()));
  EXPECT_FALSE(SelfRelativeDescriptorFits(good.data(), good.size() - 1));
  for (const BadDescriptorCase& c : BadDescriptors()) {
    EXPECT_FALSE(SelfRelativeDescriptorFits(c.descriptor.data(), c.descriptor.size())) << c.label;
  }
  // A list offset is ignored when its present bit is clear.
  Bytes noDacl = good;
  noDacl[2] &= static_cast<uint8_t>(~fixture::kDaclPresent);
  noDacl[16] = 0xFF;
  EXPECT_TRUE(SelfRelativeDescriptorFits(noDacl.data(), noDacl.size()));
}

// Data that fail their check: on the NT family the sub-block is read, so the
// failure is a CRC error without a message; elsewhere it is not even read.
TEST_F(ExtractTest, DescriptorWithBadDataIsReadOnlyWhereApplied) {
  DescriptorParts parts;
  parts.dacl = Acl({Ace{0, 0, 0x001F01FF, Sid(5, {18})}});
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("file data"));
  b.addSecurity(SelfRelativeDescriptor(parts)).storedDataCrc = 0x0BADF00D;
  int code = Extract(b.build());
  EXPECT_EQ(code, NtMajorVersion() == 0 ? Success : CrcError);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(Contents("a.txt"), "file data");
}

// Names are compared exactly: "Acl" and "stm" are not applied, so their
// contents (which would fail) leave no trace.
TEST_F(ExtractTest, SubBlockNamesAreCaseSensitive) {
  ArchiveBuilder b;
  b.addFile("a.txt", ToBytes("file data"));
  b.addSubBlock("Acl", ToBytes("not a valid descriptor"));
  b.addSubBlock("stm", ToBytes("x")).blockData = {':', 0, 's', 0};
  int code = Extract(b.build());
  EXPECT_EQ(code, Success);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ReadOrMissing(Out("a.txt").string() + ":s"), "(missing)");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"x", "x/y", "x/y/out", "x/y/out/a.txt"}));
}

}  // namespace
}  // namespace voksfx::test
