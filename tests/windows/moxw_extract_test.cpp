// MOXW.EXE and the sources of its volumes, driven from outside: a FAT
// image made by mkfs.fat, mtools and zip, registered by MOX.EXE; the
// status telling where the picked volume came from, and files found by a
// search or a view taken out of the image into a folder, with their bytes
// and dates, a name already there replaced only when the user says so, and
// an image changed since its registration and a volume without a source
// refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings/settings.h"
#include "core/store/volume_table.h"
#include "platform/win32/wide.h"
#include "search/test_catalogue.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"
#include "windows/moxw_driver.h"

namespace mox {
namespace {

using platform::win32::cp932ToWide;
using platform::win32::wideToCp932;
using namespace testing::moxw;

std::wstring w(const std::string& cp932) { return cp932ToWide(cp932, L'?'); }

std::string upper(std::string text) {
    Settings s = defaultSettings();
    s.databaseName = std::move(text);
    normaliseDatabaseName(s, "USER");
    return s.databaseName;
}

// The CRC-32 of zip and PNG, bit by bit: the figure the status shows of an
// image, worked out here without the program's own code.
std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A file's modification time as local time, "YYYY-MM-DD hh:mm:ss".
std::string localModified(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(w(path).c_str(), GetFileExInfoStandard, &data)) return "(none)";
    FILETIME local{};
    SYSTEMTIME t{};
    if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &t)) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

class MoxwExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        folder_ = scratch_.path() + "\\prog";
        ASSERT_TRUE(::CreateDirectoryW(w(folder_).c_str(), nullptr));
        const std::string built = wideToCp932(moduleDirectory(), '?') + "..\\..\\windows\\";
        ASSERT_TRUE(::CopyFileW(w(built + "MOXW.EXE").c_str(), w(folder_ + "\\MOXW.EXE").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW(w(built + "MOXW.HTM").c_str(), w(folder_ + "\\MOXW.HTM").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW(w(hostPath(MOX_EXE)).c_str(), w(folder_ + "\\MOX.EXE").c_str(), FALSE));
        // The image in a folder of the test's own, so that it can be changed.
        image_ = scratch_.path() + "\\EXTRACT.IMG";
        ASSERT_TRUE(::CopyFileW(w(hostPath(MOXW_EXTRACT_IMAGE)).c_str(), w(image_).c_str(), FALSE));
        char checksum[32];
        std::snprintf(checksum, sizeof checksum, " (CRC-32 %08X)",
                      static_cast<unsigned>(crc32Of(readFile(w(image_)))));
        sourceChecksum_ = checksum;
        target_ = scratch_.path() + "\\out";
        ASSERT_TRUE(::CreateDirectoryW(w(target_).c_str(), nullptr));
        db_ = upper(folder_ + "\\SHELF");
        const std::string said =
            runConsole(w("\"" + folder_ + "\\MOX.EXE\" --register --database " + db_ + " " + image_), folder_, "")
                .value_or("(not started)");
        ASSERT_TRUE(work_.reserve());
        // Beside it a volume that no image stands behind.
        testing::SilentFrontEnd quiet;
        testing::CatalogueVolume volume;
        volume.label = "NOSOURCE";
        testing::CatalogueFile file;
        file.fileName = "ALONE.TXT";
        file.directory = "\\";
        volume.files.push_back(file);
        ASSERT_GE(testing::addCatalogueVolume(db_, volume, work_, quiet), 0);
        store::VolumeList list;
        ASSERT_EQ(store::readVolumeList(db_, work_, list), 2) << said;
        ASSERT_TRUE(session_.start(w("\"" + folder_ + "\\MOXW.EXE\" -F " + db_)));
    }

    void TearDown() override {
        if (session_.main) {
            EXPECT_EQ(session_.program.close(session_.main), std::optional<DWORD>(0));
        }
    }

    // A line picked as a click picks it.
    void pick(HWND dialog, HWND list, int control, int line) {
        ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }

    // A search of the name through the search dialog, archives included,
    // ended by the clipboard's box.
    void search(const wchar_t* name) {
        HWND scan = session_.runDialog(kSearch, L"検索文字列の指定", kSearchText);
        ASSERT_NE(scan, nullptr);
        ::SetDlgItemTextW(scan, kSearchText, name);
        ::SendDlgItemMessageW(scan, kArchives, BM_SETCHECK, BST_CHECKED, 0);
        ::PostMessageW(scan, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(session_.answerBox(), std::optional<std::string>("結果をクリップボードに出力しました"));
    }

    // The extract dialog, open; its hit lines in `lines`.
    HWND openExtract(std::vector<std::string>& lines) {
        HWND dialog = session_.runDialog(kExtract, L"ファイルの取り出し", kHitList);
        if (dialog) lines = listLines(::GetDlgItem(dialog, kHitList));
        return dialog;
    }

    // The hit `path` of volume `label` picked (the dialog names its source:
    // the image's unless told), the target folder given, OK; the box's text.
    std::optional<std::string> extract(const std::string& path, const std::string& label = "EXTRACT",
                                       std::optional<std::string> source = std::nullopt) {
        if (!source) source = "出所: " + image_ + sourceChecksum_;
        std::vector<std::string> lines;
        HWND dialog = openExtract(lines);
        if (!dialog) return std::nullopt;
        auto found = std::find(lines.begin(), lines.end(), label + "  " + path);
        if (found == lines.end()) {
            ADD_FAILURE() << path << " is not among the " << lines.size() << " hits";
            session_.closeDialog(dialog, IDCANCEL);
            return std::nullopt;
        }
        pick(dialog, ::GetDlgItem(dialog, kHitList), kHitList, static_cast<int>(found - lines.begin()));
        EXPECT_TRUE(waitFor([&] { return itemText(dialog, kHitSource) == *source; }))
            << itemText(dialog, kHitSource);
        ::SetDlgItemTextW(dialog, kTargetFolder, w(target_).c_str());
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return session_.answerBox(IDYES);
    }

    testing::ScratchDirectory scratch_;
    std::string folder_;
    std::string image_;
    std::string target_;
    std::string db_;
    std::string sourceChecksum_;  // as the status ends for the image
    WorkBuffer work_;
    Session session_;
};

TEST_F(MoxwExtractTest, TheStatusTellsWhereThePickedVolumeWasRegisteredFrom) {
    // Nothing found yet: nothing to take out.
    HWND box = session_.commandBox(kExtract);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(itemText(box, 0xFFFF), "取り出すファイルを検索か表示で探して下さい");
    ASSERT_TRUE(session_.closeDialog(box, IDOK));

    const std::string checksum = sourceChecksum_;
    const std::string count = messages::volumeCount(db_, 2);
    ASSERT_TRUE(waitFor([&] { return listLines(session_.list).size() == 2; }));
    struct Case {
        int line;
        std::string status;
    };
    // The list is in label order: EXTRACT, then NOSOURCE; a line picked
    // again shows the same.
    const Case cases[] = {
        {0, "出所: " + image_ + checksum},
        {1, count},
        {0, "出所: " + image_ + checksum},
    };
    for (const Case& c : cases) {
        pick(session_.main, session_.list, Session::kListId, c.line);
        EXPECT_TRUE(waitFor([&] { return text(session_.status) == c.status; }, 5))
            << "line " << c.line << ": " << text(session_.status);
    }
}

TEST_F(MoxwExtractTest, FoundFilesComeOutOfTheImageWithTheirBytesAndDates) {
    const std::string expected = hostPath(MOXW_EXTRACT_EXPECTED);
    struct Case {
        const wchar_t* search;
        std::vector<std::string> hits;  // the dialog's lines
        std::string path;               // the one taken out
        std::string name;
        std::string date;
        std::string said;
    };
    const Case cases[] = {
        {L"DEEP.TXT", {"EXTRACT  \\SUB\\DEEPER\\DEEP.TXT"}, "\\SUB\\DEEPER\\DEEP.TXT", "DEEP.TXT",
         "1994-03-05 12:34:56", "\\SUB\\DEEPER\\DEEP.TXT を DEEP.TXT に書き出しました（2,640 バイト）"},
        // The archive is found ahead of its member.
        {L"GUIDE.TXT", {"EXTRACT  \\PACK.ZIP", "EXTRACT  \\PACK.ZIP\\DOC\\GUIDE.TXT"}, "\\PACK.ZIP\\DOC\\GUIDE.TXT",
         "GUIDE.TXT", "1995-06-07 08:09:10", "\\PACK.ZIP\\DOC\\GUIDE.TXT を GUIDE.TXT に書き出しました（1,920 バイト）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        search(c.search);
        std::vector<std::string> lines;
        HWND dialog = openExtract(lines);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(lines, c.hits);
        ASSERT_TRUE(session_.closeDialog(dialog, IDCANCEL));
        EXPECT_EQ(extract(c.path), std::optional<std::string>(c.said));
        const std::string written = target_ + "\\" + c.name;
        EXPECT_EQ(readFile(w(written)), readFile(w(expected + "\\" + c.name)));
        EXPECT_EQ(localModified(written), c.date);
    }

    // A disk's contents offer its files too.
    pick(session_.main, session_.list, Session::kListId, 0);
    ::PostMessageW(session_.main, WM_COMMAND, kView, 0);
    EXPECT_EQ(session_.answerBox(), std::optional<std::string>("結果をクリップボードに出力しました"));
    EXPECT_TRUE(waitFor([&] { return text(session_.status) == "出所: " + image_ + sourceChecksum_; }, 5))
        << text(session_.status);
    std::vector<std::string> lines;
    HWND dialog = openExtract(lines);
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> files = {"EXTRACT  \\PACK.ZIP", "EXTRACT  \\PACK.ZIP\\DOC\\GUIDE.TXT",
                                            "EXTRACT  \\SUB\\DEEPER\\DEEP.TXT"};
    EXPECT_EQ(lines, files);
    ASSERT_TRUE(session_.closeDialog(dialog, IDCANCEL));
}

TEST_F(MoxwExtractTest, ANameThereIsReplacedOnlyOnYesAndWhatCannotBeTrustedIsRefused) {
    const std::string written = target_ + "\\DEEP.TXT";
    const std::string original = readFile(w(hostPath(MOXW_EXTRACT_EXPECTED) + "\\DEEP.TXT"));
    search(L"DEEP.TXT");
    writeFile(w(written), "mine\r\n");

    // No: the box asked, and the file stays the user's.
    std::vector<std::string> lines;
    HWND dialog = openExtract(lines);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    ::SetDlgItemTextW(dialog, kTargetFolder, w(target_).c_str());
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(session_.answerBox(IDNO), std::optional<std::string>("DEEP.TXT はすでにあります\n置き換えますか？"));
    EXPECT_EQ(session_.nextBox(1.5), nullptr);
    EXPECT_EQ(readFile(w(written)), "mine\r\n");

    // Yes: replaced.
    EXPECT_EQ(extract("\\SUB\\DEEPER\\DEEP.TXT"), std::optional<std::string>("DEEP.TXT はすでにあります\n置き換えますか？"));
    EXPECT_EQ(session_.answerBox(),
              std::optional<std::string>("\\SUB\\DEEPER\\DEEP.TXT を DEEP.TXT に書き出しました（2,640 バイト）"));
    EXPECT_EQ(readFile(w(written)), original);

    // The image changed since it was registered (one byte of its free
    // space): refused, the folder left alone.
    ::DeleteFileW(w(written).c_str());
    {
        HANDLE file = ::CreateFileW(w(image_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = 1400 * 1024;
        ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        DWORD done = 0;
        ::WriteFile(file, "x", 1, &done, nullptr);
        ::CloseHandle(file);
    }
    std::optional<std::string> said = extract("\\SUB\\DEEPER\\DEEP.TXT");
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("は登録のあとで変わっています"), std::string::npos) << *said;
    EXPECT_EQ(::GetFileAttributesW(w(written).c_str()), INVALID_FILE_ATTRIBUTES);

    // A volume that no record ties to an image: nothing to copy from.
    search(L"ALONE.TXT");
    EXPECT_EQ(extract("\\ALONE.TXT", "NOSOURCE", "出所の記録がありません"),
              std::optional<std::string>("NOSOURCE の登録元（イメージかフォルダ）が記録されていません"));
    EXPECT_EQ(::GetFileAttributesW(w(target_ + "\\ALONE.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace mox
