// Disk images as collectors keep them, registered by the built program with
// --register: floppy images wrapped into the emulators' containers, hard
// disks with PC/AT and PC-98 partition tables, CD-ROM images. The FAT
// contents are made by mkfs.fat and mtools, the containers and tables by
// tests/disks/make_containers.py, the ISO images by genisoimage; the
// catalogue of a wrapped image must be the catalogue of the raw one, and
// an ISO's the listing of isoinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/catalogue.h"
#include "e2e/mox_scratch.h"
#include "support/fat_tools.h"
#include "support/host_commands.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::haveCommands;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;
const std::string kMakeContainers = MOX_SOURCE_DIR "/tests/disks/make_containers.py";

// What a registration gives of one disk: its volume line and its entries.
struct Registered {
    // These fields keep their empty or zero values when a registration did not give exactly one
    // volume; registerDisk has then already recorded a failure.
    std::string label;
    std::uint16_t date = 0, time = 0;
    std::uint32_t total = 0, free = 0;
    std::vector<std::string> entries;  // "DIR|NAME|size|date|time|comment", sorted
    // Not part of the comparison in expectSame: it is kept for the failure messages.
    std::string output;
};

// The directory and name come first, so sorting the lines groups the files of a directory.
// withoutTimes counts the bars of this format and relies on a ten-character date after the third
// one, so the two must change together.
std::string entryLine(const testing::CatalogueEntry& e) {
    return e.directory + "|" + e.name + "|" + std::to_string(e.size) + "|" + testing::dosDateTimeText(e.date, e.time) +
           "|" + e.comment;
}

class MoxImagesTest : public ::testing::Test, public testing::FatWorkshop {
protected:
    void SetUp() override {
        if (!haveCommands("mkfs.fat mcopy mdir python3")) GTEST_SKIP() << "mkfs.fat, mtools or python3 are missing";
        createScratch();
        writeMtoolsrc();
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        ASSERT_TRUE(sh("mkdir -p tree/DOCS/SUB && printf 'read me\\r\\n' >tree/README.TXT && "
                       "printf 'README   TXT the first file\\r\\n' >tree/_.hi && "
                       "head -c 30000 /dev/urandom >tree/DOCS/DATA.BIN && "
                       "printf 'memo' >tree/DOCS/SUB/MEMO.TXT && touch -d '1994-03-04 05:06:08' tree/*.* tree/DOCS/*.* "
                       "tree/DOCS/SUB/*"));
    }
    void TearDown() override { removeScratch(); }

    // A FAT volume of the given mkfs.fat options holding the tree.
    void makeVolume(const std::string& image, const std::string& mkfs, const std::string& label, std::uint64_t kib) {
        // The label, options and image name reach the shell unquoted, so they must hold no spaces
        // beyond those that separate options. mcopy's -m keeps the files' times, and DATA.BIN is
        // hidden afterwards, so that a hidden file has to be catalogued as well. A failed ASSERT
        // in this helper leaves the helper, not the test that called it.
        ASSERT_TRUE(sh("mkfs.fat -n " + label + " " + mkfs + " -C " + image + " " + std::to_string(kib) +
                       " >/dev/null && cd tree && "
                       "mcopy -s -m -i ../" + image + " README.TXT _.hi DOCS :: && "
                       "mattrib -i ../" + image + " +h ::DOCS/DATA.BIN"));
    }

    // The same with a filler file first that leaves only `tail` bytes free:
    // the tree then takes the volume's last clusters.
    void makeVolumeEndingInTheTree(const std::string& image, const std::string& mkfs, const std::string& label,
                                   std::uint64_t kib, std::uint64_t tail) {
        ASSERT_TRUE(
            sh("mkfs.fat -n " + label + " " + mkfs + " -C " + image + " " + std::to_string(kib) + " >/dev/null"));
        const std::uint64_t free = mdirFreeBytes(image);
        ASSERT_GT(free, tail);
        ASSERT_TRUE(sh("head -c " + std::to_string(free - tail) + " /dev/zero >filler && mcopy -i " + image +
                       " filler ::FILLER.BIN && cd tree && mcopy -s -m -i ../" + image + " README.TXT _.hi DOCS :: && "
                       "mattrib -i ../" + image + " +h ::DOCS/DATA.BIN"));
    }

    void wrap(const std::string& kind, const std::string& raw, const std::string& out, const std::string& options) {
        // The options are deliberately unquoted: one string such as "--spt 8 --heads 2" becomes
        // several arguments.
        ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' " + kind + " " + raw + " " + out + " " + options));
    }

    // The path may carry a partition suffix, as in "disk.img#2"; it is passed on as it stands and
    // need not name an existing file.
    Registered registerDisk(const std::string& path) {
        // A fresh database for each call, DB1, DB2 and so on, so that the catalogue read back
        // holds this disk alone and the check for exactly one volume means something.
        const std::string database = "DB" + std::to_string(++databases_);
        testing::ProcessResult r = testing::runProcess(
            {kMox, "--register", "--no-write", "--database", database, (dir_ / path).string()}, nullptr, env_,
            (dir_ / "work").string(), 60);
        Registered out;
        out.output = r.output;
        EXPECT_FALSE(r.timedOut) << r.output;
        testing::Catalogue c = testing::readCatalogue((dir_ / "work" / database).string());
        // ADD_FAILURE and a return stand in for ASSERT_EQ, which can't be used in a function that
        // returns a value. The caller goes on with empty fields but with the program's output
        // filled in.
        if (c.volumes.size() != 1) {
            ADD_FAILURE() << path << ": " << c.volumes.size() << " volumes\n" << r.output;
            return out;
        }
        const store::VolumeRecord& v = c.volumes[0].record;
        out.label = v.labelText();
        out.date = v.labelDate;
        out.time = v.labelTime;
        out.total = v.totalBytes;
        out.free = v.freeBytes;
        for (const testing::CatalogueEntry& e : c.entries) out.entries.push_back(entryLine(e));
        // Sorted so that two disks compare equal whatever order their entries have in the
        // catalogue.
        std::sort(out.entries.begin(), out.entries.end());
        return out;
    }

