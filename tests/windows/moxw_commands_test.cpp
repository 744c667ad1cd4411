// MOXW.EXE's other commands driven from outside, each run from a program
// folder of its own (the program, its help page, MOX.EXE, their MOX.CFG
// and drive map): the option dialog writing the start-up options that
// MOX.EXE then starts on, the open dialog, the version box, a report over
// the clipboard's limit, a FAT image registered as MOX.EXE registers it
// (the same database bytes) with the close refused while a question is
// open, the rebuild, a log longer than the list keeps, a help page that
// cannot be shown, and images and a folder dropped onto the window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/search/scan.h"
#include "core/settings/settings.h"
#include "core/store/database.h"
#include "core/store/records.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/win32/wide.h"
#include "search/test_catalogue.h"
#include "support/report_sinks.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"
#include "windows/moxw_driver.h"

namespace mox {
namespace {

using platform::win32::cp932ToWide;
using platform::win32::wideToCp932;
using namespace testing::moxw;

// A source table with its records' registration times left out: the two
// programs register the disk a second or two apart, and the rest of each
// record (the image's path, size, time and checksum) must be the same.
std::string withoutRegistrationTimes(std::string table) {
    constexpr std::size_t kRegisteredAt = 32;
    std::size_t at = store::SourceRecord::kHeaderSize;
    while (at + store::SourceRecord::kFixedSize <= table.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(table.data()) + at;
        const std::size_t path = readU16(p + store::SourceRecord::kPathLengthAt);
        std::fill(table.begin() + static_cast<std::ptrdiff_t>(at + kRegisteredAt),
                  table.begin() + static_cast<std::ptrdiff_t>(at + kRegisteredAt + 8), '\0');
        at += store::SourceRecord::kFixedSize + path;
    }
    return table;
}


// Borrows the core's normalisation of database names, so an expected name gets the same treatment
// as one in the settings. The tests also pass file and directory names through it, to compare them
// whatever their case.
std::string upper(std::string text) {
    Settings s = defaultSettings();
    s.databaseName = std::move(text);
    normaliseDatabaseName(s, "USER");
    return s.databaseName;
}

// FALSE lets the copy replace a file that is already there.
bool copy(const std::string& from, const std::string& to) {
    return ::CopyFileW(cp932ToWide(from, L'?').c_str(), cp932ToWide(to, L'?').c_str(), FALSE) != 0;
}

class MoxwCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ScratchDirectory reports failure as an empty path; going on with one would put the
        // program folder at the root of the current drive.
        ASSERT_FALSE(scratch_.path().empty());
        folder_ = scratch_.path() + "\\prog";
        ASSERT_TRUE(::CreateDirectoryW(cp932ToWide(folder_, L'?').c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(cp932ToWide(folder_ + "\\dosdevices", L'?').c_str(), nullptr));
        // Nothing separates moduleDirectory() from the "..", so it has to end in a backslash. The
        // built window program lies two levels up, in the folder windows.
        const std::string built = wideToCp932(moduleDirectory(), '?') + "..\\..\\windows\\";
        ASSERT_TRUE(copy(built + "MOXW.exe", folder_ + "\\MOXW.EXE"));
        ASSERT_TRUE(copy(built + "MOXW.HTM", folder_ + "\\MOXW.HTM"));
        ASSERT_TRUE(copy(hostPath(MOX_EXE), folder_ + "\\MOX.EXE"));
        // The one buffer that makeDatabase, volumes and the tests' own searches hand to the core.
        ASSERT_TRUE(work_.reserve());
    }

    // Only the program's path is quoted; the arguments go in as given.
    std::wstring programLine(const std::string& arguments) const {
        return cp932ToWide("\"" + folder_ + "\\MOXW.EXE\" " + arguments, L'?');
    }

    // Drive 'x' is described by dosdevices\x.txt, whose one line is the path of an image or a
    // directory. The tests write it before they start the program.
    void mapDrive(char letter, const std::string& path) {
        writeFile(cp932ToWide(folder_ + "\\dosdevices\\" + std::string(1, letter) + ".txt", L'?'), path + "\r\n");
    }

