// Drives on both hosts: a host directory as the root of a disk, made here
// with std::filesystem, and (under wine, when the test script has mapped a
// scratch directory to a letter in the prefix) a native Windows drive and the
// Windows drive map.
#include "platform/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/shell.h"
#include "support/drive_listing.h"

namespace mox::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string utf8Of(const fs::path& path) { return utf8(path.u8string().c_str()); }

using testing::entries;
using testing::names;
using testing::readFile;
using testing::writeFile;

std::optional<DirectoryEntry> entryNamed(Drive& drive, std::string_view directory, std::string_view name) {
    for (const DirectoryEntry& e : entries(drive, directory, kAttrHidden | kAttrSystem | kAttrDirectory | kAttrLabel))
        if (e.name == name) return e;
    return std::nullopt;
}

void setModified(const fs::path& path, std::time_t when) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

DosDateTime localDosTime(std::time_t when) {
    const std::tm local = *std::localtime(&when);
    return packDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}

// What the core does with a label in file-name form: the part before a dot
// padded to 8, then the rest.
std::string rebuiltLabel(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 > 3) return name;
    std::string label = name.substr(0, dot);
    label.resize(8, ' ');
    return label + name.substr(dot + 1);
}

// A scratch directory as the root of a disk.
class HostDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string scratch = makeTemporaryDirectory();
        ASSERT_FALSE(scratch.empty());
        // One level down, so that a path that tries to leave the disk has
        // something to find.
        base_ = fs::path(toHostPath(scratch));
        root_ = base_ / "disk";
        fs::create_directory(root_);
        writeFile(base_ / "outside.txt", "outside");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path add(std::u8string_view name, std::string_view content = "") {
        fs::path path = root_ / fs::path(name);
        writeFile(path, content);
        return path;
    }
    fs::path addDirectory(std::u8string_view name) {
        fs::path path = root_ / fs::path(name);
        fs::create_directories(path);
        return path;
    }
    std::unique_ptr<Drive> drive() { return openHostDirectoryDrive(root_.native()); }

    fs::path base_, root_;
};

TEST_F(HostDirectoryTest, SearchesFollowDosAttributeRulesInCp932Order) {
    add(u8"b.txt", "bbb");
    add(u8"A.TXT", "a");
    add(u8".profile", "hidden");
    addDirectory(u8"sub");
    addDirectory(u8".cache");
    add(u8"日本語.txt", "ja");
    add(u8"ｶﾅ.txt");
    add(u8"é.txt");  // no CP932 form
    add(u8"_a");
    writeFile(root_ / ".windows-label", "MOX DISK01\n");

    struct Case {
        const char* what;
        std::uint8_t attributes;
        std::vector<std::string> expected;
    };
    // Bytewise on CP932: '.' 2E, 'A' 41, '_' 5F, 'b' 62, 日 93 FA, ｶ B6.
    const Case cases[] = {
        {"normal files", 0, {"A.TXT", "_.txt", "_a", "b.txt", "日本語.txt", "ｶﾅ.txt"}},
        {"read-only and archive select nothing more", kAttrReadOnly | kAttrArchive,
         {"A.TXT", "_.txt", "_a", "b.txt", "日本語.txt", "ｶﾅ.txt"}},
        // A file's leading dot becomes '_' (it would leave no name part).
        {"hidden", kAttrHidden, {"A.TXT", "_.txt", "_a", "_profile", "b.txt", "日本語.txt", "ｶﾅ.txt"}},
        {"directories, not hidden ones", kAttrDirectory, {"A.TXT", "_.txt", "_a", "b.txt", "sub", "日本語.txt", "ｶﾅ.txt"}},
        {"directories and hidden", kAttrDirectory | kAttrHidden,
         {".cache", "A.TXT", "_.txt", "_a", "_profile", "b.txt", "sub", "日本語.txt", "ｶﾅ.txt"}},
        {"the label alone", kAttrLabel, {"MOX DISK.01"}},
        {"the label with the rest", kAttrLabel | kAttrHidden,
         {"MOX DISK.01", "A.TXT", "_.txt", "_a", "_profile", "b.txt", "日本語.txt", "ｶﾅ.txt"}},
    };
    auto disk = drive();
    ASSERT_TRUE(disk->ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(*disk, "\\", c.attributes), c.expected);
    }
    // One listing holds what each search finds but the label, in its order.
    const DirectoryListing listing = disk->list("\\");
    for (const Case& c : cases) {
        if (c.attributes & kAttrLabel) continue;
        SCOPED_TRACE(c.what);
        std::vector<std::string> listed;
        for (const DirectoryEntry& e : listing.entries)
            if (searchFinds(e.attributes, c.attributes)) listed.push_back(e.name);
        EXPECT_EQ(listed, c.expected);
    }

    struct Attributes {
        const char* name;
        std::uint8_t attributes;
        std::uint32_t size;
    };
    const Attributes expected[] = {
        {"b.txt", kAttrArchive, 3},
        {"_profile", kAttrArchive | kAttrHidden, 6},
        {"sub", kAttrDirectory, 0},
        {".cache", kAttrDirectory | kAttrHidden, 0},
        {"日本語.txt", kAttrArchive, 2},
        {"MOX DISK.01", kAttrLabel, 0},
    };
    for (const Attributes& e : expected) {
        SCOPED_TRACE(e.name);
        std::optional<DirectoryEntry> entry = entryNamed(*disk, "\\", e.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->attributes, e.attributes);
        EXPECT_EQ(entry->size, e.size);
    }
    // The name as listed leads back to the dot file; the dot name does not.
    std::unique_ptr<DriveFile> profile = disk->open("\\_PROFILE");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->size(), 6u);
    EXPECT_FALSE(disk->open("\\.profile"));
}

