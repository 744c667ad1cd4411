// MOXW.EXE's dialogs driven from outside: a folder mapped to drive B:
// through the drive map beside the program is registered through the
// drive dialog, registered again up to the yes/no question (answered No),
// and searched in the three kinds through the search dialog, whose
// remembered text and type survive a Cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/search/report_format.h"
#include "core/search/scan.h"
#include "core/settings/settings.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/win32/wide.h"
#include "support/report_sinks.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"
#include "windows/moxw_driver.h"

namespace mox {
namespace {

using platform::win32::cp932ToWide;
using platform::win32::wideToCp932;
using namespace testing::moxw;

// The entry of the drive map beside MOXW.EXE, gone with the test.
class MappedDrive {
public:
    MappedDrive(char letter, const std::string& cp932Path) {
        std::wstring folder = moduleDirectory() + L"..\\..\\windows\\dosdevices";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        entry_ = folder + L"\\" + static_cast<wchar_t>(letter) + L".txt";
        writeFile(entry_, cp932Path + "\r\n");
    }
    ~MappedDrive() { ::DeleteFileW(entry_.c_str()); }

private:
    std::wstring entry_;
};

class MoxwDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        settings_ = defaultSettings();
        settings_.databaseName = scratch_.path() + "\\Dlg";
        normaliseDatabaseName(settings_, "USER");
        ASSERT_TRUE(work_.reserve());
        // DLGDISK: two text files, one with a comment, and a subdirectory.
        disk_ = scratch_.path() + "\\disk";
        const std::wstring root = cp932ToWide(disk_, L'?');
        ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW((root + L"\\SRC").c_str(), nullptr));
        writeFile(root + L"\\.windows-label", "DLGDISK\n");
        writeFile(root + L"\\README.TXT", "read me\n");
        writeFile(root + L"\\NOTES.TXT", "notes\n");
        writeFile(root + L"\\_.HI", "README   TXT 説明のテキスト\r\n");
        writeFile(root + L"\\SRC\\MAIN.C", "int main;\n");
    }

    bool startProgram() {
        bool started = session_.start(L"\"" + moduleDirectory() + L"..\\..\\windows\\MOXW.exe\" -F " +
                                      cp932ToWide(scratch_.path() + "\\Dlg", L'?') + L" -A NO");
        main_ = session_.main;
        status_ = session_.status;
        list_ = session_.list;
        return started;
    }

    HWND runDialog(UINT command, const wchar_t* caption, int control) {
        return session_.runDialog(command, caption, control);
    }

    // The drive dialog with drive B: picked and its label shown.
    HWND openDriveDialog() { return runDialog(kRegister, L"登録ドライブの選択", kDriveList); }

    // Drive B: picked in the drive list, as a click (LBN_SELCHANGE) or a
    // double click (LBN_DBLCLK) does it.
    bool pickB(HWND dialog, WORD notification) {
        HWND drives = ::GetDlgItem(dialog, kDriveList);
        LRESULT b = ::SendMessageW(drives, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"b:"));
        if (b == LB_ERR) return false;
        ::SendMessageW(drives, LB_SETCURSEL, static_cast<WPARAM>(b), 0);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kDriveList, notification), reinterpret_cast<LPARAM>(drives));
        return true;
    }

    // The drive dialog with drive B: picked and its label shown.
    HWND pickDriveB() {
        HWND dialog = openDriveDialog();
        if (!dialog || !pickB(dialog, LBN_SELCHANGE)) return nullptr;
        if (!waitFor([&] { return itemText(dialog, kLabel) == "DLGDISK"; })) return nullptr;
        return dialog;
    }

    std::optional<std::string> answerBox() { return session_.answerBox(); }

    std::string countText(int count) {
        return settings_.databaseName + format(" には %d 個のディスク情報が登録されています", count);
    }

    std::vector<store::VolumeRecord> records() {
        store::VolumeList list;
        store::readVolumeList(settings_.databaseName, work_, list);
        std::vector<store::VolumeRecord> out;
        for (const store::VolumeNode& node : list.volumes) out.push_back(node.record);
        return out;
    }

    // The search dialog, open.
    HWND openSearch() {
        return runDialog(kSearch, L"検索文字列の指定", kSearchText);
    }

    // The box that tells of the clipboard, answered; the clipboard's text.
    std::optional<std::string> clipboardReport() {
        std::optional<std::string> said = answerBox();
        if (!said) return std::nullopt;
        EXPECT_EQ(*said, "結果をクリップボードに出力しました");
        return clipboardText();
    }

    testing::ScratchDirectory scratch_;
    Settings settings_;
    WorkBuffer work_;
    std::string disk_;
    Session session_;
    Program& program_ = session_.program;
    HWND main_ = nullptr;
    HWND status_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(MoxwDialogsTest, RegistersThroughTheDriveDialogAndAsksAgainInTheYesNoDialog) {
    MappedDrive b('b', disk_);
    ASSERT_TRUE(startProgram());
    EXPECT_EQ(text(status_), settings_.databaseName + " は存在しないか，何も登録されていません");

    // The drive dialog shows the root of the mapped folder; the archive
    // box follows -A NO.
    HWND dialog = pickDriveB();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> root = listLines(::GetDlgItem(dialog, kDirectoryList));
    EXPECT_NE(std::find(root.begin(), root.end(), "[SRC]"), root.end());
    EXPECT_NE(std::find(root.begin(), root.end(), "README.TXT"), root.end());
    EXPECT_EQ(::IsDlgButtonChecked(dialog, kArchives), BST_UNCHECKED);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));

    // The final status refills the list: one volume with its five entries.
    ASSERT_TRUE(waitFor([&] { return text(status_) == countText(1); })) << text(status_);
    std::vector<store::VolumeRecord> volumes = records();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].labelText(), "DLGDISK");
    EXPECT_EQ(volumes[0].entryCount, 4u);  // README, NOTES, _.HI and MAIN.C
    std::vector<std::string> lines = listLines(list_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 14), "   1: DLGDISK ");
    EXPECT_NE(lines[0].find("      4 件"), std::string::npos) << lines[0];

    // The same drive again, with a file more: the notice, both disk lines
    // and the question in the yes/no dialog, one line a static. No keeps
    // the database as it was (Yes would store five entries).
    writeFile(cp932ToWide(disk_, L'?') + L"\\NEW.TXT", "new\n");
    dialog = pickDriveB();
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    HWND question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        question = findDialog(program_.id(), L"MOX for Windows", kFirstLine);
        return question && ::IsWindowVisible(question);
    }));
    std::vector<std::string> shown;
    for (int id = kFirstLine; id < kFirstLine + 5; ++id) shown.push_back(itemText(question, id));
    // The host's free space may have changed in between: then the notice
    // says the disk changed.
    EXPECT_EQ(shown[0].rfind("★通知★　DLGDISK は登録済みです", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], "ＤＢ : " + search::formatDiskLine(volumes[0]) + "      4 件");
    EXPECT_EQ(shown[2].rfind("ﾃﾞｨｽｸ: DLGDISK ", 0), 0u) << shown[2];
    EXPECT_EQ(shown[3], "");
    EXPECT_EQ(shown[4], "再登録しますか？");
    // Each line within its static when drawn in the list's fixed-pitch
    // font (which the dialog gives them), and room for a report line of 79
    // columns where the screen is that wide (a prefix without Japanese
    // fonts draws it in a wider one). The dialog stays on the screen.
    // (Wine does not answer WM_GETFONT from another process.)
    RECT screen{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0));
    const int reportLine = widestInListFont({std::string(79, '0')});
    for (int id = kFirstLine; id < kFirstLine + 5; ++id) {
        SCOPED_TRACE(id);
        RECT client{};
        ASSERT_TRUE(::GetClientRect(::GetDlgItem(question, id), &client));
        EXPECT_LE(widestInListFont({shown[static_cast<std::size_t>(id - kFirstLine)]}), client.right);
        if (reportLine + 64 <= screen.right - screen.left) {
            EXPECT_LE(reportLine, client.right);
        }
    }
    RECT placed{};
    ASSERT_TRUE(::GetWindowRect(question, &placed));
    EXPECT_GE(placed.left, screen.left);
    EXPECT_LE(placed.right, screen.right);
    ::PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(question); }));
    // "再登録を中止しました" asks for the refresh, whose count text follows it.
    ASSERT_TRUE(waitFor([&] { return text(status_) == countText(1) && listLines(list_).size() == 1; }))
        << text(status_);
    volumes = records();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].entryCount, 4u);

    EXPECT_EQ(program_.close(main_), std::optional<DWORD>(0));
}

