// The long command words of the built program: a shelf of FAT images (made
// by mkfs.fat and mtools) and folders registered by one --register, the
// catalogue compared byte for byte with the one that the menu makes of the
// same disks; queries on standard output over several databases, their
// exit status and their lines against the menu's result file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/host_files.h"
#include "support/run_process.h"
#include "support/run_process_streams.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;

// In C++20 a u8 literal has its own character type, which std::string does not accept. The bytes
// are already UTF-8, so viewing them as char is enough.
std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// True only for exit status 0. In a chain joined by && the first step that fails stops the rest
// and makes the whole command false.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

class MoxCommandWordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run at the same time apart. A
        // directory left under the same name is removed before the scratch is prepared, so old
        // databases cannot leak in. The program runs in work, beside shelf, which is why the disks
        // are named ../shelf/... on its command line.
        dir_ = fs::temp_directory_path() / ("mox-words-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        fs::create_directories(dir_ / "shelf");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A floppy image with two files; an empty label leaves it without one.
    void makeImage(const std::string& name, const std::string& label, int seed) {
        const fs::path image = dir_ / "shelf" / name;
        const fs::path files = dir_ / "files" / name;
        fs::create_directories(files);
        writeFile(files / "README.TXT", "disk " + std::to_string(seed) + "\n");
        // The size depends on the seed, 107 bytes for 1 and 114 for 2, so that two disks mixed up
        // in a catalogue would show.
        writeFile(files / "DATA.BIN", std::string(static_cast<std::size_t>(100 + seed * 7), 'x'));
        std::string labelOption = label.empty() ? "" : " -n " + label;
        // The serial number and file times are fixed to make the images repeatable; mcopy -m
        // carries the times over, and naming the files one by one fixes their order on the disk.
        // mkfs.fat -C wants to create the image itself, so a name can be used once per test. A
        // failed ASSERT here leaves this helper, not the test that called it.
        ASSERT_TRUE(sh("mkfs.fat -C -i 1234ABCD" + labelOption + " '" + image.string() + "' 720 >/dev/null && " +
                       "touch -d '1995-05-05 10:00:00' '" + files.string() + "'/* && " +
                       "MTOOLS_SKIP_CHECK=1 mcopy -m -i '" + image.string() + "' '" + files.string() +
                       "'/README.TXT '" + files.string() + "'/DATA.BIN ::"));
    }

    // A folder standing for a disk: .windows-label holds its label and _.hi its comment lines. In
    // _.hi the name is padded to eight characters and followed by a blank and the extension, so
    // the line below belongs to MEMO.TXT. The times are set last because writing a file would
    // change them again.
    void makeFolder(const std::string& name, const std::string& label) {
        const fs::path folder = dir_ / "shelf" / name;
        fs::create_directories(folder / "SUB");
        writeFile(folder / "MEMO.TXT", "memo\n");
        writeFile(folder / "SUB" / "MAIN.C", "int main;\n");
        writeFile(folder / "_.hi", "MEMO     TXT meeting notes\r\n");
        writeFile(folder / ".windows-label", label + "\n");
        ASSERT_TRUE(sh("touch -d '1996-06-06 11:00:00' '" + folder.string() + "'/MEMO.TXT '" + folder.string() +
                       "'/SUB/MAIN.C '" + folder.string() + "'/_.hi '" + folder.string() + "'/.windows-label"));
    }

    // Runs the program in the work directory with the prepared environment, passing the input, if
    // there is one, as its keys. A run past the limit of 60 seconds fails the test but still
    // returns its result, so callers go on to their own checks.
    testing::ProcessResult mox(std::vector<std::string> words, const std::string* input = nullptr) {
        words.insert(words.begin(), kMox);
        testing::ProcessResult r = testing::runProcess(words, input, env_, (dir_ / "work").string(), 60);
        EXPECT_FALSE(r.timedOut) << r.output;
        return r;
    }

    fs::path dir_;
    std::vector<std::string> env_;
};