TEST_F(HostDirectoryTest, SubdirectoriesHaveDotEntriesAndAreFoundLikeDos) {
    // 表 and ソ end in the byte 0x5C, a backslash: they must not split a path.
    addDirectory(u8"Docs/表示");
    writeFile(root_ / "Docs" / fs::path(u8"表示") / fs::path(u8"ソフト.txt"), "soft");
    writeFile(root_ / "Docs" / "readme.txt", "r");
    auto disk = drive();

    EXPECT_EQ(names(*disk, "\\", kAttrDirectory | kAttrHidden), std::vector<std::string>{"Docs"});
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"\\Docs\\", {".", "..", "readme.txt", "表示"}},
        {"\\DOCS\\", {".", "..", "readme.txt", "表示"}},
        {"\\docs", {".", "..", "readme.txt", "表示"}},
        {"\\DOCS\\表示\\", {".", "..", "ソフト.txt"}},
        {"\\DOCS\\表示\\ソフト.txt\\", {}},  // a file is no directory
        {"\\NONE\\", {}},
        {"\\..\\", {}},
        {"\\DOCS\\..\\..\\", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(names(*disk, c.path, kAttrDirectory | kAttrHidden), c.expected);
    }
    std::optional<DirectoryEntry> dot = entryNamed(*disk, "\\DOCS\\", ".");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->attributes, kAttrDirectory);
    // Dot entries are directories, so a search for files alone leaves them out.
    EXPECT_EQ(names(*disk, "\\DOCS\\", 0), std::vector<std::string>{"readme.txt"});

    auto file = disk->open("\\docs\\表示\\ソフト.TXT");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 4u);

    // Case is folded for single-byte letters only: ヂ is 83 61 and ア is
    // 83 41, a trail byte that looks like "a" and "A".
    writeFile(root_ / fs::path(u8"ヂ.txt"), "d");
    EXPECT_TRUE(disk->open("\\ヂ.TXT"));
    EXPECT_EQ(disk->open("\\ア.txt"), nullptr);
}