TEST_F(MoxwDialogsTest, SearchesInTheThreeKindsAndCancelKeepsTheRememberedSearch) {
    MappedDrive b('b', disk_);
    ASSERT_TRUE(startProgram()) << "no window";
    // A double click on a drive with a label registers it at once; the
    // archive box checked turns the archive switch on for the searches too.
    HWND dialog = openDriveDialog();
    ASSERT_NE(dialog, nullptr);
    ::SendDlgItemMessageW(dialog, kArchives, BM_CLICK, 0, 0);
    ASSERT_EQ(::IsDlgButtonChecked(dialog, kArchives), BST_CHECKED);
    ASSERT_TRUE(pickB(dialog, LBN_DBLCLK));
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));
    ASSERT_TRUE(waitFor([&] { return text(status_) == countText(1); })) << text(status_);
    settings_.archives = true;

    struct Case {
        search::SearchKind kind;
        int button;
        const char* text;
        const char* condition;
        const char* end;
    };
    const Case cases[] = {
        {search::SearchKind::Wild, 407, "*.TXT", "Wild検索条件", "\n以上  2 件\n"},
        {search::SearchKind::Grep, kGrep, "MAI", "Grep検索条件 : ファイル名 - MAI.", "\n以上  1 件\n"},
        {search::SearchKind::Desc, kDesc, "説明", "Desc検索条件 : コメント - 説明", "\n以上  1 件\n"},
    };
    testing::SilentFrontEnd quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HWND scan = openSearch();
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(::IsDlgButtonChecked(scan, kArchives), BST_CHECKED);
        EXPECT_EQ(::IsDlgButtonChecked(scan, kDirectories), BST_UNCHECKED);
        ::SetDlgItemTextW(scan, kSearchText, cp932ToWide(c.text, L'?').c_str());
        ::SendDlgItemMessageW(scan, c.button, BM_CLICK, 0, 0);
        ASSERT_EQ(::IsDlgButtonChecked(scan, c.button), BST_CHECKED);
        ::PostMessageW(scan, WM_COMMAND, IDOK, 0);
        std::optional<std::string> clipboard = clipboardReport();
        ASSERT_TRUE(clipboard);
        const std::string report = withoutCarriageReturns(*clipboard);
        EXPECT_NE(report.find("DataBase " + settings_.databaseName + "   " + c.condition), std::string::npos) << report;
        ASSERT_GE(report.size(), std::string(c.end).size());
        EXPECT_EQ(report.substr(report.size() - std::string(c.end).size()), c.end) << report;
        // The same text as the core writes, but for the time in the header.
        store::StoreState state;
        testing::StringSink expected;
        ASSERT_TRUE(search::startSearch(c.kind, c.text, settings_, state, work_, expected, quiet));
        ASSERT_NE(report.find('\n'), std::string::npos);
        EXPECT_EQ(report.substr(report.find('\n')), expected.text.substr(expected.text.find('\n')));
    }

    // The remembered search: the comment search for "説明"; Cancel after a
    // change leaves it as it was.
    HWND scan = openSearch();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(itemText(scan, kSearchText), "説明");
    EXPECT_EQ(::IsDlgButtonChecked(scan, kDesc), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(scan, kWild), BST_UNCHECKED);
    ::SetDlgItemTextW(scan, kSearchText, L"OTHER");
    ::SendDlgItemMessageW(scan, kWild, BM_CLICK, 0, 0);
    ::PostMessageW(scan, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(scan); }));
    scan = openSearch();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(itemText(scan, kSearchText), "説明");
    EXPECT_EQ(::IsDlgButtonChecked(scan, kDesc), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(scan, kWild), BST_UNCHECKED);

    // An empty text is refused; the dialog stays.
    ::SetDlgItemTextW(scan, kSearchText, L"");
    ::PostMessageW(scan, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(answerBox(), std::optional<std::string>("検索する文字列を指定して下さい"));
    EXPECT_TRUE(::IsWindow(scan));
    ::PostMessageW(scan, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(scan); }));

    // The arrow keys choose the kind, as the dialog manager moves through
    // the group of radio buttons: Down from WILD to GREP, on to the
    // comment, and Up back to GREP, which the search then runs.
    {
        HWND scan = openSearch();
        ASSERT_NE(scan, nullptr);
        ::SetDlgItemTextW(scan, kSearchText, L"MAI");
        ::SendDlgItemMessageW(scan, kWild, BM_CLICK, 0, 0);
        struct Key {
            int from;
            WPARAM key;
            int checked;
        };
        for (const Key& k : {Key{kWild, VK_DOWN, kGrep}, Key{kGrep, VK_DOWN, kDesc}, Key{kDesc, VK_UP, kGrep}}) {
            SCOPED_TRACE(k.from);
            ::PostMessageW(::GetDlgItem(scan, k.from), WM_KEYDOWN, k.key, 0);
            ASSERT_TRUE(waitFor([&] { return ::IsDlgButtonChecked(scan, k.checked) == BST_CHECKED; }));
            for (int other : {kWild, kGrep, kDesc}) {
                if (other != k.checked) {
                    EXPECT_EQ(::IsDlgButtonChecked(scan, other), BST_UNCHECKED) << other;
                }
            }
        }
        ::PostMessageW(scan, WM_COMMAND, IDOK, 0);
        std::optional<std::string> clipboard = clipboardReport();
        ASSERT_TRUE(clipboard);
        EXPECT_NE(clipboard->find("Grep検索条件 : ファイル名 - MAI."), std::string::npos) << *clipboard;
    }

    EXPECT_EQ(program_.close(main_), std::optional<DWORD>(0));
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

