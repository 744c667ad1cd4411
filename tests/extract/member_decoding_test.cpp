// Archive members unpacked as the catalogue's listers find them: the
// archives of the DOS archivers in tests/fixtures/lzh (their bytes as
// lhasa extracts them), and archives made here by zip, jlha and arc; a
// member whose packed bytes were damaged never comes out, nor one of a
// method the build cannot unpack.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/extract/member_decoding.h"
#include "register/fake_disk.h"
#include "support/drive_listing.h"
#include "support/temp_dir.h"

namespace mox::extraction {
namespace {

namespace fs = std::filesystem;
using registration::ArchiveKind;
using registration::ArchiveMember;

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The shell's `command -v` exits with 0 only when it finds the tool, so a missing tool can skip a
// test instead of failing it.
bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The braces put the whole command, pipes included, under one redirection of its output, and the
// && keeps it from running in the wrong folder when cd fails. True means exit status 0. The
// directory stands in single quotes, so it may hold spaces but no single quote.
bool sh(const std::string& command, const fs::path& directory) {
    return std::system(("cd '" + directory.string() + "' && { " + command + " ; } >/dev/null 2>&1").c_str()) == 0;
}

// Collects the members through the reader's callback. Members without a name are left out, since
// the tests compare each one with a file. For a self-extractor the reading starts at the offset
// found in the program; otherwise it starts at 0.
std::vector<ArchiveMember> membersOf(ArchiveKind kind, platform::DriveFile& file, bool selfExtractor = false) {
    std::vector<ArchiveMember> members;
    auto take = [&](const ArchiveMember& member) {
        if (!member.name.empty()) members.push_back(member);
    };
    switch (kind) {
        case ArchiveKind::Lzh:
            registration::readLzhMembers(file, selfExtractor ? registration::selfExtractorOffset(file) : 0, take);
            break;
        case ArchiveKind::Zip: registration::readZipMembers(file, take); break;
        case ArchiveKind::Arc: registration::readArcMembers(file, take); break;
    }
    return members;
}

// A member's path as a host path below `root`; lhasa writes the names of
// DOS archives in lower case.
fs::path hostPathOf(const fs::path& root, const ArchiveMember& member) {
    // Nothing is put between the two parts, so the directory must bring its own trailing
    // separator: "DOCS\" and "NOISE.BIN" give "DOCS/NOISE.BIN".
    std::string path = member.directory + member.name;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // The name as recorded is tried first, and lower case only when no such file exists, because
    // host names may differ by case alone. When neither exists the lower-case path is returned all
    // the same.
    if (fs::exists(root / path)) return root / path;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return root / path;
}

// googletest builds a new fixture object for each test and each parameter, so the tool cases can
// all use names such as T.ZIP without finding an earlier case's archive.
class MemberDecodingTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(scratch_.path()); }
    testing::ScratchDirectory scratch_;
};

TEST_F(MemberDecodingTest, EveryMemberOfTheDosArchiversComesOutAsLhasaExtractsIt) {
    if (!have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    const fs::path fixtures = fs::path(MOX_FIXTURES_DIR) / "lzh";
    struct Case {
        const char* archive;
        bool selfExtractor;
    };
    const Case cases[] = {
        {"lha213/lh0.lzh", false},      {"lha213/lh5.lzh", false},     {"lha213/lh5_long.lzh", false},
        {"lha213/subdir.lzh", false},   {"lha213/sfx.exe", true},      {"lha255e/lh5.lzh", false},
        {"lharc113/lh1.lzh", false},    {"lharc113/subdir.lzh", false}, {"larc333/lz4.lzs", false},
        {"larc333/lz5.lzs", false},     {"larc333/long.lzs", false},
    };
    // Absent fixtures are passed over in the loop, so this count keeps the test from succeeding
    // with next to nothing decoded.
    int decoded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        if (!fs::exists(fixtures / c.archive)) continue;
        // The archive's own path serves as a folder name, so members of the same name from two
        // archives do not overwrite each other.
        const fs::path out = root() / c.archive;
        fs::create_directories(out);
        ASSERT_TRUE(sh("lhasa xqf '" + (fixtures / c.archive).string() + "'", out));
        testing::BytesFile file(testing::readFile(fixtures / c.archive));
        const std::vector<ArchiveMember> members = membersOf(ArchiveKind::Lzh, file, c.selfExtractor);
        ASSERT_FALSE(members.empty());
        for (const ArchiveMember& member : members) {
            SCOPED_TRACE(member.directory + member.name + " " + member.method);
            std::string bytes;
            ASSERT_EQ(decodeMember(ArchiveKind::Lzh, file, member, bytes), DecodeStatus::Okay);
            const std::string expected = testing::readFile(hostPathOf(out, member));
            EXPECT_EQ(bytes.size(), expected.size());
            // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents;
            // the check of the sizes gives the readable hint.
            EXPECT_TRUE(bytes == expected);
            ++decoded;
        }
    }
    EXPECT_GE(decoded, 8);
}