    // The raw disk comes first, as the expected side. These are EXPECTs, so one call reports all
    // the fields that differ instead of stopping at the first.
    void expectSame(const Registered& raw, const Registered& wrapped, const std::string& what) {
        EXPECT_EQ(wrapped.label, raw.label) << what << "\n" << wrapped.output;
        EXPECT_EQ(wrapped.date, raw.date) << what;
        EXPECT_EQ(wrapped.time, raw.time) << what;
        EXPECT_EQ(wrapped.total, raw.total) << what;
        EXPECT_EQ(wrapped.free, raw.free) << what;
        EXPECT_EQ(wrapped.entries, raw.entries) << what;
    }

    std::vector<std::string> env_;
    int databases_ = 0;
};

// --- Floppy containers -------------------------------------------------

struct Floppy {
    const char* name;
    const char* mkfs;
    const char* geometry;  // for make_containers.py
    // The first word is the container kind given to the script; anything after it is added to the
    // options for that container alone.
    std::vector<const char*> containers;
};

const Floppy kFloppies[] = {
    {"Pc98TwoHd1232k", "-S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE", "--sector-size 1024 --spt 8 --heads 2",
     {"d88", "d88 --shuffle", "d88 --cylinder-tracks --shuffle", "fdi", "dim", "nfd0", "nfd1",
      "nfd1 --special-read 1"}},
    {"TwoDd640k", "-S 512 -g 2/8 -M 0xFB", "--sector-size 512 --spt 8 --heads 2",
     {"d88", "d88 --shuffle", "d88 --cylinder-tracks", "fdi", "nfd0", "nfd1"}},
    {"TwoHd1440k", "-g 2/18", "--sector-size 512 --spt 18 --heads 2",
     {"d88", "d88 --shuffle", "d88 --cylinder-tracks --shuffle", "fdi", "nfd0", "nfd1", "nfd1 --special-read 0"}},
};

class MoxFloppyContainerTest : public MoxImagesTest, public ::testing::WithParamInterface<Floppy> {};

TEST_P(MoxFloppyContainerTest, EachContainerRegistersAsTheRawImage) {
    const Floppy& f = GetParam();
    // The size is picked by looking for "1232" or "640" in the name, and anything else becomes
    // 1440. A new row of another size needs a branch here too.
    std::uint64_t kib = std::string(f.name).find("1232") != std::string::npos  ? 1232
                        : std::string(f.name).find("640") != std::string::npos ? 640
                                                                              : 1440;
    makeVolume("raw.hdm", f.mkfs, "FLOPPY01", kib);
    Registered raw = registerDisk("raw.hdm");
    // The raw registration is checked against known values first; otherwise a raw image and its
    // wrapped copy that were misread in the same way would pass as equal.
    ASSERT_EQ(raw.label, "FLOPPY01") << raw.output;
    ASSERT_EQ(raw.entries.size(), 4u) << raw.output;
    int n = 0;
    for (const char* container : f.containers) {
        std::string kind(container);
        std::string out = "wrapped" + std::to_string(++n) + ".img";  // no telling extension
        std::string options = f.geometry;
        // "nfd1 --special-read 1" is split at its first space into the kind "nfd1" and "
        // --special-read 1", whose leading space separates it from the geometry options. The
        // options are taken before the kind is shortened, as that step discards them.
        if (kind.find(' ') != std::string::npos) {
            options += kind.substr(kind.find(' '));
            kind = kind.substr(0, kind.find(' '));
        }
        wrap(kind, "raw.hdm", out, options);
        expectSame(raw, registerDisk(out), container);
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Layouts, MoxFloppyContainerTest, ::testing::ValuesIn(kFloppies),
                         [](const auto& info) { return std::string(info.param.name); });

// The first DOS of the PC-98 wrote its 2HD floppies without a parameter
// block in the boot sector: raw or in a container, they are known by the
// media byte and the disk's size.
TEST_F(MoxImagesTest, APc98FloppyWithoutParameterBlockRegistersAsOneWithIt) {
    makeVolume("bpb.hdm", "-S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE", "FLOPPY01", 1232);
    Registered withBlock = registerDisk("bpb.hdm");
    ASSERT_EQ(withBlock.entries.size(), 4u) << withBlock.output;
    ASSERT_TRUE(sh("cp bpb.hdm raw.hdm"));
    // Bytes 11 to 35 of the boot sector are the parameter block, from the bytes per sector to the
    // 32-bit sector count. Its copy of the media byte goes too, which leaves the one at the start
    // of the FAT. The string is built by count because a literal of zero bytes would end at the
    // first of them.
    patch("raw.hdm", 11, std::string(25, '\0'));
    expectSame(withBlock, registerDisk("raw.hdm"), "raw");
    wrap("d88", "raw.hdm", "wrapped.d88", "--sector-size 1024 --spt 8 --heads 2 --shuffle");
    expectSame(withBlock, registerDisk("wrapped.d88"), "d88");
    wrap("nfd0", "raw.hdm", "wrapped.nfd", "--sector-size 1024 --spt 8 --heads 2");
    expectSame(withBlock, registerDisk("wrapped.nfd"), "nfd0");
}

// A PC-98 2HD floppy of 40 files whose boot sector says 16 sectors a
// track where its tracks hold 8: a container's sector ids say where each
// sector is, and every file registers as from the raw image. Wrapped as it
// is, and with both sides of a cylinder in one D88 track (each track then
// holds two sectors of every R, told apart by their head ids).
TEST_F(MoxImagesTest, AContainersSectorIdsOutweighABootSectorThatDisagrees) {
    ASSERT_TRUE(sh("mkdir -p many/SUB && for i in $(seq 1 24); do head -c $((i * 1500)) /dev/urandom "
                   ">many/FILE$i.DAT; done && for i in $(seq 1 16); do head -c $((i * 2500)) /dev/urandom "
                   ">many/SUB/PART$i.BIN; done && touch -d '1995-06-07 08:09:10' many/*.* many/SUB/* && "
                   "mkfs.fat -n MANYFILES -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -C raw.hdm 1232 >/dev/null && "
                   "cd many && mcopy -s -m -i ../raw.hdm *.DAT SUB ::"));
    // The files as mdir lists them, and as the raw image registers.
    std::vector<std::string> listed, registered;
    for (const testing::MdirEntry& e : mdirEntries("raw.hdm"))
        if (!e.isDirectory) listed.push_back(e.directory + "|" + e.name + "|" + std::to_string(e.size));
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed.size(), 40u);
    Registered raw = registerDisk("raw.hdm");
    for (const std::string& e : raw.entries)  // DIR|NAME|size|...
        registered.push_back(e.substr(0, e.find('|', e.find('|', e.find('|') + 1) + 1)));
    ASSERT_EQ(registered, listed) << raw.output;
    const std::string geometry = "--sector-size 1024 --spt 8 --heads 2";
    wrap("fdi", "raw.hdm", "disk.fdi", geometry);
    expectSame(raw, registerDisk("disk.fdi"), "fdi");

    ASSERT_TRUE(sh("cp raw.hdm sixteen.hdm"));
    patch("sixteen.hdm", 24, std::string("\x10\x00", 2));
    ASSERT_NE(output("mdir -i sixteen.hdm -a ::").find("MANYFILES"), std::string::npos);
    expectSame(raw, registerDisk("sixteen.hdm"), "raw");
    int n = 0;
    for (const char* options : {"d88", "d88 --shuffle", "d88 --cylinder-tracks", "d88 --cylinder-tracks --shuffle",
                                "nfd0", "nfd1", "fdi"}) {
        const std::string words(options), kind = words.substr(0, words.find(' '));
        const std::string extra = words.size() > kind.size() ? words.substr(kind.size()) : "";
        const std::string out = "sixteen" + std::to_string(++n) + ".img";
        wrap(kind, "sixteen.hdm", out, geometry + extra);
        expectSame(raw, registerDisk(out), options);
    }
}

