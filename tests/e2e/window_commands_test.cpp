// The window program's commands through the core alone, with a front end
// that answers as the window program does (no keys, no lines; the one
// question shown whole and answered from a script): a FAT image made by
// mkfs.fat and mtools and a folder registered, a disk registered again, a
// volume's contents, the three searches, a deletion and the rebuild. What
// it records are the window program's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/register/registration.h"
#include "core/search/report_format.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "core/store/rebuild.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/drive.h"
#include "disks/fat_drive.h"
#include "platform/files.h"
#include "platform/host.h"
#include "support/host_files.h"
#include "support/temp_dir.h"
#include "support/window_front_end.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::WindowFrontEnd;
using testing::writeFile;

bool haveTools() {
    return std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && "
                       "command -v zip >/dev/null") == 0;
}

class WindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "mkfs.fat, mtools and zip are needed";
        root_ = fs::path(scratch_.path());
        settings_ = defaultSettings();
        settings_.databaseName = (root_ / "CAT").string();
        ASSERT_TRUE(work_.reserve());
        image_ = root_ / "win.img";
        folder_ = root_ / "folder";
        makeImage();
        makeFolder();
        // Drive A: the image, drive B: the folder; nothing else.
        services_.openDrive = [this](char letter) -> std::unique_ptr<platform::Drive> {
            if (letter == 'A') return disks::openFatImageDrive(image_.native());
            if (letter == 'B') return platform::openHostDirectoryDrive(folder_.native());
            return std::make_unique<platform::NotReadyDrive>();
        };
    }

    void sh(const std::string& command) {
        std::string line = "cd '" + root_.string() + "' && export MTOOLS_SKIP_CHECK=1 TZ=UTC && (" + command +
                           ") >sh.log 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    // WINDISK: a file with a comment, a ZIP archive with one member and a
    // subdirectory.
    void makeImage() {
        fs::create_directories(root_ / "files");
        writeFile(root_ / "files/README.TXT", "read me\n");
        writeFile(root_ / "files/_.HI", "README   TXT テキストの説明\n");
        writeFile(root_ / "files/HELLO.TXT", "hello\n");
        writeFile(root_ / "files/MEMO.TXT", std::string(3000, 'm'));
        sh("cd files && zip -q -X ../TOOLS.ZIP HELLO.TXT");
        sh("mkfs.fat -C -n WINDISK win.img 1440 >/dev/null && mmd -i win.img ::DOCS && "
           "mcopy -i win.img files/README.TXT files/_.HI TOOLS.ZIP :: && mcopy -i win.img files/MEMO.TXT ::DOCS");
    }

    // HOSTDISK: a folder with its label file.
    void makeFolder() {
        fs::create_directories(folder_ / "SRC");
        writeFile(folder_ / ".windows-label", "HOSTDISK\n");
        writeFile(folder_ / "NOTES.TXT", "notes\n");
        writeFile(folder_ / "SRC/MAIN.C", "int main;\n");
    }

    std::vector<store::VolumeRecord> records() {
        store::VolumeList list;
        store::readVolumeList(settings_.databaseName, work_, list);
        std::vector<store::VolumeRecord> out;
        for (const store::VolumeNode& node : list.volumes) out.push_back(node.record);
        return out;
    }

    std::string diskLine(const store::VolumeRecord& record) {
        return search::formatDiskLine(record) + format(" %6d 件", static_cast<int>(record.entryCount));
    }

    // The search command: the clipboard texts, with the report's end.
    std::vector<std::string> search(search::SearchKind kind, std::string_view text, WindowFrontEnd& window) {
        std::optional<std::uint32_t> hits =
            search::startSearch(kind, text, settings_, state_, work_, window.clipboard, window);
        window.finishReport(hits, "検索");
        return window.clipboard.texts;
    }

    testing::ScratchDirectory scratch_;
    fs::path root_;
    fs::path image_;
    fs::path folder_;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    registration::DriveServices services_;

    // The window program's Register: the drive the dialog picked, its label
    // read (a disk without one is not registered), the archive switch.
    void registerDrive(char letter, WindowFrontEnd& ui) {
        ui.offered = letter;
        registration::RegistrationRequest request;
        request.labels = registration::LabelPolicy::Require;
        request.archives = settings_.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::No;
        registration::registerDisks(request, settings_, state_, work_, ui, services_);
    }
};