TEST_F(MoxwDialogsTest, ADiskWithoutALabelCannotBeChosen) {
    ASSERT_TRUE(::DeleteFileW((cp932ToWide(disk_, L'?') + L"\\.windows-label").c_str()));
    MappedDrive b('b', disk_);
    ASSERT_TRUE(startProgram());
    const std::string before = text(status_);
    const std::string warning = "B:ドライブのディスクはラベルがありません，ラベルのないディスクは登録できません";

    // At start the directory list shows the current drive's root, and no
    // drive is chosen: OK does nothing.
    HWND dialog = openDriveDialog();
    ASSERT_NE(dialog, nullptr);
    wchar_t current[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 3u);
    std::wstring top(current + 3);
    top = top.substr(0, top.find(L'\\'));
    const std::string topShown = "[" + upper(wideToCp932(top, '?')) + "]";
    std::vector<std::string> shown = listLines(::GetDlgItem(dialog, kDirectoryList));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& line) { return upper(line) == topShown; }))
        << topShown << " not among " << shown.size();
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(session_.nextBox(1), nullptr);
    EXPECT_TRUE(::IsWindow(dialog));

    // Picked (as arrowing through the list picks it): no box, the label
    // field says there is none. OK and a double click choose it: each time
    // the warning, and the dialog stays with its directory list.
    ASSERT_TRUE(pickB(dialog, LBN_SELCHANGE));
    ASSERT_TRUE(waitFor([&] { return itemText(dialog, kLabel) == "（ラベルなし）"; })) << itemText(dialog, kLabel);
    EXPECT_EQ(session_.nextBox(1), nullptr);
    std::vector<std::string> root = listLines(::GetDlgItem(dialog, kDirectoryList));
    EXPECT_NE(std::find(root.begin(), root.end(), "README.TXT"), root.end());
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(answerBox(), std::optional<std::string>(warning));
    ASSERT_TRUE(pickB(dialog, LBN_DBLCLK));
    EXPECT_EQ(answerBox(), std::optional<std::string>(warning));
    EXPECT_TRUE(::IsWindow(dialog));

    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(dialog); }));
    EXPECT_EQ(text(status_), before);
    EXPECT_EQ(::GetFileAttributesW(cp932ToWide(settings_.databaseName + ".VOL", L'?').c_str()),
              INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(program_.close(main_), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace mox