TEST_F(MoxImagesTest, D88WithAMissingSectorRegistersWhatIsReadable) {
    makeVolume("raw.hdm", "-S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE", "MISSING", 1232);
    Registered raw = registerDisk("raw.hdm");
    // The sector of DOCS's directory cluster: DOCS lists nothing, and SUB
    // below it is not reached.
    std::vector<std::uint32_t> docs = clusters("raw.hdm", "DOCS");
    ASSERT_FALSE(docs.empty());
    // clusterOffset gives a position in bytes; divided by the 1024-byte sector it becomes a sector
    // number counted from 0. The volume has one sector per cluster (-s 1), so dropping that sector
    // takes away the whole first cluster of DOCS.
    std::uint64_t lba = clusterOffset("raw.hdm", docs[0]) / 1024;
    // Cylinder, head and sector, with 8 sectors a track and 16 a cylinder; sectors count from 1,
    // the other two from 0. Sector number 29 gives 29 / 16 = 1, 29 / 8 % 2 = 1 and 29 % 8 + 1 = 6,
    // hence "1,1,6".
    std::string drop = std::to_string(lba / 16) + "," + std::to_string(lba / 8 % 2) + "," + std::to_string(lba % 8 + 1);
    wrap("d88", "raw.hdm", "missing.d88", "--sector-size 1024 --spt 8 --heads 2 --drop " + drop);
    Registered wrapped = registerDisk("missing.d88");
    EXPECT_EQ(wrapped.label, "MISSING") << wrapped.output;
    // The dropped sector belongs to a directory and not to the FAT, so the free space must come
    // out unchanged.
    EXPECT_EQ(wrapped.free, raw.free);
    // The prefix "\DOCS\" also matches "\DOCS\SUB\", so README.TXT and _.hi in the root remain.
    // Filtering keeps the sorted order, and the lists can be compared directly.
    std::vector<std::string> readable;
    for (const std::string& e : raw.entries)
        if (e.rfind("\\DOCS\\", 0) != 0) readable.push_back(e);
    EXPECT_EQ(wrapped.entries, readable) << wrapped.output;
}

TEST_F(MoxImagesTest, TheLabelIsWrittenIntoAContainerAndRefusedWhereItIsProtected) {
    makeVolume("raw.hdm", "-S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE", "OLDLABEL", 1232);
    wrap("d88", "raw.hdm", "disk.d88", "--sector-size 1024 --spt 8 --heads 2 --shuffle");
    wrap("d88", "raw.hdm", "protected.d88", "--sector-size 1024 --spt 8 --heads 2 --protect");
    wrap("fdi", "raw.hdm", "disk.fdi", "--sector-size 1024 --spt 8 --heads 2");
    for (const char* image : {"disk.d88", "disk.fdi"}) {
        // The link named b: makes the image the drive that mox-label is told to write to. It has
        // to be gone before the next image, since create_symlink throws when the name exists.
        fs::create_symlink(dir_ / image, dir_ / "config/mox/dosdevices/b:");
        testing::ProcessResult r = testing::runProcess({kLabelToolDirectory + "/mox-label", "B:NEWLABEL"}, nullptr,
                                                       env_, (dir_ / "work").string(), 30);
        EXPECT_EQ(r.status, 0) << image << r.output;
        fs::remove(dir_ / "config/mox/dosdevices/b:");
        // The label is read back by registering the container itself, so the write must have
        // reached the place where the container keeps that sector.
        EXPECT_EQ(registerDisk(image).label, "NEWLABEL") << image;
    }
    // Taken before the attempt: a refusal has to show in the exit status and also leave the
    // container the same byte for byte.
    const std::string before = readFile("protected.d88");
    fs::create_symlink(dir_ / "protected.d88", dir_ / "config/mox/dosdevices/b:");
    testing::ProcessResult r = testing::runProcess({kLabelToolDirectory + "/mox-label", "B:NEWLABEL"}, nullptr, env_,
                                                   (dir_ / "work").string(), 30);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(readFile("protected.d88"), before);
}