    // A database with `count` volumes of `files` files each, made by the core.
    void makeDatabase(const std::string& name, int count, int files) {
        testing::SilentFrontEnd quiet;
        for (int v = 0; v < count; ++v) {
            testing::CatalogueVolume volume;
            // Labels count from one: v = 0 gives VOL01.
            volume.label = format("VOL%02d", v + 1);
            volume.totalBytes = 1457664;
            volume.freeBytes = 1024;
            for (int f = 0; f < files; ++f) {
                testing::CatalogueFile file;
                file.fileName = format("F%05d.TXT", f);
                file.size = static_cast<std::uint32_t>(100 + f);
                // Even numbers go to the root, odd ones to \DOCS\, so two files or more cover both
                // directories.
                file.directory = f % 2 ? "\\DOCS\\" : "\\";
                // Files 0, 3, 6 and so on carry the comment. Of 40 files, 0 to 39, that is 14, the
                // number the rebuild test counts on.
                file.comment = f % 3 ? "" : "説明";
                volume.files.push_back(file);
            }
            ASSERT_GE(testing::addCatalogueVolume(name, volume, work_, quiet), 0);
        }
    }

    // The drive dialog, open, with drive `name` ("x:") picked as a click
    // (LBN_SELCHANGE) or a double click (LBN_DBLCLK) picks it.
    HWND pickDrive(const wchar_t* name, WORD notification) {
        HWND dialog = session_.runDialog(kRegister, L"登録ドライブの選択", kDriveList);
        if (!dialog) return nullptr;
        HWND drives = ::GetDlgItem(dialog, kDriveList);
        // Starting at -1 searches the list from its top; the whole entry has to match, in either
        // case.
        LRESULT index = ::SendMessageW(drives, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
        // A selection set by message makes the list box send no notification, so the dialog gets
        // it by hand afterwards. It is posted, not sent, because a double click can lead straight
        // to a question, and a sent message would hold the test until that was answered.
        if (index == LB_ERR) return nullptr;
        ::SendMessageW(drives, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kDriveList, notification), reinterpret_cast<LPARAM>(drives));
        // After a double click this dialog may already be closing, so the callers then test the
        // handle for null or wait for the window to go, and do not use its controls.
        return dialog;
    }

    // A list that cannot be read counts as 0, the same as an empty one, so only a positive number
    // tells that the database is there.
    int volumes(const std::string& name) {
        store::VolumeList list;
        return store::readVolumeList(name, work_, list) < 0 ? 0 : static_cast<int>(list.volumes.size());
    }

    std::string countText(const std::string& name, int count) { return messages::volumeCount(name, count); }

