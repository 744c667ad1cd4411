// Files taken back out of registered disks by the built program: a raw FAT
// image, a D88 floppy, a partition of an HDI hard disk, an ISO image and a
// folder (made by mkfs.fat, mtools, tests/disks/make_containers.py and
// genisoimage), and the members of an LZH archive of jlha and a ZIP archive
// of zip on them; the files' bytes and times against what was put there,
// and what is refused. Then the files that more than one disk holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/fat_tools.h"
#include "support/host_commands.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::haveCommands;

// The program, the label tool's folder and the container script are named by macros that the build
// has to define as string literals.
const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;
const std::string kMakeContainers = MOX_SOURCE_DIR "/tests/disks/make_containers.py";
// 1994-03-04 05:06:08 UTC, the time of every file of the tree.
constexpr std::time_t kTreeTime = 762757568;

// From C++20 a u8 literal is an array of char8_t, which does not convert to std::string. Reading
// it through a char pointer keeps the UTF-8 bytes as they are, ready to compare with the program's
// output.
std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// SetUp() lays out a tree, and its archives, in a scratch folder, makeShelf() turns them into
// registered disks, and mox() runs the program with the environment that SetUp() left in env_. A
// test calls makeShelf() itself, since the duplicates test builds other disks.
class MoxExtractTest : public ::testing::Test, public testing::FatWorkshop {
protected:
    void SetUp() override {
        // A skip returns from SetUp() before createScratch(), and the test body is not run, but
        // gtest still calls TearDown().
        if (!haveCommands("mkfs.fat mcopy mmd python3 jlha zip genisoimage")) {
            GTEST_SKIP() << "a disk or archive tool is missing";
        }
        createScratch();
        writeMtoolsrc();
        env_ = testing::prepareMoxScratch(dir(), kLabelToolDirectory);
        std::string text;
        // The 300 numbered lines come to 6790 bytes of repetitive text, so the archivers have
        // something to compress. NOTE.TXT is the same text plus one line, so taking out the wrong
        // member shows in the bytes.
        for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the guide\r\n";
        fs::create_directories(dir() / "tree/SUB/DEEP");
        fs::create_directories(dir() / "tree/DOC");
        writeFile("tree/README.TXT", "read me\r\n");
        writeFile("tree/SUB/DEEP/DEEP.TXT", testing::pattern(3000, 7));
        writeFile("tree/MEMBER.TXT", text);
        writeFile("tree/DOC/NOTE.TXT", text + "and a note\r\n");
        // The touch has to come before the archiving, because the archives record their members'
        // times. FAT and plain ZIP entries keep times in steps of two seconds: the even second 08
        // comes back unchanged, where an odd one would not.
        ASSERT_TRUE(sh("cd tree && find . -exec touch -d '1994-03-04 05:06:08' {} + && "
                       "LC_ALL=C jlha a1q ../TOOLS.LZH MEMBER.TXT DOC/NOTE.TXT && "
                       "zip -q -X ../PACK.ZIP MEMBER.TXT DOC/NOTE.TXT && zip -q -X -Z bzip2 ../BZIP.ZIP MEMBER.TXT && "
                       "cd .. && touch -d '1994-03-04 05:06:08' TOOLS.LZH PACK.ZIP BZIP.ZIP"));
    }
    void TearDown() override { removeScratch(); }

    // A FAT volume with the tree's files and the archives.
    void fill(const std::string& image) {
        // -m keeps the files' times, without which the copies would carry the present time.
        // MEMBER.TXT and DOC are not copied, so on the disks those files exist inside the archives
        // alone.
        ASSERT_TRUE(sh("mcopy -s -m -i " + image + " tree/README.TXT tree/SUB TOOLS.LZH PACK.ZIP BZIP.ZIP ::"));
    }

    // Takes the words after the program's name. The program runs in work/, so its relative paths
    // start from there: "../plain.img" is an image in the scratch folder, and "DB" a database in
    // work/.
    testing::ProcessResult mox(std::vector<std::string> words) {
        words.insert(words.begin(), kMox);
        testing::ProcessResult r = testing::runProcess(words, nullptr, env_, (dir() / "work").string(), 60);
        EXPECT_FALSE(r.timedOut) << r.output;
        return r;
    }

