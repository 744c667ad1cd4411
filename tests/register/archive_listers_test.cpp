// The archive readers on the real LZH archives of tests/fixtures and on
// damaged copies of them, the header forms no fixture has (level 2, ZIP,
// ARC type 1) made by hand, and the listing inside a walk: progress lines
// and index entries with the archive's entry as parent.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/register/archive_listers.h"
#include "core/register/walker.h"
#include "core/store/records.h"
#include "platform/cp932.h"
#include "register/fake_disk.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

using testing::BytesFile;

std::optional<std::string> fixture(const std::string& name, const char* folder = "lzh") {
    std::ifstream in(std::string(MOX_FIXTURES_DIR) + "/" + folder + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#define FIXTURE_IN(variable, folder, name)                                       \
    std::optional<std::string> variable##Bytes = fixture(name, folder);          \
    if (!variable##Bytes) FAIL() << "fixture " << name << " is not there";       \
    const std::string& variable = *variable##Bytes
#define FIXTURE(variable, name) FIXTURE_IN(variable, "lzh", name)

// "DIRECTORY|NAME|size|date|time", dates and times in hex.
std::vector<std::string> membersOf(ArchiveKind kind, std::string bytes, std::uint64_t offset = 0) {
    BytesFile file(std::move(bytes));
    std::vector<std::string> out;
    // Members are stored as the reader reports them, so those found before a damaged header stay
    // in the result, in archive order.
    MemberSink sink = [&out](const ArchiveMember& m) {
        out.push_back(m.directory + "|" + m.name + "|" + std::to_string(m.size) + "|" + format("%04x", m.date) + "|" +
                      format("%04x", m.time));
    };
    // Only the LZH reader takes the offset, for archives behind a self-extractor; the other two
    // ignore it.
    switch (kind) {
    case ArchiveKind::Lzh:
        readLzhMembers(file, offset, sink);
        break;
    case ArchiveKind::Zip:
        readZipMembers(file, sink);
        break;
    case ArchiveKind::Arc:
        readArcMembers(file, sink);
        break;
    }
    return out;
}

// Low byte first, in place: 0x1234 becomes 34 12. The string does not grow, so at + 1 must lie
// inside it.
void putU16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Low word first, so that the four bytes are little-endian as well: 3 becomes 03 00 00 00.
void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    putU16(s, at, v & 0xFFFF);
    putU16(s, at + 2, v >> 16);
}
// The result is always two bytes long and keeps its NUL bytes, which a plain literal would lose
// when made into a string.
std::string u16(unsigned v) {
    std::string s(2, '\0');
    putU16(s, 0, v);
    return s;
}
std::string u32(std::uint32_t v) {
    std::string s(4, '\0');
    putU32(s, 0, v);
    return s;
}

TEST(SplitMemberPath, CutsAfterTheLastSeparatorThatIsACharacter) {
    // The separator stays at the end of the directory, so directory + name gives the path back,
    // and a path ending in a separator has an empty name.
    struct Case {
        std::string path, directory, name;
    } cases[] = {
        {"README.TXT", "", "README.TXT"},
        {"DOCS\\README.TXT", "DOCS\\", "README.TXT"},
        {"docs/sub/a.c", "docs/sub/", "a.c"},
        {"DOCS\\", "DOCS\\", ""},
        {"\\ROOT.TXT", "\\", "ROOT.TXT"},
        // The trail bytes of ソ (83 5C) and 表 (95 5C) are no separators.
        {"ソフト.DOC", "", "ソフト.DOC"},
        {"DOCS\\表示.TXT", "DOCS\\", "表示.TXT"},
        {"表\\表", "表\\", "表"},
        // A lead byte at the very end has no trail byte to step over.
        {"A\\\x83", "A\\", "\x83"},
        // Half-width katakana are single bytes.
        {"ｿ\\ﾌ", "ｿ\\", "ﾌ"},
    };
    for (const Case& c : cases) {
        std::string name, directory;
        // The name comes before the directory here, the reverse of the order in Case. Both are
        // strings, so a swap would still compile.
        splitMemberPath(c.path, name, directory);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(DosDateTimeFromUnixTime, ConvertsAsUtc) {
    // The date packs (year - 1980) << 9 | month << 5 | day, the time hour << 11 | minute << 5 |
    // second / 2. For the first case 13 << 9 | 1 << 5 | 15 is 0x1A2F, and 12 << 11 | 34 << 5 | 28
    // is 0x645C. The largest 32-bit time falls in year 126 of the DOS range, which still fits the
    // 7 bits of the year, so only the lower end needs a clamp.
    struct Case {
        std::uint32_t seconds;
        std::uint16_t date, time;
    } cases[] = {
        {727101296, 0x1A2F, 0x645C},   // 1993-01-15 12:34:56
        {727101297, 0x1A2F, 0x645C},   // odd seconds drop to the 2-second step
        {951868799, 0x285D, 0xBF7D},   // 2000-02-29 23:59:59
        {315532800, 0x0021, 0x0000},   // 1980-01-01 00:00:00
        {315532799, 0x0021, 0x0000},   // before 1980: the start of the DOS range
        {0, 0x0021, 0x0000},
        {4294967295, 0xFC47, 0x3387},  // 2106-02-07 06:28:15
    };
    for (const Case& c : cases) {
        platform::DosDateTime stamp = dosDateTimeFromUnixTime(c.seconds);
        EXPECT_EQ(stamp.date, c.date) << c.seconds;
        EXPECT_EQ(stamp.time, c.time) << c.seconds;
    }
}

TEST(SelfExtractorOffset, FindsTheArchiveOfTheThreeBanners) {
    // The offsets of the first method identifier, less 2, as grep finds them.
    struct Case {
        const char* file;
        std::uint64_t offset;
        const char* firstMember;
    } cases[] = {
        {"lha213/sfx.exe", 1636, "|GPL-2|18092|3c21|0000"},
        {"lha255e/sfx.exe", 1702, "|GPL-2|18092|3c21|0000"},
        {"lharc113/sfx.com", 1263, "|GPL-2|18092|3c21|0000"},
        {"larc333/sfx.com", 594, "|GPL-2.GZ|6829|3ca6|ba3b"},
    };
    for (const Case& c : cases) {
        FIXTURE(program, c.file);
        BytesFile file(program);
        // The method identifier stands at byte 2 of an LZH header. Subtracting 2 gives the
        // header's first byte, which is where readLzhMembers has to start.
        EXPECT_EQ(selfExtractorOffset(file), c.offset) << c.file;
        std::vector<std::string> members = membersOf(ArchiveKind::Lzh, program, c.offset);
        // Must be an ASSERT: with an empty list the next line would read past its end.
        ASSERT_EQ(members.size(), 1u) << c.file;
        EXPECT_EQ(members[0], c.firstMember) << c.file;
    }
}

TEST(SelfExtractorOffset, KnowsOnlyBannersAndIdentifiersInsideItsBlocks) {
    FIXTURE(archive, "lha213/lh0.lzh");
    // Ten bytes long, the same as the distance from the banner's start to the start of the second
    // search; identifierAt relies on this.
    const std::string banner = "LHA's SFX ";
    // The banner at `at` in a first block of 4096 bytes; the archive right
    // behind the first block.
    auto bannerAt = [&](std::size_t at) {
        // The filler holds neither a banner nor a '-', so nothing but the parts put in can match.
        std::string program(4096, 'x');
        program.replace(at, banner.size(), banner);
        return program + archive;
    };
    // The banner at 0 and the archive's method identifier at `i` of the
    // 4096 bytes read from offset 10.
    auto identifierAt = [&](std::size_t i) {
        // The identifier is 2 bytes into the archive, so i - 2 filler bytes put it at index i of
        // the second block. i must be at least 2, or the unsigned length wraps.
        std::string program = banner + std::string(i - 2, 'x') + archive;
        return program;
    };
    struct Case {
        const char* what;
        std::string bytes;
        // 0 means that nothing was found, and is also the answer for a plain archive, which does
        // start at 0. A real hit is always larger, as the banner comes before it.
        std::uint64_t offset;
    } cases[] = {
        {"banner 13 bytes before the block's end", bannerAt(4096 - 13), 4096},
        {"banner 12 bytes before the block's end", bannerAt(4096 - 12), 0},
        {"identifier 5 bytes before the end of the block after the banner", identifierAt(4091), 10 + 4091 - 2},
        {"identifier 4 bytes before the end of the block after the banner", identifierAt(4092), 0},
        {"an archive without banner", archive, 0},
        {"a banner without archive", banner + std::string(100, 'x'), 0},
        // The search starts 10 bytes after the banner's start, whichever.
        {"the LHarc banner", "LHarc's SFX " + archive, 12},
        {"the LARC banner", "SFX by LARC " + archive, 12},
        {"an empty file", "", 0},
    };
    // The limits are one byte apart. The banner needs 13 bytes of its block, so at 4096 - 12 it is
    // passed over although its 10 bytes are all there. The five-byte identifier fits at 4091,
    // giving offset 10 + 4091 - 2 = 4099, but at 4092 its last byte falls outside.
    for (const Case& c : cases) {
        BytesFile file(c.bytes);
        EXPECT_EQ(selfExtractorOffset(file), c.offset) << c.what;
    }
}

// Damaged copies of real archives: each ends its own listing where the
// damage is and keeps the members before it.
TEST(LzhReader, ADamagedArchiveEndsItsListing) {
    FIXTURE(level0, "lharc113/lh0.lzh");  // one member, level 0
    FIXTURE(level1, "lha213/subdir.lzh");  // one member, level 1, directory header
    const std::string member0 = level0.substr(0, level0.size() - 1);  // without the end mark
    // Where the second header starts. Patches at second + n touch the level-1 header, patches at n
    // the level-0 header in front of it.
    const std::size_t second = member0.size();
    const std::string two = member0 + level1;
    // What the undamaged pair lists. Each case expects the first 0, 1 or 2 of these, so a damaged
    // header may not alter what came before it.
    const std::string both[] = {"|GPL-2.GZ|6829|3c21|0000", "SUBDIR\\SUBDIR2\\|HELLO.TXT|12|3c21|0000"};
    // Works on its own copy and overwrites as many bytes as it puts in, so the length and all
    // later offsets stay the same.
    auto patched = [](std::string bytes, std::size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };

    // A member is reported once its header has been read, before its data is stepped over. That is
    // why a size running past the end, or a cut within the data, still counts the member itself
    // and loses only those behind it. A fault in the header loses the member too. Sizes like
    // 0xFFFFFFF0 would wrap round if added to the position in 32 bits.
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t members;
    } cases[] = {
        {"whole", two, 2},
        {"trailing bytes after the end mark", level0 + level1, 1},
        {"cut inside the second header", two.substr(0, second + 30), 1},
        {"cut inside the first member's data", two.substr(0, 100), 1},
        {"cut inside the first header", two.substr(0, 20), 0},
        {"no end mark", two.substr(0, two.size() - 1), 2},
        {"level 3", patched(two, second + 20, "\x03"), 1},
        {"an unknown level", patched(two, 20, "\x07"), 0},
        {"a method that is not LZH", patched(two, second + 2, "-pm0-"), 1},
        {"a header size below the fixed part (level 0)", patched(two, 0, "\x15"), 0},
        {"a header size below the fixed part (level 1)", patched(two, second, "\x18"), 1},
        {"a name longer than the header", patched(two, 21, "\x7f"), 0},
        {"an extended header longer than 258 bytes", patched(two, second + 34, u16(259)), 1},
        {"an extended header shorter than its type and size", patched(two, second + 34, u16(2)), 1},
        // Smaller than its extended headers: the remainder would be
        // negative and the next header would be read again, for ever.
        {"a compressed size below the extended headers", patched(two, second + 7, u32(3)), 1},
        {"a compressed size past the end", patched(two, 7, u32(0xFFFFFFF0)), 1},
        {"a level-1 compressed size past the end", patched(two, second + 7, u32(0xFFFFFFFF)), 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> members = membersOf(ArchiveKind::Lzh, c.bytes);
        // Stops before the loop on a wrong count; both holds just two entries, so a longer list
        // would be read out of range.
        ASSERT_EQ(members.size(), c.members) << c.what;
        for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i], both[i]) << c.what;
    }
}

// Level 2, which none of the DOS fixtures has: a hand-made member with the
// given extended headers (type byte and data each) and data.
std::string level2Member(const std::vector<std::string>& extended, const std::string& data, std::uint32_t unixTime,
                         int headerSizeChange = 0, std::size_t padding = 0, const std::string& method = "-lh0-") {
    std::string h = u16(0) + method + u32(static_cast<std::uint32_t>(data.size())) +
                    u32(static_cast<std::uint32_t>(data.size())) + u32(unixTime) + "\x20\x02" + u16(0x1234) + "M";
    for (const std::string& e : extended) h += u16(static_cast<unsigned>(e.size() + 2)) + e;
    h += u16(0) + std::string(padding, '\0');
    putU16(h, 0, static_cast<unsigned>(static_cast<int>(h.size()) + headerSizeChange));
    return h + data;
}

TEST(LzhReader, Level2HeadersAndTheirLimits) {
    const std::uint32_t stamp = 727101296;  // 1993-01-15 12:34:56 UTC
    const std::string file = std::string("\x01") + "README.TXT";
    const std::string directory = std::string("\x02") + "DOCS\xff" + "SUB\xff";
    const std::string next = level2Member({"\x01NEXT.TXT"}, "n", stamp);
    const std::string nextListed = "|NEXT.TXT|1|1a2f|645c";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> members;
    } cases[] = {
        {"file name and directory", level2Member({file, directory}, "hello", stamp) + next + '\0',
         {"DOCS\\SUB\\|README.TXT|5|1a2f|645c", nextListed}},
        // Unix archivers put the directory header first.
        {"directory before the name keeps the directory",
         level2Member({directory, file}, "hello", stamp) + next + '\0',
         {"DOCS\\SUB\\|README.TXT|5|1a2f|645c", nextListed}},
        // A directory entry is no member, and neither is a member without
        // a name.
        {"a directory entry with the directory first",
         level2Member({directory, "\x01"}, "", stamp, 0, 0, "-lhd-") + next + '\0', {nextListed}},
        {"a directory entry", level2Member({"\x01", directory}, "", stamp, 0, 0, "-lhd-") + next + '\0', {nextListed}},
        {"a directory entry of a directory header only",
         level2Member({directory}, "", stamp, 0, 0, "-lhd-") + '\0', {}},
        {"a file without a name", level2Member({directory}, "x", stamp) + next + '\0', {nextListed}},
        {"other types are skipped", level2Member({std::string("\x00\x12\x34", 3), file, "\x41xyz"}, "", stamp) + '\0',
         {"|README.TXT|0|1a2f|645c"}},
        // "/" and 0xFF alike; the last part gets its separator, which the
        // trail byte 0x5C of 表 is not.
        {"a directory of \"/\" without a separator at its end",
         level2Member({file, "\x02" "DOCS/SUB\xff表"}, "", stamp) + '\0', {"DOCS\\SUB\\表\\|README.TXT|0|1a2f|645c"}},
        {"a padded header", level2Member({file}, "hello", stamp, 0, 1) + next + '\0',
         {"|README.TXT|5|1a2f|645c", nextListed}},
        {"256 bytes of type and data fit", level2Member({"\x01" + std::string(255, 'N')}, "", stamp) + '\0',
         {"|" + std::string(255, 'N') + "|0|1a2f|645c"}},
        {"257 do not", level2Member({"\x01" + std::string(256, 'N')}, "", stamp) + next + '\0', {}},
        {"directory headers that outgrow a member path",
         level2Member({file, "\x02" + std::string(200, 'D'), "\x02" + std::string(200, 'E'),
                       "\x02" + std::string(200, 'F')},
                      "", stamp) +
             next + '\0',
         {}},
        {"a header size below the fixed part", level2Member({}, "", stamp, -1) + next, {}},
        // The chain decides where the data starts (the OS-9/68k port's
        // header size falls 2 bytes short of it).
        {"a header size short of its chain", level2Member({file}, "hello", stamp, -2) + next,
         {"|README.TXT|5|1a2f|645c", nextListed}},
        {"a header size past the end", level2Member({file}, "", stamp, 1000), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(membersOf(ArchiveKind::Lzh, c.bytes), c.members) << c.what;
    }
}

// The archives of tests/fixtures/lzh/ports, as lhasa lists them: the
// OS-9/68k port's level-2 headers, level 3, directories written with "/",
// and names with control bytes, which the catalogue keeps as they are.
TEST(LzhReader, TheHeadersOfOtherPorts) {
    const std::vector<std::string> tree = {"|README.TXT|6|1a2f|645c", "DOCS\\|MEMO.TXT|3000|1a2f|645c",
                                           "DOCS\\SUB\\|A.C|4|1a2f|645c"};
    struct Case {
        const char* file;
        std::vector<std::string> members;
    } cases[] = {
        {"ports/os9-68k.lzh", tree},
        {"ports/level3.lzh", tree},
        {"ports/slashdir.lzh", tree},
        {"ports/control.lzh", {"|A\x01" "B.TXT|1|1a2f|645c", "|T\tAB.TXT|1|1a2f|645c", "|README.TXT|6|1a2f|645c"}},
    };
    for (const Case& c : cases) {
        FIXTURE(archive, c.file);
        EXPECT_EQ(membersOf(ArchiveKind::Lzh, archive), c.members) << c.file;
    }
}

TEST(LzhReader, ADamagedLevel3ArchiveEndsItsListing) {
    FIXTURE(level3, "ports/level3.lzh");
    // The first member: its header's size at 24, then 6 bytes of data.
    const std::size_t second = store::readU32(reinterpret_cast<const unsigned char*>(level3.data()) + 24) + 6;
    const std::size_t firstExtended = 32;  // the type byte of the first extended header
    auto patched = [&](std::size_t at, const std::string& with) {
        return std::string(level3).replace(at, with.size(), with);
    };
    const std::string readme = "|README.TXT|6|1a2f|645c";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> members;
    } cases[] = {
        {"cut inside the second header", level3.substr(0, second + 30), {readme}},
        {"size fields not 4 bytes wide", patched(0, u16(2)), {}},
        {"a header size below the fixed part", patched(24, u32(31)), {}},
        {"a header size past the end", patched(24, u32(0x7FFFFFFF)), {}},
        {"an extended header shorter than its type and size", patched(28, u32(4)), {}},
        {"an extended header longer than the buffer", patched(28, u32(261)), {}},
        {"cut inside the first extended header", level3.substr(0, firstExtended + 4), {}},
        {"a level-3 header marked level 2", patched(second + 20, "\x02"), {readme}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(membersOf(ArchiveKind::Lzh, c.bytes), c.members) << c.what;
    }
}

// ZIP local headers by hand, for what no tool writes.
std::string zipMember(const std::string& name, const std::string& data, std::uint32_t size, std::string extra = {},
                      unsigned flags = 0) {
    // The fixed part is 30 bytes, with the time before the date and the compressed size at byte
    // 18. The compressed size comes from the data, while the listed size is the separate argument,
    // so a test can tell which one the reader reports.
    return std::string("PK\x03\x04", 4) + u16(20) + u16(flags) + u16(0) + u16(0x645C) + u16(0x1A2F) + u32(0) +
           u32(static_cast<std::uint32_t>(data.size())) + u32(size) + u16(static_cast<unsigned>(name.size())) +
           u16(static_cast<unsigned>(extra.size())) + name + extra + data;
}

TEST(ZipReader, LocalHeadersUntilTheFirstThatIsNone) {
    // Its signature differs from that of a local header, which ends the listing; the member placed
    // behind it must not appear.
    const std::string central = std::string("PK\x01\x02", 4) + std::string(60, '\0');
    // Nine extra bytes between name and data, with the length given because of the NULs. A reader
    // that did not skip them would miss the next header.
    const std::string a = zipMember("A.TXT", "abc", 3, std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9));
    std::string huge = zipMember("B.TXT", "b", 1);
    // Overwrites the compressed size. B.TXT is still listed, as its header is whole, but the
    // member after it cannot be reached.
    putU32(huge, 18, 0xFFFFFFFF);
    struct Case {
        const char* what;
        std::string bytes;
        // A name of 255 bytes is taken, one of 256 ends the listing. The cuts leave 5 of the 12
        // name bytes (35 - 30) and 29 of the 30 header bytes. Without flag 0x0800 the name's bytes
        // are taken as CP932 unchanged; with it they are converted, so both Japanese names are
        // expected in CP932.
        std::vector<std::string> members;
    } cases[] = {
        {"members, then the central directory", a + zipMember("docs/sub/", "", 0) + central + a,
         {"|A.TXT|3|1a2f|645c", "docs/sub/||0|1a2f|645c"}},
        {"a name of 255 bytes", zipMember(std::string(255, 'N'), "", 0),
         {"|" + std::string(255, 'N') + "|0|1a2f|645c"}},
        {"a name of 256 bytes", zipMember(std::string(256, 'N'), "", 0) + a, {}},
        {"a name cut short", a + zipMember("LONGNAME.TXT", "", 0).substr(0, 35), {"|A.TXT|3|1a2f|645c"}},
        {"a header cut short", a.substr(0, 29), {}},
        {"a compressed size past the end", huge + a, {"|B.TXT|1|1a2f|645c"}},
        {"a Shift-JIS name", zipMember("DOCS/ソフト.DOC", "", 0), {"DOCS/|ソフト.DOC|0|1a2f|645c"}},
        // Bit 11: UTF-8, made CP932 as host names are ('_' for é).
        {"a UTF-8 name", zipMember(reinterpret_cast<const char*>(u8"文書/ソフト\u00e9.DOC"), "", 0, {}, 0x0800),
         {"文書/|ソフト_.DOC|0|1a2f|645c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(membersOf(ArchiveKind::Zip, c.bytes), c.members) << c.what;
    }
}

// The archives of tests/fixtures/zip, made by Info-ZIP's zip, as zipinfo
// lists them: from their central directory, whatever is before the first
// member and wherever the sizes are.
const std::vector<std::string> kZipThree = {"|README.TXT|6|1a2f|645c", "DOCS/|MEMO.TXT|3000|1a2f|645c",
                                            "DOCS/|A.C|4|1a2f|645c"};
const std::vector<std::string> kZipTree = {"|README.TXT|6|1a2f|645c", "DOCS/||0|1a2f|645c",
                                           "DOCS/|MEMO.TXT|3000|1a2f|645c", "DOCS/|A.C|4|1a2f|645c"};

TEST(ZipReader, TheCentralDirectoryOfInfoZipArchives) {
    struct Case {
        const char* file;
        std::vector<std::string> members;
    } cases[] = {
        {"tree.zip", kZipTree},
        {"commented.zip", kZipTree},
        {"stream.zip", kZipThree},
        {"zip64.zip", kZipThree},
        {"zip64stream.zip", kZipThree},
        {"prefixed.zip", kZipTree},
        {"prefixed-fixed.zip", kZipTree},
        {"zip64-prefixed.zip", kZipThree},
    };
    for (const Case& c : cases) {
        FIXTURE_IN(archive, "zip", c.file);
        EXPECT_EQ(membersOf(ArchiveKind::Zip, archive), c.members) << c.file;
    }
}

// An archive whose central directory does not hold is read from its local
// headers at the start, as far as they go.
TEST(ZipReader, WithoutACentralDirectoryTheLocalHeadersAreRead) {
    FIXTURE_IN(tree, "zip", "tree.zip");
    FIXTURE_IN(stream, "zip", "stream.zip");
    FIXTURE_IN(zip64, "zip", "zip64.zip");
    FIXTURE_IN(zip64stream, "zip", "zip64stream.zip");
    FIXTURE_IN(prefixed, "zip", "prefixed.zip");
    const std::string central("PK\x01\x02", 4);
    auto patched = [](std::string bytes, std::size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };
    auto endRecord = [](const std::string& bytes) { return bytes.rfind(std::string("PK\x05\x06", 4)); };
    // The data of stream.zip's second member starts after its name.
    const std::size_t secondData = stream.find("DOCS/MEMO.TXT") + 13;
    // zip64.zip's first central header, and its ZIP64 extra field (tag 1,
    // 8 bytes: the uncompressed size).
    const std::size_t zip64Extra = zip64.find(std::string("\x01\x00\x08\x00", 4), zip64.find(central)) + 4;
    std::string sizesInHeader = stream.substr(0, stream.find(central));
    const std::size_t firstDescriptor = sizesInHeader.find(std::string("PK\x07\x08", 4));
    sizesInHeader.replace(18, 4, sizesInHeader.substr(firstDescriptor + 8, 4));
    sizesInHeader.erase(firstDescriptor, 4);
    std::vector<std::string> huge = kZipThree;
    huge[0] = "|README.TXT|4294967295|1a2f|645c";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> members;
    } cases[] = {
        // Sizes from the data descriptors, 4 or 8 bytes each.
        {"streamed, without its central directory", stream.substr(0, stream.find(central)), kZipThree},
        {"ZIP64 streamed, without its central directory", zip64stream.substr(0, zip64stream.find(central)), kZipThree},
        {"ZIP64, without its central directory", zip64.substr(0, zip64.find(central)), kZipThree},
        // The member whose descriptor is not there has the sizes of its
        // header (zip knew the uncompressed one), and ends the listing.
        {"streamed, cut inside its second member's data", stream.substr(0, secondData + 5),
         {"|README.TXT|6|1a2f|645c", "DOCS/|MEMO.TXT|3000|1a2f|645c"}},
        // A stream writer that puts the sizes into the header as well: the
        // descriptor is still after the data, here without its signature.
        {"streamed, the first member's sizes in its header too", sizesInHeader, kZipThree},
        {"cut inside its central directory", tree.substr(0, tree.find(central) + 50), kZipTree},
        {"a central header without its signature", patched(tree, tree.rfind(central), "PK\x01\x03"), kZipTree},
        {"an end record that counts one entry more", patched(tree, endRecord(tree) + 10, u16(5)), kZipTree},
        {"an end record whose directory is longer than the archive",
         patched(tree, endRecord(tree) + 12, u32(0x7FFFFFFF)), kZipTree},
        // The local headers start at the start, where the program is.
        {"prefixed, an end record that counts one entry more",
         patched(prefixed, endRecord(prefixed) + 10, u16(5)), {}},
        {"prefixed, cut inside its central directory", prefixed.substr(0, prefixed.find(central) + 50), {}},
        // Transfers padded the last block with Ctrl-Z.
        {"prefixed, with bytes after its end record", prefixed + std::string(100, '\x1a'), kZipTree},
        // The catalogue holds 32 bits.
        {"ZIP64, a size beyond 32 bits", patched(zip64, zip64Extra, u32(0) + u32(1)), huge},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(membersOf(ArchiveKind::Zip, c.bytes), c.members) << c.what;
    }
}

// ARC headers by hand, for the types no tool of today writes.
std::string arcMember(unsigned type, const std::string& name, const std::string& data, std::uint32_t size) {
    std::string field = name;
    // The field is 13 bytes, filled with NULs or cut. The 14 letters of ABCDEFGH.IJKLM lose the M
    // and leave no room for a NUL, so the reader must stop at the field's end by itself.
    field.resize(13, '\0');
    // Marker, type and name take 15 bytes, so the compressed size is at byte 15, where one of the
    // cases overwrites it. The date comes before the time, the reverse of ZIP.
    std::string h = std::string("\x1a") + static_cast<char>(type) + field +
                    u32(static_cast<std::uint32_t>(data.size())) + u16(0x1A2F) + u16(0x645C) + u16(0xBEEF);
    // A type 1 header ends here, at 25 bytes; the others have 29. Reading the missing field would
    // swallow the first four data bytes, so the reader must report the compressed size instead, 5
    // for "12345".
    if (type != 1) h += u32(size);
    return h + data;
}

TEST(ArcReader, HeadersUntilTheEndMark) {
    // The marker followed by type 0. The length is given because the literal's own NUL would
    // otherwise end the string after one byte.
    const std::string end("\x1a\x00", 2);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> members;
    } cases[] = {
        {"crunched and stored", arcMember(8, "MEMO.TXT", "xyz", 3000) + arcMember(2, "A.C", "ab", 2) + end,
         {"|MEMO.TXT|3000|1a2f|645c", "|A.C|2|1a2f|645c"}},
        {"type 1 registers its compressed size", arcMember(1, "OLD.DOC", "12345", 0) + end,
         {"|OLD.DOC|5|1a2f|645c"}},
        {"trailing bytes after the end mark", arcMember(2, "A.C", "ab", 2) + end + arcMember(2, "B.C", "", 0),
         {"|A.C|2|1a2f|645c"}},
        {"no marker", "x" + arcMember(2, "A.C", "ab", 2), {}},
        {"a header cut short", arcMember(2, "A.C", "", 0).substr(0, 28), {}},
        {"a 13-byte name without NUL", arcMember(2, "ABCDEFGH.IJKLM", "", 0) + end, {"|ABCDEFGH.IJKL|0|1a2f|645c"}},
        {"a compressed size past the end", arcMember(2, "A.C", "ab", 2).replace(15, 4, u32(0x7FFFFFFF)) +
                                               arcMember(2, "B.C", "", 0),
         {"|A.C|2|1a2f|645c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(membersOf(ArchiveKind::Arc, c.bytes), c.members) << c.what;
    }
}

class ArchiveWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.databaseName = scratch_.path() + "/DB";
        // Both walk() and index() work in this buffer. A failed ASSERT in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(work_.reserve());
    }

    std::string walk(bool openArchives) {
        console_.output.clear();
        std::remove((settings_.databaseName + ".IDX").c_str());
        store::OpenFileTable files(settings_.databaseName, work_, ui_);
        EXPECT_TRUE(files.openIndex(store::IndexMode::UpdateOrCreate));
        files.prepareCache();
        insertion_.volume = 0;
        insertion_.entryCounter = 0;
        testing::FakeDrive drive(disk_);
        unread_ = UnreadParts();
        WalkContext context{drive, 'A', files, insertion_, settings_, ui_, openArchives, unread_};
        walkDrive(context);
        files.releaseCache();
        return console_.output;
    }

    std::vector<std::string> index() { return testing::dumpIndex(settings_.databaseName, work_, ui_); }

    testing::ScratchDirectory scratch_;
    Settings settings_;
    WorkBuffer work_;
    store::Insertion insertion_;
    UnreadParts unread_;  // of the last walk
    testing::FakeDisk disk_;
    mox::testing::ScriptedConsole console_;
    // Built on console_ and therefore declared after it: members are constructed in the order of
    // their declaration.
    ConsoleFrontEnd ui_{console_};
};

TEST_F(ArchiveWalkTest, MembersFollowTheirArchiveWithItAsParent) {
    FIXTURE(subdir, "lha213/subdir.lzh");
    FIXTURE(sfx, "lharc113/sfx.com");
    FIXTURE(level0, "lharc113/lh0.lzh");
    // NOTSFX.EXE holds a real archive but no banner, so it must stay a plain file. Z.TXT comes
    // last to show that the walk goes on in the same directory after the archives.
    disk_.file("\\README.TXT", "text")
        .directory("\\SUB\\")
        .file("\\SUB\\ARC.LZH", subdir)
        .file("\\SUB\\SFX.COM", sfx)
        .file("\\SUB\\NOTSFX.EXE", level0)
        .file("\\SUB\\Z.TXT", "z");

    EXPECT_EQ(walk(true),
              "Scan to A:\\\n"
              "Found README.TXT in A:\\\n"
              "Scan to A:\\SUB\\\n"
              "Found ARC.LZH in A:\\SUB\\\n"
              "    - HELLO.TXT in \\SUB\\ ARC.LZH SUBDIR\\SUBDIR2\\\n"
              "Found SFX.COM in A:\\SUB\\\n"
              "    - GPL-2 in \\SUB\\ SFX.COM\n"
              "Found NOTSFX.EXE in A:\\SUB\\\n"
              "Found Z.TXT in A:\\SUB\\\n");
    // The first number is the entry's own, the last its parent's, with -1 for files on the disk.
    // Members are numbered right after their archive: HELLO.TXT is entry 2 with parent 1, ARC.LZH,
    // and GPL-2 is entry 4 with parent 3, SFX.COM. A member's directory is the one inside the
    // archive, not the archive's own.
    EXPECT_EQ(index(), (std::vector<std::string>{
                           "0 0 README.TXT|\\||-1",
                           "1 0 ARC.LZH|\\SUB\\||-1",
                           "2 0 HELLO.TXT|SUBDIR\\SUBDIR2\\||1",
                           "3 0 SFX.COM|\\SUB\\||-1",
                           "4 0 GPL-2|||3",
                           "5 0 NOTSFX.EXE|\\SUB\\||-1",
                           "6 0 Z.TXT|\\SUB\\||-1",
                       }));
    // Five files and two members; the directory SUB takes no entry.
    EXPECT_EQ(insertion_.entryCounter, 7u);

    // With the archive answer No, archives are plain files.
    EXPECT_EQ(walk(false).find("    - "), std::string::npos);
    // The five files on the disk without the two members.
    EXPECT_EQ(index().size(), 5u);
}

TEST_F(ArchiveWalkTest, EveryKindByItsExtensionWithoutRegardToCase) {
    FIXTURE(level0, "lharc113/lh0.lzh");
    const std::string zip = zipMember("Z.TXT", "z", 1);
    const std::string arc = arcMember(2, "A.TXT", "a", 1) + std::string("\x1a\x00", 2);
    disk_.file("\\A.LZS", level0)
        .file("\\B.lzh", level0)
        .file("\\C.zip", zip)
        .file("\\D.ARC", arc)
        .file("\\E.pak", arc)
        // The extension chooses the reader, whatever the bytes are.
        .file("\\F.ZIP", level0)
        .file("\\G.LZH", zip);
    std::string output = walk(true);
    std::vector<std::string> members;
    for (std::size_t at = output.find("    - "); at != std::string::npos; at = output.find("    - ", at + 1)) {
        members.push_back(output.substr(at + 6, output.find('\n', at) - at - 6));
    }
    // Five members from seven files: F.ZIP and G.LZH go to a reader whose header check their bytes
    // fail, and so give no member.
    EXPECT_EQ(members, (std::vector<std::string>{"GPL-2.GZ in \\ A.LZS", "GPL-2.GZ in \\ B.lzh", "Z.TXT in \\ C.zip",
                                                 "A.TXT in \\ D.ARC", "A.TXT in \\ E.pak"}));
}

// An archive whose file cannot be opened, or whose reads fail, is noted
// with its path: the members read before the failure stay registered under
// it. An archive that cannot be found since its directory was read, and
// one whose own bytes end its listing (damaged, but read whole), are not.
TEST_F(ArchiveWalkTest, AnArchiveThatCannotBeReadWholeIsNotedWithTheMembersReadBefore) {
    using platform::DriveStatus;
    FIXTURE(sfx, "lharc113/sfx.com");
    const std::string first = zipMember("A.TXT", "a", 1);
    const std::string two = first + zipMember("B.TXT", "b", 1) + std::string("PK\x01\x02", 4);
    disk_.file("\\TWO.ZIP", two)
        .failReads("\\TWO.ZIP", first.size())
        .file("\\GONE.LZH", "x")
        .failOpen("\\GONE.LZH", DriveStatus::Unreadable)
        .file("\\MISSING.ARC", "x")
        .failOpen("\\MISSING.ARC", DriveStatus::NotFound)
        .file("\\CUT.ZIP", two.substr(0, first.size() + 10))
        .directory("\\SUB\\")
        .file("\\SUB\\SFX.COM", sfx)
        .failReads("\\SUB\\SFX.COM", 64, DriveStatus::Unreadable)
        .file("\\SUB\\WHOLE.ZIP", two);
    EXPECT_EQ(walk(true),
              "Scan to A:\\\n"
              "Found TWO.ZIP in A:\\\n"
              "    - A.TXT in \\ TWO.ZIP\n"
              "Found GONE.LZH in A:\\\n"
              "Found MISSING.ARC in A:\\\n"
              "Found CUT.ZIP in A:\\\n"
              "    - A.TXT in \\ CUT.ZIP\n"
              "Scan to A:\\SUB\\\n"
              "Found SFX.COM in A:\\SUB\\\n"
              "Found WHOLE.ZIP in A:\\SUB\\\n"
              "    - A.TXT in \\SUB\\ WHOLE.ZIP\n"
              "    - B.TXT in \\SUB\\ WHOLE.ZIP\n");
    EXPECT_EQ(index()[1], "1 0 A.TXT|||0");
    EXPECT_EQ(unread_.archives, (std::vector<std::string>{"A:\\TWO.ZIP", "A:\\GONE.LZH", "A:\\SUB\\SFX.COM"}));
    EXPECT_TRUE(unread_.directories.empty());

    // With the archive answer No nothing is opened, and nothing is noted.
    walk(false);
    EXPECT_FALSE(unread_.any());
}

// Inside archives as on the disk: a directory is no entry of its own, its
// files carry its path; a name's control bytes reach no screen, and the
// index keeps them.
TEST_F(ArchiveWalkTest, DirectoriesAndControlBytesInsideArchives) {
    FIXTURE(level3, "ports/level3.lzh");
    FIXTURE(control, "ports/control.lzh");
    disk_.file("\\TREE.LZH", level3).file("\\CONTROL.LZH", control);
    EXPECT_EQ(walk(true),
              "Scan to A:\\\n"
              "Found TREE.LZH in A:\\\n"
              "    - README.TXT in \\ TREE.LZH\n"
              "    - MEMO.TXT in \\ TREE.LZH DOCS\\\n"
              "    - A.C in \\ TREE.LZH DOCS\\SUB\\\n"
              "Found CONTROL.LZH in A:\\\n"
              "    - A_B.TXT in \\ CONTROL.LZH\n"
              "    - T_AB.TXT in \\ CONTROL.LZH\n"
              "    - README.TXT in \\ CONTROL.LZH\n");
    EXPECT_EQ(index(), (std::vector<std::string>{
                           "0 0 TREE.LZH|\\||-1",
                           "1 0 README.TXT|||0",
                           "2 0 MEMO.TXT|DOCS\\||0",
                           "3 0 A.C|DOCS\\SUB\\||0",
                           "4 0 CONTROL.LZH|\\||-1",
                           "5 0 A\x01" "B.TXT|||4",
                           "6 0 T\tAB.TXT|||4",
                           "7 0 README.TXT|||4",
                       }));
}

// An archive that cannot be read to its end is a part of the disk not read,
// and what could be read of it stays registered: the local headers before
// a central directory that cannot be read, or the members of an LZH
// archive before the failure.
TEST_F(ArchiveWalkTest, AnArchiveReadInPartKeepsWhatWasRead) {
    FIXTURE_IN(tree, "zip", "tree.zip");
    FIXTURE_IN(stream, "zip", "stream.zip");
    FIXTURE_IN(prefixed, "zip", "prefixed.zip");
    FIXTURE(level3, "ports/level3.lzh");
    const std::string central("PK\x01\x02", 4);
    struct Case {
        const char* file;
        const std::string& bytes;
        std::size_t readable;
        std::vector<std::string> members;
    } cases[] = {
        {"\\TREE.ZIP", tree, tree.find(central), {"README.TXT", "MEMO.TXT", "A.C"}},
        {"\\STREAM.ZIP", stream, stream.find(central), {"README.TXT", "MEMO.TXT", "A.C"}},
        {"\\PREFIXED.ZIP", prefixed, prefixed.find(central), {}},
        {"\\LEVEL3.LZH", level3, 100, {"README.TXT"}},
    };
    for (const Case& c : cases) {
        disk_ = testing::FakeDisk();
        disk_.file(c.file, c.bytes).failReads(c.file, c.readable);
        const std::string output = walk(true);
        std::vector<std::string> members;
        for (std::size_t at = output.find("    - "); at != std::string::npos; at = output.find("    - ", at + 1)) {
            members.push_back(output.substr(at + 6, output.find(" in ", at) - at - 6));
        }
        EXPECT_EQ(members, c.members) << c.file;
        EXPECT_EQ(unread_.archives, std::vector<std::string>{std::string("A:") + c.file}) << c.file;
    }
}

}  // namespace
}  // namespace mox::registration