    testing::ScratchDirectory scratch_;
    std::string folder_;
    WorkBuffer work_;
    // Members are destroyed in reverse order, so the session goes before scratch_ removes the
    // folder that its program runs from.
    Session session_;
};

// Follows one option from the dialog into MOX.CFG and from there into both programs, which are
// started without arguments so that the name can come only from the file.
TEST_F(MoxwCommandsTest, TheOptionDialogWritesTheStartupOptionsThatBothProgramsStartOn) {
    // No command line, no configuration: USER beside the program.
    ASSERT_TRUE(session_.start(programLine("")));
    EXPECT_EQ(text(session_.status), messages::noVolumes(upper(folder_ + "\\USER")));
    // The title is bare while the database has no volumes; with volumes it is followed by " - "
    // and the database's name.
    EXPECT_EQ(text(session_.main), "MOX for Windows");

    // Normalised beforehand, so the same text can be expected in the file, in the dialog and in
    // both programs.
    const std::string db = upper(scratch_.path() + "\\OPTDB");
    makeDatabase(db, 2, 3);
    HWND dialog = session_.runDialog(kOptions, L"オプションの設定", kFileName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(itemText(dialog, kFileName), "USER");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, kArchives), BST_UNCHECKED);
    ::SetDlgItemTextW(dialog, kFileName, cp932ToWide(db, L'?').c_str());
    ::SendDlgItemMessageW(dialog, kArchives, BM_CLICK, 0, 0);
    ASSERT_TRUE(session_.closeDialog(dialog, IDOK));
    const std::string configuration = readFile(cp932ToWide(folder_ + "\\MOX.CFG", L'?'));
    // The whole file is compared, line ends included: -A=YES comes from the box just clicked, and
    // -G=NO is written although nothing in the dialog was set for it.
    EXPECT_EQ(configuration, "[MOX]\r\n-F=" + db + "\r\n-A=YES\r\n-G=NO\r\n");
    // The current database stays; the dialog shows what it wrote, and
    // Cancel writes nothing.
    EXPECT_EQ(text(session_.main), "MOX for Windows");
    dialog = session_.runDialog(kOptions, L"オプションの設定", kFileName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(itemText(dialog, kFileName), db);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, kArchives), BST_CHECKED);
    ::SetDlgItemTextW(dialog, kFileName, L"OTHER");
    ASSERT_TRUE(session_.closeDialog(dialog, IDCANCEL));
    EXPECT_EQ(readFile(cp932ToWide(folder_ + "\\MOX.CFG", L'?')), configuration);
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));

    // MOX.EXE beside it starts on that database.
    std::optional<std::string> console = runConsole(cp932ToWide("\"" + folder_ + "\\MOX.EXE\"", L'?'), folder_, "q");
    ASSERT_TRUE(console);
    // On failure everything the program wrote is shown, since its exit status is not looked at.
    EXPECT_NE(console->find("DataBase : " + db), std::string::npos) << *console;

    // And so does the window program.
    Session again;
    ASSERT_TRUE(again.start(programLine("")));
    EXPECT_EQ(text(again.main), "MOX for Windows - " + db);
    EXPECT_EQ(text(again.status), countText(db, 2));
    EXPECT_EQ(again.program.close(again.main), std::optional<DWORD>(0));
}