// Text that packs well and bytes that do not, in a subdirectory too.
struct Tree {
    // Each pair is a path relative to the tree, with '/' between its parts, and the contents of
    // the file.
    std::vector<std::pair<std::string, std::string>> files;
};

// The contents are the same on every run: 9490 bytes of repetitive text, 5000 bytes from a
// generator with a fixed seed, and an empty file for the case of size zero. The generator's
// unsigned arithmetic may wrap, and each byte is taken from bits 16 to 23 of its state.
Tree sampleTree() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the manual\r\n";
    std::string noise(5000, '\0');
    unsigned seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return {{{"README.TXT", text}, {"DOCS/NOISE.BIN", noise}, {"EMPTY.DAT", ""}}};
}

struct ToolCase {
    const char* name;
    const char* tool;
    ArchiveKind kind;
    const char* archive;
    const char* command;  // run in the tree's folder
    const char* method;   // the method the text file must have been packed by
};

// The archives are written to the parent folder, outside the tree, so that a recursive command
// does not pack its own output.
const ToolCase kToolCases[] = {
    {"ZipDeflate", "zip", ArchiveKind::Zip, "T.ZIP", "zip -q -X -r ../T.ZIP .", "8"},
    {"ZipStored", "zip", ArchiveKind::Zip, "T.ZIP", "zip -q -0 -X -r ../T.ZIP .", "0"},
    // Written to a stream: the sizes in a descriptor after the data.
    {"ZipStream", "zip", ArchiveKind::Zip, "T.ZIP", "cat README.TXT | zip -q -X - - >../T.ZIP", "8"},
    {"JlhaLevel0", "jlha", ArchiveKind::Lzh, "T.LZH", "jlha a0q ../T.LZH README.TXT DOCS EMPTY.DAT", "-lh5-"},
    {"JlhaLevel1", "jlha", ArchiveKind::Lzh, "T.LZH", "jlha a1q ../T.LZH README.TXT DOCS EMPTY.DAT", "-lh5-"},
    {"JlhaLevel2", "jlha", ArchiveKind::Lzh, "T.LZH", "jlha a2q ../T.LZH README.TXT DOCS EMPTY.DAT", "-lh5-"},
    {"JlhaStored", "jlha", ArchiveKind::Lzh, "T.LZH", "jlha a1zq ../T.LZH README.TXT DOCS EMPTY.DAT", "-lh0-"},
};