TEST_F(MoxCommandWordsTest, AShelfRegistersInOneCommandAsTheMenuRegistersIt) {
    // Fifty images, one damaged in the middle, one without a label, and five
    // folders.
    std::vector<std::string> disks;
    for (int i = 1; i <= 50; ++i) {
        const std::string name = "disk" + std::to_string(i) + ".img";
        if (i == 25) {
            writeFile(dir_ / "shelf" / name, std::string(3000, '\xF6'));
        } else {
            makeImage(name, i == 30 ? "" : "DISK" + std::to_string(i), i);
        }
        disks.push_back("../shelf/" + name);
    }
    for (int i = 1; i <= 5; ++i) {
        makeFolder("folder" + std::to_string(i), "FOLDER" + std::to_string(i));
        disks.push_back("../shelf/folder" + std::to_string(i));
    }

    // The label written onto the disk without one, as the menu writes it.
    std::vector<std::string> words{"--register", "--archives", "--write-labels", "--database", "BATCH"};
    words.insert(words.end(), disks.begin(), disks.end());
    testing::ProcessResult first = mox(words);
    EXPECT_EQ(first.status, 1) << first.output;  // the damaged one
    EXPECT_NE(first.output.find(u8(u8"disk25.img はディスクイメージではありません")),
              std::string::npos)
        << first.output;
    // The label the menu would have generated: the 29 disks before it
    // hold 29 records.
    EXPECT_NE(first.output.find(u8(u8"../shelf/disk30.img: MOX#0029 として 2 件登録しました")), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find(u8(u8"登録 54 枚，スキップ 0 枚，失敗 1 枚，113 件")), std::string::npos)
        << first.output;
    // The generated label is on the image now, as the menu writes it.
    testing::ProcessResult label = testing::runProcess(
        {"/bin/sh", "-c", "MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + (dir_ / "shelf/disk30.img").string() + "' ::"},
        nullptr, {}, "", 10);
    EXPECT_NE(label.output.find("MOX#0029"), std::string::npos) << label.output;

    // The menu, the damaged disk left out: 18 disks a run, each on a letter
    // of its own.
    std::vector<std::string> readable;
    for (const std::string& disk : disks) {
        if (disk.find("disk25.") == std::string::npos) readable.push_back(disk);
    }
    for (std::size_t start = 0; start < readable.size(); start += 18) {
        std::string keys = "a";
        const std::size_t end = std::min(readable.size(), start + 18);
        for (std::size_t i = start; i < end; ++i) {
            const std::string letter(1, static_cast<char>('a' + (i - start)));
            fs::path link = dir_ / "config/mox/dosdevices" / (letter + ":");
            fs::remove(link);
            fs::create_symlink(fs::absolute(dir_ / "work" / readable[i]), link);
            keys += letter + "\r" + (i + 1 == end ? "n" : "\r");
        }
        keys += "q";
        testing::ProcessResult menu = mox({"-F", "MENU", "-A"}, &keys);
        EXPECT_EQ(menu.status, 0) << menu.output;
    }
    int compared = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(dir_ / "work")) {
        std::string name = file.path().filename().string();
        // The source table is the command line's own.
        if (name.rfind("BATCH.", 0) != 0 || name == "BATCH.LCK" || name == "BATCH.SRC") continue;
        fs::path twin = dir_ / "work" / ("MENU." + name.substr(6));
        ASSERT_TRUE(fs::exists(twin)) << twin;
        EXPECT_TRUE(readFile(file.path()) == readFile(twin)) << name << " differs from the menu's";
        ++compared;
    }
    EXPECT_GE(compared, 5);

    // Again: every disk known, each skipped; --update reads none of them
    // again, as none has changed (the label written onto disk30.img is in
    // its checksum).
    struct Again {
        std::vector<std::string> extra;
        int status;
        const char8_t* summary;
    };
    const Again again[] = {
        {{}, 1, u8"登録 0 枚，スキップ 54 枚，失敗 1 枚，0 件"},
        {{"--update"}, 1, u8"登録 0 枚，スキップ 0 枚，失敗 1 枚，0 件，変更なし 54 枚"},
    };
    for (const Again& a : again) {
        std::vector<std::string> w{"--register", "--archives", "--database", "BATCH"};
        w.insert(w.end(), a.extra.begin(), a.extra.end());
        w.insert(w.end(), disks.begin(), disks.end());
        testing::ProcessResult r = mox(w);
        EXPECT_EQ(r.status, a.status) << r.output;
        EXPECT_NE(r.output.find(u8(a.summary)), std::string::npos) << r.output;
    }
    EXPECT_EQ(readFile(dir_ / "work/BATCH.VOL"), readFile(dir_ / "work/MENU.VOL"));
}

