// Registrations by the built program, driven through a pipe as a user at the
// keyboard would drive it: real disks (FAT images made by mkfs.fat and
// mtools, a host directory) assigned to drive A: in a scratch drive map, the
// label tool on PATH. The catalogue that the run leaves behind is read back
// through the store's readers and compared with what the tools list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/search/report_format.h"
#include "e2e/catalogue.h"
#include "e2e/mox_scratch.h"
#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/encoding.h"
#include "support/fat_tools.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::CatalogueEntry;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;
constexpr const char* kLabel = "DISK01BACKU";  // 11 characters: the whole field

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string toCp932(const std::string& utf8) { return platform::toCp932(utf8, platform::Charset::Utf8); }
std::string toUtf8(const std::string& cp932) { return platform::fromCp932(cp932, platform::Charset::Utf8); }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool haveFatTools() {
    static const bool have = std::system(
                                 "command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 && "
                                 "command -v mdir >/dev/null 2>&1 && command -v mattrib >/dev/null 2>&1 && "
                                 "command -v minfo >/dev/null 2>&1") == 0;
    return have;
}

struct Stamp {
    int year, month, day, hour, minute, second;

    std::string touch() const {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
        return text;
    }
    std::uint16_t date() const { return testing::dosDate(year, month, day); }
    std::uint16_t time() const { return testing::dosTime(hour, minute, second); }
};

// One file of the test disks; hidden ones are dot names on a host directory.
struct DiskFile {
    const char8_t* path;  // from the root, "/" between directories
    std::size_t size;
    Stamp stamp;
    const char* attributes;  // as mattrib sets them: "", "h", "s", "hs"
    const char8_t* comment;  // its line in the directory's _.hi, or nullptr
};

struct DiskDirectory {
    const char8_t* path;
    bool hidden;
};

// Directories in the order they are made.
const DiskDirectory kDirectories[] = {
    {u8"DOCS", false},      {u8"DOCS/OLD", false}, {u8"DOCS/OLD/1993", false}, {u8"DOCS/OLD/1993/JAN", false},
    {u8"DOCS/資料", false}, {u8"GAMES", true},     {u8"GAMES/SAVE", false},    {u8"EMPTY", false},
};

const DiskFile kFiles[] = {
    {u8"README.TXT", 142, {1993, 1, 15, 12, 0, 0}, "", u8"最初に読む"},
    {u8"NOEXT", 10, {1999, 12, 31, 23, 59, 58}, "", u8"拡張子のないファイル"},
    {u8"ｶﾅ.TXT", 20, {2000, 2, 29, 1, 2, 4}, "", u8"半角カナの名前"},
    {u8"表示.TXT", 30, {2001, 3, 4, 5, 6, 7}, "", u8"漢字の名前"},  // an odd second: stored as 6
    {u8"HIDDEN.DAT", 6, {1994, 4, 4, 4, 4, 4}, "h", u8"隠しファイル"},
    {u8"IO.SYS", 40000, {1993, 9, 30, 6, 20, 0}, "hs", nullptr},
    {u8"MSDOS.SYS", 9, {1993, 9, 30, 6, 20, 0}, "s", nullptr},
    {u8"DOCS/MEMO.TXT", 3000, {1995, 6, 7, 8, 9, 10}, "", u8"会議のメモ"},
    {u8"DOCS/OLD/README.TXT", 100, {1993, 2, 1, 9, 30, 0}, "", nullptr},
    {u8"DOCS/OLD/1993/JAN/REPORT.DOC", 70000, {1993, 1, 31, 18, 45, 30}, "", u8"一月の月報"},
    {u8"DOCS/資料/一覧.TXT", 500, {2007, 7, 7, 7, 7, 8}, "", u8"資料の一覧"},
    {u8"GAMES/PUZZLE.EXE", 2000, {1992, 12, 24, 20, 0, 0}, "", u8"パズル"},
    {u8"GAMES/SAVE/SLOT1.DAT", 512, {2107, 12, 31, 23, 59, 58}, "h", nullptr},
};

const Stamp kCommentFileStamp{1996, 1, 2, 3, 4, 6};
const Stamp kLabelStamp{1997, 8, 9, 10, 11, 12};

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) parts.push_back(part);
    return parts;
}

// "DOCS/OLD/README.TXT" as the catalogue keys it: "\\DOCS\\OLD\\|README.TXT".
std::string dosKey(const std::string& utf8Path) {
    std::string dos = utf8Path;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::size_t cut = dos.rfind('\\');
    if (cut == std::string::npos) return "\\|" + dos;
    return "\\" + dos.substr(0, cut + 1) + "|" + dos.substr(cut + 1);
}

bool hasHalfWidthKana(const std::string& cp932) {
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(cp932[i]);
        if (isLeadByte(c)) {
            ++i;
        } else if (c >= 0xA1 && c <= 0xDF) {
            return true;
        }
    }
    return false;
}

// A name in the 8 and 3 bytes that a directory entry and a comment line hold.
std::string padded11(const std::string& cp932Name) {
    std::size_t dot = cp932Name.find('.');
    std::string name = cp932Name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : cp932Name.substr(dot + 1);
    name.resize(8, ' ');
    extension.resize(3, ' ');
    return name + extension;
}