TEST_F(HostDirectoryTest, DatesAreLocalTimeClampedToWhatDosHolds) {
    struct Case {
        const char8_t* name;
        std::time_t modified;
        DosDateTime expected;
    };
    // 2001-02-03 04:05:06 UTC, whatever that is here; an even second and an
    // odd one.
    const std::time_t sample = 981173106;
    const Case cases[] = {
        {u8"even", sample, localDosTime(sample)},
        {u8"odd", sample + 1, localDosTime(sample)},
        {u8"early", 170000000, {0x0021, 0x0000}},         // 1975
        {u8"late", 5700000000LL, {0xFF9F, 0xBF7D}},       // 2150
    };
    for (const Case& c : cases) setModified(add(c.name, "x"), c.modified);
    auto disk = drive();
    for (const Case& c : cases) {
        std::string name = utf8(c.name);
        SCOPED_TRACE(name);
        std::optional<DirectoryEntry> entry = entryNamed(*disk, "\\", name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->date, c.expected.date);
        EXPECT_EQ(entry->time, c.expected.time);
    }
}

TEST_F(HostDirectoryTest, SizesAbove4GiBAreStoredAsTheLargest) {
    fs::path big = add(u8"big.img");
    std::error_code error;
    fs::resize_file(big, 5ull << 30, error);  // sparse where the host can
    if (error) GTEST_SKIP() << "no 5 GiB file here: " << error.message();
    add(u8"edge.bin", std::string(1, 'x'));
    auto disk = drive();
    EXPECT_EQ(entryNamed(*disk, "\\", "big.img")->size, 4294967295u);
    EXPECT_EQ(entryNamed(*disk, "\\", "edge.bin")->size, 1u);
    auto file = disk->open("\\BIG.IMG");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 5ull << 30);
}

TEST_F(HostDirectoryTest, LabelIsTheFirstLineOfWindowsLabel) {
    struct Case {
        const char* what;
        std::string content;
        std::string name;  // as a label search returns it
        std::string label;  // as the core rebuilds it
    };
    const Case cases[] = {
        {"11 characters", "DISK01BACKU\n", "DISK01BA.CKU", "DISK01BACKU"},
        {"blanks before the last 3", "DATA    001", "DATA.001", "DATA    001"},
        {"8 or fewer", "BACKUP\r\nsecond line\n", "BACKUP", "BACKUP"},
        {"longer than 11 is cut", "ABCDEFGHIJKLMNOP\n", "ABCDEFGH.IJK", "ABCDEFGHIJK"},
        {"UTF-8 Japanese", utf8(u8"写真アルバム\n"), "写真アル.バ", "写真アルバ"},
        {"CP932 written by a DOS tool", "写真\n", "写真", "写真"},
        {"with a byte order mark", utf8(u8"\uFEFFラベル"), "ラベル", "ラベル"},
        {"no character of CP932", utf8(u8"é1"), "_1", "_1"},
        {"empty line", "\nLATER\n", "", ""},
        {"empty file", "", "", ""},
    };
    const std::time_t when = 1262304000;  // 2010-01-01 00:00:00 UTC
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file = root_ / ".windows-label";
        writeFile(file, c.content);
        setModified(file, when);
        auto disk = drive();
        std::vector<DirectoryEntry> found = entries(*disk, "\\", kAttrLabel);
        if (c.name.empty()) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(rebuiltLabel(found[0].name), c.label);
        EXPECT_EQ(found[0].attributes, kAttrLabel);
        EXPECT_EQ(found[0].date, localDosTime(when).date);
        EXPECT_EQ(found[0].time, localDosTime(when).time);
        // The file is the disk's label, not one of its files.
        EXPECT_TRUE(names(*disk, "\\", kAttrHidden | kAttrDirectory | kAttrSystem).empty());
    }
    fs::remove(root_ / ".windows-label");
    EXPECT_TRUE(entries(*drive(), "\\", kAttrLabel).empty());
    // Only the root has a label; elsewhere the file is an ordinary dot file,
    // whose name is no 8.3 name: its alias stands for it.
    addDirectory(u8"sub");
    writeFile(root_ / "sub" / ".windows-label", "NOT A LABEL");
    EXPECT_EQ(names(*drive(), "\\SUB\\", kAttrLabel | kAttrHidden | kAttrDirectory),
              (std::vector<std::string>{".", "..", "_WINDO~1"}));
}