TEST_F(MoxwCommandsTest, TheOpenDialogListsIndexesAndTakesANewName) {
    const std::string dbs = scratch_.path() + "\\dbs";
    ASSERT_TRUE(::CreateDirectoryW(cp932ToWide(dbs, L'?').c_str(), nullptr));
    const std::string first = upper(dbs + "\\FIRST");
    makeDatabase(first, 1, 2);
    ASSERT_TRUE(session_.start(programLine("-F " + scratch_.path() + "\\NONE")));

    // The name field's whole text selected, so that typing replaces it.
    HWND dialog = session_.runDialog(kOpen, L"ファイルのオープン", kFileName);
    ASSERT_NE(dialog, nullptr);
    auto wholeNameSelected = [&] {
        const LRESULT selection = ::SendDlgItemMessageW(dialog, kFileName, EM_GETSEL, 0, 0);
        return LOWORD(selection) == 0 && HIWORD(selection) == itemText(dialog, kFileName).size();
    };
    EXPECT_EQ(itemText(dialog, kFileName), "*.IDX");
    EXPECT_TRUE(wholeNameSelected());
    // A pattern with a path lists that folder and puts *.IDX back, selected.
    ::SetDlgItemTextW(dialog, kFileName, cp932ToWide(dbs + "\\*.IDX", L'?').c_str());
    ::SendDlgItemMessageW(dialog, kFileName, EM_SETSEL, 0, 0);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return listLines(::GetDlgItem(dialog, kFileList)) == std::vector<std::string>{"first.idx"} ||
                                     listLines(::GetDlgItem(dialog, kFileList)) == std::vector<std::string>{"FIRST.IDX"}; }))
        << listLines(::GetDlgItem(dialog, kFileList)).size();
    EXPECT_EQ(itemText(dialog, kFileName), "*.IDX");
    EXPECT_TRUE(waitFor(wholeNameSelected));
    EXPECT_EQ(upper(itemText(dialog, kCurrentDirectory)), upper(dbs));
    EXPECT_FALSE(listLines(::GetDlgItem(dialog, kDriveList)).empty());

    // A file picked: its name, date and size.
    HWND files = ::GetDlgItem(dialog, kFileList);
    ::SendMessageW(files, LB_SETCURSEL, 0, 0);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(files));
    ASSERT_TRUE(waitFor([&] { return upper(itemText(dialog, kFileName)) == "FIRST.IDX"; }));
    const std::string date = itemText(dialog, kFileDate);
    ASSERT_EQ(date.size(), 8u) << date;
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(itemText(dialog, kFileSize),
              std::to_string(readFile(cp932ToWide(first + ".IDX", L'?')).size()));

    // A new name: No keeps the dialog, Yes takes it as the database.
    ::SetDlgItemTextW(dialog, kFileName, L"NEWCAT");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    const std::string typed = itemText(dialog, kCurrentDirectory) + "\\NEWCAT";
    EXPECT_EQ(session_.answerBox(IDNO), std::optional<std::string>(typed + "がありません，新ﾃﾞｰﾀﾍﾞｰｽ名として利用しますか？"));
    EXPECT_TRUE(::IsWindow(dialog));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(session_.answerBox(IDYES));
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == messages::noVolumes(upper(typed)); }))
        << text(session_.status);
    EXPECT_EQ(text(session_.main), "MOX for Windows");

    // An index picked: that database, without its extension.
    dialog = session_.runDialog(kOpen, L"ファイルのオープン", kFileName);
    ASSERT_NE(dialog, nullptr);
    ::SetDlgItemTextW(dialog, kFileName, L"first.idx");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));
    ASSERT_TRUE(waitFor([&] { return text(session_.main) == "MOX for Windows - " + first; })) << text(session_.main);
    EXPECT_EQ(text(session_.status), countText(first, 1));
    EXPECT_EQ(listLines(session_.list).size(), 1u);

    // An existing database typed without ".IDX", as the option dialog and
    // the README write names: no question, that database.
    const std::string other = upper(scratch_.path() + "\\OTHER");
    makeDatabase(other, 2, 1);
    dialog = session_.runDialog(kOpen, L"ファイルのオープン", kFileName);
    ASSERT_NE(dialog, nullptr);
    ::SetDlgItemTextW(dialog, kFileName, cp932ToWide(other, L'?').c_str());
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));
    ASSERT_TRUE(waitFor([&] { return text(session_.main) == "MOX for Windows - " + other; })) << text(session_.main);
    EXPECT_EQ(text(session_.status), countText(other, 2));

    // A name longer than a database name may be: refused, the dialog stays.
    dialog = session_.runDialog(kOpen, L"ファイルのオープン", kFileName);
    ASSERT_NE(dialog, nullptr);
    ::SetDlgItemTextW(dialog, kFileName, std::wstring(126, L'N').c_str());
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    std::optional<std::string> refused = session_.answerBox();
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("はパス名が長すぎて開けません"), std::string::npos) << *refused;
    EXPECT_TRUE(::IsWindow(dialog));
    ASSERT_TRUE(session_.closeDialog(dialog, IDCANCEL));
    EXPECT_EQ(text(session_.main), "MOX for Windows - " + other);

    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