// The comment files: for each directory with comments, its _.hi in CP932,
// a line per file in the columns of a DOS listing.
std::map<std::string, std::string> commentFiles() {
    std::map<std::string, std::string> files;  // directory ("" for the root) -> text
    for (const DiskFile& f : kFiles) {
        if (!f.comment) continue;
        std::string path = u8(f.path);
        std::size_t cut = path.rfind('/');
        std::string directory = cut == std::string::npos ? "" : path.substr(0, cut);
        std::string eleven = padded11(toCp932(path.substr(cut + 1)));
        files[directory] += eleven.substr(0, 8) + " " + eleven.substr(8) + " " + toCp932(u8(f.comment)) + "\r\n";
    }
    return files;
}

// The comment a registered file should carry: "\\DOCS\\|MEMO.TXT" -> text.
std::map<std::string, std::string> expectedComments() {
    std::map<std::string, std::string> comments;
    for (const DiskFile& f : kFiles)
        if (f.comment) comments[upper(dosKey(u8(f.path)))] = u8(f.comment);
    return comments;
}

// The seconds of each file's time, which mdir does not show.
std::map<std::string, int> expectedSeconds() {
    std::map<std::string, int> seconds;
    for (const DiskFile& f : kFiles) seconds[upper(dosKey(u8(f.path)))] = f.stamp.second / 2 * 2;
    for (const auto& [directory, text] : commentFiles())
        seconds[upper(dosKey(directory.empty() ? "_.hi" : directory + "/_.hi"))] = kCommentFileStamp.second;
    return seconds;
}

// One registered file as a line: "\\DOCS\\|MEMO.TXT|3000|1995-06-07 08:09:10|会議のメモ".
std::string line(const std::string& key, std::uint32_t size, const std::string& when, const std::string& comment) {
    return key + "|" + std::to_string(size) + "|" + when + "|" + comment;
}

