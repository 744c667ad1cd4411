// A shelf of thirty images and folders made by mkfs.fat, mtools, zip and
// jlha, three of them labelled GAMEDISK with other contents and two
// without a label, registered by one `mox --register`: every disk a volume
// of its own, not one byte of the shelf changed, each volume's source in
// --volumes and --contents, and --update reading again only the two images
// changed since.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/host_files.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class MoxShelfSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sh("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v zip >/dev/null && "
                "command -v jlha >/dev/null && command -v sha256sum >/dev/null && command -v gzip >/dev/null"))
            GTEST_SKIP() << "mkfs.fat, mtools, zip, jlha, sha256sum and gzip are needed";
        dir_ = fs::temp_directory_path() / ("mox-shelf-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        fs::create_directories(dir_ / "shelf");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A floppy image with a file of its own and an archive of two members;
    // an empty label leaves it without one.
    std::string makeImage(const std::string& name, const std::string& label, const std::string& file,
                          const std::string& archiver) {
        const fs::path image = dir_ / "shelf" / name;
        const fs::path files = dir_ / "files" / name;
        fs::create_directories(files);
        writeFile(files / file, "contents of " + name + "\n");
        writeFile(files / "ONE.TXT", "one " + name + "\n");
        writeFile(files / "TWO.DOC", std::string(200, 'x'));
        const std::string archive = archiver == "zip" ? "PACK.ZIP" : "PACK.LZH";
        const std::string pack = archiver == "zip" ? "zip -q -X " + archive + " ONE.TXT TWO.DOC"
                                                   : "jlha -aq " + archive + " ONE.TXT TWO.DOC >/dev/null";
        EXPECT_TRUE(sh("cd '" + files.string() + "' && " + pack + " && mkfs.fat -C" +
                       (label.empty() ? "" : " -n " + label) + " '" + image.string() +
                       "' 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -m -i '" + image.string() + "' " + file + " " +
                       archive + " ::"));
        return image.string();
    }

    std::string makeFolder(const std::string& name, const std::string& label) {
        const fs::path folder = dir_ / "shelf" / name;
        fs::create_directories(folder / "SUB");
        writeFile(folder / "MEMO.TXT", "memo of " + name + "\n");
        writeFile(folder / "SUB" / "MAIN.C", "int main;\n");
        if (!label.empty()) writeFile(folder / ".windows-label", label + "\n");
        return folder.string();
    }

    // Every file of the shelf with its SHA-256, as sha256sum gives them.
    std::string shelfSums() {
        testing::ProcessResult r = testing::runProcess(
            {"/bin/sh", "-c", "cd '" + (dir_ / "shelf").string() + "' && find . -type f | LC_ALL=C sort | xargs sha256sum"},
            nullptr, {}, "", 30);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    std::string crcOf(const std::string& image) {
        testing::ProcessResult r = testing::runProcess(
            {"/bin/sh", "-c", "gzip -c '" + image + "' | tail -c 8 | od -An -tx4 | awk '{print toupper($1)}'"},
            nullptr, {}, "", 30);
        return r.output.substr(0, 8);
    }

    testing::ProcessResult mox(std::vector<std::string> words) {
        words.insert(words.begin(), kMox);
        testing::ProcessResult r = testing::runProcess(words, nullptr, env_, (dir_ / "work").string(), 120);
        EXPECT_FALSE(r.timedOut) << r.output;
        return r;
    }

    fs::path dir_;
    std::vector<std::string> env_;
};

// The volume line of a label in a --volumes report: "   1: LABEL   date time ...".
std::string volumeLine(const std::string& report, const std::string& label) {
    std::size_t at = report.find(": " + label + " ");
    if (at == std::string::npos) return "";
    std::size_t start = report.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return report.substr(start, report.find('\n', at) - start);
}

TEST_F(MoxShelfSourcesTest, AShelfGoesInWholeUntouchedAndOnlyWhatChangedGoesAgain) {
    std::vector<std::string> disks;
    std::vector<std::string> images;
    for (int i = 1; i <= 21; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        images.push_back(makeImage("disk" + n + ".img", "SHELF" + n, "FILE" + n + ".TXT", i % 2 ? "zip" : "lzh"));
    }
    for (int i = 1; i <= 3; ++i) {
        images.push_back(makeImage("game" + std::to_string(i) + ".img", "GAMEDISK", "GAME" + std::to_string(i) + ".TXT",
                                   "zip"));
    }
    images.push_back(makeImage("blank.img", "", "BLANK.TXT", "lzh"));
    disks = images;
    for (int i = 1; i <= 4; ++i) disks.push_back(makeFolder("folder" + std::to_string(i), "FOLDER" + std::to_string(i)));
    disks.push_back(makeFolder("nolabel", ""));
    ASSERT_EQ(disks.size(), 30u);
    const std::string before = shelfSums();

    std::vector<std::string> words{"--register", "--archives", "--database", "SHELF"};
    words.insert(words.end(), disks.begin(), disks.end());
    testing::ProcessResult first = mox(words);
    // A derived label is no failure.
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find(u8(u8"登録 30 枚，スキップ 0 枚，失敗 0 枚，")), std::string::npos) << first.output;
    EXPECT_NE(first.output.find(u8(u8"，別ラベル 2 枚")), std::string::npos) << first.output;
    for (const char8_t* line : {u8"game2.img: GAMEDISK は別のディスクが登録済みなので GAMEDISK~2 として登録します",
                             u8"game3.img: GAMEDISK は別のディスクが登録済みなので GAMEDISK~3 として登録します"}) {
        EXPECT_NE(first.output.find(u8(line)), std::string::npos) << first.output;
    }
    // Not a byte of the shelf written: no label, no label file.
    EXPECT_EQ(shelfSums(), before);

    // Each volume with its source below it; each image with its CRC-32.
    testing::ProcessResult volumes = mox({"--volumes", "--database", "SHELF"});
    EXPECT_EQ(volumes.status, 0) << volumes.output;
    EXPECT_NE(volumes.output.find(u8(u8"30 個のディスク情報")), std::string::npos) << volumes.output;
    EXPECT_EQ(count(volumes.output, u8(u8"      出所: ")), 30u) << volumes.output;
    for (const std::string& image : images) {
        EXPECT_NE(volumes.output.find(u8(u8"出所: ") + image + " (CRC-32 " + crcOf(image) + ")"), std::string::npos)
            << image << "\n" << volumes.output;
    }
    for (std::size_t i = images.size(); i < disks.size(); ++i) {
        EXPECT_NE(volumes.output.find(u8(u8"出所: ") + disks[i] + "\n"), std::string::npos) << volumes.output;
    }
    // The three disks of one label, each with its own contents and source.
    for (int i = 1; i <= 3; ++i) {
        const std::string label = i == 1 ? "GAMEDISK" : "GAMEDISK~" + std::to_string(i);
        SCOPED_TRACE(label);
        testing::ProcessResult contents = mox({"--contents", label, "--database", "SHELF"});
        EXPECT_EQ(contents.status, 0) << contents.output;
        EXPECT_NE(contents.output.find("\n" + u8(u8"出所: ") + images[20 + i]), std::string::npos) << contents.output;
        EXPECT_NE(contents.output.find("GAME" + std::to_string(i) + "    TXT"), std::string::npos) << contents.output;
        for (int other = 1; other <= 3; ++other) {
            if (other == i) continue;
            EXPECT_EQ(contents.output.find("GAME" + std::to_string(other) + "    TXT"), std::string::npos);
        }
    }
    // The two without a label, under labels of the catalogue's own.
    EXPECT_EQ(count(volumes.output, "MOX#"), 2u) << volumes.output;

    // Again: each disk found through its source, the known disk it was.
    testing::ProcessResult again = mox(words);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find(u8(u8"登録 0 枚，スキップ 30 枚，失敗 0 枚，0 件")), std::string::npos) << again.output;

    // Two images changed: --update reads those two again, and no other.
    ASSERT_TRUE(sh("printf 'new\\n' > '" + (dir_ / "files/NEWFILE.TXT").string() + "' && for i in '" + images[4] +
                   "' '" + images[22] + "'; do MTOOLS_SKIP_CHECK=1 mcopy -i \"$i\" '" +
                   (dir_ / "files/NEWFILE.TXT").string() + "' ::; done"));
    std::vector<std::string> update = words;
    update.insert(update.begin() + 1, "--update");
    testing::ProcessResult updated = mox(update);
    EXPECT_EQ(updated.status, 0) << updated.output;
    EXPECT_NE(updated.output.find(u8(u8"登録 2 枚，スキップ 0 枚，失敗 0 枚，")), std::string::npos) << updated.output;
    EXPECT_NE(updated.output.find(u8(u8"，変更なし 28 枚")), std::string::npos) << updated.output;
    EXPECT_EQ(count(updated.output, u8(u8"登録しました")), 2u) << updated.output;
    EXPECT_NE(updated.output.find(images[4] + ": SHELF05 " + u8(u8"として")), std::string::npos) << updated.output;
    EXPECT_NE(updated.output.find(images[22] + ": GAMEDISK~2 " + u8(u8"として")), std::string::npos) << updated.output;
    EXPECT_EQ(count(updated.output, u8(u8"は変更されていません")), 28u) << updated.output;
    testing::ProcessResult found = mox({"--wild", "NEWFILE.TXT", "--database", "SHELF"});
    EXPECT_NE(found.output.find(u8(u8"以上  2 件")), std::string::npos) << found.output;
    // Still thirty volumes, and their sources: nothing derived anew.
    testing::ProcessResult still = mox({"--volumes", "--database", "SHELF"});
    EXPECT_NE(still.output.find(u8(u8"30 個のディスク情報")), std::string::npos) << still.output;
    EXPECT_EQ(count(still.output, "GAMEDISK"), 3u) << still.output;
}