TEST_F(MoxwCommandsTest, TheVersionBoxShowsTheVersionAndTheNotice) {
    ASSERT_TRUE(session_.start(programLine("")));
    HWND about = session_.runDialog(kAbout, L"MOXのﾊﾞｰｼﾞｮﾝ情報", kLabel);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(itemText(about, kLabel), "MOX for Windows  Version 1.06");
    EXPECT_EQ(itemText(about, 437), "(C) 1993-2026");
    EXPECT_EQ(itemText(about, 438), "MOX developers");
    ASSERT_TRUE(session_.closeDialog(about, IDOK));
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

// The test prefix has no program for .HTM files and file addresses, as a
// system without a browser: the box names what failed, the system's reason
// and the page, for the contents and for an address with a section (which
// falls back to the page). A page that is not there is said to be missing.
TEST_F(MoxwCommandsTest, AHelpPageThatCannotBeShownIsToldWithTheReasonAndThePath) {
    const std::string page = folder_ + "\\MOXW.HTM";
    ASSERT_TRUE(session_.start(programLine("")));
    const std::string failed = "★エラー★　ヘルプのページを表示するブラウザが起動できません\n理由 : ";
    for (UINT command : {kHelpContents, kHelpKeyword, kHelpOnHelp}) {
        SCOPED_TRACE(command);
        ASSERT_NE(session_.commandBox(command), nullptr);
        std::optional<std::string> said = session_.answerBox();
        ASSERT_TRUE(said);
        ASSERT_EQ(said->rfind(failed, 0), 0u) << *said;
        const std::string end = "\nページ : " + page;
        ASSERT_GE(said->size(), failed.size() + end.size());
        EXPECT_EQ(upper(said->substr(said->size() - end.size())), upper(end)) << *said;
        const std::string reason = said->substr(failed.size(), said->size() - failed.size() - end.size());
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
    ASSERT_TRUE(::DeleteFileW(cp932ToWide(page, L'?').c_str()));
    ASSERT_NE(session_.commandBox(kHelpContents), nullptr);
    std::optional<std::string> said = session_.answerBox();
    ASSERT_TRUE(said);
    EXPECT_EQ(upper(*said), upper(messages::boxText(Failure{FailureKind::CannotOpen, page})));
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

TEST_F(MoxwCommandsTest, AReportOverTheClipboardsLimitKeepsWholeLinesAndWarnsOnce) {
    const std::string db = upper(scratch_.path() + "\\BIG");
    // 1200 files in one volume, so that a search for *.* gives a report well past the limit; the
    // check for 70000 bytes below makes sure of it.
    makeDatabase(db, 1, 1200);
    ASSERT_TRUE(session_.start(programLine("-F " + db)));
    HWND scan = session_.runDialog(kSearch, L"検索文字列の指定", kSearchText);
    ASSERT_NE(scan, nullptr);
    ::SetDlgItemTextW(scan, kSearchText, L"*.*");
    ::PostMessageW(scan, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(session_.answerBox(),
              std::optional<std::string>("出力する結果が65500バイトを超えました，超えた分の結果は出力されません"));
    // That this box comes directly after the warning shows that the warning was given once, not
    // again for each line left out.
    EXPECT_EQ(session_.answerBox(), std::optional<std::string>("結果をクリップボードに出力しました"));
    std::optional<std::string> clipboard = clipboardText();
    ASSERT_TRUE(clipboard);

    // What the core writes, with CR LF: the clipboard holds its lines up to
    // the one that would pass 65500 bytes (the header's time aside).
    Settings settings = defaultSettings();
    // The same search run by the core in this process gives the uncut text to compare with.
    settings.databaseName = db;
    store::StoreState state;
    testing::StringSink whole;
    testing::SilentFrontEnd quiet;
    ASSERT_TRUE(search::startSearch(search::SearchKind::Wild, "*.*", settings, state, work_, whole, quiet));
    std::string expected;
    // The core ends lines with "\n". The limit applies to the text with "\r\n", so the conversion
    // has to come before sizes and positions are compared.
    for (char c : whole.text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_GT(expected.size(), 70000u);
    EXPECT_LE(clipboard->size(), 65500u);
    // Lines are left out whole, so the text may stop short of the limit, but by less than 500
    // bytes; a report cut far too early fails here.
    EXPECT_GT(clipboard->size(), 65000u);
    ASSERT_EQ(clipboard->substr(clipboard->size() - 2), "\r\n");
    // The header holds the time, which differs between the two searches. Comparison starts at the
    // end of the first line, and that must lie at the same position in both texts for the rest to
    // line up.
    const std::size_t headerEnd = expected.find('\n');
    ASSERT_EQ(clipboard->find('\n'), headerEnd);
    EXPECT_EQ(clipboard->substr(headerEnd), expected.substr(headerEnd, clipboard->size() - headerEnd));
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

TEST_F(MoxwCommandsTest, AFatImageRegistersAsMoxExeRegistersItAndCloseWaitsForTheQuestion) {
    mapDrive('x', hostPath(MOXW_SAMPLE_IMAGE));
    const std::string db = upper(folder_ + "\\FAT");
    ASSERT_TRUE(session_.start(programLine("-F " + db)));
    HWND dialog = pickDrive(L"x:", LBN_SELCHANGE);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return itemText(dialog, kLabel) == "MOXSAMPLE"; })) << itemText(dialog, kLabel);
    ::SendDlgItemMessageW(dialog, kArchives, BM_CLICK, 0, 0);
    ASSERT_TRUE(session_.closeDialog(dialog, IDOK));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 1); })) << text(session_.status);
    std::vector<std::string> lines = listLines(session_.list);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 16), "   1: MOXSAMPLE ");

    // MOX.EXE registers the same image into another database: the same
    // bytes in every file.
    const std::string other = upper(folder_ + "\\FATCON");
    std::optional<std::string> console =
        runConsole(cp932ToWide("\"" + folder_ + "\\MOX.EXE\" -F " + other + " -A", L'?'), folder_, "ax\rnq");
    ASSERT_TRUE(console);
    ASSERT_EQ(volumes(other), 1) << *console;
    int compared = 0;
    std::vector<std::string> ours = store::databaseFiles(db);
    std::vector<std::string> theirs = store::databaseFiles(other);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::string a = readFile(cp932ToWide(ours[i], L'?'));
        std::string b = readFile(cp932ToWide(theirs[i], L'?'));
        if (ours[i].ends_with(".SRC")) {
            a = withoutRegistrationTimes(a);
            b = withoutRegistrationTimes(b);
        }
        EXPECT_EQ(a == b, true) << ours[i] << " differs from " << theirs[i];
        if (!a.empty()) ++compared;
    }
    EXPECT_GE(compared, 3);

    // Again: the yes/no question is open, and the window does not close
    // under it. After No, it does.
    ASSERT_NE(pickDrive(L"x:", LBN_DBLCLK), nullptr);
    HWND question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        question = findDialog(session_.program.id(), L"MOX for Windows", kFirstLine);
        return question && ::IsWindowVisible(question);
    }));
    EXPECT_EQ(itemText(question, kFirstLine + 4), "再登録しますか？");
    ::PostMessageW(session_.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(::SendMessageW(session_.main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_EQ(session_.program.wait(1500), std::nullopt);
    EXPECT_TRUE(::IsWindow(question));
    ASSERT_TRUE(session_.closeDialog(question, IDCANCEL));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 1); })) << text(session_.status);
    // Once the command has ended, the session may end too.
    EXPECT_TRUE(waitFor([&] { return ::SendMessageW(session_.main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == TRUE; }));
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

// Explorer's drop of two images (one without a label) and a folder
// without a label file: three disks, one after another, the unlabelled
// ones under generated labels that go into the catalogue only, then the
// box with the counts. Dropped again with a file that is no disk: the
// known disk's question in the yes/no dialog, No, and the counts. A drop
// that comes while a command runs is registered after it.
TEST_F(MoxwCommandsTest, ImagesAndAFolderDroppedOntoTheWindowAreRegisteredOneAfterAnother) {
    const std::string sample = folder_ + "\\SAMPLE.IMG";
    const std::string blank = folder_ + "\\BLANK.IMG";
    ASSERT_TRUE(copy(hostPath(MOXW_SAMPLE_IMAGE), sample));
    ASSERT_TRUE(copy(hostPath(MOXW_BLANK_IMAGE), blank));
    const std::string shelf = scratch_.path() + "\\shelf";
    ASSERT_TRUE(::CreateDirectoryW(cp932ToWide(shelf, L'?').c_str(), nullptr));
    writeFile(cp932ToWide(shelf + "\\A.TXT", L'?'), "a\r\n");
    writeFile(cp932ToWide(shelf + "\\B.TXT", L'?'), "b\r\n");
    writeFile(cp932ToWide(shelf + "\\C.TXT", L'?'), "c\r\n");
    const std::string blankBefore = readFile(cp932ToWide(blank, L'?'));
    const std::string db = upper(folder_ + "\\DROP");
    ASSERT_TRUE(session_.start(programLine("-F " + db)));

    ASSERT_TRUE(session_.drop({cp932ToWide(sample, L'?'), cp932ToWide(blank, L'?'), cp932ToWide(shelf, L'?')}));
    std::optional<std::string> said = session_.answerBox();
    ASSERT_TRUE(said);
    store::VolumeList list;
    ASSERT_EQ(store::readVolumeList(db, work_, list), 3);
    std::vector<std::string> labels;
    unsigned long entries = 0;
    for (const store::VolumeNode& node : list.volumes) {
        labels.push_back(node.record.labelText());
        entries += node.record.entryCount;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"MOX#0002", "MOX#0003", "MOXSAMPLE"}));
    EXPECT_EQ(*said, format("登録 3 枚，スキップ 0 枚，失敗 0 枚，%lu 件", entries));
    EXPECT_GE(entries, 2u + 3u + 5u);
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 3); })) << text(session_.status);
    EXPECT_EQ(listLines(session_.list).size(), 3u);
    EXPECT_EQ(readFile(cp932ToWide(blank, L'?')), blankBefore);
    EXPECT_EQ(::GetFileAttributesW(cp932ToWide(shelf + "\\.windows-label", L'?').c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string notADisk = scratch_.path() + "\\NOTES.TXT";
    writeFile(cp932ToWide(notADisk, L'?'), "no disk\r\n");
    ASSERT_TRUE(session_.drop({cp932ToWide(sample, L'?'), cp932ToWide(notADisk, L'?')}));
    HWND question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        question = findDialog(session_.program.id(), L"MOX for Windows", kFirstLine);
        return question && ::IsWindowVisible(question);
    }));
    EXPECT_EQ(itemText(question, kFirstLine).rfind("★通知★　MOXSAMPLE は登録済みです", 0), 0u) << itemText(question, kFirstLine);
    EXPECT_EQ(itemText(question, kFirstLine + 4), "再登録しますか？");
    ASSERT_TRUE(session_.closeDialog(question, IDCANCEL));
    EXPECT_EQ(session_.answerBox(), std::optional<std::string>("登録 0 枚，スキップ 1 枚，失敗 1 枚，0 件"));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 3); })) << text(session_.status);
    EXPECT_EQ(store::readVolumeList(db, work_, list), 3);

    // A drop while a command runs (the version box is open) waits for it.
    const std::string later = scratch_.path() + "\\later";
    ASSERT_TRUE(::CreateDirectoryW(cp932ToWide(later, L'?').c_str(), nullptr));
    writeFile(cp932ToWide(later + "\\D.TXT", L'?'), "d\r\n");
    HWND about = session_.runDialog(kAbout, L"MOXのﾊﾞｰｼﾞｮﾝ情報", kLabel);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(session_.drop({cp932ToWide(later, L'?')}));
    EXPECT_EQ(session_.nextBox(1.5), nullptr);
    EXPECT_EQ(store::readVolumeList(db, work_, list), 3);
    ASSERT_TRUE(session_.closeDialog(about, IDOK));
    EXPECT_EQ(session_.answerBox(), std::optional<std::string>("登録 1 枚，スキップ 0 枚，失敗 0 枚，1 件"));
    EXPECT_EQ(store::readVolumeList(db, work_, list), 4);
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

