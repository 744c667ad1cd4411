// MOXW.EXE driven from outside as a user's tools see it: a database with
// three volumes made through the core, the program started on it with -F,
// its list box lines, title and status read through the window, then View
// on the second line, whose report must reach the clipboard as the core
// writes it, Delete on the first line, and the close.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/search/report_format.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "core/store/volume_table.h"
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

TEST(MoxwWindowTest, ListsTheVolumesAndViewsOneIntoTheClipboard) {
    testing::ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    Settings settings = defaultSettings();
    settings.databaseName = scratch.path() + "\\Gui";
    normaliseDatabaseName(settings, "USER");  // as the program will name it
    const std::string db = settings.databaseName;

    WorkBuffer work;
    ASSERT_TRUE(work.reserve());
    testing::SilentFrontEnd quiet;
    auto file = [](std::string name, std::uint32_t size, std::string directory, std::string comment,
                   int parent) {
        testing::CatalogueFile f;
        f.fileName = std::move(name);
        f.size = size;
        f.directory = std::move(directory);
        f.comment = std::move(comment);
        f.parent = parent;
        return f;
    };
    auto volume = [](std::string label, std::uint32_t total, std::uint32_t free,
                     std::vector<testing::CatalogueFile> files) {
        testing::CatalogueVolume v;
        v.label = std::move(label);
        v.totalBytes = total;
        v.freeBytes = free;
        v.files = std::move(files);
        return v;
    };
    const testing::CatalogueVolume gamma = volume(
        "GAMMA", 1457664, 4096, {file("TOOLS.ZIP", 2000, "\\", "", -1), file("MAKE.EXE", 900, "\\", "", 0)});
    const testing::CatalogueVolume alpha = volume("ALPHA", 1457664, 123456, {file("README.TXT", 120, "\\", "説明", -1)});
    const testing::CatalogueVolume beta =
        volume("BETA", 737280, 1024,
               {file("MAIN.C", 300, "\\SRC\\", "", -1), file("MAIN.H", 40, "\\SRC\\", "", -1),
                file("MEMO.DOC", 7000, "\\", "メモ", -1)});
    for (const testing::CatalogueVolume* v : {&gamma, &alpha, &beta}) {
        ASSERT_GE(testing::addCatalogueVolume(db, *v, work, quiet), 0);
    }
    store::VolumeList volumes;
    ASSERT_EQ(store::readVolumeList(db, work, volumes), 3);
    ASSERT_EQ(volumes.volumes.size(), 3u);

    Program program;
    ASSERT_TRUE(program.start(L"\"" + moduleDirectory() + L"..\\..\\windows\\MOXW.exe\" -F " +
                              cp932ToWide(scratch.path() + "\\Gui", L'?') + L" -A YES"));
    HWND main = nullptr;
    ASSERT_TRUE(waitFor([&] { return (main = findWindow(program.id(), L"MOXCLASS")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return text(main).rfind("MOX for Windows - ", 0) == 0; }));
    EXPECT_EQ(text(main), "MOX for Windows - " + db);

    // Label order; the entry count moved in front of the label's date and
    // the space figures.
    HWND list = ::GetDlgItem(main, kListId);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> expected;
    int number = 0;
    for (const store::VolumeNode& node : volumes.volumes) {
        const std::string diskLine = search::formatDiskLine(node.record);
        expected.push_back(format("%4d: ", ++number) + diskLine.substr(0, 12) +
                           format(" %6d 件 ", static_cast<int>(node.record.entryCount)) + diskLine.substr(12));
    }
    EXPECT_EQ(listLines(list), expected);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[1], "   2: BETA              3 件 93-01-15 12:00:00       1,024 /    737,280 Byte 残");
    // Every line can be scrolled into view: the list scrolls as far as its
    // widest line reaches, and no farther than its margin.
    const int widest = widestInListFont(expected);
    ASSERT_GT(widest, 0);
    const LRESULT extent = ::SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GE(extent, widest);
    EXPECT_LE(extent, widest + 8);

    HWND status = ::GetDlgItem(main, kStatusId);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(text(status), db + " には 3 個のディスク情報が登録されています");

    // View on BETA: the report on the clipboard, then the box that says so.
    ::SendMessageW(list, LB_SETCURSEL, 1, 0);
    ::PostMessageW(main, WM_COMMAND, kView, 0);
    HWND box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = findWindow(program.id(), L"#32770")) != nullptr; }));
    wchar_t boxText[256] = {};
    ASSERT_TRUE(waitFor([&] { return ::GetDlgItemTextW(box, 0xFFFF, boxText, 256) > 0; }));
    EXPECT_EQ(wideToCp932(boxText, '?'), "結果をクリップボードに出力しました");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return !::IsWindow(box); }));

    std::optional<std::string> clipboard = clipboardText();
    ASSERT_TRUE(clipboard);
    EXPECT_NE(clipboard->find("\r\n"), std::string::npos);
    store::StoreState state;
    std::optional<std::uint32_t> total = search::selectListedVolume(settings, work, state, 1);
    ASSERT_TRUE(total);
    ASSERT_EQ(state.currentVolume.labelText(), "BETA");
    testing::StringSink report;
    ASSERT_EQ(search::volumeContentsReport(settings, state, *total, 'Y', work, report, quiet), 3u);
    // The header's first line holds the time of the report: the rest must
    // be the same text.
    const std::string shown = withoutCarriageReturns(*clipboard);
    ASSERT_EQ(shown.rfind("MOX Ver 1.06", 0), 0u) << shown;
    ASSERT_NE(shown.find('\n'), std::string::npos);
    EXPECT_EQ(shown.substr(shown.find('\n')), report.text.substr(report.text.find('\n')));
    EXPECT_NE(shown.find("MEMO"), std::string::npos);

    // Delete on ALPHA: the question names the label; Yes, and the list and
    // the count follow.
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    ::PostMessageW(main, WM_COMMAND, kDelete, 0);
    ASSERT_TRUE(waitFor([&] { return (box = findWindow(program.id(), L"#32770")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return ::GetDlgItemTextW(box, 0xFFFF, boxText, 256) > 0; }));
    EXPECT_EQ(wideToCp932(boxText, '?'), "「ALPHA」を削除してよろしいですか？");
    ::PostMessageW(box, WM_COMMAND, IDYES, 0);
    const std::string twoLeft = db + " には 2 個のディスク情報が登録されています";
    ASSERT_TRUE(waitFor([&] { return text(status) == twoLeft; })) << text(status);
    std::vector<std::string> left = listLines(list);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].substr(0, 11), "   1: BETA ");
    EXPECT_EQ(left[1].substr(0, 12), "   2: GAMMA ");

    EXPECT_EQ(program.close(main), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace mox