// A database with a deleted volume keeps its record: a label generated from
// the count of records alone would come out the same for every disk of the
// run, and the second disk would be skipped as known after its label was
// written onto it.
TEST_F(MoxCommandWordsTest, UnlabelledDisksGetLabelsOfTheirOwnBesideDeletedVolumes) {
    makeImage("one.img", "ONE", 1);
    makeImage("two.img", "TWO", 2);
    for (int i = 1; i <= 3; ++i) makeImage("blank" + std::to_string(i) + ".img", "", 10 + i);
    testing::ProcessResult first = mox({"--register", "--database", "GEN", "../shelf/one.img", "../shelf/two.img"});
    ASSERT_EQ(first.status, 0) << first.output;
    // The menu's D, the first volume of the list.
    const std::string keys = "d1\nyq";
    testing::ProcessResult deleted = mox({"-F", "GEN"}, &keys);
    ASSERT_EQ(deleted.status, 0) << deleted.output;

    testing::ProcessResult blanks = mox({"--register", "--write-labels", "--database", "GEN", "../shelf/blank1.img",
                                         "../shelf/blank2.img", "../shelf/blank3.img"});
    EXPECT_EQ(blanks.status, 0) << blanks.output;
    EXPECT_NE(blanks.output.find(u8(u8"登録 3 枚，スキップ 0 枚，失敗 0 枚，6 件")), std::string::npos) << blanks.output;
    std::set<std::string> labels;
    for (int i = 1; i <= 3; ++i) {
        const std::string image = (dir_ / "shelf" / ("blank" + std::to_string(i) + ".img")).string();
        testing::ProcessResult label = testing::runProcess(
            {"/bin/sh", "-c", "MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image + "' ::"}, nullptr, {}, "", 10);
        const std::size_t at = label.output.find("MOX#");
        ASSERT_NE(at, std::string::npos) << label.output;
        labels.insert(label.output.substr(at, 8));
    }
    EXPECT_EQ(labels.size(), 3u) << blanks.output;
    testing::ProcessResult volumes = mox({"--volumes", "--database", "GEN"});
    for (const std::string& label : labels) EXPECT_NE(volumes.output.find(label), std::string::npos) << volumes.output;
}

// A name without an extension is stored padded with spaces: found by its
// name as the one with an extension is, from a folder and an image alike.
TEST_F(MoxCommandWordsTest, ANameWithoutAnExtensionIsFoundByItsName) {
    const fs::path folder = dir_ / "shelf" / "noext";
    fs::create_directories(folder);
    writeFile(folder / "NOEXT", "bare\n");
    writeFile(folder / "NOEXT.TXT", "text\n");
    writeFile(folder / ".windows-label", "NOEXTDIR\n");
    const fs::path image = dir_ / "shelf" / "noext.img";
    ASSERT_TRUE(sh("mkfs.fat -C -n NOEXTIMG '" + image.string() + "' 720 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
                   image.string() + "' '" + (folder / "NOEXT").string() + "' '" + (folder / "NOEXT.TXT").string() + "' ::"));
    testing::ProcessResult registered =
        mox({"--register", "--database", "NX", "../shelf/noext", "../shelf/noext.img"});
    ASSERT_EQ(registered.status, 0) << registered.output;
    for (const char* pattern : {"NOEXT", "noext", "NOEXT*"}) {
        SCOPED_TRACE(pattern);
        testing::ProcessResult found = mox({"--wild", pattern, "--database", "NX"});
        EXPECT_EQ(found.status, 0) << found.output;
        EXPECT_NE(found.output.find(u8(u8"以上  4 件")), std::string::npos) << found.output;
    }
    testing::ProcessResult withDot = mox({"--wild", "NOEXT.TXT", "--database", "NX"});
    EXPECT_NE(withDot.output.find(u8(u8"以上  2 件")), std::string::npos) << withDot.output;
}

// A directory entry that holds control bytes (a crafted disk): stored as it
// was read, shown with "_" in their place, so that no escape sequence
// reaches the terminal.
TEST_F(MoxCommandWordsTest, ControlBytesOfADiskNeverReachTheScreen) {
    const fs::path image = dir_ / "shelf" / "crafted.img";
    const fs::path files = dir_ / "files" / "crafted";
    fs::create_directories(files);
    writeFile(files / "ESCNAME.TXT", "x\n");
    ASSERT_TRUE(sh("mkfs.fat -C -n CRAFTED '" + image.string() + "' 720 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
                   image.string() + "' '" + (files / "ESCNAME.TXT").string() + "' ::"));
    std::string bytes = readFile(image);
    const std::size_t at = bytes.find("ESCNAME TXT");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 3, "\x1b[2");  // ESC [ 2, as a terminal's "clear" begins
    writeFile(image, bytes);

    testing::ProcessResult registered = mox({"--register", "--database", "CTL", "../shelf/crafted.img"});
    ASSERT_EQ(registered.status, 0) << registered.output;
    testing::ProcessResult found = mox({"--wild", "*", "--database", "CTL"});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.output.find('\x1b'), std::string::npos) << found.output;
    EXPECT_NE(found.output.find("_[2NAME  TXT"), std::string::npos) << found.output;
    // The catalogue keeps the name as it was read.
    EXPECT_NE(readFile(dir_ / "work" / "CTL.FN#").find("\x1b[2NAME"), std::string::npos);

    // The menu's registration shows the name as it goes.
    const fs::path link = dir_ / "config/mox/dosdevices/a:";
    fs::remove(link);
    fs::create_symlink(image, link);
    const std::string keys = "aaynnq";
    testing::ProcessResult menu = mox({"-F", "CTL2"}, &keys);
    EXPECT_NE(menu.output.find("Found _[2NAME.TXT in A:\\"), std::string::npos) << menu.output;
    EXPECT_EQ(menu.output.find("\x1b[2N"), std::string::npos) << menu.output;
}