TEST_F(WindowCommandsTest, RegisterViewSearchDeleteRebuild) {
    const std::string db = settings_.databaseName;

    // Register: the image with its archive opened (the ADD dialog's check
    // box), a lower-case drive letter as the dialog may give it.
    settings_.archives = true;
    WindowFrontEnd add;
    registerDrive('a', add);
    EXPECT_EQ(add.log, "status:" + db + " は存在しないか，何も登録されていません|" +
                           "status:デイレクトリ＆ファイルを検索します|status:Scan to A:\\|status:Scan to A:\\DOCS\\|" +
                           "final:WINDISK として 5 件登録しました|");
    EXPECT_EQ(add.listLines, (std::vector<std::string>{
                                 "Found README.TXT in A:\\",
                                 "      テキストの説明",
                                 "Found _.HI in A:\\",
                                 "Found TOOLS.ZIP in A:\\",
                                 "    - HELLO.TXT in \\ TOOLS.ZIP",
                                 "Found MEMO.TXT in A:\\DOCS\\",
                             }));
    EXPECT_TRUE(add.dialogs.empty());

    // The folder, without archives.
    settings_.archives = false;
    WindowFrontEnd folder;
    registerDrive('B', folder);
    EXPECT_EQ(folder.log, "status:デイレクトリ＆ファイルを検索します|status:Scan to B:\\|status:Scan to B:\\SRC\\|"
                          "final:HOSTDISK として 2 件登録しました|");
    std::vector<store::VolumeRecord> volumes = records();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].labelText(), "HOSTDISK");
    EXPECT_EQ(volumes[1].labelText(), "WINDISK");
    const std::string windisk = diskLine(volumes[1]);

    // A known disk: the notice, both disk lines and the question as one
    // text in the yes/no dialog; No leaves the database as it was.
    WindowFrontEnd again;
    again.answers = {kNo};
    registerDrive('A', again);
    ASSERT_EQ(again.dialogs.size(), 1u);
    EXPECT_EQ(again.dialogs[0], "★通知★　WINDISK は登録済みです\nＤＢ : " + windisk + "\nﾃﾞｨｽｸ: " +
                                    search::formatDiskLine(state_.currentDisk) + "\n\n再登録しますか？");
    EXPECT_EQ(again.log, "dialog|final:再登録を中止しました|");
    EXPECT_EQ(records()[1].entryCount, 5u);

    // A changed disk says so; Yes registers it again in its place.
    sh("mcopy -i win.img files/HELLO.TXT ::HELLO.TXT");
    WindowFrontEnd changed;
    changed.answers = {kYes};
    settings_.archives = true;
    registerDrive('A', changed);
    ASSERT_EQ(changed.dialogs.size(), 1u);
    EXPECT_EQ(changed.dialogs[0].rfind("★通知★　WINDISK は登録済みですが，デイスク内容が変更されています\nＤＢ : " +
                                           windisk + "\nﾃﾞｨｽｸ: ",
                                       0),
              0u)
        << changed.dialogs[0];
    EXPECT_EQ(changed.log.substr(changed.log.rfind("final:")), "final:WINDISK として 6 件登録しました|");
    volumes = records();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].entryCount, 6u);

    // View the second line of the list box: the report as result texts,
    // its header on one line, the progress as status texts.
    WindowFrontEnd view;
    std::optional<std::uint32_t> total = search::selectListedVolume(settings_, work_, state_, 1);
    ASSERT_EQ(total, 8u);
    EXPECT_EQ(state_.currentVolume.labelText(), "WINDISK");
    std::optional<std::uint32_t> shown =
        search::volumeContentsReport(settings_, state_, *total, 'N', work_, view.clipboard, view);
    view.finishReport(shown, "表示");
    EXPECT_EQ(shown, 5u);  // the archive's member is left out
    ASSERT_EQ(view.clipboard.texts.size(), 2u + 5u);
    EXPECT_EQ(view.clipboard.texts[0].rfind("MOX Ver 1.06", 0), 0u);
    EXPECT_EQ(view.clipboard.texts[0].find('\n'), view.clipboard.texts[0].size() - 1);
    EXPECT_EQ(view.clipboard.texts[1], diskLine(volumes[1]) + "\n\n");
    EXPECT_EQ(view.log, "status:8件から表示します|");
    EXPECT_EQ(view.statusText, "Scan: 6/8  Print: 5 ");
    EXPECT_GT(view.yields, 0);
    EXPECT_FALSE(platform::fileExists(db + ".DB$"));

    // The three searches; the comment search folds hiragana onto katakana.
    settings_.archives = false;
    WindowFrontEnd wild;
    std::vector<std::string> texts = search(search::SearchKind::Wild, "*.TXT", wild);
    EXPECT_EQ(texts.back(), "\n以上  4 件\n");  // README, HELLO, MEMO, NOTES (the member stays out)
    WindowFrontEnd grep;
    texts = search(search::SearchKind::Grep, "MEM", grep);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "DataBase " + db + "   Grep検索条件 : ファイル名 - MEM.\n\n");
    EXPECT_EQ(texts[2].rfind("WINDISK", 0), 0u);
    WindowFrontEnd desc;
    texts = search(search::SearchKind::Desc, "てきすと", desc);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "DataBase " + db + "   Desc検索条件 : コメント - てきすと\n\n");
    EXPECT_NE(texts[2].find("テキストの説明"), std::string::npos);
    EXPECT_EQ(desc.log, "status:データの事前検索 : コメント|status:8件から検索します|");
    WindowFrontEnd nothing;
    texts = search(search::SearchKind::Desc, "ない", nothing);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(nothing.log.substr(nothing.log.find("status:検索条件")),
              "status:検索条件に合致するデータがありません|box:検索条件に合致するデータがありません|");

    // Delete the first line (HOSTDISK), then rebuild.
    ASSERT_TRUE(search::selectListedVolume(settings_, work_, state_, 0));
    WindowFrontEnd remove;
    store::deleteVolume(db, work_, state_, remove);
    EXPECT_EQ(remove.log, "");
    volumes = records();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].labelText(), "WINDISK");

    WindowFrontEnd rebuild;
    store::rebuildDatabase(db, work_, rebuild);
    EXPECT_EQ(rebuild.log, "box:" + db + " の再構成が終了しました|");
    ASSERT_FALSE(rebuild.listLines.empty());
    EXPECT_EQ(rebuild.listLines.front(), "Check .VOL ...");
    EXPECT_EQ(rebuild.listLines.back(), "Check .IDX ...");
    EXPECT_EQ(rebuild.progressTotal, 8u * 20u);
    EXPECT_EQ(rebuild.progressPosition, 8 * 20);
    EXPECT_EQ(fs::file_size(db + ".IDX"), 6u * 20u);

    // The catalogue still answers after the rebuild.
    WindowFrontEnd after;
    texts = search(search::SearchKind::Wild, "*.TXT", after);
    EXPECT_EQ(texts.back(), "\n以上  3 件\n");
}