// --- Hard disks ------------------------------------------------------------

std::vector<std::uint64_t> offsetsOf(const std::string& printed) {
    // The numbers are separated by white space. Empty text gives an empty list, which the callers'
    // size checks catch; a word that does not begin with a number makes stoull throw and fails the
    // test.
    std::vector<std::uint64_t> out;
    std::istringstream words(printed);
    for (std::string w; words >> w;) out.push_back(std::stoull(w));
    return out;
}

TEST_F(MoxImagesTest, EachFatPartitionOfAPcAtTableIsADiskOfItsOwn) {
    makeVolume("p1.img", "-F 12 -i 11111111", "PART1", 4096);
    makeVolume("p2.img", "-F 16 -i 22222222", "PART2", 20480);
    makeVolume("p3.img", "-F 16 -i 33333333", "LOGICAL3", 12288);
    ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' mbr disk.img p1.img p2.img p3.img >offsets.txt"));
    std::vector<std::uint64_t> offsets = offsetsOf(readFile("offsets.txt"));
    ASSERT_EQ(offsets.size(), 3u);
    const char* parts[] = {"p1.img", "p2.img", "p3.img"};
    for (int i = 0; i < 3; ++i) {
        Registered raw = registerDisk(parts[i]);
        // Partitions are numbered from 1 in the "#" suffix, while the arrays here count from 0.
        Registered part = registerDisk("disk.img#" + std::to_string(i + 1));
        expectSame(raw, part, parts[i]);
        // A second opinion from mtools, which reads the partition inside the disk image through
        // its "@@" byte offset. It shows that the partition was placed where the script said.
        EXPECT_EQ(part.free, mdirFreeBytes("disk.img@@" + std::to_string(offsets[i]))) << parts[i];
    }
    // Without a suffix the first partition is taken.
    expectSame(registerDisk("p1.img"), registerDisk("disk.img"), "the default partition");
    testing::ProcessResult none = testing::runProcess(
        {kMox, "--register", "--no-write", "--database", "NONE", (dir_ / "disk.img#4").string()}, nullptr, env_,
        (dir_ / "work").string(), 60);
    // The table holds three partitions, so asking for "#4" must end in an error status.
    EXPECT_EQ(none.status, 1) << none.output;
}

// Disks partitioned by sfdisk: primary partitions and the logical ones of an
// extended partition's chain (each logical partition's table in the gap
// before it, so that only the first stands at the extended partition's
// start), of the FAT types a table names. The FAT partitions,
// numbered in table order, register each as its bytes cut out by dd.
enum class AtEntry { Primary, Extended, Logical };
struct AtPartition {
    AtEntry entry;
    const char* type;  // as sfdisk takes it, in hex
    const char* mkfs;  // nullptr: no FAT volume in it
    std::uint64_t kib;  // the extended partition: as much as its logical ones take
};
struct AtDisk {
    const char* name;
    std::vector<AtPartition> partitions;  // the table's entries in order, then the logical ones
};

const AtDisk kAtDisks[] = {
    {"TwoLogicalPartitions",
     {{AtEntry::Primary, "6", "-F 16 -s 2", 12288},
      {AtEntry::Extended, "5", nullptr, 0},
      {AtEntry::Logical, "1", "-F 12", 4096},
      {AtEntry::Logical, "4", "-F 16 -s 2", 8192}}},
    // A partition of another system between FAT ones, which it does not
    // number; logical partitions of FAT32 and of LBA types.
    {"FourLogicalPartitionsInAnLbaExtendedPartition",
     {{AtEntry::Primary, "1", "-F 12", 2048},
      {AtEntry::Primary, "16", "-F 16 -s 2", 6144},
      {AtEntry::Extended, "f", nullptr, 0},
      {AtEntry::Logical, "e", "-F 16 -s 2", 6144},
      {AtEntry::Logical, "83", nullptr, 1024},
      {AtEntry::Logical, "c", "-F 32 -s 1", 34000},
      {AtEntry::Logical, "1", "-F 12", 3072}}},
    // The extended partition in the table's first entry, a primary after it.
    {"ExtendedPartitionFirst",
     {{AtEntry::Extended, "85", nullptr, 0},
      {AtEntry::Primary, "b", "-F 32 -s 1", 34000},
      {AtEntry::Logical, "6", "-F 16 -s 2", 10240},
      {AtEntry::Logical, "1e", "-F 16 -s 2", 6144}}},
};

class MoxPcAtDiskTest : public MoxImagesTest, public ::testing::WithParamInterface<AtDisk> {};