TEST_F(MoxwCommandsTest, RebuildAfterADeletionKeepsEveryOtherEntry) {
    const std::string db = upper(scratch_.path() + "\\REB");
    makeDatabase(db, 3, 40);
    const std::string index = db + ".IDX";
    // Taken before the program starts, to be compared with the index once it has been rebuilt.
    const std::size_t before = readFile(cp932ToWide(index, L'?')).size();
    ASSERT_TRUE(session_.start(programLine("-F " + db)));
    ::SendMessageW(session_.list, LB_SETCURSEL, 1, 0);
    // The list counts from 0, so the selected entry 1 is the second volume, VOL02, which the
    // question then names.
    ASSERT_NE(session_.commandBox(kDelete), nullptr);
    EXPECT_EQ(session_.answerBox(IDYES), std::optional<std::string>("「VOL02」を削除してよろしいですか？"));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 2); })) << text(session_.status);

    // Posted again while the deletion's end still lets messages run.
    ASSERT_NE(session_.commandBox(kRebuild), nullptr);
    EXPECT_EQ(session_.answerBox(IDYES), std::optional<std::string>("データベースを再構成しなおしてよろしいですか？"));
    // The box that tells of the rebuild's end, then the count of the
    // refreshed list.
    EXPECT_EQ(session_.answerBox(), std::optional<std::string>(messages::rebuildEnded(db)));
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 2); })) << text(session_.status);
    std::vector<std::string> lines = listLines(session_.list);
    ASSERT_EQ(lines.size(), 2u);
    // VOL03 has moved up from 3 to 2 in the list; 4 + 2 + 5 + 1 make the 12 characters.
    EXPECT_EQ(lines[1].substr(0, 12), "   2: VOL03 ");
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));

    // Read after the program has ended. The index must have become smaller, since the entries of a
    // whole volume are gone from it.
    EXPECT_LT(readFile(cp932ToWide(index, L'?')).size(), before);
    Settings settings = defaultSettings();
    settings.databaseName = db;
    store::StoreState state;
    testing::StringSink found;
    testing::SilentFrontEnd quiet;
    // Two volumes are left, each with 14 files that carry this comment, so 28 hits: none lost from
    // VOL01 and VOL03, none left of VOL02.
    ASSERT_EQ(search::startSearch(search::SearchKind::Desc, "説明", settings, state, work_, found, quiet),
              std::optional<std::uint32_t>(2 * 14));
}