TEST_F(WindowCommandsTest, ADiskWithoutLabelIsNotRegistered) {
    sh("mkfs.fat -C bare.img 720 >/dev/null");
    image_ = root_ / "bare.img";
    WindowFrontEnd window;
    registerDrive('A', window);
    EXPECT_EQ(window.log, "status:" + settings_.databaseName + " は存在しないか，何も登録されていません|" +
                              "box:★警告★　ラベルがありません|");
    EXPECT_FALSE(platform::fileExists(settings_.databaseName + ".VOL"));
}

// The window program's Register of a disk whose subdirectory cannot be
// read: the rest registered, the directory named in a box; registered
// again, the default No of the dialog keeps the catalogue as it was.
TEST_F(WindowCommandsTest, ADirectoryThatCannotBeReadIsToldInABox) {
    const std::string db = settings_.databaseName;
    WindowFrontEnd first;
    registerDrive('A', first);
    auto files = [&] {
        std::string all;
        for (const char* extension : {".VOL", ".IDX", ".DIR", ".DSC"}) all += readFile(fs::path(db + extension));
        return all;
    };
    const std::string whole = files();

    // The DOCS directory entry made to start past the last cluster.
    std::string bytes = readFile(image_);
    const std::size_t at = bytes.find(std::string("DOCS       \x10", 12));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 26] = '\xF0';
    bytes[at + 27] = '\xFF';
    writeFile(image_, bytes);

    const std::string warning = "★警告★　ディスクの読めなかった部分があります（1 か所：A:\\DOCS\\）";
    WindowFrontEnd again;
    again.answers = {kYes};  // register the known disk again; then the default No
    registerDrive('A', again);
    ASSERT_EQ(again.dialogs.size(), 2u) << again.log;
    EXPECT_EQ(again.dialogs[1], warning + "\n\nWINDISK の登録済みの内容を，読めた部分だけで置き換えますか？");
    EXPECT_NE(again.log.find("box:★警告★　WINDISK は一部が読めなかったので，登録済みの内容をそのまま残しました|"),
              std::string::npos)
        << again.log;
    EXPECT_EQ(again.log.find("final:"), std::string::npos) << again.log;
    EXPECT_EQ(files(), whole);

    // Into a catalogue that did not know it: the rest, and the box.
    settings_.databaseName = db + "2";
    WindowFrontEnd fresh;
    registerDrive('A', fresh);
    EXPECT_NE(fresh.log.find("final:WINDISK として 3 件登録しました|box:" + warning + "|"), std::string::npos)
        << fresh.log;
}

}  // namespace
}  // namespace mox