TEST_P(MoxPcAtDiskTest, EachFatPartitionRegistersAsItsBytesCutOut) {
    if (!haveCommands("sfdisk dd truncate")) GTEST_SKIP() << "sfdisk is not installed";
    const AtDisk& d = GetParam();
    // Every partition on a 1 MiB boundary, each logical one a step after
    // the end of the one before, where its table goes.
    constexpr std::uint64_t kStep = 2048;
    auto steps = [&](std::uint64_t sectors) { return (sectors + kStep - 1) / kStep * kStep; };
    std::uint64_t extendedSectors = 0;
    for (const AtPartition& p : d.partitions)
        if (p.entry == AtEntry::Logical) extendedSectors += kStep + steps(p.kib * 2);
    std::string entries, logicals;
    std::uint64_t at = kStep;
    for (const AtPartition& p : d.partitions) {
        if (p.entry == AtEntry::Logical) continue;
        const std::uint64_t size = p.entry == AtEntry::Extended ? extendedSectors : p.kib * 2;
        entries += "start=" + std::to_string(at) + ", size=" + std::to_string(size) + ", type=" + p.type + "\n";
        if (p.entry == AtEntry::Extended) {
            std::uint64_t table = at;
            for (const AtPartition& l : d.partitions) {
                if (l.entry != AtEntry::Logical) continue;
                logicals += "start=" + std::to_string(table + kStep) + ", size=" + std::to_string(l.kib * 2) +
                            ", type=" + l.type + "\n";
                table += kStep + steps(l.kib * 2);
            }
        }
        at += steps(size);
    }
    writeFile("table.sfdisk", "label: dos\nunit: sectors\n" + entries + logicals);
    ASSERT_TRUE(
        sh("truncate -s " + std::to_string((at + kStep) * 512) + " disk.img && sfdisk -q disk.img <table.sfdisk"));

    // Where sfdisk says the partitions are, in the order of the script:
    // "disk.img5 : start=       12288, size=        8192, type=1".
    struct Placed {
        std::uint64_t start = 0, size = 0;
    };
    std::vector<Placed> placed;
    std::istringstream dump(output("sfdisk -d disk.img"));
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("disk.img", 0) != 0) continue;
        placed.push_back({std::stoull(line.substr(line.find("start=") + 6)),
                          std::stoull(line.substr(line.find("size=") + 5))});
    }
    ASSERT_EQ(placed.size(), d.partitions.size()) << readFile("table.sfdisk");

    // The FAT volumes, each with a label of its own, put in place by dd.
    std::vector<Placed> fat;
    for (std::size_t i = 0; i < d.partitions.size(); ++i) {
        const AtPartition& p = d.partitions[i];
        if (!p.mkfs) continue;
        const std::string n = std::to_string(fat.size() + 1);
        makeVolume("v" + n + ".img", p.mkfs, "PART" + n, p.kib);
        ASSERT_TRUE(sh("dd if=v" + n + ".img of=disk.img bs=512 seek=" + std::to_string(placed[i].start) +
                       " conv=notrunc status=none"));
        fat.push_back(placed[i]);
    }

    for (std::size_t i = 0; i < fat.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        SCOPED_TRACE("partition " + n);
        ASSERT_TRUE(sh("dd if=disk.img of=cut" + n + ".img bs=512 skip=" + std::to_string(fat[i].start) +
                       " count=" + std::to_string(fat[i].size) + " status=none"));
        Registered cut = registerDisk("cut" + n + ".img");
        ASSERT_EQ(cut.label, "PART" + n) << cut.output;
        ASSERT_EQ(cut.entries.size(), 4u) << cut.output;
        Registered part = registerDisk("disk.img#" + n);
        expectSame(cut, part, "disk.img#" + n);
        EXPECT_EQ(part.free, mdirFreeBytes("disk.img@@" + std::to_string(fat[i].start * 512)));
    }
    testing::ProcessResult none = testing::runProcess(
        {kMox, "--register", "--no-write", "--database", "NONE",
         (dir_ / ("disk.img#" + std::to_string(fat.size() + 1))).string()},
        nullptr, env_, (dir_ / "work").string(), 60);
    EXPECT_EQ(none.status, 1) << none.output;
}

INSTANTIATE_TEST_SUITE_P(Tables, MoxPcAtDiskTest, ::testing::ValuesIn(kAtDisks),
                         [](const auto& info) { return std::string(info.param.name); });

// PC-98 disks of the geometries the machines shipped with, as a raw dump
// (whose geometry only the partitions' boot sectors tell), an HDI and an
// NHD (whose headers give it). The partitions start at cylinder 1 and end
// with the cylinder their entry names; each volume's tree takes its last
// clusters, so that a partition cut short by a cylinder loses it.
struct Pc98Disk {
    const char* name;
    unsigned heads, sectorsPerTrack;
    std::uint64_t cylinders1, cylinders2;  // FAT16, then FAT12
};

const Pc98Disk kPc98Disks[] = {
    {"EightHeads17Sectors", 8, 17, 160, 64},
    {"FifteenHeads17Sectors", 15, 17, 80, 34},
    {"SixteenHeads63Sectors", 16, 63, 20, 8},
};

class MoxPc98DiskTest : public MoxImagesTest, public ::testing::WithParamInterface<Pc98Disk> {};