std::vector<std::string> registeredLines(const std::vector<CatalogueEntry>& entries) {
    std::vector<std::string> lines;
    for (const CatalogueEntry& e : entries) {
        lines.push_back(line(toUtf8(e.directory) + "|" + toUtf8(e.name), e.size,
                             testing::dosDateTimeText(e.date, e.time), toUtf8(e.comment)));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Equal lists, and when not, the lines that only one of them has.
void expectSameLines(const std::vector<std::string>& registered, const std::vector<std::string>& listed) {
    std::string onlyRegistered, onlyListed;
    for (const std::string& l : registered)
        if (std::find(listed.begin(), listed.end(), l) == listed.end()) onlyRegistered += "  " + l + "\n";
    for (const std::string& l : listed)
        if (std::find(registered.begin(), registered.end(), l) == registered.end()) onlyListed += "  " + l + "\n";
    EXPECT_TRUE(registered == listed) << "registered only:\n" << onlyRegistered << "listed only:\n" << onlyListed;
}

std::set<int> recordNumbers(const std::vector<CatalogueEntry>& entries) {
    std::set<int> records;
    for (const CatalogueEntry& e : entries) records.insert(e.record);
    return records;
}

struct Layout {
    const char* name;
    const char* mkfs;  // options
    const char* kib;   // size of the image
    bool fat32;        // the root directory takes a cluster from the start
};

const Layout kLayouts[] = {
    {"Fat12Floppy1440k", "-F 12", "1440", false},
    {"Fat12Floppy1232kWith1024ByteSectors", "-S 1024 -s 1 -f 2 -r 192", "1232", false},
    {"Fat16", "-F 16", "32768", false},
    {"Fat32Sparse", "-F 32", "65536", true},
};

// A scratch setting of its own for each test: the drive map in
// config/mox/dosdevices, the database USER in work/, images and host trees
// beside them.
class MoxRegisterTest : public ::testing::Test, public testing::FatWorkshop {
protected:
    void SetUp() override {
        createScratch();
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        writeMtoolsrc();
    }
    void TearDown() override { removeScratch(); }

    std::string database() const { return (dir_ / "work/USER").string(); }

    void assignDriveA(const std::string& name) {
        fs::path link = dir_ / "config/mox/dosdevices/a:";
        fs::remove(link);
        fs::create_symlink(dir_ / name, link);
    }

    // The program with its keys, every byte one key.
    testing::ProcessResult mox(const std::string& keys, std::vector<std::string> arguments = {},
                               double timeoutSeconds = 60) {
        std::vector<std::string> argv{kMox};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        testing::ProcessResult r = testing::runProcess(argv, &keys, env_, (dir_ / "work").string(), timeoutSeconds);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return r;
    }
    // Menu A, drive A, the disk is right, no archives, no other disk, quit.
    testing::ProcessResult registerDriveA(std::vector<std::string> arguments = {}) {
        return mox("aaynnq", std::move(arguments));
    }

    Catalogue catalogue() { return testing::readCatalogue(database()); }

    static std::string registeredText(const std::string& label, std::size_t count) {
        return u8(u8"ドライブ A: の ") + label + u8(u8" として ") + std::to_string(count) + u8(u8" 件登録しました\n");
    }

    // --- FAT images ---------------------------------------------------------

    // Makes `image` with mkfs.fat and fills it with the test disk through
    // mtools. A name with double-byte characters is made under a stand-in
    // name and given its bytes afterwards. The label entry gets a known
    // date and time.
    void makeImage(const std::string& image, const Layout& layout, const char* label) {
        ASSERT_TRUE(sh(std::string("mkfs.fat ") + layout.mkfs + (label ? std::string(" -n ") + label : "") + " -C " +
                       image + " " + layout.kib));
        freshFreeBytes_ = mdirFreeBytes(image);

        std::map<std::string, std::string> standIns;  // UTF-8 component -> its name on the disk until patched
        auto diskPath = [&](const std::string& utf8Path) {
            std::string out;
            for (const std::string& part : split(utf8Path)) {
                std::string name = part;
                std::string bytes = toCp932(part);
                bool doubleByte = false;
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    if (isLeadByte(static_cast<unsigned char>(bytes[i]))) doubleByte = true;
                }
                if (doubleByte) {
                    auto it = standIns.find(part);
                    if (it == standIns.end()) {
                        std::size_t dot = part.find('.');
                        std::string standIn = "DBCS" + std::to_string(10 + standIns.size()) +
                                              (dot == std::string::npos ? "" : part.substr(dot));
                        it = standIns.emplace(part, standIn).first;
                    }
                    name = it->second;
                }
                out += (out.empty() ? "" : "/") + name;
            }
            return out;
        };
        // Half-width katakana only under code page 932.
        auto mtools = [&](const std::string& command, const std::string& utf8Path) {
            return sh((hasHalfWidthKana(toCp932(diskPath(utf8Path))) ? "MTOOLSRC=./mtoolsrc932 " : "") + command);
        };

        for (const DiskDirectory& d : kDirectories) {
            std::string path = diskPath(u8(d.path));
            ASSERT_TRUE(mtools("mmd -i " + image + " '::" + path + "'", u8(d.path)));
            if (d.hidden) {
                ASSERT_TRUE(sh("mattrib -i " + image + " +h '::" + path + "'"));
            }
        }
        int staged = 0;
        auto copy = [&](const std::string& bytes, const Stamp& stamp, const std::string& utf8Path) {
            std::string file = "files/" + std::to_string(staged++);
            writeFile(file, bytes);
            std::string path = diskPath(utf8Path);
            return sh("touch -d '" + stamp.touch() + "' " + file) &&
                   mtools("mcopy -m -i " + image + " " + file + " '::" + path + "'", utf8Path);
        };
        for (const DiskFile& f : kFiles) {
            ASSERT_TRUE(copy(testing::pattern(f.size, staged), f.stamp, u8(f.path)));
            for (char a : std::string(f.attributes)) {
                ASSERT_TRUE(sh("mattrib -i " + image + " +" + a + " '::" + diskPath(u8(f.path)) + "'"));
            }
        }
        for (const auto& [directory, text] : commentFiles())
            ASSERT_TRUE(copy(text, kCommentFileStamp, directory.empty() ? "_.hi" : directory + "/_.hi"));

        for (const auto& [name, standIn] : standIns) rename(image, padded11(standIn), padded11(toCp932(name)));
        if (label) {
            std::string bytes = readFile(image);
            std::string eleven = std::string(label);
            eleven.resize(11, ' ');
            std::size_t at = bytes.find(eleven + '\x08');
            ASSERT_NE(at, std::string::npos);
            std::uint16_t time = kLabelStamp.time(), date = kLabelStamp.date();
            patch(image, at + 22,
                  std::string{static_cast<char>(time & 0xFF), static_cast<char>(time >> 8),
                              static_cast<char>(date & 0xFF), static_cast<char>(date >> 8)});
        }
    }

    // Bytes of the root directory's cluster on FAT32, from minfo.
    std::uint32_t rootClusterBytes(const std::string& image, const Layout& layout) {
        if (!layout.fat32) return 0;
        std::string text = output("minfo -i " + image + " ::");
        auto figure = [&](const std::string& key) {
            std::size_t at = text.find(key);
            EXPECT_NE(at, std::string::npos) << key << " in\n" << text;
            return at == std::string::npos ? 0u : static_cast<std::uint32_t>(std::stoul(text.substr(at + key.size())));
        };
        return figure("sector size: ") * figure("cluster size: ");
    }

    // What mdir lists, without directories and system files, as lines of
    // registeredLines(): seconds and comments from the test disk, which
    // mdir does not show.
    std::vector<std::string> mdirLines(const std::string& image) {
        std::vector<std::string> system = systemFiles(image);
        std::map<std::string, std::string> comments = expectedComments();
        std::map<std::string, int> seconds = expectedSeconds();
        std::vector<std::string> lines;
        for (const testing::MdirEntry& e : mdirEntries(image)) {
            if (e.isDirectory) continue;
            if (std::find(system.begin(), system.end(), e.directory + e.name) != system.end()) continue;
            std::string key = e.directory + "|" + e.name;
            auto second = seconds.find(upper(key));
            EXPECT_NE(second, seconds.end()) << key << " is no file of the test disk";
            std::uint16_t time = testing::dosTime(e.hour, e.minute, second == seconds.end() ? 0 : second->second);
            lines.push_back(line(key, e.size, testing::dosDateTimeText(e.date, time), comments[upper(key)]));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The catalogue holds the image as the tools see it: one volume with
    // the label, its date and time, the free bytes mdir shows and the
    // clusters of the empty volume, and the files of mdir without the
    // system files.
    void expectCatalogueHoldsImage(const std::string& image, const Layout& layout, const std::string& label,
                                   const std::string& output, std::uint16_t labelDate, std::uint16_t labelTime) {
        Catalogue c = catalogue();
        const store::VolumeNode* volume = c.volume(label);
        ASSERT_NE(volume, nullptr) << output;
        const std::vector<std::string> expected = mdirLines(image);
        expectSameLines(registeredLines(c.entriesOf(volume->volumeNumber)), expected);
        EXPECT_EQ(volume->record.entryCount, expected.size());
        EXPECT_EQ(volume->record.labelDate, labelDate)
            << testing::dosDateTimeText(volume->record.labelDate, volume->record.labelTime);
        EXPECT_EQ(volume->record.labelTime, labelTime)
            << testing::dosDateTimeText(volume->record.labelDate, volume->record.labelTime);
        EXPECT_EQ(volume->record.freeBytes, mdirFreeBytes(image));
        EXPECT_EQ(volume->record.totalBytes, freshFreeBytes_ + rootClusterBytes(image, layout));
        EXPECT_NE(output.find(registeredText(label, expected.size())), std::string::npos) << output;
    }

    std::uint64_t freshFreeBytes_ = 0;
    std::vector<std::string> env_;
};

class MoxImageLayoutTest : public MoxRegisterTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(MoxImageLayoutTest, RegistersWhatMdirListsWithoutTheSystemFiles) {
    const Layout& layout = GetParam();
    if (!haveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
    makeImage("disk.img", layout, kLabel);
    if (HasFatalFailure()) return;
    if (layout.fat32) {
        std::istringstream figures(output("stat -c '%b %B %s' disk.img"));
        std::uint64_t blocks = 0, unit = 0, size = 0;
        figures >> blocks >> unit >> size;
        EXPECT_LT(blocks * unit, size / 4) << "the image is not sparse";
    }
    assignDriveA("disk.img");

    testing::ProcessResult r = registerDriveA();
    const std::string out = r.output;
    EXPECT_NE(out.find(u8(u8"\nディスクは DISK01BACKU ") + toUtf8(search::formatDate(kLabelStamp.date())) + " " +
                       toUtf8(search::formatTime(kLabelStamp.time()))),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Found HIDDEN.DAT in A:\\\n"), std::string::npos) << out;
    EXPECT_NE(out.find(u8(u8"Found 表示.TXT in A:\\\n      漢字の名前\n")), std::string::npos) << out;
    EXPECT_NE(out.find("Scan to A:\\GAMES\\SAVE\\\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Scan to A:\\EMPTY\\\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("IO.SYS"), std::string::npos) << out;
    expectCatalogueHoldsImage("disk.img", layout, kLabel, out, kLabelStamp.date(), kLabelStamp.time());
}

INSTANTIATE_TEST_SUITE_P(Layouts, MoxImageLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Host directories -------------------------------------------------------

class MoxHostDirectoryTest : public MoxRegisterTest {
protected:
    // The test disk as a host tree: hidden files and directories are dot
    // names, system files plain files (a host has none).
    void makeTree(const std::string& root, bool withLabel) {
        auto hostPath = [](const std::string& utf8Path, bool hiddenFile) {
            std::string out;
            std::vector<std::string> parts = split(utf8Path);
            std::string sofar;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                sofar += (sofar.empty() ? "" : "/") + parts[i];
                bool hidden = i + 1 == parts.size() && hiddenFile;
                for (const DiskDirectory& d : kDirectories)
                    if (d.hidden && u8(d.path) == sofar) hidden = true;
                out += (out.empty() ? "" : "/") + std::string(hidden ? "." : "") + parts[i];
            }
            return out;
        };
        for (const DiskDirectory& d : kDirectories) fs::create_directories(dir_ / root / hostPath(u8(d.path), false));
        std::string touch = "true";
        int n = 0;
        for (const DiskFile& f : kFiles) {
            std::string path =
                root + "/" + hostPath(u8(f.path), std::string(f.attributes).find('h') != std::string::npos);
            writeFile(fs::u8path(path), testing::pattern(f.size, n++));
            touch += " && touch -d '" + f.stamp.touch() + "' '" + path + "'";
        }
        for (const auto& [directory, text] : commentFiles()) {
            std::string path = root + "/" + (directory.empty() ? "" : hostPath(directory, false) + "/") + "_.hi";
            writeFile(fs::u8path(path), text);
            touch += " && touch -d '" + kCommentFileStamp.touch() + "' '" + path + "'";
        }
        if (withLabel) {
            writeFile(fs::u8path(root + "/.windows-label"), std::string(kLabel) + "\n");
            touch += " && touch -d '" + kLabelStamp.touch() + "' '" + root + "/.windows-label'";
        }
        ASSERT_TRUE(sh(touch));
    }

    // What find lists of the tree (the label file left out), in the 8 and 3
    // bytes of the catalogue's name fields.
    std::vector<std::string> findLines(const std::string& root) {
        std::istringstream lines(output("find '" + root + "' -mindepth 1 -type f ! -path '" + root +
                                        "/.windows-label' -printf '%s|%TY-%Tm-%Td %TH:%TM:%TS|%P\\n'"));
        std::map<std::string, std::string> comments = expectedComments();
        std::vector<std::string> out;
        for (std::string text; std::getline(lines, text);) {
            std::size_t bar = text.find('|'), bar2 = text.find('|', bar + 1);
            std::string when = text.substr(bar + 1, bar2 - bar - 1);
            int second = std::stoi(when.substr(17, 2)) / 2 * 2;
            when = when.substr(0, 17) + (second < 10 ? "0" : "") + std::to_string(second);
            std::string hostPath = text.substr(bar2 + 1);
            std::string key = dosKey(hostPath);
            // The test disk's own path: without the dots of hidden names.
            std::string diskPath;
            for (const std::string& part : split(hostPath))
                diskPath += (diskPath.empty() ? "" : "/") + part.substr(part[0] == '.' ? 1 : 0);
            std::size_t cut = key.find('|');
            // A name is split at its first dot into at most 8 and 3 bytes;
            // a file's leading dot is '_', so that it keeps a name part
            // (and no longer matches its comment line).
            std::string name = key.substr(cut + 1);
            const bool dotName = !name.empty() && name[0] == '.';
            if (dotName) name[0] = '_';
            std::size_t dot = name.find('.');
            std::string dosName = name.substr(0, std::min<std::size_t>(dot, 8));
            if (dot != std::string::npos) dosName += "." + name.substr(dot + 1, 3);
            key = key.substr(0, cut + 1) + dosName;
            out.push_back(line(key, static_cast<std::uint32_t>(std::stoul(text.substr(0, bar))), when,
                               name == dosName && !dotName ? comments[upper(dosKey(diskPath))] : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // statvfs's figures, as a volume line can show them.
    std::pair<std::uint32_t, std::uint32_t> totalAndFree(const std::string& root) {
        std::istringstream figures(output("stat -f -c '%b %a %S' '" + root + "'"));
        std::uint64_t blocks = 0, available = 0, unit = 0;
        figures >> blocks >> available >> unit;
        auto shown = [](std::uint64_t bytes) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 2147483647));
        };
        return {shown(blocks * unit), shown(available * unit)};
    }
};

TEST_F(MoxHostDirectoryTest, RegistersWhatFindListsWithTheLabelOfItsLabelFile) {
    makeTree("tree", true);
    if (HasFatalFailure()) return;
    assignDriveA("tree");
    testing::ProcessResult r = registerDriveA();
    const std::string root = (dir_ / "tree").string();

    Catalogue c = catalogue();
    ASSERT_EQ(c.volumes.size(), 1u) << r.output;
    const store::VolumeRecord& record = c.volumes[0].record;
    const std::vector<std::string> expected = findLines(root);
    expectSameLines(registeredLines(c.entries), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(),
                        line(u8(u8"\\.GAMES\\|PUZZLE.EXE"), 2000, "1992-12-24 20:00:00", u8(u8"パズル"))),
              expected.end());
    EXPECT_EQ(record.labelText(), kLabel);
    EXPECT_EQ(record.labelDate, kLabelStamp.date());
    EXPECT_EQ(record.labelTime, kLabelStamp.time());
    auto [total, free] = totalAndFree(root);
    EXPECT_EQ(record.totalBytes, total);
    // The database is written after the figures were taken: below the cap
    // the free space may have moved by its blocks.
    if (free == 2147483647) {
        EXPECT_EQ(record.freeBytes, free);
    } else {
        EXPECT_NEAR(double(record.freeBytes), double(free), 1 << 20);
    }
    EXPECT_EQ(record.entryCount, expected.size());
    EXPECT_NE(r.output.find(registeredText(kLabel, expected.size())), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(".windows-label"), std::string::npos) << r.output;
}

// --- A database path longer than DOS had ------------------------------------

class MoxLongDatabasePathTest : public MoxHostDirectoryTest {
protected:
    // Every file below the scratch directory, the run's working directory
    // among them.
    std::set<std::string> scratchFiles() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) files.insert(entry.path().string());
        return files;
    }
};

TEST_F(MoxLongDatabasePathTest, RegistersIntoTheFolderOfA150BytePath) {
    makeTree("tree", true);
    if (HasFatalFailure()) return;
    assignDriveA("tree");
    // 150 bytes of folder, a part of them Japanese, and the database CAT.
    std::string folder = (dir_ / u8(u8"目録-")).string();
    ASSERT_LT(folder.size(), 150u);
    folder += std::string(150 - folder.size(), 'x');
    ASSERT_EQ(folder.size(), 150u);
    fs::create_directories(folder);

    testing::ProcessResult r = registerDriveA({"-F", folder + "/CAT"});
    EXPECT_NE(r.output.find("DataBase : " + folder + "/CAT\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(registeredText(kLabel, findLines((dir_ / "tree").string()).size())), std::string::npos)
        << r.output;
    Catalogue c = testing::readCatalogue(toCp932(folder + "/CAT"));
    ASSERT_EQ(c.volumes.size(), 1u) << r.output;
    EXPECT_EQ(c.volumes[0].record.labelText(), kLabel);
    // The database files lie in the folder, and nowhere else.
    for (const std::string& file : scratchFiles()) {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".VOL") == 0) {
            EXPECT_EQ(file, folder + "/CAT.VOL");
        }
    }
    EXPECT_TRUE(fs::exists(folder + "/CAT.IDX"));
}

TEST_F(MoxLongDatabasePathTest, APathTheHostCannotOpenIsRefusedAndNothingIsWritten) {
    makeTree("tree", true);
    if (HasFatalFailure()) return;
    assignDriveA("tree");
    std::string deep = (dir_ / "work").string();
    while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
    const std::string cases[] = {
        (dir_ / "work").string() + "/" + std::string(300, 'n') + "/CAT",  // a name past NAME_MAX
        deep + "/CAT",                                                   // a path past PATH_MAX
    };
    for (const std::string& name : cases) {
        const std::set<std::string> before = scratchFiles();
        const std::string keys = "aaynnq";
        testing::ProcessResult r =
            testing::runProcess({kMox, "-F", name}, &keys, env_, (dir_ / "work").string(), 60);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output, u8(u8"★エラー★　") + name + u8(u8" はパス名が長すぎて開けません\n"));
        EXPECT_EQ(scratchFiles(), before) << name.size();
    }
}

// --- A disk registered again ------------------------------------------------

class MoxKnownDiskTest : public MoxRegisterTest {
protected:
    void SetUp() override {
        MoxRegisterTest::SetUp();
        if (!haveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
    }

    // A second disk, so that the first one's entries are not the last ones.
    void makeOtherImage(const std::string& image, const std::string& label) {
        writeFile("files/other", "other disk\r\n");
        ASSERT_TRUE(sh("mkfs.fat -n " + label + " -C " + image + " 720 && mmd -i " + image + " ::BIN && mcopy -i " +
                       image + " files/other ::BIN/TOOL.COM && mcopy -i " + image + " files/other ::OTHER.TXT"));
    }

    // The two disk lines of the notice: the record's and the disk's.
    static std::string noticeLines(const store::VolumeRecord& stored, const store::VolumeRecord& now) {
        return toUtf8("\n\nＤＢ : " + search::formatDiskLine(stored) + format(" %6d 件\n", stored.entryCount) +
                      "ﾃﾞｨｽｸ: " + search::formatDiskLine(now) + "\n");
    }
};

TEST_F(MoxKnownDiskTest, TheNoticeShowsBothDiskLinesAndYesReusesTheFreedEntries) {
    const Layout& floppy = kLayouts[0];
    makeImage("disk.img", floppy, kLabel);
    makeOtherImage("other.img", "OTHER");
    if (HasFatalFailure()) return;
    assignDriveA("disk.img");
    registerDriveA();
    assignDriveA("other.img");
    registerDriveA();
    const Catalogue first = catalogue();
    ASSERT_EQ(first.volumes.size(), 2u);
    const store::VolumeNode disk = *first.volume(kLabel);
    const std::set<int> diskRecords = recordNumbers(first.entriesOf(disk.volumeNumber));
    const std::uintmax_t indexSize = fs::file_size(database() + ".IDX");
    const std::string unchangedLine = search::formatDiskLine(disk.record);

    // No: nothing changes, and the drive is asked for again.
    assignDriveA("disk.img");
    const std::string volumeBytes = readFile("work/USER.VOL"), indexBytes = readFile("work/USER.IDX");
    testing::ProcessResult no = mox(std::string("aayn") + "\x1b" + "q");
    EXPECT_NE(no.output.find(u8(u8"★通知★　DISK01BACKU は登録済みです\n\nＤＢ : ")), std::string::npos)
        << no.output;
    EXPECT_NE(no.output.find(noticeLines(disk.record, disk.record)), std::string::npos) << no.output;
    EXPECT_NE(no.output.find(u8(u8"再登録しますか？  [Yes]|No: No\n\nDataBase : ") + (dir_ / "data/mox/USER").string() + u8(u8" に登録するディスクを")),
              std::string::npos)
        << no.output;
    EXPECT_TRUE(readFile("work/USER.VOL") == volumeBytes);
    EXPECT_TRUE(readFile("work/USER.IDX") == indexBytes);

    // Yes on the unchanged disk: its own volume and its own entries again.
    testing::ProcessResult yes = mox("aayynnq");
    EXPECT_EQ(yes.output.find(u8(u8"変更されています")), std::string::npos) << yes.output;
    EXPECT_NE(yes.output.find(noticeLines(disk.record, disk.record)), std::string::npos) << yes.output;
    Catalogue again = catalogue();
    ASSERT_EQ(again.volumes.size(), 2u);
    ASSERT_NE(again.volume(kLabel), nullptr);
    EXPECT_EQ(again.volume(kLabel)->volumeNumber, disk.volumeNumber);
    EXPECT_EQ(recordNumbers(again.entriesOf(disk.volumeNumber)), diskRecords);
    EXPECT_EQ(fs::file_size(database() + ".IDX"), indexSize);
    EXPECT_EQ(registeredLines(again.entriesOf(disk.volumeNumber)), registeredLines(first.entriesOf(disk.volumeNumber)));
    EXPECT_EQ(again.entriesOf(again.volume("OTHER")->volumeNumber).size(), 2u);

    // A file added since: the notice says the disk has changed; the new
    // file takes the next entry at the end.
    writeFile("files/new", std::string(5000, 'n'));
    ASSERT_TRUE(sh("touch -d '2001-03-04 05:06:07' files/new && mcopy -m -i disk.img files/new ::DOCS/NEW.TXT"));
    testing::ProcessResult changed = mox("aayynnq");
    EXPECT_NE(changed.output.find(u8(u8"DISK01BACKU は登録済みですが，デイスク内容が変更されています\n\nＤＢ : ")),
              std::string::npos)
        << changed.output;
    store::VolumeRecord now = disk.record;
    now.freeBytes = static_cast<std::uint32_t>(mdirFreeBytes("disk.img"));
    EXPECT_NE(changed.output.find(noticeLines(disk.record, now)), std::string::npos) << changed.output;
    Catalogue last = catalogue();
    ASSERT_NE(last.volume(kLabel), nullptr);
    EXPECT_EQ(last.volume(kLabel)->volumeNumber, disk.volumeNumber);
    std::set<int> records = recordNumbers(last.entriesOf(disk.volumeNumber));
    std::set<int> expectedRecords = diskRecords;
    expectedRecords.insert(static_cast<int>(indexSize / store::kIndexEntrySize));
    EXPECT_EQ(records, expectedRecords);
    std::vector<std::string> lines = registeredLines(last.entriesOf(disk.volumeNumber));
    EXPECT_NE(std::find(lines.begin(), lines.end(), line("\\DOCS\\|NEW.TXT", 5000, "2001-03-04 05:06:06", "")),
              lines.end());
    EXPECT_EQ(last.volume(kLabel)->record.freeBytes, now.freeBytes);
    EXPECT_NE(unchangedLine, search::formatDiskLine(last.volume(kLabel)->record));
}

// --- Disks without a label ------------------------------------------------

struct UnlabelledCase {
    const char* name;
    bool hostDirectory;
    int disksBefore;  // registered first, each with its own label
    std::vector<std::string> arguments;
    std::string label;  // generated
};

const UnlabelledCase kUnlabelledCases[] = {
    {"FloppyGetsTheFirstNumber", false, 0, {}, "MOX#0001"},
    {"PrefixOfTheOptionAndTheNextNumber", false, 2, {"-L", "ARC"}, "ARC0003"},
    {"HostDirectoryGetsALabelFile", true, 0, {}, "MOX#0001"},
};

class MoxUnlabelledTest : public MoxHostDirectoryTest, public ::testing::WithParamInterface<UnlabelledCase> {};

TEST_P(MoxUnlabelledTest, TheGeneratedLabelIsWrittenReadBackAndConfirmed) {
    const UnlabelledCase& c = GetParam();
    if ((!c.hostDirectory || c.disksBefore > 0) && !haveFatTools()) {
        GTEST_SKIP() << "mkfs.fat and mtools are not installed";
    }
    for (int i = 0; i < c.disksBefore; ++i) {
        std::string image = "before" + std::to_string(i) + ".img";
        ASSERT_TRUE(sh("mkfs.fat -n BEFORE" + std::to_string(i) + " -C " + image + " 360"));
        assignDriveA(image);
        registerDriveA();
    }
    if (c.hostDirectory) {
        makeTree("tree", false);
    } else {
        makeImage("disk.img", kLayouts[0], nullptr);
    }
    if (HasFatalFailure()) return;
    assignDriveA(c.hostDirectory ? "tree" : "disk.img");

    // Menu A, drive A, generate, the label read back is right, no
    // archives, no other disk, quit.
    testing::ProcessResult r = mox("aayynnq", c.arguments);
    const std::string& out = r.output;
    // The label tool is run from the program's directory, by the command
    // line that the label step prints.
    const std::string asked = u8(u8"ラベルがありません\n\nラベルを自動生成しますか  [Yes]|No: Yes\n");
    std::size_t command = out.find(asked);
    ASSERT_NE(command, std::string::npos) << out;
    command += asked.size();
    const std::string commandLine = out.substr(command, out.find('\n', command) - command);
    EXPECT_NE(commandLine.find(kLabelToolDirectory + "/mox-label"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find("A:" + c.label), std::string::npos) << commandLine;
    EXPECT_NE(out.find(u8(u8"\nディスクは ") + c.label + " "), std::string::npos) << out;
    EXPECT_NE(out.find(u8(u8"\nよろしいですか  [Yes]|No: Yes\n")), std::string::npos) << out;

    Catalogue catalogue = this->catalogue();
    EXPECT_EQ(catalogue.volumes.size(), static_cast<std::size_t>(c.disksBefore + 1));
    const store::VolumeNode* volume = catalogue.volume(c.label);
    ASSERT_NE(volume, nullptr) << out;
    EXPECT_EQ(volume->volumeNumber, c.disksBefore);
    if (c.hostDirectory) {
        EXPECT_EQ(readFile("tree/.windows-label").substr(0, c.label.size() + 1), c.label + "\n");
        expectSameLines(registeredLines(catalogue.entriesOf(volume->volumeNumber)),
                        findLines((dir_ / "tree").string()));
        EXPECT_NE(out.find(registeredText(c.label, findLines((dir_ / "tree").string()).size())), std::string::npos);
    } else {
        EXPECT_NE(output("mlabel -s -i disk.img ::").find(c.label), std::string::npos);
        // Written now: the label's date is today's.
        expectCatalogueHoldsImage("disk.img", kLayouts[0], c.label, out, volume->record.labelDate,
                                  volume->record.labelTime);
        EXPECT_GE(volume->record.labelDate, testing::dosDate(2024, 1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoxUnlabelledTest, ::testing::ValuesIn(kUnlabelledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Damaged images ---------------------------------------------------------

// A floppy with a comment file of two clusters and a directory of three
// (512-byte clusters hold 16 entries; ".", "..", SUB and F01 to F40 need 43).
class MoxDamagedImageTest : public MoxRegisterTest {
protected:
    void SetUp() override {
        MoxRegisterTest::SetUp();
        if (!haveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
        writeFile("files/x", "x");
        writeFile("files/big", testing::pattern(5000, 3));
        std::string hi = "A        TXT first line\r\n";
        while (hi.size() < 900) hi += "PAD      TXT a line that only fills the file\r\n";
        hi += "Z        TXT last line\r\n";
        writeFile("files/hi", hi);
        std::string commands =
            "mkfs.fat -n DAMAGED -C disk.img 1440 && mcopy -i disk.img files/x ::A.TXT && "
            "mcopy -i disk.img files/hi ::_.hi && mcopy -i disk.img files/big ::BIG.BIN && "
            "mmd -i disk.img ::DIR ::DIR/SUB && mcopy -i disk.img files/x ::DIR/SUB/X.TXT";
        for (int i = 1; i <= 40; ++i)
            commands +=
                " && mcopy -i disk.img files/x ::DIR/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
        ASSERT_TRUE(sh(commands + " && mcopy -i disk.img files/x ::Z.TXT"));
        pristine_ = readFile("disk.img");
        dirClusters_ = clusters("disk.img", "DIR");
        hiClusters_ = clusters("disk.img", "_.hi");
        ASSERT_EQ(dirClusters_.size(), 3u);
        ASSERT_EQ(hiClusters_.size(), 2u);
        for (const testing::MdirEntry& e : mdirEntries("disk.img")) {
            if (e.isDirectory) continue;
            std::string key = e.directory + "|" + e.name;
            files_.push_back(key + "|" + (key == "\\|A.TXT" ? "first line" : key == "\\|Z.TXT" ? "last line" : ""));
            if (e.directory == "\\DIR\\") dirOrder_.push_back(key);
        }
        ASSERT_EQ(files_.size(), 45u);
        assignDriveA("disk.img");
    }

public:
    // Registered as DIR|NAME|comment.
    std::vector<std::string> registered() {
        std::vector<std::string> out;
        for (const CatalogueEntry& e : catalogue().entries)
            out.push_back(toUtf8(e.directory) + "|" + toUtf8(e.name) + "|" + toUtf8(e.comment));
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> files_;     // the whole disk, as registered()
    std::vector<std::string> dirOrder_;  // the files of DIR in directory order, without "." and ".."
    std::vector<std::uint32_t> dirClusters_, hiClusters_;
    std::string pristine_;
};

struct Damage {
    const char* name;
    std::function<void(MoxDamagedImageTest&)> damage;
    // The files that are left, from the whole disk; an empty result means
    // that the drive is not ready.
    std::function<std::vector<std::string>(const MoxDamagedImageTest&)> left;
};

std::vector<std::string> without(std::vector<std::string> files, const std::function<bool(const std::string&)>& gone) {
    files.erase(std::remove_if(files.begin(), files.end(), gone), files.end());
    return files;
}
// DIR's files from the n-th entry on (".", ".." and SUB come first).
std::function<bool(const std::string&)> dirFrom(const MoxDamagedImageTest& t, std::size_t slot) {
    std::set<std::string> gone(t.dirOrder_.begin() + static_cast<long>(slot - 3), t.dirOrder_.end());
    return [gone](const std::string& file) { return gone.count(file.substr(0, file.rfind('|'))) != 0; };
}
void makeDirectory(MoxDamagedImageTest& t, const std::string& name11, std::uint32_t cluster) {
    std::uint64_t slot = t.slotOffset("disk.img", name11);
    t.patch("disk.img", slot + 11, "\x10");
    t.patch("disk.img", slot + 26, std::string{static_cast<char>(cluster & 0xFF), static_cast<char>(cluster >> 8)});
}

const Damage kDamage[] = {
    {"DirectoryChainLoopsBack",
     [](MoxDamagedImageTest& t) { t.setFat12("disk.img", t.dirClusters_[1], t.dirClusters_[0]); },
     [](const MoxDamagedImageTest& t) { return without(t.files_, dirFrom(t, 32)); }},
    {"CommentFileChainLoopsOnItself",
     [](MoxDamagedImageTest& t) { t.setFat12("disk.img", t.hiClusters_[0], t.hiClusters_[0]); },
     [](const MoxDamagedImageTest& t) {
         std::vector<std::string> files = t.files_;
         std::replace(files.begin(), files.end(), std::string("\\|Z.TXT|last line"), std::string("\\|Z.TXT|"));
         return files;
     }},
    {"DirectoryContainsItself", [](MoxDamagedImageTest& t) { makeDirectory(t, "F01     TXT", t.dirClusters_[0]); },
     [](const MoxDamagedImageTest& t) {
         return without(t.files_, [](const std::string& f) { return f == "\\DIR\\|F01.TXT|"; });
     }},
    {"SubdirectoryIsTheRoot", [](MoxDamagedImageTest& t) { makeDirectory(t, "X       TXT", 0); },
     [](const MoxDamagedImageTest& t) {
         return without(t.files_, [](const std::string& f) { return f == "\\DIR\\SUB\\|X.TXT|"; });
     }},
    {"ImageTruncatedInsideADirectory",
     [](MoxDamagedImageTest& t) {
         fs::resize_file(t.dir() / "disk.img", t.clusterOffset("disk.img", t.dirClusters_[1]));
     },
     [](const MoxDamagedImageTest& t) { return without(t.files_, dirFrom(t, 16)); }},
    {"ImageTruncatedInsideTheBootSector", [](MoxDamagedImageTest& t) { fs::resize_file(t.dir() / "disk.img", 300); },
     [](const MoxDamagedImageTest&) { return std::vector<std::string>{}; }},
    {"NonsenseParameterBlock", [](MoxDamagedImageTest& t) { t.patch("disk.img", 11, "\x34\x12\x03"); },
     [](const MoxDamagedImageTest&) { return std::vector<std::string>{}; }},
};

class MoxDamageTest : public MoxDamagedImageTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(MoxDamageTest, RegistersWhatIsReadableAndEnds) {
    GetParam().damage(*this);
    if (HasFatalFailure()) return;
    std::vector<std::string> left = GetParam().left(*this);
    std::sort(left.begin(), left.end());
    if (left.empty()) {
        // Not ready: no label; no generation and an empty label end it.
        testing::ProcessResult r = mox("aan\nq", {}, 30);
        EXPECT_NE(r.output.find(u8(u8"ラベルがありません")), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(u8(u8"新ラベル名: ")), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(": Quit"), std::string::npos) << r.output;
        Catalogue c = catalogue();
        EXPECT_EQ(c.volumeCount, -1);
        EXPECT_TRUE(c.entries.empty());
        return;
    }
    testing::ProcessResult r = mox("aaynnq", {}, 30);
    EXPECT_NE(r.output.find(registeredText("DAMAGED", left.size())), std::string::npos) << r.output;
    EXPECT_EQ(registered(), left);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoxDamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mox
