// FAT disk images read and labelled by our own code. The images are made at
// test time by mkfs.fat and mtools, whose own listings (mdir, mshowfat,
// fsck.fat) are the reference; damage and the double-byte names that mtools
// cannot write are patched into real images by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "disks/fat_drive.h"
#include "disks/fat_volume.h"
#include "support/fat_tools.h"
#include "support/drive_listing.h"

namespace mox::disks {

using namespace mox::platform;
namespace {

namespace fs = std::filesystem;
using mox::testing::dosDate;
using mox::testing::dosTime;
using mox::testing::le16;
using mox::testing::statusName;
using mox::testing::unreadDirectories;
using mox::testing::pattern;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

bool haveTools() {
    static const bool have = std::system("command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 && "
                                         "command -v fsck.fat >/dev/null 2>&1") == 0;
    return have;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> names(Drive& drive, const std::string& directory, std::uint8_t attributes) {
    std::vector<std::string> out;
    auto search = drive.search(directory, attributes);
    DirectoryEntry entry;
    while (search->next(entry)) out.push_back(entry.name);
    return out;
}

// Walks a drive as the registration does (files with hidden and system,
// then directories), reading every file through, and writes down every file
// and directory in the form of `mdir -/ -a -b` ("::/DOCS/", "::/DOCS/A.TXT").
void walk(Drive& drive, const std::string& directory, std::vector<std::string>& out, int depth = 0) {
    ASSERT_LT(depth, 40) << "the walk does not end at " << directory;
    ASSERT_LT(out.size(), 100000u) << "the walk does not end at " << directory;
    auto mdirForm = [](std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        return "::" + path;
    };
    DirectoryEntry entry;
    auto files = drive.search(directory, kAttrHidden | kAttrSystem);
    while (files->next(entry)) {
        if (entry.attributes & kAttrDirectory) continue;
        out.push_back(mdirForm(directory + entry.name));
        drive.readCommentFile(directory + entry.name);
    }
    auto directories = drive.search(directory, kAttrDirectory | kAttrHidden | kAttrSystem);
    while (directories->next(entry)) {
        if (!(entry.attributes & kAttrDirectory) || entry.name[0] == '.') continue;
        std::string below = directory + entry.name + "\\";
        out.push_back(mdirForm(below));
        walk(drive, below, out, depth + 1);
    }
}

std::vector<std::string> walk(Drive& drive) {
    std::vector<std::string> out;
    walk(drive, "\\", out);
    return out;
}


std::string readAll(DriveFile& file) {
    std::string bytes;
    char piece[777];  // odd, so that reads straddle cluster boundaries
    while (std::size_t n = file.readAt(bytes.size(), piece, sizeof piece)) bytes.append(piece, n);
    return bytes;
}

// A scratch directory for images and host files.
class FatScratchTest : public ::testing::Test, public mox::testing::FatWorkshop {
protected:
    void SetUp() override { createScratch(); }
    void TearDown() override { removeScratch(); }
};

// Images made by the tools; every command runs in the scratch directory,
// with UTC times.
class FatImageTest : public FatScratchTest {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
        FatScratchTest::SetUp();
        writeMtoolsrc();
    }
};

// --- Layouts ---------------------------------------------------------------

struct Layout {
    const char* name;
    const char* mkfs;  // options, the image and its size in KiB
    std::uint32_t rootClusterBytes;  // FAT32's root takes a cluster from the start
};

const Layout kLayouts[] = {
    {"Fat12Floppy1440k", "-F 12 -C disk.img 1440", 0},
    {"Fat12Floppy1232kWith1024ByteSectors", "-S 1024 -s 1 -f 2 -r 192 -C disk.img 1232", 0},
    {"Fat12With2048ByteSectors", "-S 2048 -C disk.img 8192", 0},
    {"Fat16", "-F 16 -C disk.img 32768", 0},
    {"Fat16With4096ByteSectors", "-F 16 -S 4096 -s 1 -C disk.img 32768", 0},
    {"Fat32", "-F 32 -C disk.img 65536", 512},
    {"Fat32With4096ByteSectors", "-F 32 -S 4096 -s 1 -C disk.img 300000", 4096},
};

class FatImageLayoutTest : public FatImageTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FatImageLayoutTest, ListsReadsAndCountsWhatTheToolsWrote) {
    const Layout& layout = GetParam();
    ASSERT_TRUE(sh(std::string("mkfs.fat -n DISK01BACKU ") + layout.mkfs));
    const std::uint64_t freshFree = mdirFreeBytes("disk.img");

    const std::string data = pattern(200000, 1);
    writeFile("data.bin", data);
    writeFile("readme.txt", "read me\r\n");
    ASSERT_TRUE(sh("touch -d '2023-04-05 06:07:08' readme.txt && mcopy -m -i disk.img readme.txt ::README.TXT && "
                   "mmd -i disk.img ::DOCS ::DOCS/SUB && mcopy -i disk.img data.bin ::DOCS/SUB/DATA.BIN && "
                   "mcopy -i disk.img readme.txt ::DOCS/HIDDEN.TXT && mattrib -i disk.img +h ::DOCS/HIDDEN.TXT && "
                   "mcopy -i disk.img readme.txt ::IO.SYS && mattrib -i disk.img +s ::IO.SYS"));

    auto drive = openFatImageDrive(host("disk.img"));
    ASSERT_TRUE(drive->ready());
    EXPECT_EQ(sorted(walk(*drive)), sorted(mdirWalk("disk.img")));

    std::vector<DirectoryEntry> root;
    auto search = drive->search("\\", kAttrHidden | kAttrSystem | kAttrDirectory);
    for (DirectoryEntry e; search->next(e);) root.push_back(e);
    auto readme = std::find_if(root.begin(), root.end(), [](auto& e) { return e.name == "README.TXT"; });
    ASSERT_NE(readme, root.end());
    EXPECT_EQ(readme->size, 9u);
    EXPECT_EQ(readme->date, dosDate(2023, 4, 5));
    EXPECT_EQ(readme->time, dosTime(6, 7, 8));
    EXPECT_EQ(readme->attributes & (kAttrDirectory | kAttrHidden | kAttrSystem), 0);

    // One listing of a directory holds what each search of it finds but the
    // label, in the search's order.
    for (const char* directory : {"\\", "\\DOCS\\", "\\DOCS\\SUB\\"}) {
        const DirectoryListing listing = drive->list(directory);
        for (std::uint8_t asked : {std::uint8_t{0}, kAttrHidden, kAttrSystem, std::uint8_t(kAttrDirectory | kAttrHidden),
                                   DirectoryListing::kAsked}) {
            std::vector<std::string> listed;
            for (const DirectoryEntry& e : listing.entries)
                if (searchFinds(e.attributes, asked)) listed.push_back(e.name);
            EXPECT_EQ(listed, names(*drive, directory, asked)) << directory << " " << int{asked};
        }
    }