// A floppy whose subdirectory's cluster chain is damaged (its directory
// entry made to start past the last cluster): its other files registered,
// the directory named, and a re-registration never replaces the whole
// catalogue entry with the part, through --register and the menu alike.
TEST_F(MoxCommandWordsTest, ADamagedDirectoryIsToldAndNeverReplacesTheCatalogue) {
    const fs::path image = dir_ / "shelf" / "damaged.img";
    const fs::path files = dir_ / "files" / "damaged";
    fs::create_directories(files);
    writeFile(files / "README.TXT", "top\n");
    writeFile(files / "A.TXT", "a\n");
    writeFile(files / "B.TXT", "b\n");
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_TRUE(sh("mkfs.fat -C -n DAMAGED '" + image.string() + "' 1440 >/dev/null && " + mtools + "mcopy -i '" +
                   image.string() + "' '" + (files / "README.TXT").string() + "' :: && " + mtools + "mmd -i '" +
                   image.string() + "' ::SUB && " + mtools + "mcopy -i '" + image.string() + "' '" +
                   (files / "A.TXT").string() + "' '" + (files / "B.TXT").string() + "' ::SUB"));
    auto damage = [&] {
        std::string bytes = readFile(image);
        const std::size_t at = bytes.find(std::string("SUB        \x10", 12));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 26] = '\xF0';  // start cluster 0xFFF0: past every cluster of the disk
        bytes[at + 27] = '\xFF';
        writeFile(image, bytes);
    };
    auto catalogueFiles = [&](const std::string& name) {
        std::string all;
        for (const char* extension : {".VOL", ".IDX", ".FN#", ".FNA", ".FNB", ".FNR", ".FNS", ".EXT", ".DIR", ".DSC"}) {
            all += extension + readFile(dir_ / "work" / (name + extension));
        }
        return all;
    };

    // The whole disk first, then the same disk damaged.
    ASSERT_EQ(mox({"--register", "--database", "DMG", "../shelf/damaged.img"}).status, 0);
    const std::string whole = catalogueFiles("DMG");
    damage();
    const std::string named = u8(u8"ディスクの読めなかった部分があります（1 か所：A:\\SUB\\）");

    testing::ProcessResult update = mox({"--register", "--update", "--database", "DMG", "../shelf/damaged.img"});
    EXPECT_EQ(update.status, 1) << update.output;
    EXPECT_NE(update.output.find(named), std::string::npos) << update.output;
    EXPECT_NE(update.output.find(u8(u8"damaged.img: DAMAGED は一部が読めなかったので更新していません")), std::string::npos)
        << update.output;
    EXPECT_EQ(catalogueFiles("DMG"), whole);

    // A catalogue that did not know the disk takes what could be read.
    testing::ProcessResult fresh = mox({"--register", "--database", "NEW", "../shelf/damaged.img"});
    EXPECT_EQ(fresh.status, 1) << fresh.output;
    EXPECT_NE(fresh.output.find(u8(u8"DAMAGED として 1 件登録しました（1 か所が読めませんでした）")), std::string::npos)
        << fresh.output;
    EXPECT_NE(fresh.output.find(named), std::string::npos) << fresh.output;

    // The menu: drive A, the disk is right, register it again, no archives,
    // the default No to replacing it with the part, no other disk.
    const fs::path link = dir_ / "config/mox/dosdevices/a:";
    fs::remove(link);
    fs::create_symlink(image, link);
    const std::string keys = "aayyn\rnq";
    testing::ProcessResult menu = mox({"-F", "DMG"}, &keys);
    EXPECT_NE(menu.output.find(named), std::string::npos) << menu.output;
    EXPECT_NE(menu.output.find(u8(u8"DAMAGED は一部が読めなかったので，登録済みの内容をそのまま残しました")),
              std::string::npos)
        << menu.output;
    EXPECT_EQ(catalogueFiles("DMG"), whole);
}