    // Every kind of disk, registered into DB.
    void makeShelf() {
        // A raw 1.44 MB image.
        ASSERT_TRUE(sh("mkfs.fat -C -n PLAIN plain.img 1440 >/dev/null"));
        fill("plain.img");
        // A PC-98 floppy wrapped as D88.
        ASSERT_TRUE(sh("mkfs.fat -C -n D88DISK -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE raw98.img 1232 >/dev/null"));
        fill("raw98.img");
        // The geometry has to multiply out to the image's size: 77 cylinders of 2 heads with 8
        // sectors of 1024 bytes are the 1232 KiB given to mkfs.fat.
        ASSERT_TRUE(sh("python3 '" + kMakeContainers +
                       "' d88 raw98.img floppy.d88 --sector-size 1024 --spt 8 --heads 2"));
        // A PC-98 hard disk of two partitions as HDI: the files on the second.
        const std::string g = "-g 8/17 -s 4 ";
        // Counted in 512-byte sectors: 8 heads of 17 sectors are 136, or 68 KiB. mkfs.fat takes
        // its size in KiB, hence the halving below: 160 cylinders give 10880 KiB and 64 give 4352.
        const std::uint64_t cylinder = 8 * 17;
        ASSERT_TRUE(sh("mkfs.fat -C -n PC98A -F 16 " + g + "-h " + std::to_string(cylinder) + " p1.img " +
                       std::to_string(160 * cylinder / 2) + " >/dev/null"));
        // -h is the number of sectors before the partition. The first starts at cylinder 1, after
        // 136 sectors, and takes 160 cylinders, so the second starts at cylinder 161, after 21896.
        ASSERT_TRUE(sh("mkfs.fat -C -n PC98B -F 12 " + g + "-h " + std::to_string(161 * cylinder) + " p2.img " +
                       std::to_string(64 * cylinder / 2) + " >/dev/null"));
        fill("p2.img");
        ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' pc98 dump.img p1.img p2.img --heads 8 --spt 17 >/dev/null"));
        ASSERT_TRUE(sh("python3 '" + kMakeContainers + "' hdi dump.img disk.hdi --sector-size 512 --heads 8 --spt 17"));
        // A CD-ROM.
        ASSERT_TRUE(sh("mkdir -p cd && cp -rp tree/README.TXT tree/SUB TOOLS.LZH PACK.ZIP cd/ && "
                       "genisoimage -quiet -V CDDISK -o cd.iso cd"));
        // A folder.
        ASSERT_TRUE(sh("mkdir -p folder && cp -rp tree/README.TXT tree/SUB PACK.ZIP folder/ && "
                       "echo FOLDER >folder/.windows-label"));
        fs::create_directories(dir() / "out");
        // The tests ask for disks by label: -n of mkfs.fat, -V of genisoimage and the folder's
        // .windows-label set them. "#2" picks the second partition, the one that was filled.
        testing::ProcessResult r = mox({"--register", "--archives", "--no-write", "--database", "DB", "../plain.img",
                                        "../floppy.d88", "../disk.hdi#2", "../cd.iso", "../folder"});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    std::vector<std::string> env_;
};

TEST_F(MoxExtractTest, EachKindOfDiskAndArchiveGivesBackTheBytesAndTimeThatWentIn) {
    makeShelf();
    // An ASSERT that fails inside makeShelf() returns from that function alone, so the test has to
    // stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* label;
        const char* path;
        // For --from, relative to work/ where the program runs, unlike the next field, which
        // readFile() takes from the scratch folder.
        const char* source;
        const char* original;  // in the scratch folder
        const char* written;   // in out/
    };
    // The two PC-98 rows also ask in lower case, with slashes and without a leading separator, and
    // must find the same files. A member is written under its bare name, without the archive's or
    // the directory's.
    const Case cases[] = {
        {"PLAIN", "\\README.TXT", "../plain.img", "tree/README.TXT", "README.TXT"},
        {"PLAIN", "\\TOOLS.LZH\\MEMBER.TXT", "../plain.img", "tree/MEMBER.TXT", "MEMBER.TXT"},
        {"PLAIN", "\\TOOLS.LZH\\DOC\\NOTE.TXT", "../plain.img", "tree/DOC/NOTE.TXT", "NOTE.TXT"},
        {"PLAIN", "\\PACK.ZIP\\DOC\\NOTE.TXT", "../plain.img", "tree/DOC/NOTE.TXT", "NOTE.TXT"},
        {"D88DISK", "\\SUB\\DEEP\\DEEP.TXT", "../floppy.d88", "tree/SUB/DEEP/DEEP.TXT", "DEEP.TXT"},
        {"pc98b", "sub/deep/deep.txt", "../disk.hdi#2", "tree/SUB/DEEP/DEEP.TXT", "DEEP.TXT"},
        {"PC98B", "/PACK.ZIP/MEMBER.TXT", "../disk.hdi#2", "tree/MEMBER.TXT", "MEMBER.TXT"},
        {"CDDISK", "\\SUB\\DEEP\\DEEP.TXT", "../cd.iso", "tree/SUB/DEEP/DEEP.TXT", "DEEP.TXT"},
        {"CDDISK", "\\TOOLS.LZH\\MEMBER.TXT", "../cd.iso", "tree/MEMBER.TXT", "MEMBER.TXT"},
        {"FOLDER", "\\SUB\\DEEP\\DEEP.TXT", "../folder", "tree/SUB/DEEP/DEEP.TXT", "DEEP.TXT"},
        {"FOLDER", "\\PACK.ZIP\\DOC\\NOTE.TXT", "../folder", "tree/DOC/NOTE.TXT", "NOTE.TXT"},
    };
    // Each from the source that the registration recorded, and from the
    // one named.
    for (const Case& c : cases) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + " " + c.path + (named ? " --from" : ""));
            // Both runs of a row write the same name and neither has --force, so a file left from
            // the run before would get the next one refused. It would also spoil the count of
            // files below.
            fs::remove_all(dir() / "out");
            fs::create_directories(dir() / "out");
            std::vector<std::string> words = {"--extract", c.label, c.path, "--database", "DB", "--to", "../out"};
            if (named) words.insert(words.end(), {"--from", c.source});
            testing::ProcessResult r = mox(words);
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_NE(r.output.find(u8(u8"に書き出しました")), std::string::npos) << r.output;
            const fs::path written = dir() / "out" / c.written;
            ASSERT_TRUE(fs::exists(written)) << r.output;
            // Compared as a truth, so that a failure does not print both files whole.
            EXPECT_TRUE(readFile(written) == readFile(c.original));
            struct stat st;
            ASSERT_EQ(::stat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, kTreeTime);
            int files = 0;
            // Adds 1 for each regular file directly in out/, so a temporary file or another member
            // left beside the wanted one makes the count 2.
            for (const auto& entry : fs::directory_iterator(dir() / "out")) files += entry.is_regular_file();
            EXPECT_EQ(files, 1);
        }
    }
}