    EXPECT_EQ(names(*drive, "\\", kAttrLabel), std::vector<std::string>{"DISK01BA.CKU"});
    EXPECT_EQ(sorted(names(*drive, "\\DOCS\\SUB\\", kAttrDirectory)),
              (std::vector<std::string>{".", "..", "DATA.BIN"}));

    auto file = drive->open("\\DOCS\\SUB\\DATA.BIN");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), data.size());
    EXPECT_TRUE(readAll(*file) == data);
    std::string middle(5000, '\0');
    ASSERT_EQ(file->readAt(123457, middle.data(), middle.size()), middle.size());
    EXPECT_TRUE(middle == data.substr(123457, 5000));
    EXPECT_EQ(file->readAt(data.size() - 10, middle.data(), middle.size()), 10u);
    EXPECT_EQ(file->readAt(data.size(), middle.data(), middle.size()), 0u);

    FreeSpace space = drive->freeSpace();
    EXPECT_EQ(space.totalBytes, freshFree + layout.rootClusterBytes);
    EXPECT_EQ(space.freeBytes, mdirFreeBytes("disk.img"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatImageLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Floppies of DOS 1 and 2, without a parameter block ---------------------

struct EarlyFloppy {
    const char* name;
    const char* mkfs;
    const char* mediaAt;  // the table's first byte: after the boot sector
};

class FatImageEarlyFloppyTest : public FatImageTest, public ::testing::WithParamInterface<EarlyFloppy> {};

TEST_P(FatImageEarlyFloppyTest, KnownBySizeAndMediaByte) {
    ASSERT_TRUE(sh(std::string("mkfs.fat -F 12 -a -f 2 -C disk.img ") + GetParam().mkfs));
    const std::string data = pattern(5000, 2);
    writeFile("data.bin", data);
    ASSERT_TRUE(sh("mmd -i disk.img ::DIR && mcopy -i disk.img data.bin ::DIR/DATA.BIN"));
    const auto listing = mdirWalk("disk.img");
    const std::uint64_t freeBytes = mdirFreeBytes("disk.img");
    patch("disk.img", 11, std::string(25, '\0'));

    auto drive = openFatImageDrive(host("disk.img"));
    ASSERT_TRUE(drive->ready());
    EXPECT_EQ(sorted(walk(*drive)), sorted(listing));
    auto file = drive->open("\\DIR\\DATA.BIN");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(readAll(*file) == data);
    EXPECT_EQ(drive->freeSpace().freeBytes, freeBytes);

    // The same image with another media byte is nothing we know.
    patch("disk.img", std::stoull(GetParam().mediaAt), "\xF9");
    EXPECT_FALSE(openFatImageDrive(host("disk.img"))->ready());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FatImageEarlyFloppyTest,
                         ::testing::Values(EarlyFloppy{"SingleSided160k", "-M 0xFE -s 1 -r 64 -g 1/8 160", "512"},
                                         EarlyFloppy{"SingleSided180k", "-M 0xFC -s 1 -r 64 -g 1/9 180", "512"},
                                         EarlyFloppy{"DoubleSided320k", "-M 0xFF -s 2 -r 112 -g 2/8 320", "512"},
                                         EarlyFloppy{"DoubleSided360k", "-M 0xFD -s 2 -r 112 -g 2/9 360", "512"},
                                         EarlyFloppy{"Pc98TwoHd1232k", "-S 1024 -M 0xFE -s 1 -r 192 -g 2/8 1232", "1024"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImageTest, ImageWithoutParameterBlockOfAnotherSizeIsNotReady) {
    ASSERT_TRUE(sh("mkfs.fat -C disk.img 1440"));
    patch("disk.img", 11, std::string(25, '\0'));
    EXPECT_FALSE(openFatImageDrive(host("disk.img"))->ready());
    EXPECT_FALSE(openFatImageDrive(host("missing.img"))->ready());
}

// --- The FAT type, by the cluster count ---------------------------------------

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}
std::string le32Bytes(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Microsoft's rule: a volume of fewer than 4,085 clusters is FAT12, of fewer
// than 65,525 FAT16, else FAT32, whatever its boot sector's type string says.
// mkfs.fat makes each volume at its count exactly (-a -g 1/1: no alignment,
// no rounding to tracks); it keeps FAT16 clear of 4,085 and 4,086 clusters,
// so that one is made at 4,087 and its total cut by two sectors. A layout of
// the other type (FAT32's without a root region, FAT16's with one) is no
// volume at all.
struct Boundary {
    const char* name;
    const char* mkfs;
    std::uint64_t sectors;     // of the image that mkfs.fat fills
    std::int64_t moreSectors;  // then added to the total of the parameter block and the image
    std::uint32_t clusters;    // as fsck.fat counts them
    bool readable;
    const char* otherTypeString;  // the boot sector made to claim the type across the boundary
};

const Boundary kBoundaries[] = {
    {"Fat12At4084Clusters", "-F 12 -s 1 -r 512", 4141, 0, 4084, true, "FAT16   "},
    {"Fat16At4085Clusters", "-F 16 -s 1 -r 512", 4152, -2, 4085, true, "FAT12   "},
    {"Fat16At65524Clusters", "-F 16 -s 1 -r 512", 66069, 0, 65524, true, "FAT32   "},
    {"Fat32At65525Clusters", "-F 32 -s 1", 66581, 0, 65525, true, "FAT16   "},
    {"Fat32LayoutAt65524Clusters", "-F 32 -s 1", 66580, 0, 65524, false, nullptr},
    {"Fat16LayoutAt65525Clusters", "-F 16 -s 1 -r 512", 66069, 1, 65525, false, nullptr},
};

class FatImageBoundaryTest : public FatImageTest, public ::testing::WithParamInterface<Boundary> {
protected:
    // "4085 data clusters", or for a layout it takes for wrong "Too many
    // clusters (65525) for FAT16 filesystem."
    std::uint32_t fsckClusters() {
        const std::string text = output("fsck.fat -n -v disk.img || true");
        std::size_t at = text.find(" data clusters");
        if (at != std::string::npos) {
            std::size_t begin = text.find_last_not_of("0123456789", at - 1) + 1;
            return static_cast<std::uint32_t>(std::stoul(text.substr(begin, at - begin)));
        }
        at = text.find("clusters (");
        return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(text.substr(at + 10)));
    }
};

TEST_P(FatImageBoundaryTest, TypeFollowsTheClusterCount) {
    const Boundary& b = GetParam();
    ASSERT_TRUE(sh("truncate -s " + std::to_string(b.sectors * 512) + " disk.img && mkfs.fat -a -g 1/1 " + b.mkfs +
                   " disk.img"));
    if (b.moreSectors != 0) {
        const std::string boot = readFile("disk.img");
        const bool small = le16(boot, 19) != 0;
        const std::uint64_t total = (small ? le16(boot, 19) : le32(boot, 32)) + b.moreSectors;
        if (small) patch("disk.img", 19, le32Bytes(static_cast<std::uint32_t>(total)).substr(0, 2));
        else patch("disk.img", 32, le32Bytes(static_cast<std::uint32_t>(total)));
        fs::resize_file(dir_ / "disk.img", total * 512);
    }
    ASSERT_EQ(fsckClusters(), b.clusters);
    if (!b.readable) {
        EXPECT_FALSE(openFatImageDrive(host("disk.img"))->ready());
        return;
    }

    // A file through a hole, past the files beside it, to the last cluster;
    // another freed after it, so that there is free space to count.
    const std::uint64_t data = std::uint64_t{b.clusters} * 512;
    writeFile("a.bin", pattern(data / 4, 5));
    writeFile("b.bin", pattern(data / 8, 6));
    writeFile("c.bin", pattern(data / 16, 7));
    ASSERT_TRUE(sh("mcopy -i disk.img a.bin ::A.BIN && mcopy -i disk.img b.bin ::B.BIN && "
                   "mcopy -i disk.img c.bin ::C.BIN && mmd -i disk.img ::DIR && mdel -i disk.img ::A.BIN"));
    const std::string fill = pattern(mdirFreeBytes("disk.img"), 8);
    writeFile("fill.bin", fill);
    ASSERT_TRUE(sh("mcopy -i disk.img fill.bin ::DIR/FILL.BIN && mdel -i disk.img ::C.BIN && fsck.fat -n disk.img"));
    const std::vector<std::uint32_t> chain = clusters("disk.img", "DIR/FILL.BIN");
    ASSERT_EQ(*std::max_element(chain.begin(), chain.end()), b.clusters + 1) << "the last cluster is not used";
    const std::vector<std::string> listing = sorted(mdirWalk("disk.img"));
    const std::uint64_t freeBytes = mdirFreeBytes("disk.img");
    const std::uint64_t typeString = le16(readFile("disk.img"), 22) == 0 ? 82 : 54;

    for (const char* claimed : {"as mkfs.fat wrote it", b.otherTypeString}) {
        SCOPED_TRACE(claimed);
        if (claimed == b.otherTypeString) patch("disk.img", typeString, b.otherTypeString);
        auto drive = openFatImageDrive(host("disk.img"));
        ASSERT_TRUE(drive->ready());
        EXPECT_EQ(sorted(walk(*drive)), listing);
        for (auto [path, bytes] : {std::pair<const char*, const std::string*>{"\\B.BIN", nullptr},
                                   std::pair<const char*, const std::string*>{"\\DIR\\FILL.BIN", &fill}}) {
            auto file = drive->open(path);
            ASSERT_NE(file, nullptr) << path;
            const std::string read = readAll(*file);
            EXPECT_TRUE(bytes ? read == *bytes : read == readFile("b.bin")) << path;
            EXPECT_EQ(file->status(), DriveStatus::Okay) << path;
        }
        const FreeSpace space = drive->freeSpace();
        EXPECT_EQ(space.totalBytes, data);
        EXPECT_EQ(space.freeBytes, freeBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, FatImageBoundaryTest, ::testing::ValuesIn(kBoundaries),
                         [](const auto& info) { return std::string(info.param.name); });

// --- FAT32's active table ------------------------------------------------------

// With bit 7 of FAT32's extended flags set, only the table that bits 0-3
// name is kept up to date; the others may hold anything. With the bit clear
// every copy is alike, and the first is read. The stale copy here is the
// fresh table of mkfs.fat, on which every chain but the root's ends after
// its first cluster.
TEST_F(FatImageTest, Fat32ReadsTheTableThatItsFlagsMakeActive) {
    ASSERT_TRUE(sh("mkfs.fat -F 32 -s 1 -C disk.img 40000"));
    const std::string fresh = readFile("disk.img");
    const std::uint64_t table = le16(fresh, 14) * 512ull, tableBytes = le32(fresh, 36) * 512ull;
    const std::uint64_t backupBoot = le16(fresh, 50) * 512ull;
    ASSERT_EQ(static_cast<unsigned char>(fresh[16]), 2u);
    ASSERT_NE(backupBoot, 0u);

    const std::string big = pattern(300000, 9);
    writeFile("big.bin", big);
    writeFile("a.bin", pattern(20000, 10));
    std::string commands =
        "mcopy -i disk.img a.bin ::A.BIN && mcopy -i disk.img a.bin ::B.BIN && mmd -i disk.img ::DIR";
    for (int i = 1; i <= 40; ++i) commands += " && mcopy -i disk.img a.bin ::DIR/F" + std::to_string(i) + ".BIN";
    ASSERT_TRUE(sh(commands + " && mdel -i disk.img ::A.BIN && mcopy -i disk.img big.bin ::DIR/BIG.BIN"));
    const std::vector<std::string> listing = sorted(mdirWalk("disk.img"));
    const std::uint64_t freeBytes = mdirFreeBytes("disk.img");
    const std::string written = readFile("disk.img");
    ASSERT_NE(written.compare(table, tableBytes, fresh, table, tableBytes), 0);

    struct Case {
        std::uint16_t flags;
        unsigned stale;  // the copy that keeps mkfs.fat's table
        bool readsStale;
    };
    const Case cases[] = {
        {0x0081, 0, false},  // mirroring off, the second table active
        {0x0080, 1, false},  // mirroring off, the first table active
        {0x0001, 1, false},  // mirrored: bits 0-3 say nothing
        {0x0000, 1, false},
        // The stale copy active: what the test would see reading the wrong one.
        {0x0081, 1, true},
        {0x0080, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", stale copy " << c.stale);
        writeFile("disk.img", written);
        patch("disk.img", table + c.stale * tableBytes, fresh.substr(table, tableBytes));
        const std::string flags{static_cast<char>(c.flags & 0xFF), static_cast<char>(c.flags >> 8)};
        patch("disk.img", 40, flags);
        patch("disk.img", backupBoot + 40, flags);
        auto drive = openFatImageDrive(host("disk.img"));
        ASSERT_TRUE(drive->ready());
        auto file = drive->open("\\DIR\\BIG.BIN");
        if (c.readsStale) {
            // DIR ends after its first cluster, before BIG.BIN.
            EXPECT_EQ(file, nullptr);
            EXPECT_NE(drive->freeSpace().freeBytes, freeBytes);
            continue;
        }
        EXPECT_EQ(sorted(walk(*drive)), listing);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(readAll(*file) == big);
        EXPECT_EQ(file->status(), DriveStatus::Okay);
        EXPECT_EQ(drive->freeSpace().freeBytes, freeBytes);
    }
}

// --- Search attributes ------------------------------------------------------

TEST_F(FatImageTest, SearchFollowsTheDosAttributeRules) {
    writeFile("x", "x");
    ASSERT_TRUE(sh("mkfs.fat -n DISK01BACKU -C disk.img 1440 && "
                   "mcopy -i disk.img x ::NORMAL.TXT && mcopy -i disk.img x ::RDONLY.TXT && "
                   "mcopy -i disk.img x ::HIDDEN.TXT && mcopy -i disk.img x ::SYSTEM.SYS && "
                   "mcopy -i disk.img x ::HIDSYS.SYS && mmd -i disk.img ::DIR ::HDIR && "
                   "mattrib -i disk.img +r ::RDONLY.TXT && mattrib -i disk.img +h ::HIDDEN.TXT && "
                   "mattrib -i disk.img +s ::SYSTEM.SYS && mattrib -i disk.img +h +s ::HIDSYS.SYS && "
                   "mattrib -i disk.img +h ::HDIR"));
    auto drive = openFatImageDrive(host("disk.img"));

    struct Case {
        std::uint8_t asked;
        std::vector<std::string> listed;
    };
    const std::vector<std::string> plain = {"NORMAL.TXT", "RDONLY.TXT"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), plain.begin(), plain.end());
        return sorted(more);
    };
    const Case cases[] = {
        {0, plain},
        {kAttrReadOnly | kAttrArchive, plain},
        {kAttrHidden, with({"HIDDEN.TXT"})},
        {kAttrSystem, with({"SYSTEM.SYS"})},
        {kAttrHidden | kAttrSystem, with({"HIDDEN.TXT", "SYSTEM.SYS", "HIDSYS.SYS"})},
        {kAttrDirectory, with({"DIR"})},
        {kAttrDirectory | kAttrHidden, with({"DIR", "HDIR", "HIDDEN.TXT"})},
        {kAttrLabel, {"DISK01BA.CKU"}},
        {kAttrLabel | kAttrHidden, with({"DISK01BA.CKU", "HIDDEN.TXT"})},
        {0x3F, with({"DISK01BA.CKU", "HIDDEN.TXT", "SYSTEM.SYS", "HIDSYS.SYS", "DIR", "HDIR"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attributes " << int(c.asked));
        EXPECT_EQ(sorted(names(*drive, "\\", c.asked)), sorted(c.listed));
    }

    // Each search keeps its own place, as a walk nests them.
    auto outer = drive->search("\\", 0x3F);
    DirectoryEntry a, b;
    ASSERT_TRUE(outer->next(a));
    EXPECT_EQ(names(*drive, "\\", kAttrLabel).size(), 1u);
    std::vector<std::string> all = {a.name};
    while (outer->next(b)) all.push_back(b.name);
    EXPECT_EQ(all, names(*drive, "\\", 0x3F));
}

TEST_F(FatImageTest, LabelIsGivenInFileNameForm) {
    struct Case {
        std::string label;  // as mlabel writes it
        std::string listed;
    };
    const Case cases[] = {
        {"DISK01BACKU", "DISK01BA.CKU"},
        {"DATA    001", "DATA.001"},
        {"MY DISK", "MY DISK"},
        {"ABCDEFGH", "ABCDEFGH"},
    };
    ASSERT_TRUE(sh("mkfs.fat -C disk.img 1440"));
    EXPECT_TRUE(names(*openFatImageDrive(host("disk.img")), "\\", kAttrLabel).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(sh("mlabel -i disk.img '::" + c.label + "'"));
        auto drive = openFatImageDrive(host("disk.img"));
        auto search = drive->search("\\", kAttrLabel);
        DirectoryEntry entry;
        ASSERT_TRUE(search->next(entry));
        EXPECT_EQ(entry.name, c.listed);
        EXPECT_TRUE(entry.attributes & kAttrLabel);
        EXPECT_NE(entry.date, 0);
        EXPECT_FALSE(search->next(entry));
    }
}

// mlabel refuses control bytes: they are put into its label slot by hand,
// as a damaged or hostile disk has them. The search gives them as '_', so
// that a label printed cannot steer the terminal.
TEST_F(FatImageTest, ControlBytesOfALabelComeBackAsUnderscores) {
    ASSERT_TRUE(sh("mkfs.fat -C disk.img 1440 && mlabel -i disk.img ::LABELXXXXXX"));
    const std::string field = "A\x1b[2J\x07" "B\x7f\x95\x5c ";
    // The directory slot, not the boot sector's copy of the label.
    const std::size_t slot = readFile("disk.img").find("LABELXXXXXX", 512);
    ASSERT_NE(slot, std::string::npos);
    patch("disk.img", slot, field);
    auto search = openFatImageDrive(host("disk.img"))->search("\\", kAttrLabel);
    DirectoryEntry entry;
    ASSERT_TRUE(search->next(entry));
    // In file-name form; the trail byte 5C of 表 stays.
    EXPECT_EQ(entry.name, "A_[2J_B_.\x95\x5c");
}

// --- Names ------------------------------------------------------------------

TEST_F(FatImageTest, NamesAreTheRawCp932BytesOfTheEntries) {
    writeFile(utf8(u8"ｶﾅ.TXT"), "kana");
    writeFile("Long File Name.txt", "long");
    writeFile("text", "\x95\x5C\x8E\xA6\r\n");  // 表示 in CP932
    ASSERT_TRUE(sh(std::string("mkfs.fat -C disk.img 1440 && ") +
                   utf8(u8"MTOOLSRC=./mtoolsrc932 mcopy -i disk.img ｶﾅ.TXT :: && ") +
                   "mcopy -i disk.img 'Long File Name.txt' :: && mcopy -i disk.img text ::HYOUJI.TXT && "
                   "mmd -i disk.img ::KANJIDIR && mcopy -i disk.img text ::KANJIDIR/INSIDE.TXT && "
                   "mcopy -i disk.img text ::E5LEAD.TXT && mcopy -i disk.img text ::SMALLA.TXT && "
                   "mcopy -i disk.img text ::NOEXT && mcopy -i disk.img text ::GONE.TXT && "
                   "mdel -i disk.img ::GONE.TXT"));
    // mtools drops the characters of double-byte names: give those entries
    // their bytes by hand. 表 ends in 0x5C, the backslash.
    rename("disk.img", "HYOUJI  TXT", "表示    TXT");
    rename("disk.img", "KANJIDIR   ", "表         ");
    rename("disk.img", "E5LEAD  TXT", "\x05\x40      TXT");  // stands for 0xE5 0x40
    rename("disk.img", "SMALLA  TXT", "ヂ      TXT");  // 0x83 0x61: trail byte 'a'

    auto drive = openFatImageDrive(host("disk.img"));
    EXPECT_EQ(sorted(names(*drive, "\\", 0x3F & ~kAttrLabel)),
              sorted({"ｶﾅ.TXT", "LONGFI~1.TXT", "表示.TXT", "表", "\xE5\x40.TXT", "ヂ.TXT", "NOEXT"}));
    EXPECT_EQ(names(*drive, "\\表\\", 0), std::vector<std::string>{"INSIDE.TXT"});

    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {"\\表示.TXT", true},
        {"\\表示.txt", true},
        {"\\表\\INSIDE.TXT", true},
        {"\\表\\inside.txt", true},
        {"\\\xE5\x40.TXT", true},
        {"\\ヂ.txt", true},
        {"\\ア.TXT", false},  // 0x83 0x41: a trail byte is no letter to fold
        {"\\noext", true},
        {"\\LONGFI~1.TXT", true},
        {"\\Long File Name.txt", false},
        {"\\GONE.TXT", false},
        {"\\表", false},  // a directory
        {"\\表示.TXT\\", false},
        {"\\MISSING\\INSIDE.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(drive->open(c.path) != nullptr, c.opens);
    }
    EXPECT_EQ(drive->readCommentFile("\\表\\INSIDE.TXT"), std::optional<std::string>("\x95\x5C\x8E\xA6\r\n"));
    EXPECT_EQ(drive->readCommentFile("\\_.hi"), std::nullopt);
}

TEST_F(FatImageTest, DeepTreeIsWalkedToTheBottom) {
    writeFile("x", "deep");
    std::string path, commands = "mkfs.fat -C disk.img 1440";
    for (int level = 1; level <= 24; ++level) {
        path += "/L" + std::to_string(level);
        commands += " && mmd -i disk.img ::" + path + " && mcopy -i disk.img x ::" + path + "/F.TXT";
    }
    ASSERT_TRUE(sh(commands));
    auto drive = openFatImageDrive(host("disk.img"));
    auto listing = walk(*drive);
    EXPECT_EQ(listing.size(), 48u);
    EXPECT_EQ(sorted(listing), sorted(mdirWalk("disk.img")));
    std::string dosPath = path + "/F.TXT";
    std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
    EXPECT_EQ(drive->readCommentFile(dosPath), std::optional<std::string>("deep"));
}

// --- Damage -----------------------------------------------------------------

// A floppy with a file of ten clusters and a directory of three (512-byte
// clusters: 16 entries each; ".", ".." and F01 to F40 need 42).
class FatImageDamageTest : public FatImageTest {
protected:
    void SetUp() override {
        FatImageTest::SetUp();
        if (IsSkipped()) return;
        big_ = pattern(5000, 3);
        writeFile("big.bin", big_);
        writeFile("x", "x");
        std::string commands = "mkfs.fat -C disk.img 1440 && mcopy -i disk.img x ::A.TXT && "
                               "mcopy -i disk.img big.bin ::BIG.BIN && mmd -i disk.img ::DIR ::DIR/SUB && "
                               "mcopy -i disk.img x ::DIR/SUB/X.TXT";
        for (int i = 1; i <= 40; ++i) commands += " && mcopy -i disk.img x ::DIR/F" + std::string(i < 10 ? "0" : "") +
                                                  std::to_string(i) + ".TXT";
        ASSERT_TRUE(sh(commands + " && mcopy -i disk.img x ::Z.TXT"));
        bigClusters_ = clusters("disk.img", "BIG.BIN");
        dirClusters_ = clusters("disk.img", "DIR");
        ASSERT_EQ(bigClusters_.size(), 10u);
        ASSERT_EQ(dirClusters_.size(), 3u);
        dirListing_ = names(*openFatImageDrive(host("disk.img")), "\\DIR\\", 0x3F);
        ASSERT_EQ(dirListing_.size(), 43u);  // with SUB
        pristineWalk_ = walk(*drive());
        ASSERT_EQ(sorted(pristineWalk_), sorted(mdirWalk("disk.img")));
        ASSERT_TRUE(unreadDirectories(*drive()).empty());
        ASSERT_EQ(readBig(), big_);
        ASSERT_EQ(bigStatus_, DriveStatus::Okay);
    }

    std::unique_ptr<Drive> drive() { return openFatImageDrive(host("disk.img")); }
    // BIG.BIN as far as it reads, and in bigStatus_ why it ended there.
    std::string readBig() {
        auto file = drive()->open("\\BIG.BIN", bigStatus_);
        if (!file) return std::string();
        std::string bytes = readAll(*file);
        bigStatus_ = file->status();
        return bytes;
    }
    // fsck.fat, which reads the image without changing it, finds damage.
    bool fsckFindsDamage() {
        return std::system(("fsck.fat -n '" + (dir_ / "disk.img").string() + "' >/dev/null 2>&1").c_str()) != 0;
    }

    std::string big_;
    std::vector<std::uint32_t> bigClusters_, dirClusters_;
    std::vector<std::string> dirListing_;
    std::vector<std::string> pristineWalk_;
    DriveStatus bigStatus_ = DriveStatus::Okay;
};

TEST_F(FatImageDamageTest, FileEndsWhereItsChainBreaks) {
    struct Case {
        const char* name;
        std::size_t brokenAfter;  // clusters
        int loopTo;               // a cluster of the file's own chain, or
        std::uint32_t next;       // the value of the broken link
    };
    const Case cases[] = {
        {"loops back", 5, 1, 0},
        {"loops to itself", 8, 7, 0},
        {"leaves the volume", 3, -1, 0xF00},
        {"runs into a free cluster", 3, -1, 0},
        {"runs into a reserved value", 7, -1, 0xFF0},
    };
    const std::string pristine = readFile("disk.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("disk.img", pristine);
        setFat12("disk.img", bigClusters_[c.brokenAfter - 1], c.loopTo < 0 ? c.next : bigClusters_[c.loopTo]);
        std::string read = readBig();
        EXPECT_EQ(read.size(), c.brokenAfter * 512);
        EXPECT_TRUE(read == big_.substr(0, read.size()));
        // The size is more than the chain holds: the file is not all there.
        EXPECT_EQ(bigStatus_, DriveStatus::Damaged);
        EXPECT_TRUE(fsckFindsDamage());
        EXPECT_EQ(walk(*drive()), pristineWalk_);
        EXPECT_TRUE(unreadDirectories(*drive()).empty());
    }
}

TEST_F(FatImageDamageTest, DirectoryEndsWhereItsChainBreaks) {
    const std::string pristine = readFile("disk.img");
    struct Case {
        const char* name;
        std::size_t brokenAfter;
        int loopTo;
        std::uint32_t next;
    };
    const Case cases[] = {
        {"loops to its first cluster", 2, 0, 0},
        {"loops to itself", 1, 0, 0},
        {"leaves the volume", 1, -1, 0xF00},
        {"runs into a free cluster", 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("disk.img", pristine);
        setFat12("disk.img", dirClusters_[c.brokenAfter - 1], c.loopTo < 0 ? c.next : dirClusters_[c.loopTo]);
        auto listed = names(*drive(), "\\DIR\\", 0x3F);
        std::vector<std::string> expected(dirListing_.begin(), dirListing_.begin() + 16 * c.brokenAfter);
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(drive()->list("\\DIR\\").status, DriveStatus::Damaged);
        EXPECT_TRUE(fsckFindsDamage());
        walk(*drive());
        // SUB stands in the first cluster, still read.
        EXPECT_EQ(unreadDirectories(*drive()), std::vector<std::string>{"\\DIR\\ Damaged"});
        // A file that is not in the part read may be in the rest.
        DriveStatus status = DriveStatus::Okay;
        EXPECT_EQ(drive()->open("\\DIR\\F40.TXT", status), nullptr);
        EXPECT_EQ(status, DriveStatus::Damaged);
    }
}

TEST_F(FatImageDamageTest, DirectoryThatContainsItselfOrAnAncestorOrIsCrossLinkedIsEmpty) {
    const std::uint32_t dir = dirClusters_[0];
    const std::uint32_t sub = clusters("disk.img", "DIR/SUB").at(0);
    struct Case {
        const char* name;
        std::string slot;  // the 11 bytes of the entry made a directory
        std::uint32_t cluster;
        std::string path;
    };
    const Case cases[] = {
        {"itself", "F01     TXT", dir, "\\DIR\\F01.TXT\\"},
        {"its parent", "X       TXT", dir, "\\DIR\\SUB\\X.TXT\\"},
        {"the root", "X       TXT", 0, "\\DIR\\SUB\\X.TXT\\"},
        {"a cluster outside the volume", "F02     TXT", 0xF00, "\\DIR\\F02.TXT\\"},
        // SUB comes before F02 in DIR, so the walk reaches SUB first.
        {"a directory already reached by another path", "F02     TXT", sub, "\\DIR\\F02.TXT\\"},
    };
    const std::string pristine = readFile("disk.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("disk.img", pristine);
        std::uint64_t slot = slotOffset("disk.img", c.slot);
        patch("disk.img", slot + 11, "\x10");
        patch("disk.img", slot + 26, std::string{static_cast<char>(c.cluster & 0xFF), static_cast<char>(c.cluster >> 8)});
        auto d = drive();
        // The entry is still listed, now as an empty directory.
        std::string asDirectory = "::" + c.path;
        std::replace(asDirectory.begin(), asDirectory.end(), '\\', '/');
        std::vector<std::string> expected = pristineWalk_;
        std::string asFile = asDirectory.substr(0, asDirectory.size() - 1);
        std::replace(expected.begin(), expected.end(), asFile, asDirectory);
        EXPECT_EQ(sorted(walk(*d)), sorted(expected));
        EXPECT_TRUE(names(*d, c.path, 0x3F).empty());
        EXPECT_TRUE(names(*d, c.path + "SUB\\", 0x3F).empty());
        // Empty, but not as a directory with nothing in it.
        EXPECT_EQ(d->list(c.path).status, DriveStatus::Damaged);
        EXPECT_EQ(unreadDirectories(*drive()), std::vector<std::string>{c.path + " Damaged"});
    }
}

TEST_F(FatImageDamageTest, DirectoryChainThatRunsIntoAnotherDirectoryEndsThere) {
    // SUB's one cluster filled up (no end mark), then linked on into DIR's.
    std::string commands = "true";
    for (int i = 10; i < 23; ++i) commands += " && mcopy -i disk.img x ::DIR/SUB/Y" + std::to_string(i) + ".TXT";
    ASSERT_TRUE(sh(commands));
    const std::vector<std::uint32_t> sub = clusters("disk.img", "DIR/SUB");
    ASSERT_EQ(sub.size(), 1u);
    const auto full = walk(*drive());
    setFat12("disk.img", sub[0], dirClusters_[1]);
    auto d = drive();
    EXPECT_EQ(walk(*d), full);
    EXPECT_EQ(names(*d, "\\DIR\\", 0x3F), dirListing_);
    EXPECT_EQ(unreadDirectories(*drive()), std::vector<std::string>{"\\DIR\\SUB\\ Damaged"});
    EXPECT_TRUE(fsckFindsDamage());
}

// Directories that all share their subdirectories would make a walk of
// 2 to the power of their depth; with sixteen levels it ends only because
// each directory is walked once.
TEST_F(FatImageDamageTest, SharedSubdirectoriesAreWalkedOnce) {
    std::string commands = "mkfs.fat -C deep.img 1440";
    std::string path;
    for (int level = 0; level < 16; ++level) {
        path += "/L";
        commands += " && mmd -i deep.img ::" + path + " ::" + path.substr(0, path.size() - 1) + "M";
    }
    ASSERT_TRUE(sh(commands));
    // Each M is made to share the cluster of the L beside it.
    std::string bytes = readFile("deep.img");
    for (std::size_t at = 0; (at = bytes.find("M          \x10", at)) != std::string::npos; at += 32) {
        ASSERT_EQ(bytes.compare(at - 32, 12, "L          \x10"), 0);
        patch("deep.img", at + 26, bytes.substr(at - 32 + 26, 2));
    }
    auto listing = walk(*openFatImageDrive(host("deep.img")));
    EXPECT_EQ(listing.size(), 32u);
    // Each M is told as the damage it is.
    std::vector<std::string> unread = unreadDirectories(*openFatImageDrive(host("deep.img")));
    EXPECT_EQ(unread.size(), 16u);
    for (const std::string& directory : unread) EXPECT_EQ(directory.substr(directory.size() - 10), "M\\ Damaged");
}

TEST_F(FatImageDamageTest, NamesThatNoPathReachesAreNotListed) {
    rename("disk.img", "A       TXT", "           ");
    rename("disk.img", "F03     TXT", "F\\03    TXT");
    std::vector<std::string> expected = pristineWalk_;
    std::erase(expected, "::/A.TXT");
    std::erase(expected, "::/DIR/F03.TXT");
    EXPECT_EQ(sorted(walk(*drive())), sorted(expected));
    EXPECT_EQ(unreadDirectories(*drive()), (std::vector<std::string>{"\\ Damaged", "\\DIR\\ Damaged"}));
}

TEST_F(FatImageDamageTest, TruncatedImageKeepsWhatIsLeft) {
    const std::string pristine = readFile("disk.img");
    const std::uint64_t bigFourth = clusterOffset("disk.img", bigClusters_[3]);
    fs::resize_file(dir_ / "disk.img", bigFourth + 100);
    EXPECT_EQ(readBig(), big_.substr(0, 3 * 512 + 100));
    EXPECT_EQ(bigStatus_, DriveStatus::Damaged);
    // The directory's clusters come after the cut.
    EXPECT_EQ(sorted(walk(*drive())), (std::vector<std::string>{"::/A.TXT", "::/BIG.BIN", "::/DIR/", "::/Z.TXT"}));
    EXPECT_EQ(unreadDirectories(*drive()), std::vector<std::string>{"\\DIR\\ Damaged"});

    // Cut inside the root directory: the entries before the cut.
    writeFile("disk.img", pristine);
    const std::vector<std::string> root = names(*drive(), "\\", 0x3F);
    fs::resize_file(dir_ / "disk.img", 19 * 512 + 100);
    EXPECT_EQ(names(*drive(), "\\", 0x3F), std::vector<std::string>(root.begin(), root.begin() + 3));
    EXPECT_EQ(drive()->list("\\").status, DriveStatus::Damaged);
    // The label may stand in the part cut off.
    auto label = drive()->search("\\", kAttrLabel);
    DirectoryEntry none;
    EXPECT_FALSE(label->next(none));
    EXPECT_EQ(label->status(), DriveStatus::Damaged);

    fs::resize_file(dir_ / "disk.img", 300);
    EXPECT_FALSE(drive()->ready());
}

// An image whose host fails every read that reaches into one range, as an
// image file on a disk with a bad sector: the image is whole, the host
// cannot give it.
class FailingImage final : public ImageBytes {
public:
    FailingImage(std::string bytes, std::uint64_t from, std::uint64_t to)
        : bytes_(std::move(bytes)), from_(from), to_(to) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= bytes_.size() || n == 0) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
        if (offset < to_ && offset + n > from_) {
            failed_ = true;
            n = offset < from_ ? static_cast<std::size_t>(from_ - offset) : 0;
        }
        bytes_.copy(static_cast<char*>(buffer), n, static_cast<std::size_t>(offset));
        return n;
    }
    bool readFailed() const override { return failed_; }
    bool write(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

private:
    std::string bytes_;
    std::uint64_t from_, to_;
    bool failed_ = false;
};

TEST_F(FatImageDamageTest, WhatTheHostCannotReadIsUnreadableNotDamaged) {
    const std::uint64_t table = 512;
    const std::uint64_t rootRegion = 19 * 512;
    struct Case {
        const char* name;
        std::uint64_t from;
        std::vector<std::string> unread;
        std::size_t dirEntries;     // what the listing of DIR holds
        std::size_t bigBytes;       // what BIG.BIN reads
        DriveStatus label;          // why the search for the label ends
    };
    const std::uint64_t dirSecond = clusterOffset("disk.img", dirClusters_[1]);
    const std::uint64_t bigFourth = clusterOffset("disk.img", bigClusters_[3]);
    const Case cases[] = {
        {"a sector of DIR's second cluster", dirSecond, {"\\DIR\\ Unreadable"}, 16, 5000, DriveStatus::Okay},
        {"a sector of BIG.BIN's fourth cluster", bigFourth, {}, 43, 3 * 512, DriveStatus::Okay},
        {"the root directory's first sector", rootRegion, {"\\ Unreadable"}, 0, 0, DriveStatus::Unreadable},
        // Every chain ends after its first cluster.
        {"the table from cluster 2 on", table + 3, {"\\DIR\\ Unreadable"}, 16, 512, DriveStatus::Okay},
    };
    const std::string pristine = readFile("disk.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto open = [&] { return fat::openDrive(std::make_unique<FailingImage>(pristine, c.from, c.from + 512)); };
        auto d = open();
        ASSERT_TRUE(d->ready());
        EXPECT_EQ(unreadDirectories(*d), c.unread);
        EXPECT_EQ(open()->list("\\DIR\\").entries.size(), c.dirEntries);
        DriveStatus status = DriveStatus::Okay;
        auto big = open()->open("\\BIG.BIN", status);
        if (c.bigBytes == 0) {
            EXPECT_EQ(big, nullptr);
            EXPECT_EQ(status, DriveStatus::Unreadable);
        } else {
            ASSERT_NE(big, nullptr);
            EXPECT_TRUE(readAll(*big) == big_.substr(0, c.bigBytes));
            EXPECT_EQ(big->status(), c.bigBytes == big_.size() ? DriveStatus::Okay : DriveStatus::Unreadable);
        }
        auto label = open()->search("\\", kAttrLabel);
        DirectoryEntry entry;
        EXPECT_FALSE(label->next(entry));
        EXPECT_EQ(label->status(), c.label);
    }
}

TEST_F(FatImageDamageTest, NonsenseParameterBlockIsNotReady) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::string bytes;
    };
    const Case cases[] = {
        {"bytes per sector", 11, std::string("\x34\x12", 2)},
        {"sectors per cluster not a power of two", 13, "\x03"},
        {"no sectors per cluster", 13, std::string("\0", 1)},
        {"no reserved sectors", 14, std::string("\0\0", 2)},
        {"no tables", 16, std::string("\0", 1)},
        {"no root entries", 17, std::string("\0\0", 2)},
        {"no sectors", 19, std::string("\0\0", 2)},
        {"tables larger than the volume", 22, std::string("\xFF\x7F", 2)},
    };
    const std::string pristine = readFile("disk.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("disk.img", pristine);
        patch("disk.img", c.offset, c.bytes);
        auto d = drive();
        EXPECT_FALSE(d->ready());
        EXPECT_TRUE(names(*d, "\\", 0x3F).empty());
        EXPECT_EQ(d->freeSpace().totalBytes, 0u);
        EXPECT_EQ(d->open("\\A.TXT"), nullptr);
    }
}

TEST_F(FatImageDamageTest, WrongButPlausibleParameterBlockNeverReadsOutsideTheImage) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::string bytes;
    };
    const Case cases[] = {
        {"more sectors than the image (read as FAT16)", 19, "\xFF\xFF"},
        {"huge clusters", 13, "\x80"},
        {"FAT32 sized", 19, std::string("\0\0", 2)},  // with the large count below
        {"large sectors", 11, std::string("\0\x10", 2)},
    };
    const std::string pristine = readFile("disk.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("disk.img", pristine);
        patch("disk.img", c.offset, c.bytes);
        if (std::string(c.name) == "FAT32 sized") patch("disk.img", 32, "\x00\x00\x00\x10");
        auto d = drive();
        walk(*d);
        d->freeSpace();
    }
}

// Bytes changed at random in the boot sector, the tables and the
// directories: whatever comes out, the reader stays inside the image and
// ends.
TEST_F(FatImageDamageTest, RandomDamageNeverHangsOrCrashes) {
    const std::string pristine = readFile("disk.img");
    const std::size_t metadata = clusterOffset("disk.img", 64);
    std::minstd_rand random(42);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = pristine;
        for (int i = 0; i < 8; ++i) damaged[random() % metadata] = static_cast<char>(random());
        if (round % 3 == 0) damaged.resize(random() % damaged.size());
        writeFile("disk.img", damaged);
        auto d = drive();
        walk(*d);
        d->freeSpace();
        if (HasFatalFailure()) break;
    }
}

// --- Writing the label ------------------------------------------------------

struct LabelCase {
    const char* name;
    const char* mkfs;    // the image, with or without a label
    std::string label;   // given to the writer
    std::string field;   // the 11 bytes stored
    std::string listed;  // what a label search gives back
    // What mtools reads back (fsck.fat knows single-byte labels only;
    // mtools does not read a 0x05 that stands for 0xE5 in a label).
    const char8_t* mtoolsReads;
};

const LabelCase kLabelCases[] = {
    {"NewLabelOnFat12", "-C disk.img 1440", "MOX#0001", "MOX#0001   ", "MOX#0001", u8"MOX#0001"},
    {"ReplacesLabelAndUpperCases", "-n OLDLABEL -C disk.img 1440", "disk01backup", "DISK01BACKU", "DISK01BA.CKU",
     u8"DISK01BACKU"},
    {"BlanksInside", "-S 1024 -s 1 -f 2 -r 192 -C disk.img 1232", "Data    001", "DATA    001", "DATA.001",
     u8"DATA    001"},
    {"CutAtCharacterBoundary", "-n OLD -F 16 -C disk.img 32768", "1234567890表", "1234567890 ", "12345678.90",
     u8"1234567890"},
    // ヂ is 0x83 0x61: its trail byte is an 'a' that stays.
    {"TrailByteIsNoLetter", "-F 32 -C disk.img 65536", "abヂcd", "ABヂCD     ", "ABヂCD", u8"ABヂCD"},
    {"ReplacesLabelOnFat32", "-n OLDLABEL -F 32 -C disk.img 65536", "MOX#0002", "MOX#0002   ", "MOX#0002",
     u8"MOX#0002"},
    {"HalfWidthKana", "-C disk.img 1440", "ｶﾅ disk", "ｶﾅ DISK    ", "ｶﾅ DISK", u8"ｶﾅ DISK"},
    {"LeadByteE5", "-C disk.img 1440", "\xE5\x40X", "\xE5\x40X        ", "\xE5\x40X", nullptr},
};

class FatImageLabelTest : public FatImageTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(FatImageLabelTest, ChangesOnlyTheLabelEntryAndTheBootSectorField) {
    const LabelCase& c = GetParam();
    ASSERT_TRUE(sh(std::string("mkfs.fat ") + c.mkfs));
    const std::string before = readFile("disk.img");
    const std::time_t start = std::time(nullptr);
    ASSERT_EQ(writeFatImageLabel(host("disk.img"), c.label), LabelWrite::Written);
    const std::string after = readFile("disk.img");
    ASSERT_EQ(after.size(), before.size());

    // The boot sector's field (and FAT32's backup) and one directory slot.
    const bool fat32 = le16(before, 22) == 0;
    std::set<std::uint64_t> fields = {fat32 ? 71u : 43u};
    if (fat32) fields.insert(le16(before, 50) * le16(before, 11) + 71u);
    std::uint64_t slot = UINT64_MAX;
    for (std::uint64_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        auto field = fields.upper_bound(i);
        if (field != fields.begin() && i < *std::prev(field) + 11) continue;
        if (slot == UINT64_MAX) slot = i & ~std::uint64_t{31};
        ASSERT_LT(i, slot + 32) << "byte " << i << " changed";
    }
    ASSERT_NE(slot, UINT64_MAX);
    std::string stored = c.field;
    if (static_cast<unsigned char>(stored[0]) == 0xE5) stored[0] = 0x05;
    EXPECT_EQ(after.substr(slot, 11), stored);
    EXPECT_EQ(after[slot + 11], kAttrLabel);
    for (std::uint64_t field : fields) EXPECT_EQ(after.substr(field, 11), c.field);

    auto search = openFatImageDrive(host("disk.img"))->search("\\", kAttrLabel);
    DirectoryEntry entry;
    ASSERT_TRUE(search->next(entry));
    EXPECT_EQ(entry.name, c.listed);
    std::uint16_t today = 0;
    if (const std::tm* local = std::localtime(&start))
        today = dosDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
    EXPECT_GE(entry.date, today);
    EXPECT_FALSE(search->next(entry));

    if (std::all_of(c.field.begin(), c.field.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
        EXPECT_TRUE(sh("fsck.fat -n disk.img"));
    }
    if (c.mtoolsReads) {
        EXPECT_NE(output("MTOOLSRC=./mtoolsrc932 mlabel -i disk.img -s ::").find(utf8(c.mtoolsReads)),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, FatImageLabelTest, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImageTest, LabelGoesIntoAFreedSlotAndNotIntoAFullRoot) {
    writeFile("x", "x");
    std::string commands = "mkfs.fat -r 16 -C disk.img 1440";
    for (int i = 0; i < 16; ++i) commands += " && mcopy -i disk.img x ::F" + std::to_string(i) + ".TXT";
    ASSERT_TRUE(sh(commands));
    const std::string full = readFile("disk.img");
    EXPECT_EQ(writeFatImageLabel(host("disk.img"), "FULL"), LabelWrite::RootFull);
    EXPECT_TRUE(readFile("disk.img") == full);

    const std::uint64_t freed = slotOffset("disk.img", "F7      TXT");
    ASSERT_TRUE(sh("mdel -i disk.img ::F7.TXT"));
    ASSERT_EQ(writeFatImageLabel(host("disk.img"), "ROOM"), LabelWrite::Written);
    EXPECT_EQ(readFile("disk.img").substr(freed, 12), std::string("ROOM       \x08"));
    EXPECT_EQ(names(*openFatImageDrive(host("disk.img")), "\\", kAttrLabel), std::vector<std::string>{"ROOM"});
    EXPECT_TRUE(sh("fsck.fat -n disk.img"));
}

TEST_F(FatImageTest, EmptyLabelRemovesTheLabel) {
    ASSERT_TRUE(sh("mkfs.fat -n OLDLABEL -C disk.img 1440"));
    ASSERT_EQ(writeFatImageLabel(host("disk.img"), ""), LabelWrite::Written);
    EXPECT_TRUE(names(*openFatImageDrive(host("disk.img")), "\\", kAttrLabel).empty());
    EXPECT_EQ(readFile("disk.img").substr(43, 11), "NO NAME    ");
    EXPECT_TRUE(sh("fsck.fat -n disk.img"));
}

// Needs no tools, so that the Windows build opens images by wide names too.
TEST_F(FatScratchTest, ImagesThatCannotBeLabelledOrRead) {
    const fs::path garbage = fs::path(u8"表示 garbage.img");
    writeFile(garbage, pattern(1474560, 4));
    EXPECT_EQ(writeFatImageLabel(host(garbage), "X"), LabelWrite::Damaged);
    EXPECT_FALSE(openFatImageDrive(host(garbage))->ready());
    writeFile("empty.img", "");
    EXPECT_EQ(writeFatImageLabel(host("empty.img"), "X"), LabelWrite::Damaged);
    EXPECT_EQ(writeFatImageLabel(host(u8"無い.img"), "X"), LabelWrite::Failed);
    EXPECT_EQ(writeFatImageLabel(HostPath(), "X"), LabelWrite::Failed);
    EXPECT_EQ(writeFatImageLabel(dir_.native(), "X"), LabelWrite::Failed);

    auto drive = openFatImageDrive(host(u8"無い.img"));
    EXPECT_FALSE(drive->ready());
    EXPECT_EQ(drive->freeSpace().totalBytes, 0u);
    EXPECT_TRUE(names(*drive, "\\", 0x3F).empty());
    EXPECT_EQ(drive->open("\\A.TXT"), nullptr);
    EXPECT_EQ(drive->readCommentFile("\\_.hi"), std::nullopt);
}

TEST_F(FatImageTest, ReadOnlyImageIsLeftAlone) {
    ASSERT_TRUE(sh("mkfs.fat -C disk.img 1440"));
    const std::string before = readFile("disk.img");
    fs::permissions(dir_ / "disk.img", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (std::ofstream(dir_ / "disk.img", std::ios::binary | std::ios::app).is_open())
        GTEST_SKIP() << "this user can write a read-only file";
    EXPECT_EQ(writeFatImageLabel(host("disk.img"), "X"), LabelWrite::ReadOnly);
    EXPECT_TRUE(readFile("disk.img") == before);
}

}  // namespace
}  // namespace mox::disks