// Strict words: a word of ours after DOS-style options takes them; a
// mistyped one is an error before any menu, never a menu that waits.
TEST_F(MoxCommandWordsTest, WordsAfterOptionsAndMistypedWords) {
    makeImage("one.img", "ONE", 1);
    ASSERT_EQ(mox({"--register", "--database", "WORDS", "../shelf/one.img"}).status, 0);
    struct Case {
        std::vector<std::string> words;
        int status;
        const char8_t* said;  // in the output
    };
    const Case cases[] = {
        {{"-F", "WORDS", "--grep", "READ"}, 0, u8"README   TXT"},
        {{"-A", "-F", "WORDS", "--volumes"}, 0, u8"ONE"},
        {{"-F", "WORDS", "--wild", "NOTHING*"}, 1, u8""},
        {{"--volume"}, 2, u8"--volume は mox の語ではありません（mox --help で使い方を表示します）"},
        {{"--Wild", "*.TXT"}, 2, u8"--Wild は mox の語ではありません"},
        {{"-F", "WORDS", "--gerp", "X"}, 2, u8"--gerp は mox の語ではありません"},
        {{"-Z", "--volumes"}, 2, u8"-Z というオプションはありません"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += " " + w;
        SCOPED_TRACE(words);
        const std::string none;  // no key: a menu would wait on an empty input
        testing::ProcessResult r = mox(c.words, &none);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(u8(c.said)), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("L)ist"), std::string::npos) << r.output;
    }
}