TEST_F(MoxExtractTest, WhatCannotBeGivenBackIsRefusedAndNothingIsOverwritten) {
    makeShelf();
    ASSERT_FALSE(HasFatalFailure());
    // Has to follow makeShelf(), which creates out/. The text differs from the README.TXT of the
    // disks, so an overwrite shows in the check after each case.
    writeFile("out/README.TXT", "mine");
    // A file of the raw image changed since it was registered.
    ASSERT_TRUE(sh("printf 'changed' >changed.txt && touch -d '2001-01-01 00:00:00' changed.txt && "
                   "mcopy -o -m -i plain.img changed.txt ::README.TXT"));
    struct Case {
        std::vector<std::string> words;
        // 1 where the command is well formed but cannot be carried out, 2 where the command line
        // itself is wrong: a missing path, a missing value or an option that does not go with
        // --extract.
        int status;
        const char8_t* said;
    };
    // README.TXT in plain.img now differs from its record in size and time. With --from the file
    // asked for is what counts: the BZIP.ZIP and "../nowhere" rows get past the changed image and
    // fail later, on the compression and on the writing. Without --from the changed image is
    // enough to refuse DEEP.TXT, which itself is unchanged. The folder was not touched, so its row
    // fails on the existing out/README.TXT.
    const Case cases[] = {
        {{"--extract", "PLAIN", "\\README.TXT", "--from", "../plain.img", "--to", "../out"},
         1,
         u8"../plain.img の \\README.TXT は登録のあとで変わったか，なくなっています"},
        {{"--extract", "FOLDER", "\\README.TXT", "--from", "../folder", "--to", "../out"},
         1,
         u8"README.TXT はすでにあります（--force で置き換えます）"},
        {{"--extract", "PLAIN", "\\BZIP.ZIP\\MEMBER.TXT", "--from", "../plain.img", "--to", "../out"},
         1,
         u8"で圧縮されていて，取り出せません"},
        {{"--extract", "PLAIN", "\\NOSUCH.TXT", "--from", "../plain.img", "--to", "../out"},
         1,
         u8"PLAIN に \\NOSUCH.TXT は登録されていません"},
        {{"--extract", "NOSUCH", "\\README.TXT", "--from", "../plain.img"}, 1, u8"ラベル NOSUCH のディスクは登録"},
        {{"--extract", "PLAIN", "\\README.TXT", "--from", "../gone.img"}, 1, u8"が見つからないか，読めません"},
        {{"--extract", "PLAIN", "\\README.TXT"}, 1, u8"PLAIN の登録元 "},
        {{"--extract", "PLAIN", "\\SUB\\DEEP\\DEEP.TXT", "--to", "../out"},
         1,
         u8"plain.img は登録のあとで変わっています（登録しなおしてください）"},
        {{"--extract", "PLAIN", "\\SUB\\DEEP\\DEEP.TXT", "--from", "../plain.img", "--to", "../nowhere"},
         1,
         u8"に書き込めません"},
        {{"--extract", "PLAIN"}, 2, u8"ラベルとファイルのパス"},
        {{"--extract", "PLAIN", "\\README.TXT", "--to"}, 2, u8"--to には値が要ります"},
        {{"--extract", "PLAIN", "\\README.TXT", "--archives"}, 2, u8"--archives は --extract に使えません"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        // Put in right after --extract and not at the end, where a row ending in "--to" would take
        // "--database" as its value and no longer test a missing one.
        words.insert(words.begin() + 1, {"--database", "DB"});
        // After the insertion the words are --extract, --database, DB, the label and the path. The
        // row without a path has four words, hence the check before words[4].
        SCOPED_TRACE(words[3] + " " + (words.size() > 4 ? words[4] : ""));
        testing::ProcessResult r = mox(words);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(u8(c.said)), std::string::npos) << r.output;
        EXPECT_EQ(readFile("out/README.TXT"), "mine");
    }
    // Nothing was left behind by the refusals.
    int entries = 0;
    // Counts whatever stands in out/, directories and hidden files included, so that a partly
    // written file under another name would show. The one entry expected is the README.TXT put
    // there above.
    for (const auto& entry : fs::directory_iterator(dir() / "out")) entries += entry.path().filename() != "";
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(fs::exists(dir() / "nowhere"));

    // The same request that was refused above, now with --force: the existing file was all that
    // stood in its way.
    testing::ProcessResult forced = mox({"--extract", "FOLDER", "\\README.TXT", "--from", "../folder", "--to",
                                         "../out", "--force", "--database", "DB"});
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_EQ(readFile("out/README.TXT"), readFile("tree/README.TXT"));
}

