// Damaged containers, partition tables and CD-ROM images, made by the real
// tools and tests/disks/make_containers.py and then patched: what is
// readable registers, the damage ends the walk of its directory, and
// nothing hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "disks/image_drive.h"
#include "support/fat_tools.h"
#include "support/drive_listing.h"

namespace mox::disks {

using namespace mox::platform;
namespace {

using mox::testing::unreadDirectories;

const std::string kMakeContainers = MOX_SOURCE_DIR "/tests/disks/make_containers.py";

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Every path below the root, as a registration walks it.
void walk(Drive& drive, const std::string& directory, std::vector<std::string>& out, int depth = 0) {
    ASSERT_LT(depth, 40);
    ASSERT_LT(out.size(), 10000u);
    DirectoryEntry e;
    auto files = drive.search(directory, kAttrHidden | kAttrSystem);
    while (files->next(e))
        if (!(e.attributes & kAttrDirectory)) {
            out.push_back(directory + e.name);
            drive.readCommentFile(directory + e.name);
        }
    auto dirs = drive.search(directory, kAttrDirectory | kAttrHidden | kAttrSystem);
    while (dirs->next(e))
        if ((e.attributes & kAttrDirectory) && e.name[0] != '.') {
            out.push_back(directory + e.name + "\\");
            walk(drive, directory + e.name + "\\", out, depth + 1);
        }
}
std::vector<std::string> walk(Drive& drive) {
    std::vector<std::string> out;
    walk(drive, "\\", out);
    std::sort(out.begin(), out.end());
    return out;
}

// Where the directory record of a subdirectory named `name` starts in a CD-ROM
// image (its record, not its entry in the path tables: a record's length,
// the directory flag, the name's length before the name); the last one.
std::size_t directoryRecord(const std::string& image, const std::string& name) {
    std::size_t record = std::string::npos;
    for (std::size_t at = image.find(name); at != std::string::npos; at = image.find(name, at + 1)) {
        if (at >= 33 && static_cast<unsigned char>(image[at - 1]) == name.size() && (image[at - 33 + 25] & 2) &&
            static_cast<unsigned char>(image[at - 33]) >= 33 + name.size())
            record = at - 33;
    }
    return record;
}

class ImageDamageTest : public ::testing::Test, public mox::testing::FatWorkshop {
protected:
    void SetUp() override {
        if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v python3 >/dev/null") != 0)
            GTEST_SKIP() << "mkfs.fat, mtools or python3 are missing";
        createScratch();
        writeMtoolsrc();
        ASSERT_TRUE(sh("mkdir -p t/DOCS && echo a >t/A.TXT && echo b >t/DOCS/B.TXT && "
                       "mkfs.fat -n DAMAGED -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -C raw.hdm 1232 >/dev/null && "
                       "cd t && mcopy -s -i ../raw.hdm A.TXT DOCS ::"));
    }
    void TearDown() override { removeScratch(); }
    void wrap(const std::string& args) { ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' " + args)); }
};

TEST_F(ImageDamageTest, D88TracksAndSectorsThatLeaveTheFileOrMakeNoSense) {
    wrap("d88 raw.hdm disk.d88 --sector-size 1024 --spt 8 --heads 2");
    const std::vector<std::string> whole = walk(*openImageDrive(host("raw.hdm")));
    ASSERT_EQ(whole.size(), 3u);
    const std::uint64_t track = 8 * (16 + 1024);
    struct Case {
        const char* name;
        std::uint64_t at;
        std::string bytes;
    };
    const Case cases[] = {
        // The table entry of a track far from the root points past the file.
        {"track outside the file", 0x20 + 4 * 100, le32(0x7FFFFFF0)},
        // The sector size of the last sector of track 100: absurd.
        {"sector of absurd size", 0x2B0 + 100 * track + 7 * (16 + 1024) + 14, "\xFF\xFF"},
        // A sector count of 0xFFFF in a track's first header.
        {"absurd sector count", 0x2B0 + 101 * track + 4, "\xFF\xFF"},
        // Sector 2 of track 102 claims to be sector 1 too.
        {"duplicate sector id", 0x2B0 + 102 * track + (16 + 1024) + 2, "\x01"},
        // The disk's size field beyond the file.
        {"disk size beyond the file", 0x1C, le32(0x7FFFFFFF)},
    };
    const std::string original = readFile("disk.d88");
    for (const Case& c : cases) {
        writeFile("disk.d88", original);
        patch("disk.d88", c.at, c.bytes);
        auto drive = openImageDrive(host("disk.d88"));
        ASSERT_TRUE(drive->ready()) << c.name;
        EXPECT_EQ(walk(*drive), whole) << c.name;
        EXPECT_TRUE(unreadDirectories(*drive).empty()) << c.name;
    }
}

// A sector that the container does not hold is one that the disk could not
// give: the root's first sector (track 0, sector 6 of 8) given another
// number leaves the root unread, and that is damage, not an empty disk.
TEST_F(ImageDamageTest, ASectorThatTheContainerLacksIsDamage) {
    wrap("d88 raw.hdm disk.d88 --sector-size 1024 --spt 8 --heads 2");
    ASSERT_EQ(readFile("disk.d88")[0x2B0 + 5 * (16 + 1024) + 2], 6);
    patch("disk.d88", 0x2B0 + 5 * (16 + 1024) + 2, "\x40");
    auto drive = openImageDrive(host("disk.d88"));
    ASSERT_TRUE(drive->ready());
    EXPECT_TRUE(walk(*drive).empty());
    EXPECT_EQ(unreadDirectories(*drive), std::vector<std::string>{"\\ Damaged"});
    auto label = drive->search("\\", kAttrLabel);
    DirectoryEntry entry;
    EXPECT_FALSE(label->next(entry));
    EXPECT_EQ(label->status(), DriveStatus::Damaged);
}

TEST_F(ImageDamageTest, AnExtendedChainThatLoopsEndsThere) {
    ASSERT_TRUE(sh("mkfs.fat -n P1 -C p1.img 1024 >/dev/null && mkfs.fat -n P2 -C p2.img 1024 >/dev/null && "
                   "mkfs.fat -n P3 -C p3.img 1024 >/dev/null"));
    wrap("mbr disk.img p1.img p2.img p3.img --align 2048 >offsets.txt");
    std::string disk = readFile("disk.img");
    // The extended partition's table: where the MBR's third entry says.
    std::uint32_t ext = static_cast<unsigned char>(disk[446 + 32 + 8]) |
                        static_cast<unsigned char>(disk[446 + 32 + 9]) << 8 |
                        static_cast<unsigned char>(disk[446 + 32 + 10]) << 16;
    // Its "next" entry names the table itself; the second primary entry
    // overlaps the first.
    patch("disk.img", ext * 512ull + 446 + 16, std::string("\0\0\0\0\x05\0\0\0", 8) + le32(0) + le32(4096));
    patch("disk.img", 446 + 16 + 8, disk.substr(446 + 8, 8));
    for (unsigned partition : {1u, 2u, 3u}) {
        auto drive = openImageDrive(host("disk.img"), partition);
        EXPECT_TRUE(drive->ready()) << partition;
        walk(*drive);
    }
    EXPECT_FALSE(openImageDrive(host("disk.img"), 4)->ready());
}

TEST_F(ImageDamageTest, AnIsoDirectoryThatContainsItsParentOrRunsPastItsExtent) {
    if (std::system("command -v genisoimage >/dev/null") != 0) GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_TRUE(sh("mkdir -p cd/SUB/DEEP && echo a >cd/A.TXT && echo b >cd/SUB/B.TXT && echo c >cd/SUB/DEEP/C.TXT && "
                   "genisoimage -quiet -V LOOPCD -o cd.iso cd"));
    const std::string original = readFile("cd.iso");
    auto intact = openImageDrive(host("cd.iso"));
    const std::vector<std::string> whole = walk(*intact);
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_TRUE(unreadDirectories(*intact).empty());
    // DEEP's record (in SUB) made to point at the root's extent.
    const std::size_t record = directoryRecord(original, "DEEP");
    ASSERT_NE(record, std::string::npos);
    const std::string rootExtent = original.substr(16 * 2048 + 156 + 2, 4);
    patch("cd.iso", record + 2, rootExtent);
    std::vector<std::string> looped = walk(*openImageDrive(host("cd.iso")));
    EXPECT_EQ(looped, (std::vector<std::string>{"\\A.TXT", "\\SUB\\", "\\SUB\\B.TXT", "\\SUB\\DEEP\\"}));
    EXPECT_EQ(unreadDirectories(*openImageDrive(host("cd.iso"))), std::vector<std::string>{"\\SUB\\DEEP\\ Damaged"});
    // SUB's extent made to end inside DEEP's record: SUB ends before it.
    writeFile("cd.iso", original);
    const std::size_t sub = directoryRecord(original, "SUB");
    ASSERT_NE(sub, std::string::npos);
    patch("cd.iso", sub + 10, le32(static_cast<std::uint32_t>(record % 2048 + 10)));
    std::vector<std::string> cut = walk(*openImageDrive(host("cd.iso")));
    EXPECT_NE(std::find(cut.begin(), cut.end(), "\\A.TXT"), cut.end());
    EXPECT_EQ(std::find(cut.begin(), cut.end(), "\\SUB\\DEEP\\C.TXT"), cut.end());
    EXPECT_EQ(unreadDirectories(*openImageDrive(host("cd.iso"))), std::vector<std::string>{"\\SUB\\ Damaged"});

    // A file whose extent runs past the end of the image.
    writeFile("cd.iso", original);
    // A.TXT's record: its name's length before the name.
    std::size_t a = original.find("A.TXT;1");
    while (a != std::string::npos && !(a >= 33 && original[a - 1] == 7)) a = original.find("A.TXT;1", a + 1);
    ASSERT_NE(a, std::string::npos);
    patch("cd.iso", a - 33 + 2, le32(0x00FFFFF0));
    DriveStatus status = DriveStatus::Okay;
    auto file = openImageDrive(host("cd.iso"))->open("\\A.TXT", status);
    ASSERT_NE(file, nullptr);
    char byte;
    EXPECT_EQ(file->readAt(0, &byte, 1), 0u);
    EXPECT_EQ(file->status(), DriveStatus::Damaged);
}

}  // namespace
}  // namespace mox::disks