// Writing a label is asked for: --write-labels writes the generated label
// onto the image, as the menu does; --no-write is the default's other name.
TEST_F(MoxShelfSourcesTest, LabelsAreWrittenOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> words;
        bool written;
    };
    const Case cases[] = {{{}, false}, {{"--no-write"}, false}, {{"--write-labels"}, true}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string image = makeImage("blank" + std::to_string(++n) + ".img", "", "BLANK.TXT", "zip");
        SCOPED_TRACE(image);
        const std::string before = crcOf(image);
        std::vector<std::string> words{"--register", "--database", "LABELS" + std::to_string(n)};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back(image);
        testing::ProcessResult r = mox(words);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(u8(u8"MOX#0001 として")), std::string::npos) << r.output;
        testing::ProcessResult label = testing::runProcess(
            {"/bin/sh", "-c", "MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image + "' ::"}, nullptr, {}, "", 10);
        EXPECT_EQ(label.output.find("MOX#0001") != std::string::npos, c.written) << label.output;
        EXPECT_EQ(crcOf(image) == before, !c.written);
        // The table has the image as it is now: nothing to read again.
        std::vector<std::string> update{"--register", "--update", "--database", "LABELS" + std::to_string(n), image};
        testing::ProcessResult again = mox(update);
        EXPECT_NE(again.output.find(u8(u8"MOX#0001 は変更されていません")), std::string::npos) << again.output;
        // The label is dated when it was given, as a written one is, not
        // "80-00-00" (no date); a later registration of the changed image
        // keeps the volume's date.
        const std::vector<std::string> volumesWords{"--volumes", "--database", "LABELS" + std::to_string(n)};
        const std::string first = volumeLine(mox(volumesWords).output, "MOX#0001");
        EXPECT_NE(first, "");
        EXPECT_EQ(first.find("80-00-00"), std::string::npos) << first;
        ASSERT_TRUE(sh("printf 'more\\n' > '" + (dir_ / "files/MORE.TXT").string() + "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
                       image + "' '" + (dir_ / "files/MORE.TXT").string() + "' ::"));
        testing::ProcessResult changed = mox(update);
        EXPECT_NE(changed.output.find(u8(u8"MOX#0001 として")), std::string::npos) << changed.output;
        EXPECT_EQ(changed.output.find(u8(u8"変更されていません")), std::string::npos) << changed.output;
        const std::string later = volumeLine(mox(volumesWords).output, "MOX#0001");
        EXPECT_EQ(later.substr(0, 36), first.substr(0, 36));
    }
}

// The menu records the image a drive-map letter stands for (the link
// resolved), and keeps knowing disks by their labels.
TEST_F(MoxShelfSourcesTest, TheMenuRecordsTheImageOfALetter) {
    const std::string image = makeImage("menu.img", "MENUDISK", "MENU.TXT", "zip");
    fs::create_symlink(image, dir_ / "config/mox/dosdevices/b:");
    const std::string keys = "ab\rnq";
    testing::ProcessResult menu = testing::runProcess({kMox, "-F", "MENU", "-A"}, &keys, env_,
                                                      (dir_ / "work").string(), 60);
    EXPECT_EQ(menu.status, 0) << menu.output;
    testing::ProcessResult volumes = mox({"--volumes", "--database", "MENU"});
    EXPECT_NE(volumes.output.find("MENUDISK"), std::string::npos) << volumes.output;
    EXPECT_NE(volumes.output.find(u8(u8"出所: ") + fs::canonical(image).string() + " (CRC-32 " + crcOf(image) + ")"),
              std::string::npos)
        << volumes.output;
}

}  // namespace
}  // namespace mox