// A shelf on which some files are on two disks: one in another directory,
// one inside an archive; a file of the same name but another size, and a
// file twice on one disk only, are no duplicates.
TEST_F(MoxExtractTest, DuplicatesAreTheFilesOfMoreThanOneDiskAndNothingElse) {
    // All files get one time, so SIZE.DAT differs by size alone: 10 bytes on DISK1 and 4 on DISK2,
    // where SIZE.DAT.2 is copied under that name. X.TXT is twice on DISK4 and nowhere else, and
    // OTHER.EXE is on DISK3 alone. GAME.EXE is on DISK1, in BIN on DISK2 and within GAMES.ZIP on
    // DISK3.
    ASSERT_TRUE(sh("mkdir -p d && printf 'game' >d/GAME.EXE && printf 'gamer' >d/OTHER.EXE && "
                   "printf 'x' >d/X.TXT && printf 'other size' >d/SIZE.DAT && printf 'size' >d/SIZE2.DAT && "
                   "touch -d '1993-01-15 12:00:00' d/* && cp -p d/GAME.EXE GAME.EXE && "
                   "cp -p d/SIZE2.DAT d/SIZE.DAT.2 && "
                   "cd d && zip -q -X ../GAMES.ZIP GAME.EXE && cd .. && "
                   "mkfs.fat -C -n DISK1 a.img 720 >/dev/null && mkfs.fat -C -n DISK2 b.img 720 >/dev/null && "
                   "mkfs.fat -C -n DISK3 c.img 720 >/dev/null && mkfs.fat -C -n DISK4 e.img 720 >/dev/null && "
                   "mcopy -m -i a.img d/GAME.EXE d/SIZE.DAT :: && "
                   "mmd -i b.img ::BIN && mcopy -m -i b.img d/GAME.EXE ::BIN && "
                   "mcopy -m -i b.img d/SIZE.DAT.2 ::SIZE.DAT && "
                   "mcopy -m -i c.img GAMES.ZIP d/OTHER.EXE :: && "
                   "mmd -i e.img ::ONE ::TWO && mcopy -m -i e.img d/X.TXT ::ONE && mcopy -m -i e.img d/X.TXT ::TWO"));
    // Neither this registration nor the cases below name a database, so they meet in the program's
    // default one.
    ASSERT_EQ(mox({"--register", "--archives", "--no-write", "../a.img", "../b.img", "../c.img", "../e.img"}).status, 0);

    struct Case {
        std::vector<std::string> words;
        int status;
        std::string expected;
    };
    // A group's heading: name, size, date, time and the number of disks. A line for each copy
    // follows, with label and directory, then an empty line.
    const std::string game = u8(u8"GAME.EXE               4  93-01-15  12:00:00  2 枚\n");
    // The copy in GAMES.ZIP was registered, but it counts only when --archives is given: 2 disks
    // become 3, and the archive stands as the directory.
    const Case cases[] = {
        {{"--duplicates"}, 0, game + "    DISK1        \\\n    DISK2        \\BIN\\\n\n"},
        {{"--duplicates", "--archives"},
         0,
         u8(u8"GAME.EXE               4  93-01-15  12:00:00  3 枚\n") +
             "    DISK1        \\\n    DISK2        \\BIN\\\n    DISK3        \\GAMES.ZIP\\\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        testing::ProcessResult r = mox(c.words);
        EXPECT_EQ(r.status, c.status);
        // The whole output is compared, so a group for SIZE.DAT, OTHER.EXE or X.TXT would fail the
        // test as well.
        EXPECT_EQ(r.output, c.expected);
    }

    // Two databases: the copies of each are one group.
    ASSERT_EQ(mox({"--register", "--no-write", "--database", "ONE", "../a.img"}).status, 0);
    ASSERT_EQ(mox({"--register", "--no-write", "--database", "TWO", "../b.img"}).status, 0);
    ASSERT_EQ(mox({"--register", "--no-write", "--database", "THREE", "../e.img"}).status, 0);
    // --all goes through the databases that MOX.CFG names in its -F lines. ONE and TWO hold one
    // GAME.EXE each, so the group can arise only across the two, and each copy's line then starts
    // with its database's path.
    writeFile("config/mox/MOX.CFG", "-F=" + (dir() / "work/ONE").string() + "\n-F=" + (dir() / "work/TWO").string() +
                                        "\n");
    testing::ProcessResult all = mox({"--duplicates", "--all"});
    EXPECT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(all.output, game + "    " + (dir() / "work/ONE").string() + ": DISK1        \\\n    " +
                              (dir() / "work/TWO").string() + ": DISK2        \\BIN\\\n\n");
    // THREE holds just DISK4, with X.TXT in two directories of one disk. That is no duplicate, and
    // finding none gives status 1 and no output.
    testing::ProcessResult none = mox({"--duplicates", "--database", "THREE"});
    EXPECT_EQ(none.status, 1) << none.output;
    EXPECT_EQ(none.output, "");
}

}  // namespace
}  // namespace mox