TEST_F(HostDirectoryTest, WrittenLabelIsReadBack) {
    struct Case {
        std::string label;
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"MOX#0013", "MOX#0013", "MOX#0013\n"},
        {"DISK01BACKU", "DISK01BA.CKU", "DISK01BACKU\n"},
        {"写真アルバム", "写真アル.バ", utf8(u8"写真アルバ\n")},  // cut to 11 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(writeHostDirectoryLabel(root_.native(), c.label), LabelWrite::Written);
        EXPECT_EQ(readFile(root_ / ".windows-label"), c.file);
        EXPECT_EQ(names(*drive(), "\\", kAttrLabel), std::vector<std::string>{c.name});
    }
    EXPECT_EQ(writeHostDirectoryLabel((root_ / "missing").native(), "X"), LabelWrite::NotMapped);
    // Nothing but the label file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(HostDirectoryTest, CommentFilesInUtf8AreConvertedOthersKeptAsBytes) {
    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", utf8(u8"README   TXT 説明書\r\n"), "README   TXT 説明書\r\n"},
        {"UTF-8 with a byte order mark", utf8(u8"\uFEFFA        日本\n"), "A        日本\n"},
        {"UTF-8 without a CP932 form", utf8(u8"X        한\n"), "X        ?\n"},
        {"CP932", "README   TXT 説明書\r\n", "README   TXT 説明書\r\n"},
        {"ASCII", "README   TXT readme\n", "README   TXT readme\n"},
        {"broken UTF-8 is bytes", "A \xE6\x97 \x95\x5C", "A \xE6\x97 \x95\x5C"},
        {"empty", "", ""},
    };
    addDirectory(u8"sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(root_ / "sub" / "_.hi", c.content);
        EXPECT_EQ(drive()->readCommentFile("\\SUB\\_.HI"), c.expected);
    }
    EXPECT_EQ(drive()->readCommentFile("\\SUB\\NONE.HI"), std::nullopt);
    EXPECT_EQ(drive()->readCommentFile("\\SUB"), std::nullopt);
}

TEST_F(HostDirectoryTest, FilesAreReadThroughDriveFile) {
    std::string content;
    for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>(i * 7));
    add(u8"data.bin", content);
    auto disk = drive();
    auto file = disk->open("\\DATA.BIN");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), content.size());
    struct Case {
        std::uint64_t offset;
        std::size_t n;
        std::size_t expected;
    };
    const Case cases[] = {{0, 16, 16}, {70000, 30000, 30000}, {99990, 64, 10}, {100000, 8, 0}, {1ull << 40, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string buffer(c.n, '\0');
        ASSERT_EQ(file->readAt(c.offset, buffer.data(), c.n), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(buffer.substr(0, c.expected), content.substr(static_cast<std::size_t>(c.offset), c.expected));
        }
    }
    addDirectory(u8"dir");
    for (const char* path : {"\\DIR", "\\NONE.BIN", "\\..\\outside.txt", "\\dir\\..\\..\\outside.txt", "\\", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(disk->open(path), nullptr);
        EXPECT_EQ(disk->readCommentFile(path), std::nullopt);
    }
}

// What is not there is NotFound, and tells nothing of a part lost; what
// is read whole is Okay. A directory or the root gone since the drive was
// opened (or since its parent was listed) is not there either.
TEST_F(HostDirectoryTest, WhatIsNotThereIsNotFoundAndWhatIsReadWholeIsOkay) {
    addDirectory(u8"docs/sub");
    add(u8"docs/_.hi", "A        TXT a\n");
    add(u8"a.txt", "a");
    auto disk = drive();
    for (const char* directory : {"\\", "\\DOCS\\", "\\DOCS\\SUB\\"}) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(disk->list(directory).status, DriveStatus::Okay);
    }
    auto label = disk->search("\\", kAttrLabel);
    DirectoryEntry entry;
    EXPECT_FALSE(label->next(entry));
    EXPECT_EQ(label->status(), DriveStatus::Okay);

    DriveStatus status = DriveStatus::Unreadable;
    auto file = disk->open("\\A.TXT", status);
    ASSERT_TRUE(file);
    EXPECT_EQ(status, DriveStatus::Okay);
    EXPECT_EQ(readWhole(*file), "a");
    EXPECT_EQ(file->status(), DriveStatus::Okay);
    file.reset();  // Windows removes no directory that holds an open file
    EXPECT_EQ(disk->readCommentFile("\\DOCS\\_.HI", status), "A        TXT a\n");
    EXPECT_EQ(status, DriveStatus::Okay);

    for (const char* path : {"\\NONE.BIN", "\\DOCS", "\\NONE\\A.TXT", "\\DOCS\\NONE.HI", "\\..\\outside.txt", ""}) {
        SCOPED_TRACE(path);
        status = DriveStatus::Okay;
        EXPECT_EQ(disk->open(path, status), nullptr);
        EXPECT_EQ(status, DriveStatus::NotFound);
        status = DriveStatus::Okay;
        EXPECT_EQ(disk->readCommentFile(path, status), std::nullopt);
        EXPECT_EQ(status, DriveStatus::NotFound);
    }
    EXPECT_EQ(disk->list("\\NONE\\").status, DriveStatus::NotFound);

    // SUB, listed as DOCS's, then removed; then the whole disk.
    fs::remove_all(root_ / "docs" / "sub");
    EXPECT_EQ(disk->list("\\DOCS\\SUB\\").status, DriveStatus::NotFound);
    fs::remove_all(root_);
    EXPECT_EQ(disk->list("\\").status, DriveStatus::NotFound);
}

