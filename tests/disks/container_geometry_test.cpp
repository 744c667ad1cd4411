// The geometry of a floppy container that keeps each sector's id: taken
// from the ids of its tracks, whatever the boot sector's parameter block
// says, and the disk it gives sector for sector the raw image it was made
// from. The raw images are made by mkfs.fat and mtools, the containers by
// tests/disks/make_containers.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "disks/containers.h"
#include "support/fat_tools.h"

namespace mox::disks {

using namespace mox::platform;
namespace {

const std::string kMakeContainers = MOX_SOURCE_DIR "/tests/disks/make_containers.py";

struct Case {
    const char* name;
    const char* mkfs;      // the raw image, of a few files
    const char* geometry;  // the tracks of the container
    const char* kind;      // make_containers.py's
    const char* options;
    std::string bootSays;  // sectors per track and heads patched into the boot sector ("": left as made)
    ContainerKind container;
    std::uint32_t sectorSize, heads, sectorsPerTrack;
    long missing;  // the one sector the container lacks, or -1
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A PC-98 2HD floppy: 77 cylinders of two sides of eight 1024-byte sectors.
const char* const kPc98 = "-S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -C raw.hdm 1232";
const char* const kPc98Tracks = "--sector-size 1024 --spt 8 --heads 2";
const std::string k16SectorsA2Heads("\x10\x00\x02\x00", 4), k9SectorsA1Head("\x09\x00\x01\x00", 4);

const Case kCases[] = {
    // The boot sector says 16 sectors a track.
    {"D88", kPc98, kPc98Tracks, "d88", "", k16SectorsA2Heads, ContainerKind::D88, 1024, 2, 8, -1},
    {"D88Shuffled", kPc98, kPc98Tracks, "d88", "--shuffle", k16SectorsA2Heads, ContainerKind::D88, 1024, 2, 8, -1},
    {"Nfd0", kPc98, kPc98Tracks, "nfd0", "", k16SectorsA2Heads, ContainerKind::Nfd, 1024, 2, 8, -1},
    {"Nfd1", kPc98, kPc98Tracks, "nfd1", "", k16SectorsA2Heads, ContainerKind::Nfd, 1024, 2, 8, -1},
    // Both sides of a cylinder in one D88 track: two sectors of each R
    // that differ only in their head ids, each of them its own head's.
    {"D88CylinderTracks", kPc98, kPc98Tracks, "d88", "--cylinder-tracks --shuffle", k16SectorsA2Heads,
     ContainerKind::D88, 1024, 2, 8, -1},
    {"D88CylinderTracks1440k", "-g 2/18 -C raw.hdm 1440", "--sector-size 512 --spt 18 --heads 2", "d88",
     "--cylinder-tracks", "", ContainerKind::D88, 512, 2, 18, -1},
    // One side of 8 sectors in a D88 of 2DD media (two sides unless the
    // ids say otherwise), its boot sector saying 9 sectors.
    {"D88OneSide", "-g 1/8 -C raw.hdm 160", "--sector-size 512 --spt 8 --heads 1", "d88", "", k9SectorsA1Head,
     ContainerKind::D88, 512, 1, 8, -1},
    // The last sector of the second track lost, or a stray id far beyond
    // the others in it (a copy-protection mark): neither changes the
    // tracks' length.
    {"D88LostSector", kPc98, kPc98Tracks, "d88", "--drop 0,1,8", "", ContainerKind::D88, 1024, 2, 8, 15},
    {"D88StraySector", kPc98, kPc98Tracks, "d88", "--stray 0,1,200 --shuffle", "", ContainerKind::D88, 1024, 2, 8,
     -1},
};

class ContainerGeometryTest : public ::testing::TestWithParam<Case>, public mox::testing::FatWorkshop {
protected:
    void SetUp() override {
        if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v python3 >/dev/null") != 0)
            GTEST_SKIP() << "mkfs.fat, mtools or python3 are missing";
        createScratch();
        writeMtoolsrc();
    }
    void TearDown() override { removeScratch(); }
};

TEST_P(ContainerGeometryTest, TheSectorIdsGiveTheGeometryAndTheDisk) {
    const Case& c = GetParam();
    ASSERT_TRUE(sh(std::string("mkfs.fat -n GEOMETRY ") + c.mkfs + " >/dev/null && mkdir -p t/SUB && "
                   "head -c 20000 /dev/urandom >t/ONE.BIN && head -c 70000 /dev/urandom >t/SUB/TWO.BIN && "
                   "cd t && mcopy -s -i ../raw.hdm ONE.BIN SUB ::"));
    if (!c.bootSays.empty()) patch("raw.hdm", 24, c.bootSays);
    ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' " + c.kind + " raw.hdm disk.img " + c.geometry + " " +
                   c.options));

    std::shared_ptr<ImageBytes> file = openImageBytes(host("disk.img"));
    ASSERT_TRUE(file);
    const Disk disk = openDisk(file);
    EXPECT_EQ(disk.kind, c.container);
    EXPECT_EQ(disk.sectorSize, c.sectorSize);
    EXPECT_EQ(disk.heads, c.heads);
    EXPECT_EQ(disk.sectorsPerTrack, c.sectorsPerTrack);

    const std::string raw = readFile("raw.hdm");
    ASSERT_TRUE(disk.bytes);
    ASSERT_EQ(disk.bytes->size(), raw.size());
    std::vector<long> differing;
    std::string sector(c.sectorSize, '\0');
    for (long s = 0; static_cast<std::size_t>(s) * c.sectorSize < raw.size(); ++s) {
        const std::size_t got = disk.bytes->readSome(static_cast<std::uint64_t>(s) * c.sectorSize, sector.data(),
                                                     sector.size());
        if (got != sector.size() || raw.compare(static_cast<std::size_t>(s) * c.sectorSize, sector.size(), sector) != 0)
            differing.push_back(s);
    }
    EXPECT_EQ(differing, c.missing < 0 ? std::vector<long>{} : std::vector<long>{c.missing});
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerGeometryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mox::disks