class ToolArchiveTest : public MemberDecodingTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolArchiveTest, EveryMemberComesOutAsItWentIn) {
    const ToolCase& c = GetParam();
    if (!have(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    const Tree tree = sampleTree();
    for (const auto& [path, bytes] : tree.files) writeBytes(root() / "tree" / path, bytes);
    ASSERT_TRUE(sh(std::string("LC_ALL=C TZ=UTC ") + c.command, root() / "tree"));
    testing::BytesFile file(testing::readFile(root() / c.archive));
    const std::vector<ArchiveMember> members = membersOf(c.kind, file);
    ASSERT_FALSE(members.empty());
    bool methodSeen = false;
    for (const ArchiveMember& member : members) {
        SCOPED_TRACE(member.directory + member.name);
        std::string bytes;
        ASSERT_EQ(decodeMember(c.kind, file, member, bytes), DecodeStatus::Okay) << member.method;
        // zip names a member "-" when its data came from standard input, and in the stream case
        // that data was README.TXT.
        const fs::path source = member.name == "-" ? root() / "tree/README.TXT" : hostPathOf(root() / "tree", member);
        EXPECT_TRUE(bytes == testing::readFile(source)) << bytes.size() << " bytes";
        // The empty file does not count, as it shows nothing about packing: a method is seen only
        // when a member with contents used it.
        methodSeen = methodSeen || (member.name != "EMPTY.DAT" && member.method == c.method);
    }
    EXPECT_TRUE(methodSeen) << "no member packed by " << c.method;

    // The largest member with a byte of its packed data changed: its
    // checksum or its stream no longer holds.
    const ArchiveMember* largest = &members.front();
    // With the stored zip this picks README.TXT, 9490 bytes against 5000. The pointer goes into
    // `members`, which must not change from here on.
    for (const ArchiveMember& member : members) {
        if (member.packedSize > largest->packedSize) largest = &member;
    }
    std::string damaged = testing::readFile(root() / c.archive);
    // For a zip, dataOffset is that of the local header: 30 fixed bytes, then the name and the
    // extra field, whose lengths stand at 26 and 28. A name of 10 bytes without an extra field
    // puts the data 40 bytes on. Only the low byte of each length is read, so both must be below
    // 256. For the other kinds dataOffset is already the data.
    const std::size_t dataStart = c.kind == ArchiveKind::Zip
                                      ? static_cast<std::size_t>(largest->dataOffset) + 30 +
                                            static_cast<unsigned char>(damaged[largest->dataOffset + 26]) +
                                            static_cast<unsigned char>(damaged[largest->dataOffset + 28])
                                      : static_cast<std::size_t>(largest->dataOffset);
    // XOR with a value other than zero is sure to change the byte. The middle of the data, byte
    // 2500 of 5000, lies clear of the headers.
    damaged[dataStart + largest->packedSize / 2] ^= 0x5A;
    testing::BytesFile damagedFile(damaged);
    std::string bytes;
    EXPECT_EQ(decodeMember(c.kind, damagedFile, *largest, bytes), DecodeStatus::Damaged);
    // A header whose size is one byte off either way: never more than the
    // size is handed on, and the member is damaged.
    for (int delta : {-1, 1}) {
        // A copy is altered and the undamaged file is read, so the wrong size alone must cause the
        // failure. A true size of 5000 is tried as 4999 and 5001.
        ArchiveMember wrong = *largest;
        wrong.size = static_cast<std::uint32_t>(static_cast<int>(wrong.size) + delta);
        EXPECT_EQ(decodeMember(c.kind, file, wrong, bytes), DecodeStatus::Damaged) << delta;
        EXPECT_LE(bytes.size(), wrong.size) << delta;
    }
    // A sink that refuses a piece ends the unpacking there.
    int pieces = 0;
    const BytesSink refusing = [&pieces](std::string_view) {
        ++pieces;
        return false;
    };
    EXPECT_EQ(decodeMember(c.kind, file, *largest, refusing), DecodeStatus::NotWritten);
    EXPECT_EQ(pieces, 1);
    // Cut short inside the member's data.
    testing::BytesFile cut(testing::readFile(root() / c.archive).substr(0, dataStart + largest->packedSize / 2));
    // Any failure will do here, since where the missing data is noticed may depend on the method.
    EXPECT_NE(decodeMember(c.kind, cut, *largest, bytes), DecodeStatus::Okay);
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Tools, ToolArchiveTest, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemberDecodingTest, MethodsWithoutADecoderAreRefusedAndStoredArcMembersComeOut) {
    const Tree tree = sampleTree();
    for (const auto& [path, bytes] : tree.files) writeBytes(root() / "tree" / path, bytes);
    struct Case {
        const char* tool;
        ArchiveKind kind;
        const char* archive;
        const char* command;
        const char* name;
        DecodeStatus expected;
    };
    const Case cases[] = {
        {"zip", ArchiveKind::Zip, "B.ZIP", "zip -q -X -Z bzip2 ../B.ZIP README.TXT", "README.TXT",
         DecodeStatus::UnknownMethod},
        // arc packs text and stores what does not pack.
        {"arc", ArchiveKind::Arc, "T.ARC", "arc a ../T.ARC README.TXT", "README.TXT", DecodeStatus::UnknownMethod},
        {"arc", ArchiveKind::Arc, "N.ARC", "cp DOCS/NOISE.BIN NOISE.BIN && arc a ../N.ARC NOISE.BIN", "NOISE.BIN",
         DecodeStatus::Okay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A missing tool passes over its own rows only; GTEST_SKIP would end the test for the
        // other tool as well.
        if (!have(c.tool)) continue;
        ASSERT_TRUE(sh(std::string("TZ=UTC ") + c.command, root() / "tree"));
        testing::BytesFile file(testing::readFile(root() / c.archive));
        const std::vector<ArchiveMember> members = membersOf(c.kind, file);
        // Each command packs a single file. The check must be an ASSERT, as members[0] is used
        // right after it.
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].name, c.name);
        std::string bytes;
        EXPECT_EQ(decodeMember(c.kind, file, members[0], bytes), c.expected) << members[0].method;
        if (c.expected == DecodeStatus::Okay) {
            EXPECT_EQ(bytes, testing::readFile(root() / "tree" / c.name));
        }
    }
}

}  // namespace
}  // namespace mox::extraction