TEST_F(HostDirectoryTest, FreeSpaceComesFromTheHost) {
    FreeSpace space = drive()->freeSpace();
    EXPECT_GT(space.totalBytes, 0u);
    EXPECT_LE(space.freeBytes, space.totalBytes);
    EXPECT_LE(space.totalBytes, 2147483647u);
}

TEST_F(HostDirectoryTest, MissingDirectoryIsNotReady) {
    for (fs::path missing : {root_ / "none", base_ / "outside.txt"}) {
        SCOPED_TRACE(missing.string());
        auto disk = openHostDirectoryDrive(missing.native());
        EXPECT_FALSE(disk->ready());
        EXPECT_TRUE(entries(*disk, "\\", 0xFF).empty());
        EXPECT_EQ(disk->freeSpace().totalBytes, 0u);
        EXPECT_EQ(disk->open("\\X"), nullptr);
        // Nothing there: no part of a disk that could not be read.
        EXPECT_EQ(disk->list("\\").status, DriveStatus::NotFound);
        DriveStatus status = DriveStatus::Okay;
        EXPECT_EQ(disk->open("\\X", status), nullptr);
        EXPECT_EQ(status, DriveStatus::NotFound);
    }
}

// --- Windows only: run by drive_wine_test.sh, which maps a scratch
// directory to the letter in MOX_TEST_NATIVE_DRIVE in the wine prefix. ---

class NativeDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* letter = std::getenv("MOX_TEST_NATIVE_DRIVE");
        if (!letter || !*letter) GTEST_SKIP() << "needs a drive mapped by drive_wine_test.sh";
        letter_ = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        root_ = fs::path(std::string(1, letter_) + ":/");
        // The script's scratch directory and nothing else is emptied.
        ASSERT_TRUE(fs::exists(root_ / kMarker)) << "not the script's scratch drive";
        clear();
    }
    void TearDown() override {
        if (letter_ != 0 && fs::exists(root_ / kMarker)) clear();
    }
    // What the script made stays: its marker and the label file, which wine
    // reads only when it first sees the drive.
    void clear() {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root_, ignored)) {
            fs::path name = entry.path().filename();
            if (name != kMarker && name != ".windows-label") fs::remove_all(entry.path(), ignored);
        }
    }

    static constexpr const char* kMarker = ".mox-scratch";

    char letter_ = 0;
    fs::path root_;
};