TEST_P(MoxPc98DiskTest, EachPartitionToItsLastCylinderInARawDumpAnHdiAndAnNhd) {
    const Pc98Disk& d = GetParam();
    const std::uint64_t track = d.sectorsPerTrack, cylinder = d.heads * track;  // sectors
    const std::string g = "-g " + std::to_string(d.heads) + "/" + std::to_string(track) + " -s 4 ";
    // 2 KiB clusters: the tree's 20 of them fit in the last cylinder.
    const std::uint64_t tail = 48 * 1024;
    makeVolumeEndingInTheTree("p1.img", "-F 16 " + g + "-h " + std::to_string(cylinder), "PC98A",
                              d.cylinders1 * cylinder / 2, tail);
    makeVolumeEndingInTheTree("p2.img", "-F 12 " + g + "-h " + std::to_string((1 + d.cylinders1) * cylinder), "PC98B",
                              d.cylinders2 * cylinder / 2, tail);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* volume : {"p1.img", "p2.img"}) {
        const std::uint64_t size = readFile(volume).size();
        ASSERT_EQ(size % (cylinder * 512), 0u) << volume;
        ASSERT_GE(clusterOffset(volume, clusters(volume, "DOCS").at(0)), size - cylinder * 512) << volume;
    }
    const std::string geometry = "--heads " + std::to_string(d.heads) + " --spt " + std::to_string(track);
    ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' pc98 dump.img p1.img p2.img " + geometry + " >offsets.txt"));
    std::vector<std::uint64_t> offsets = offsetsOf(readFile("offsets.txt"));
    ASSERT_EQ(offsets.size(), 2u);
    wrap("hdi", "dump.img", "disk.hdi", "--sector-size 512 " + geometry);
    wrap("nhd", "dump.img", "disk.nhd", "--sector-size 512 " + geometry);
    const char* parts[] = {"p1.img", "p2.img"};
    Registered raw[2] = {registerDisk(parts[0]), registerDisk(parts[1])};
    for (const Registered& r : raw) ASSERT_EQ(r.entries.size(), 5u) << r.output;
    for (const char* disk : {"dump.img", "disk.hdi", "disk.nhd"}) {
        for (int i = 0; i < 2; ++i) {
            Registered part = registerDisk(std::string(disk) + "#" + std::to_string(i + 1));
            expectSame(raw[i], part, std::string(disk) + " " + parts[i]);
            EXPECT_EQ(part.free, mdirFreeBytes("dump.img@@" + std::to_string(offsets[i]))) << parts[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, MoxPc98DiskTest, ::testing::ValuesIn(kPc98Disks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoxImagesTest, TheLabelIsWrittenIntoOnePartitionOfAHardDiskAndNowhereElse) {
    // PC-98 partitions in an HDI and an NHD; PC/AT ones in a raw disk, the
    // last of them a logical partition.
    makeVolume("p1.img", "-F 16 -g 8/17 -h 136", "PC98A", 10880);
    makeVolume("p2.img", "-F 12 -g 8/17 -h 1496", "PC98B", 4352);
    makeVolume("a1.img", "-F 12", "ATONE", 4096);
    makeVolume("a2.img", "-F 16", "ATTWO", 20480);
    makeVolume("a3.img", "-F 16", "ATLOGICAL", 12288);
    ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' pc98 dump.img p1.img p2.img --heads 8 --spt 17 >pc98.txt"));
    ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' mbr disk.img a1.img a2.img a3.img >mbr.txt"));
    wrap("hdi", "dump.img", "disk.hdi", "--sector-size 512 --spt 17 --heads 8");
    wrap("nhd", "dump.img", "disk.nhd", "--sector-size 512 --spt 17 --heads 8");
    const std::vector<std::uint64_t> pc98 = offsetsOf(readFile("pc98.txt")), mbr = offsetsOf(readFile("mbr.txt"));
    ASSERT_EQ(pc98.size(), 2u);
    ASSERT_EQ(mbr.size(), 3u);

    struct Case {
        const char* disk;
        std::uint64_t header;  // the container's bytes before the disk
        std::vector<std::uint64_t> offsets;
        std::vector<const char*> volumes;
        // Counted from 1, as in the "#" suffix; offsets and volumes are indexed with one less.
        unsigned partition;  // the one labelled
    };
    const Case cases[] = {
        {"disk.hdi", 4096, pc98, {"p1.img", "p2.img"}, 2},
        {"disk.nhd", 0x200, pc98, {"p1.img", "p2.img"}, 2},
        {"disk.img", 0, mbr, {"a1.img", "a2.img", "a3.img"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        const std::string name = std::string(c.disk) + "#" + std::to_string(c.partition);
        const std::string before = readFile(c.disk);
        // What each partition gave before the label was written, partition i at index i - 1. It
        // must be collected before mox-label runs, as the disk is changed in place.
        std::vector<Registered> was;
        for (std::size_t i = 1; i <= c.volumes.size(); ++i)
            was.push_back(registerDisk(std::string(c.disk) + "#" + std::to_string(i)));

        // The link's target, such as "disk.hdi#2", is no file on the host: the link dangles on
        // purpose, and its text carries the partition number to the program.
        fs::create_symlink(dir_ / name, dir_ / "config/mox/dosdevices/b:");
        testing::ProcessResult r = testing::runProcess({kLabelToolDirectory + "/mox-label", "B:NEWLABEL"}, nullptr,
                                                       env_, (dir_ / "work").string(), 30);
        fs::remove(dir_ / "config/mox/dosdevices/b:");
        EXPECT_EQ(r.status, 0) << r.output;

        // The labelled partition's bytes only; mtools reads the new label
        // there, in the boot sector as in the root directory.
        const std::uint64_t start = c.header + c.offsets[c.partition - 1];
        const std::uint64_t length = readFile(c.volumes[c.partition - 1]).size();
        const std::string after = readFile(c.disk);
        // Fatal, because the ranges below are cut from both strings with the same positions, and
        // compare throws when a position lies beyond the end.
        ASSERT_EQ(after.size(), before.size());
        // (Compared as truths: a failure would print megabytes.)
        EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0) << "before the partition";
        // When the partition reaches the end of the file, both ranges are empty and compare as
        // equal.
        EXPECT_TRUE(after.compare(start + length, std::string::npos, before, start + length) == 0)
            << "after the partition";
        // Something must have changed inside, or the two checks around it would also pass for a
        // program that wrote nothing.
        EXPECT_FALSE(after.compare(start, length, before, start, length) == 0) << "in the partition";
        EXPECT_NE(output("mlabel -s -i " + std::string(c.disk) + "@@" + std::to_string(start) + " ::")
                      .find("Volume label is NEWLABEL"),
                  std::string::npos);
        // Byte 43 of a FAT12 or FAT16 boot sector begins the 11-byte label field, padded with
        // spaces: eight letters and three spaces here.
        EXPECT_EQ(after.substr(start + 43, 11), "NEWLABEL   ");

        for (std::size_t i = 1; i <= c.volumes.size(); ++i) {
            Registered now = registerDisk(std::string(c.disk) + "#" + std::to_string(i));
            if (i == c.partition) {
                EXPECT_EQ(now.label, "NEWLABEL") << now.output;
                EXPECT_EQ(now.entries, was[i - 1].entries);
                EXPECT_EQ(now.total, was[i - 1].total);
            } else {
                // The other partitions must keep everything, their labels and label dates
                // included.
                expectSame(was[i - 1], now, "partition " + std::to_string(i));
            }
        }
    }
}

// --- CD-ROM images -----------------------------------------------------------

// `isoinfo -l` as entries: "DIR|NAME|size|date time" (the names without
// their version; directories as entries of no catalogue line).
std::vector<std::string> isoinfoFiles(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    std::string directory;
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::string line; std::getline(lines, line);) {
        // The heading is 21 characters long, and what follows is the directory for the lines below
        // it. "/DATA/" becomes "\DATA\", the form used in the catalogue.
        if (line.rfind("Directory listing of ", 0) == 0) {
            directory = line.substr(21);
            std::replace(directory.begin(), directory.end(), '/', '\\');
            continue;
        }
        // "-r--r--r--   1    0    0   9 Mar  4 1994 [ 30 02]  README.TXT;1 "
        if (line.size() < 10 || line[0] != '-') continue;
        // The name starts two spaces after the bracket, hence close + 3. It is cut out by position
        // because it may contain spaces itself, as "Long Name File.txt" does.
        std::size_t close = line.find(']');
        std::string name = line.substr(close + 3);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.find(';') != std::string::npos) name.resize(name.find(';'));
        // Just the part before the bracket is split into words, so neither the extent number nor
        // the name can disturb the columns.
        std::istringstream w(line.substr(0, line.find('[')));
        std::string mode, links, user, group, size, month, day, year;
        w >> mode >> links >> user >> group >> size >> month >> day >> year;
        // The position in the table plus one: "Mar" is at index 2 and gives 3, so "Mar  4 1994"
        // becomes "1994-03-04".
        int m = static_cast<int>(std::find(months, months + 12, month) - months) + 1;
        char date[16];
        std::snprintf(date, sizeof date, "%s-%02d-%02d", year.c_str(), m, std::stoi(day));
        out.push_back(directory + "|" + name + "|" + size + "|" + date);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> withoutTimes(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        // DIR|NAME|size|YYYY-MM-DD hh:mm:ss|comment
        std::size_t third = e.find('|', e.find('|', e.find('|') + 1) + 1);
        // Keeps the third bar and the ten characters of the date: in "\|README.TXT|9|1994-03-04
        // 05:06:08|" that bar is at 14, and the first 25 characters end with the day. The time has
        // to go because isoinfo's listing shows none.
        out.push_back(e.substr(0, third + 11));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(MoxImagesTest, AnIsoImageWithJolietRegistersWhatIsoinfoLists) {
    if (!haveCommands("genisoimage isoinfo")) GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_TRUE(sh("mkdir -p cd/DATA/DEEP && cp tree/README.TXT tree/_.hi cd/ && printf 'long' >'cd/Long Name File.txt' && "
                   "head -c 5000 /dev/urandom >cd/DATA/DEEP/PROGRAM.EXE && printf x >cd/DATA/SECRET.TXT && "
                   "touch -d '1996-07-08 09:10:12' cd/* cd/DATA/* cd/DATA/DEEP/* && "
                   "genisoimage -quiet -J -V MOXCD1996 -hidden SECRET.TXT -o cd.iso cd"));
    Registered iso = registerDisk("cd.iso");
    EXPECT_EQ(iso.label, "MOXCD1996") << iso.output;
    std::string descriptor = output("isoinfo -d -i cd.iso");
    std::size_t blocks = descriptor.find("Volume size is: ");
    ASSERT_NE(blocks, std::string::npos);
    EXPECT_EQ(iso.total, std::stoull(descriptor.substr(blocks + 16)) * 2048);
    EXPECT_EQ(iso.free, 0u);
    // The label's date: the volume's creation date ("YYYYMMDDhhmmsscc").
    const std::string created = readFile("cd.iso").substr(16 * 2048 + 813, 16);
    EXPECT_EQ(testing::dosDateTimeText(iso.date, iso.time),
              created.substr(0, 4) + "-" + created.substr(4, 2) + "-" + created.substr(6, 2) + " " +
                  created.substr(8, 2) + ":" + created.substr(10, 2) + ":" +
                  std::to_string(std::stoi(created.substr(12, 2)) / 2 * 2 / 10) +
                  std::to_string(std::stoi(created.substr(12, 2)) / 2 * 2 % 10));
    // Joliet's names as DOS shows them: an 8.3 name upper-cased, a long
    // name by its alias.
    std::vector<std::string> listed;
    for (std::string e : isoinfoFiles(output("isoinfo -J -l -i cd.iso"))) {
        std::size_t bar = e.find('|'), end = e.find('|', bar + 1);
        std::string name = e.substr(bar + 1, end - bar - 1);
        if (name == "Long Name File.txt") name = "LONGNA~1.TXT";
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        listed.push_back(e.substr(0, bar + 1) + name + e.substr(end));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(withoutTimes(iso.entries), listed);
    // The comment file of the root describes README.TXT there too; the
    // long name is the comment of the file that no line describes.
    for (const char* expected : {"|README.TXT|", "the first file", "|LONGNA~1.TXT|", "|Long Name File.txt"}) {
        bool found = false;
        for (const std::string& e : iso.entries) found |= e.find(expected) != std::string::npos;
        EXPECT_TRUE(found) << expected;
    }
}

// Long Joliet names that DOS cuts alike, in directories of long names deep
// enough that their whole names overflow a directory text: each file is
// registered by an alias of its own in a directory text of its own, found
// by its alias and by its long name.
TEST_F(MoxImagesTest, LongJolietNamesRegisterAsAliasesOfTheirOwnDirectories) {
    if (!haveCommands("genisoimage isoinfo")) GTEST_SKIP() << "genisoimage is not installed";
    const std::string deep = "cd/dir-subdirs/dir-subdirs2/dir-subdirs3/dir-subdirs4/dir-subdirs5";
    ASSERT_TRUE(sh("mkdir -p " + deep + "/dir-subdirs6a " + deep + "/dir-subdirs6b " + deep + "/dir-subdirs6c && "
                   "printf 1 >cd/long-joliet-file-name.textfile && printf 22 >cd/long-joliet-file-name2.textfile && "
                   "printf 333 >cd/long-joliet-file-name3.textfile && printf 4444 >cd/readme && "
                   "printf a >" + deep + "/dir-subdirs6a/first-file.text && "
                   "printf bb >" + deep + "/dir-subdirs6b/first-file.text && "
                   "printf ccc >" + deep + "/dir-subdirs6c/first-file.text && "
                   "printf dddd >" + deep + "/dir-subdirs6c/other-file.text && "
                   "genisoimage -quiet -J -V LONGCD -o cd.iso cd"));
    Registered iso = registerDisk("cd.iso");
    ASSERT_EQ(iso.label, "LONGCD") << iso.output;

    // isoinfo's files, directory by directory: "name|size" (the long name).
    std::map<std::string, std::vector<std::string>> listed;
    for (const std::string& e : isoinfoFiles(output("isoinfo -J -l -i cd.iso"))) {
        std::size_t bar = e.find('|'), end = e.find('|', bar + 1), size = e.find('|', end + 1);
        listed[e.substr(0, bar)].push_back(e.substr(bar + 1, size - bar - 1));
    }
    // The catalogue's, by directory text: the long name is the comment.
    std::map<std::string, std::vector<std::string>> registered;
    for (const std::string& e : iso.entries) {
        // DIR|NAME|size|date time|comment
        std::vector<std::string> f;
        std::istringstream fields(e);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        f.resize(5);
        EXPECT_LE(f[0].size(), 79u) << f[0];
        std::string name = f[4].empty() ? f[1] : f[4];
        if (f[4].empty()) std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        registered[f[0]].push_back(name + "|" + f[2]);
    }
    EXPECT_EQ(iso.entries.size(), 8u) << iso.output;
    // One directory text for each directory that holds files, and each
    // with the files of that directory.
    auto groups = [](std::map<std::string, std::vector<std::string>> byDirectory) {
        std::vector<std::vector<std::string>> out;
        for (auto& [directory, files] : byDirectory) {
            std::sort(files.begin(), files.end());
            out.push_back(files);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(groups(registered), groups(listed));
    const std::string deepText = "\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\";
    for (const std::string& directory : {deepText + "DIR-SU~1\\", deepText + "DIR-SU~2\\", deepText + "DIR-SU~3\\"})
        EXPECT_EQ(registered.count(directory), 1u) << directory;

    struct Query {
        std::vector<std::string> words;
        std::vector<std::string> present;
        int hits;
    };
    const Query queries[] = {
        {{"--wild", "LONG-J~?.TEX"},
         {"LONG-J~1 TEX long-joliet-file-name.textfile", "LONG-J~2 TEX long-joliet-file-name2.textfile",
          "LONG-J~3 TEX long-joliet-file-name3.textfile"},
         3},
        {{"--wild", "FIRST-~1.TEX"}, {"FIRST-~1 TEX first-file.text"}, 3},
        {{"--wild", "README"}, {"README       "}, 1},
        {{"--comment", "other-file"}, {"OTHER-~1 TEX other-file.text"}, 1},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.words[1]);
        std::vector<std::string> command{kMox};
        command.insert(command.end(), q.words.begin(), q.words.end());
        command.insert(command.end(), {"--database", "DB" + std::to_string(databases_)});
        testing::ProcessResult r = testing::runProcess(command, nullptr, env_, (dir_ / "work").string(), 60);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const std::string& text : q.present) EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
        const std::string count = reinterpret_cast<const char*>(u8"以上  ") + std::to_string(q.hits) + " " +
                                  reinterpret_cast<const char*>(u8"件");
        EXPECT_NE(r.output.find(count), std::string::npos) << r.output;
    }
}

TEST_F(MoxImagesTest, ShiftJisNamesInPlainIsoRecordsAreTakenAsTheyAre) {
    if (!haveCommands("genisoimage isoinfo")) GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_TRUE(sh("mkdir -p cd/SUB && printf 'a' >cd/AAAA.TXT && printf 'bb' >cd/SUB/BBBBBB.DOC && "
                   "touch -d '1997-01-02 03:04:06' cd/*.* cd/SUB/* && genisoimage -quiet -V SJISCD -o cd.iso cd"));
    // 日本 and 資料集 in Shift-JIS, of the same lengths as the names they
    // replace.
    const std::string nihon = "\x93\xfa\x96\x7b", shiryou = "\x8e\x91\x97\xbf\x8f\x57";
    std::string bytes = readFile("cd.iso");
    for (auto [from, to] : {std::pair<std::string, std::string>{"AAAA.TXT;1", nihon + ".TXT;1"},
                            std::pair<std::string, std::string>{"BBBBBB.DOC;1", shiryou + ".DOC;1"}}) {
        std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos);
        patch("cd.iso", at, to);
    }
    Registered iso = registerDisk("cd.iso");
    std::vector<std::string> registered = withoutTimes(iso.entries);
    std::vector<std::string> expected = isoinfoFiles(output("isoinfo -l -i cd.iso"));
    EXPECT_EQ(registered, expected);
    EXPECT_NE(std::find(registered.begin(), registered.end(), "\\|" + nihon + ".TXT|1|1997-01-02"), registered.end());
    EXPECT_NE(std::find(registered.begin(), registered.end(), "\\SUB\\|" + shiryou + ".DOC|2|1997-01-02"),
              registered.end());
}

}  // namespace
}  // namespace mox