// What a script meets, step by step: the exit status, what is on standard
// output and what is on standard error, for the rules of the words (archive
// members, paths that name no disk, the database's place and folder, the
// words --register refuses, the configuration's -A).
TEST_F(MoxCommandWordsTest, ScriptsReadTheStatusAndBothStreams) {
    makeImage("one.img", "ONE", 1);
    makeImage("two.img", "TWO", 2);
    // A folder disk holding an archive made by zip.
    makeFolder("zipped", "ZIPPED");
    const fs::path zipped = dir_ / "shelf" / "zipped";
    writeFile(dir_ / "files" / "INNER.TXT", "inside\n");
    ASSERT_TRUE(sh("cd '" + (dir_ / "files").string() + "' && zip -q -X '" + (zipped / "PACK.ZIP").string() +
                   "' INNER.TXT"));
    writeFile(dir_ / "shelf" / "text.img", "not a disk at all\n");
    ASSERT_TRUE(sh("truncate -s 1M '" + (dir_ / "shelf" / "zeros.img").string() + "'"));
    // A folder of more files than an index holds: the disk's registration
    // says that the index is full.
    const fs::path full = dir_ / "shelf" / "full";
    fs::create_directories(full);
    writeFile(full / ".windows-label", "FULL\n");
    ASSERT_TRUE(sh("cd '" + full.string() + "' && seq -f 'F%05g.TXT' 1 65540 | xargs touch"));
    const std::string data = (dir_ / "xdg").string();  // XDG_DATA_HOME of the rows that set it
    const std::string home = (dir_ / "home").string();
    fs::create_directories(home);

    struct Row {
        std::vector<std::string> words;
        std::string configuration;  // MOX.CFG, empty: none
        std::vector<std::string> environment;
        int status;
        std::vector<std::string> out;  // on standard output
        std::vector<std::string> err;  // on standard error
        std::vector<std::string> notOut = {};
    };
    const Row rows[] = {
        // Archive members are registered unless --no-archives.
        {{"--register", "--database", "ARC", "../shelf/zipped"}, "", {}, 0, {u8(u8"ZIPPED として 5 件登録しました")}, {}},
        {{"--register", "--no-archives", "--database", "BARE", "../shelf/zipped"}, "", {}, 0,
         {u8(u8"ZIPPED として 4 件登録しました")}, {}},
        {{"--register", "--archives", "--database", "ALSO", "../shelf/zipped"}, "", {}, 0,
         {u8(u8"ZIPPED として 5 件登録しました")}, {}},
        // --archives changes what a query lists.
        {{"--wild", "INNER.TXT", "--archives", "--database", "ARC"}, "", {}, 0, {"INNER    TXT"}, {}},
        {{"--wild", "INNER.TXT", "--database", "ARC"}, "", {}, 1, {}, {}},
        {{"--wild", "INNER.TXT", "--archives", "--database", "BARE"}, "", {}, 1, {}, {}},
        // The configuration's -A: members in a query without --archives;
        // for --register the word of the command line stands over it.
        {{"--wild", "INNER.TXT", "--database", "ARC"}, "-A=YES\n", {}, 0, {"INNER    TXT"}, {}},
        {{"--register", "--database", "CFGA", "../shelf/zipped"}, "-A=YES\n", {}, 0,
         {u8(u8"ZIPPED として 5 件登録しました")}, {}},
        {{"--register", "--no-archives", "--database", "CFGB", "../shelf/zipped"}, "-A=YES\n", {}, 0,
         {u8(u8"ZIPPED として 4 件登録しました")}, {}},
        // Words --register refuses.
        {{"--register", "--directories", "--database", "X", "../shelf/one.img"}, "", {}, 2, {},
         {u8(u8"--directories は --register に使えません")}},
        {{"--register", "--database", "X", "--database", "Y", "../shelf/one.img"}, "", {}, 2, {},
         {u8(u8"--register の --database は一つだけです")}},
        {{"--register", "--no-archives"}, "", {}, 2, {}, {u8(u8"--register には登録するディスクイメージかフォルダのパスが要ります")}},
        {{"--wild", "*", "--no-archives"}, "", {}, 2, {}, {u8(u8"--no-archives は --wild に使えません")}},
        // A disk during whose registration a failure was said has failed.
        {{"--register", "--no-archives", "--database", "FULL", "../shelf/full"}, "", {}, 1,
         {u8(u8"../shelf/full: FULL は登録できませんでした"), u8(u8"登録 0 枚，スキップ 0 枚，失敗 1 枚")},
         {u8(u8"索引が一杯なので，5 個のファイルは登録されていません")}},
        // Paths that name no disk, each said as what it is; the others go on.
        {{"--register", "--database", "P", "../shelf/missing.img", "../shelf/one.img"}, "", {}, 1,
         {u8(u8"../shelf/one.img: ONE として 2 件登録しました"), u8(u8"登録 1 枚，スキップ 0 枚，失敗 1 枚")},
         {u8(u8"../shelf/missing.img というファイルもフォルダもありません")}},
        {{"--register", "--database", "P", "../shelf/text.img"}, "", {}, 1, {},
         {u8(u8"../shelf/text.img はディスクイメージではありません")}},
        {{"--register", "--database", "P", "../shelf/zeros.img"}, "", {}, 1, {},
         {u8(u8"../shelf/zeros.img はディスクイメージではありません")}},
        {{"--register", "--database", "P", "../shelf/two.img#2"}, "", {}, 1, {},
         {u8(u8"../shelf/two.img には 2 番目の FAT パーティションがありません")}},
        {{"--register", "--database", "P", "../shelf/missing.img#2"}, "", {}, 1, {},
         {u8(u8"../shelf/missing.img#2 というファイルもフォルダもありません")}},
        // A database whose folder is not there.
        {{"--register", "--database", "NODIR/DB", "../shelf/one.img", "../shelf/two.img"}, "", {}, 2, {},
         {u8(u8"mox: ★エラー★　データベースのフォルダ NODIR がありません（登録する前に作って下さい）\n")}},
        {{"--volumes", "--database", "NODIR/DB"}, "", {}, 2, {}, {u8(u8"NODIR/DB は存在しないか")}},
        // The default database: USER in the data folder, made by the first
        // registration; queries from another directory find it.
        {{"--volumes"}, "", {"XDG_DATA_HOME=" + data}, 2, {}, {data + u8(u8"/mox/USER は存在しないか")}},
        {{"--register", "../shelf/one.img"}, "", {"XDG_DATA_HOME=" + data}, 0, {u8(u8"ONE として 2 件登録しました")}, {}},
        {{"--volumes"}, "", {"XDG_DATA_HOME=" + data}, 0, {"   1: ONE ", data + "/mox/USER"}, {}},
        // Unset or relative: under HOME.
        {{"--register", "../shelf/two.img"}, "", {"XDG_DATA_HOME", "HOME=" + home}, 0, {u8(u8"TWO として 2 件登録しました")}, {}},
        {{"--volumes"}, "", {"XDG_DATA_HOME=relative/place", "HOME=" + home}, 0,
         {"   1: TWO ", home + "/.local/share/mox/USER"}, {}},
        // -F of the configuration or the command line stands over the default.
        {{"--volumes"}, "-F=ARC\n", {"XDG_DATA_HOME=" + data}, 0, {"ZIPPED"}, {}, {"   1: ONE "}},
        {{"-F", "ARC", "--volumes"}, "", {"XDG_DATA_HOME=" + data}, 0, {"ZIPPED"}, {}, {"   1: ONE "}},
        {{"--help"}, "", {}, 0,
         {u8(u8"-F がない時のデータベース: $XDG_DATA_HOME/mox/USER（未設定なら ~/.local/share/mox/USER）")}, {}},
        // An unknown DOS option: said on standard error, the menu follows.
        {{"-Z"}, "", {}, 0, {"L)ist"}, {u8(u8"MOX : -Zというオプションはありません")}, {u8(u8"オプションはありません")}},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& w : row.words) shown += " " + w;
        SCOPED_TRACE(shown + (row.configuration.empty() ? "" : " with " + row.configuration));
        writeFile(dir_ / "config/mox/MOX.CFG", row.configuration);
        std::vector<std::string> environment = env_;
        environment.insert(environment.end(), row.environment.begin(), row.environment.end());
        std::vector<std::string> argv{kMox};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        const std::string none;
        testing::StreamsResult r = testing::runProcessStreams(argv, &none, environment, (dir_ / "work").string(), 60);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        for (const std::string& text : row.out) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        for (const std::string& text : row.err) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        for (const std::string& text : row.notOut) EXPECT_EQ(r.out.find(text), std::string::npos) << r.out;
        if (row.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
        if (row.out.empty()) {
            EXPECT_EQ(r.out.find(u8(u8"件登録しました")), std::string::npos) << r.out;
        }
    }
    // Made on the first registration, for the owner alone; nothing of the
    // default database in the directory the commands ran in.
    for (const std::string& folder : {data + "/mox", home + "/.local/share/mox"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_FALSE(fs::exists(dir_ / "work/USER.VOL"));
    EXPECT_FALSE(fs::exists(dir_ / "work/NODIR"));
}

TEST_F(MoxCommandWordsTest, QueriesWriteTheReportToStandardOutputWithGrepsExitStatus) {
    makeImage("one.img", "ONE", 1);
    makeFolder("two", "TWO");
    makeFolder("three", "THREE");
    // ONE and TWO become volumes 1 and 2 of A in the order given, which the --volumes case relies
    // on. THREE goes to B, so a hit shows which database it came from.
    ASSERT_EQ(mox({"--register", "--database", "A", "../shelf/one.img", "../shelf/two"}).status, 0);
    ASSERT_EQ(mox({"--register", "--database", "B", "../shelf/three"}).status, 0);
    // The configuration's database list: A, then B.
    writeFile(dir_ / "config/mox/MOX.CFG", "-F=" + (dir_ / "work/A").string() + "\n-F=" + (dir_ / "work/B").string() + "\n");

    struct Case {
        std::vector<std::string> words;
        int status;
        std::vector<const char8_t*> present;
    };
    // Status 0 means something was found, 1 that nothing was, and 2 an error. An error outweighs
    // hits: with B and MISSING the line from THREE is still written, yet the status is 2. Without
    // --database or --all the answers come from A, the first in the configuration, and --contents
    // takes its label in either case.
    const Case cases[] = {
        {{"--grep", "MEMO", "--all"}, 0, {u8"/work/A   Grep検索条件", u8"/work/B   Grep検索条件", u8"TWO        : MEMO"}},
        {{"--wild", "*.BIN"}, 0, {u8"ONE        : DATA     BIN", u8"以上  1 件"}},
        {{"--comment", "meeting", "--database", "B"}, 0, {u8"THREE      : MEMO     TXT meeting notes"}},
        {{"--grep", "NOSUCH", "--all"}, 1, {}},
        {{"--grep", "MEMO", "--database", "B", "--database", "MISSING"}, 2,
         {u8"THREE      : MEMO", u8"MISSING は存在しないか，何も登録されていません"}},
        {{"--volumes"}, 0, {u8"   1: ONE ", u8"   2: TWO "}},
        {{"--contents", "two"}, 0, {u8"MEMO     TXT meeting notes", u8"MAIN     C  "}},
        {{"--contents", "NONE"}, 1, {}},
        {{"--grep"}, 2, {u8"--grep には検索する文字列"}},
        {{"--wild", "*.*", "--update"}, 2, {u8"--update は --wild に使えません"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        SCOPED_TRACE(shown);
        testing::ProcessResult r = mox(c.words);
        EXPECT_EQ(r.status, c.status) << r.output;
        for (const char8_t* text : c.present) EXPECT_NE(r.output.find(u8(text)), std::string::npos) << r.output;
        if (c.status == 1) {
            // Finding nothing must be silent, without a header or a count of zero, so that a
            // script can test for empty output.
            EXPECT_EQ(r.output, "");
        }
        // No colours and no progress on a pipe.
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
    }

    // The lines of the menu's result file, the header's time aside, with
    // the typed line ended as a script's editor ends it.
    testing::ProcessResult words = mox({"--grep", "MEMO"});
    // This has to stop the test: with no line end in the output, find would give npos and substr
    // would throw.
    ASSERT_EQ(words.status, 0) << words.output;
    // The text starts at the line end of the header, so the time in the header drops out while the
    // break before the first result line stays.
    const std::string body = words.output.substr(words.output.find('\n'));
    for (const char* lineEnd : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(lineEnd)));
        // g opens the search and MEMO is its text; n, ESC and q then lead back out of the menu.
        // With "\r\n" two characters end the line, and the report must still be the same.
        std::string keys = std::string("gMEMO") + lineEnd + "n\x1bq";
        // The viewer command is cat, which copies the result file into the output caught here.
        testing::ProcessResult menu = mox({"-V", "cat <"}, &keys);
        EXPECT_EQ(menu.status, 0) << menu.output;
        // The last character is left off and the rest must occur in one piece, so a missing, extra
        // or reordered line fails.
        EXPECT_NE(menu.output.find(body.substr(0, body.size() - 1)), std::string::npos) << menu.output;
    }
}

TEST_F(MoxCommandWordsTest, LongNamesStandAsCommentsBesideTheirShortNames) {
    // The same files on a VFAT image (long names written by mtools) and in
    // a folder; the folder also has a Japanese long name and a file with a
    // comment line of its own.
    const fs::path files = dir_ / "files" / "long";
    fs::create_directories(files);
    writeFile(files / "long file name.text", "a\n");
    writeFile(files / "Another Long Name.doc", "b\n");
    writeFile(files / "short.txt", "c\n");
    const fs::path image = dir_ / "shelf" / "long.img";
    // The cd lets * expand to bare names, and mcopy stores the long names together with short ones
    // it makes itself. The folder's short names come from the program, and the cases below expect
    // both to agree.
    ASSERT_TRUE(sh("mkfs.fat -C -n LONGIMG '" + image.string() + "' 720 >/dev/null && cd '" + files.string() +
                   "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image.string() + "' * ::"));
    const fs::path folder = dir_ / "shelf" / "longdir";
    fs::create_directories(folder);
    for (const char* name : {"long file name.text", "Another Long Name.doc", "short.txt"}) {
        fs::copy_file(files / name, folder / name);
    }
    writeFile(folder / u8(u8"会議の記録 1993.txt"), "d\n");
    writeFile(folder / "commented long name.txt", "e\n");
    // Comment lines go by the short name. "commented long name.txt" loses its blanks, keeps six
    // letters and gets ~1, which gives COMMEN~1 TXT.
    writeFile(folder / "_.hi", "COMMEN~1 TXT its own comment\r\n");
    writeFile(folder / ".windows-label", "LONGDIR\n");
    ASSERT_EQ(mox({"--register", "--database", "L", "../shelf/long.img", "../shelf/longdir"}).status, 0);

    struct Case {
        std::vector<std::string> words;
        std::vector<const char8_t*> present;
        std::vector<const char8_t*> absent;
    };
    // "long file name.text" turns into LONGFI~1 TEX, its extension cut to three letters. The
    // Japanese name keeps three characters before ~1, as each takes two of the six bytes in CP932.
    // Two hits for "long file" are one from the image and one from the folder.
    const Case cases[] = {
        {{"--comment", "long file"},
         {u8"LONGIMG    : LONGFI~1 TEX long file name.text", u8"LONGDIR    : LONGFI~1 TEX long file name.text",
          u8"以上  2 件"},
         {}},
        {{"--comment", u8(u8"会議")}, {u8"LONGDIR    : 会議の~1 TXT 会議の記録 1993.txt"}, {}},
        // A comment line wins over the long name.
        {{"--comment", "own comment"}, {u8"COMMEN~1 TXT its own comment"}, {}},
        {{"--comment", "commented long"}, {}, {u8"COMMEN~1"}},
        {{"--contents", "LONGIMG"}, {u8"ANOTHE~1 DOC Another Long Name.doc", u8"LONGFI~1 TEX long file name.text"}, {}},
        {{"--wild", "*.TEX"}, {u8"以上  2 件"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--database", "L"});
        testing::ProcessResult r = mox(words);
        // A case that lists no expected text is one that must find nothing, hence status 1.
        EXPECT_EQ(r.status, c.present.empty() ? 1 : 0) << r.output;
        for (const char8_t* text : c.present) EXPECT_NE(r.output.find(u8(text)), std::string::npos) << r.output;
        for (const char8_t* text : c.absent) EXPECT_EQ(r.output.find(u8(text)), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace mox