TEST_F(MoxwCommandsTest, ALogLongerThanTheListDropsItsOldestLines) {
    const std::string disk = scratch_.path() + "\\many";
    const std::wstring root = cp932ToWide(disk, L'?');
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    writeFile(root + L"\\.windows-label", "MANY\n");
    // A thousand lines past the list's limit: time enough to see its first
    // line move on, however busy the machine.
    for (int i = 0; i < 3000; ++i) writeFile(root + cp932ToWide(format("\\F%05d.TXT", i), L'?'), "x");
    mapDrive('y', disk);
    const std::string db = upper(scratch_.path() + "\\LOG");
    ASSERT_TRUE(session_.start(programLine("-F " + db)));
    HWND dialog = pickDrive(L"y:", LBN_DBLCLK);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));

    // While it works: never more than 2000 lines, and the first one moves
    // on once the list is full. The window answers between its batches of
    // lines only, a few times in the whole walk, so the list may not be
    // seen full twice: the move is checked when it was.
    LRESULT most = 0;
    bool moved = false;
    int seenFull = 0;
    std::string first;
    waitFor(
        [&] {
            LRESULT count = ::SendMessageW(session_.list, LB_GETCOUNT, 0, 0);
            most = std::max(most, count);
            if (count >= 2000) {
                wchar_t line[256] = {};
                if (::SendMessageW(session_.list, LB_GETTEXTLEN, 0, 0) < 255 &&
                    ::SendMessageW(session_.list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line)) > 0) {
                    std::string shown = wideToCp932(line, '?');
                    ++seenFull;
                    if (!first.empty() && shown != first) moved = true;
                    first = shown;
                }
            }
            return moved || text(session_.status) == countText(db, 1);
        },
        120);
    EXPECT_LE(most, 2000);
    if (seenFull >= 2 && text(session_.status) != countText(db, 1)) {
        EXPECT_TRUE(moved);
    }
    ASSERT_TRUE(waitFor([&] { return text(session_.status) == countText(db, 1); }, 120)) << text(session_.status);
    EXPECT_EQ(listLines(session_.list).size(), 1u);
    EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace mox