TEST_F(NativeDriveTest, ListsWhatWindowsReports) {
    writeFile(root_ / "readme.txt", "hello");
    writeFile(root_ / fs::path(u8"日本語.txt"), "ja");
    fs::create_directories(root_ / "sub" / "deeper");
    writeFile(root_ / "sub" / "inner.dat", "12345678");
    writeFile(root_ / ".hidden", "h");
    setModified(root_ / "readme.txt", 981173106);

    auto disk = openDrive(letter_);
    ASSERT_TRUE(disk->ready());
    // The names as Windows has them: a name that is no 8.3 name is listed
    // by the short name Windows gave it, with its own as the long name.
    auto windowsNames = [&](std::uint8_t attributes) {
        std::vector<std::string> found;
        for (const DirectoryEntry& e : entries(*disk, "\\", attributes)) {
            EXPECT_TRUE(e.longName.empty() || e.name.find('~') != std::string::npos) << e.name;
            found.push_back(e.longName.empty() ? e.name : e.longName);
        }
        std::sort(found.begin(), found.end());  // the file system's own order
        return found;
    };
    std::vector<std::string> root = windowsNames(kAttrDirectory | kAttrHidden);
    // Wine shows dot files as hidden files, and keeps its label file too.
    EXPECT_EQ(root, (std::vector<std::string>{".hidden", ".mox-scratch", ".windows-label", "readme.txt", "sub",
                                              "日本語.txt"}));
    std::vector<std::string> visible = windowsNames(kAttrDirectory);
    EXPECT_EQ(visible, (std::vector<std::string>{"readme.txt", "sub", "日本語.txt"}));

    std::optional<DirectoryEntry> readme = entryNamed(*disk, "\\", "readme.txt");
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->size, 5u);
    EXPECT_EQ(readme->date, localDosTime(981173106).date);
    EXPECT_EQ(readme->time, localDosTime(981173106).time);
    EXPECT_FALSE(readme->attributes & (kAttrDirectory | kAttrHidden));
    EXPECT_TRUE(entryNamed(*disk, "\\", "sub")->attributes & kAttrDirectory);

    std::vector<std::string> sub = names(*disk, "\\SUB\\", kAttrDirectory | kAttrHidden);
    std::sort(sub.begin(), sub.end());
    EXPECT_EQ(sub, (std::vector<std::string>{".", "..", "deeper", "inner.dat"}));
    auto file = disk->open("\\SUB\\INNER.DAT");
    ASSERT_TRUE(file);
    char buffer[8];
    EXPECT_EQ(file->readAt(2, buffer, 8), 6u);
    EXPECT_EQ(std::string(buffer, 6), "345678");
    EXPECT_EQ(file->status(), DriveStatus::Okay);
    file.reset();

    // Read whole, or not there.
    for (const char* directory : {"\\", "\\SUB\\", "\\SUB\\DEEPER\\"})
        EXPECT_EQ(disk->list(directory).status, DriveStatus::Okay) << directory;
    EXPECT_EQ(disk->list("\\NONE\\").status, DriveStatus::NotFound);
    DriveStatus status = DriveStatus::Okay;
    EXPECT_EQ(disk->open("\\SUB\\NONE.DAT", status), nullptr);
    EXPECT_EQ(status, DriveStatus::NotFound);
    fs::remove_all(root_ / "sub" / "deeper");
    EXPECT_EQ(disk->list("\\SUB\\DEEPER\\").status, DriveStatus::NotFound);

    // The volume's label, without a date: Windows keeps none.
    std::vector<DirectoryEntry> label = entries(*disk, "\\", kAttrLabel);
    auto labelSearch = disk->search("\\", kAttrLabel);
    for (DirectoryEntry e; labelSearch->next(e);) {
    }
    EXPECT_EQ(labelSearch->status(), DriveStatus::Okay);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].name, "NATIVE01");
    EXPECT_EQ(label[0].date, 0);
    EXPECT_EQ(label[0].time, 0);

    FreeSpace space = disk->freeSpace();
    EXPECT_GT(space.totalBytes, 0u);
    EXPECT_LE(space.freeBytes, space.totalBytes);

    EXPECT_EQ(labelCommand(letter_, "MY DISK"), "LABEL " + std::string(1, letter_) + ":\"MY DISK\"");
}

TEST_F(NativeDriveTest, DriveMapBesideTheProgramComesFirst) {
    // Element 0 is the program's own path on Windows; elsewhere there is
    // no drive map folder beside the program.
    std::vector<std::string> arguments = programArguments(0, nullptr);
    ASSERT_FALSE(arguments.empty());
    fs::path folder = fs::path(toHostPath(arguments[0])).parent_path() / "dosdevices";
    fs::create_directories(folder);
    fs::path mapped = root_ / fs::path(u8"マップ");
    fs::create_directories(mapped / "sub");
    writeFile(mapped / "a.txt", "a");
    writeFile(mapped / ".dot", "a");

    struct Case {
        const char* what;
        std::string line;
    };
    const Case cases[] = {
        {"UTF-8", utf8Of(mapped) + "\r\n"},
        {"CP932", fromHostPath(mapped.native()) + "\n"},
        {"with a byte order mark", "\xEF\xBB\xBF" + utf8Of(mapped)},
    };
    const char letter = letter_ == 'Y' ? 'X' : 'Y';
    fs::path entry = folder / (std::string(1, static_cast<char>(letter - 'A' + 'a')) + ".txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(entry, c.line);
        auto disk = openDrive(letter);
        ASSERT_TRUE(disk->ready());
        // The host directory rules, not Windows' attributes and order: a
        // leading dot has no DOS form.
        EXPECT_EQ(names(*disk, "\\", kAttrDirectory | kAttrHidden), (std::vector<std::string>{"_dot", "a.txt", "sub"}));
        EXPECT_EQ(names(*disk, "\\SUB\\", kAttrDirectory), (std::vector<std::string>{".", ".."}));
    }
    EXPECT_EQ(writeMappedDriveLabel(letter, "NEW"), LabelWrite::Written);
    EXPECT_EQ(names(*openDrive(letter), "\\", kAttrLabel), std::vector<std::string>{"NEW"});

    // The label command runs the tool found beside the program through
    // cmd, with the label quoted.
    fs::path tool = fs::path(toHostPath(arguments[0])).parent_path() / "MOX-LABEL.EXE";
    fs::copy_file(fs::path(MOX_LABEL_TOOL), tool, fs::copy_options::overwrite_existing);
    struct Command {
        std::string label;
        int status;
        std::string name;  // as a search returns it afterwards
    };
    const Command commands[] = {
        {"100% & (A)", 0, "100% & (.A)"},
        {"A*B", 1, "100% & (.A)"},  // no character of a label
        {"^DISK X", 0, "^DISK X"},
        {"ラベル", 0, "ラベル"},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.label);
        std::string command = labelCommand(letter, c.label);
        EXPECT_EQ(command.rfind("\"" + fromHostPath(tool.native()) + "\" ", 0), 0u) << command;
        EXPECT_EQ(runCommandLine(command), c.status) << command << "\n" << lastRunFailure();
        EXPECT_EQ(names(*openDrive(letter), "\\", kAttrLabel), std::vector<std::string>{c.name});
    }
    // A letter that the map does not name: LABEL's work, not the tool's.
    const char unmapped = letter == 'X' ? 'W' : 'X';
    EXPECT_EQ(labelCommand(unmapped, "A"), std::string("LABEL ") + unmapped + ":\"A\"");
    EXPECT_EQ(runCommandLine(quoteForInterpreter(fromHostPath(tool.native())) + " " +
                             quoteForInterpreter(std::string(1, unmapped) + ":A")),
              2);
    fs::remove(tool);

    // A letter whose entry names nothing is not ready, even where a native
    // drive of that letter exists.
    writeFile(entry, "Z:\\no\\such\\directory\n");
    EXPECT_FALSE(openDrive(letter)->ready());
    EXPECT_EQ(writeMappedDriveLabel(letter, "NEW"), LabelWrite::NotMapped);
    fs::remove(entry);
    std::error_code ignored;
    fs::remove(folder, ignored);  // when empty
}

}  // namespace
}  // namespace mox::platform
