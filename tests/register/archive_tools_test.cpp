// Archives registered from real disks, a host directory and a FAT image
// made by mkfs.fat and mtools, list exactly what the archivers' own tools
// list: lhasa for the DOS archives of tests/fixtures, jlha for the LZH
// levels it writes, zipinfo for Info-ZIP's zip, arc for ARC and PAK. Each
// test is skipped where its tools are not installed (under wine, always).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/register/walker.h"
#include "core/store/file_index.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "disks/fat_drive.h"
#include "register/fake_disk.h"
#include "support/fat_tools.h"
#include "support/scripted_console.h"
#include "support/silent_front_end.h"

namespace mox::registration {
namespace {

namespace fs = std::filesystem;

bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
    }
    return true;
}

#define REQUIRE_TOOLS(...) \
    if (!haveTools({__VA_ARGS__})) GTEST_SKIP() << "not installed: " << #__VA_ARGS__

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

const fs::path kFixtures = fs::path(MOX_FIXTURES_DIR) / "lzh";

// The progress of a walk, read back from the log lines the walk gives:
// "Found %s in %s" for each file, "    - %s in %s %s" for each member.
class RecordingFrontEnd : public mox::testing::SilentFrontEnd {
public:
    struct Member {
        std::string name, directory, archive;
    };
    struct File {
        std::string name, directory;
        std::vector<Member> members;
    };
    std::vector<File> files;

    void logLine(std::string_view line) override {
        constexpr std::string_view kFound = "Found ";
        constexpr std::string_view kMember = "    - ";
        if (line.substr(0, kFound.size()) == kFound) {
            std::string_view rest = line.substr(kFound.size());
            std::size_t in = rest.rfind(" in ");
            files.push_back({std::string(rest.substr(0, in)), std::string(rest.substr(in + 4)), {}});
        } else if (line.substr(0, kMember.size()) == kMember) {
            // The directory on the disk starts with a backslash and holds
            // no space; the archive field is the rest.
            std::string_view rest = line.substr(kMember.size());
            std::size_t in = rest.find(" in \\");
            std::string_view after = rest.substr(in + 4);
            std::size_t space = after.find(' ');
            files.back().members.push_back(
                {std::string(rest.substr(0, in)), std::string(after.substr(0, space)), std::string(after.substr(space + 1))});
        }
    }
};

// One member as registered: directory and name as shown, size, date and
// time as the index holds them.
struct Registered {
    std::string directory, name;
    std::uint32_t size = 0;
    std::uint16_t date = 0, time = 0;
};

// A stamp as the listing tools show it: month, day, and a year or a time
// of day; "" when the tool shows none.
struct Stamp {
    std::string text;
    bool withTime = false;
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string dosStamp(std::uint16_t date, std::uint16_t time, bool withTime) {
    if (date == 0 && time == 0) return "";
    std::string text = format("%02d-%02d ", (date >> 5) & 15, date & 31);
    return text + (withTime ? format("%02d:%02d", time >> 11, (time >> 5) & 63) : format("%04d", 1980 + (date >> 9)));
}

// "Jan 15  1993", "Dec 18 12:34" (lhasa and jlha).
Stamp lhaStamp(const std::string& column) {
    if (column.find_first_not_of(' ') == std::string::npos) return {};
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (column.compare(0, 3, kMonths[m]) == 0) month = m + 1;
    }
    int day = std::stoi(column.substr(4, 2));
    std::string rest = column.substr(7);
    rest.erase(0, rest.find_first_not_of(' '));
    bool withTime = rest.find(':') != std::string::npos;
    return {format("%02d-%02d ", month, day) + (withTime ? rest : format("%04d", std::stoi(rest))), withTime};
}

// A path of a listing (UTF-8 or raw, "/" between its parts) as directory
// and name.
std::pair<std::string, std::string> splitListed(const std::string& path) {
    std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) return {"", path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// The packed DOS date and time of a moment, taken as UTC.
platform::DosDateTime dosOf(std::chrono::sys_seconds moment) {
    auto days = std::chrono::floor<std::chrono::days>(moment);
    std::chrono::year_month_day ymd(days);
    std::chrono::hh_mm_ss hms(moment - days);
    return platform::packDosDateTime(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                     hms.minutes().count(), static_cast<int>(hms.seconds().count()));
}

platform::DosDateTime modificationTime(const fs::path& path) {
    auto time = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return dosOf(std::chrono::floor<std::chrono::seconds>(time));
}

class ArchiveToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(scratch_.path());
        settings_.databaseName = (root_ / "DB").string();
        ASSERT_TRUE(work_.reserve());
    }

    // Runs a command line of the shell in `directory`; its standard output.
    std::string shell(const std::string& command, const fs::path& directory) {
        fs::path out = root_ / "command.out";
        std::string line = "cd '" + directory.string() + "' && { " + command + " ; } >'" + out.string() + "' 2>&1";
        int status = std::system(line.c_str());
        std::string text = readBytes(out);
        EXPECT_EQ(status, 0) << command << "\n" << text;
        return text;
    }

    // Walks the drive into a fresh index; the members of every archive, by
    // their archive's path on the disk ("\\LHA213\\LH0.LZH").
    std::map<std::string, std::vector<Registered>> registerDrive(platform::Drive& drive, bool openArchives = true) {
        fs::remove(settings_.databaseName + ".IDX");
        RecordingFrontEnd ui;
        {
            store::OpenFileTable files(settings_.databaseName, work_, ui);
            EXPECT_TRUE(files.openIndex(store::IndexMode::UpdateOrCreate));
            files.prepareCache();
            insertion_.volume = 0;
            insertion_.entryCounter = 0;
            unread_ = UnreadParts();
            WalkContext context{drive, 'A', files, insertion_, settings_, ui, openArchives, unread_};
            walkDrive(context);
            files.releaseCache();
        }
        EXPECT_TRUE(ui.failures.empty()) << (ui.failures.empty() ? "" : ui.failures[0]);

        // Entries come in the order of the progress lines: each file, then
        // its members with the file's entry as parent.
        std::map<std::string, std::vector<Registered>> archives;
        store::OpenFileTable files(settings_.databaseName, work_, ui);
        EXPECT_TRUE(files.openIndex(store::IndexMode::ReadOnly));
        files.prepareCache();
        store::IndexReader reader;
        std::size_t file = 0, member = 0;
        int fileRecord = -1;
        std::string archivePath;
        for (store::EntryTexts texts; store::readNextIndexEntryResolved(files, -1, reader, texts) >= 0;
             texts = store::EntryTexts()) {
            if (reader.parentEntry == -1) {
                EXPECT_LT(file, ui.files.size());
                if (file >= ui.files.size()) break;
                const RecordingFrontEnd::File& f = ui.files[file++];
                member = 0;
                fileRecord = reader.recordNumber;
                archivePath = f.directory.substr(2) + f.name;
                if (!f.members.empty()) archives[archivePath];
                continue;
            }
            EXPECT_EQ(reader.parentEntry, fileRecord);
            const RecordingFrontEnd::File& f = ui.files[file - 1];
            EXPECT_LT(member, f.members.size()) << archivePath;
            if (member >= f.members.size()) break;
            const RecordingFrontEnd::Member& shown = f.members[member++];
            // The archive field: the archive's name, and its member's
            // directory after a space when there is one.
            EXPECT_EQ(shown.directory, f.directory.substr(2));
            EXPECT_EQ(shown.archive, texts.directory.empty() ? f.name : f.name + " " + texts.directory);
            archives[archivePath].push_back({texts.directory, shown.name, texts.size, texts.date, texts.time});
        }
        files.releaseCache();
        std::size_t members = 0;
        for (const RecordingFrontEnd::File& f : ui.files) members += f.members.size();
        std::size_t entries = 0;
        for (const auto& [path, list] : archives) entries += list.size();
        EXPECT_EQ(entries, members) << "members shown but not registered";
        return archives;
    }

    std::unique_ptr<platform::Drive> hostDrive(const fs::path& disk) {
        return platform::openHostDirectoryDrive(platform::toHostPath(disk.string()));
    }

    // A FAT image of `kilobytes` holding the files of `disk`, copied by
    // mtools with their times.
    std::unique_ptr<platform::Drive> imageDrive(const fs::path& disk, int kilobytes) {
        fs::path image = root_ / "disk.img";
        fs::remove(image);
        const std::string mtools = "MTOOLS_SKIP_CHECK=1 TZ=UTC ";
        shell("mkfs.fat -C '" + image.string() + "' " + std::to_string(kilobytes) + " >/dev/null", root_);
        for (const auto& entry : fs::recursive_directory_iterator(disk)) {
            std::string target = "::" + fs::relative(entry.path(), disk).generic_string();
            if (entry.is_directory()) {
                shell(mtools + "mmd -i '" + image.string() + "' '" + target + "'", root_);
            } else {
                shell(mtools + "mcopy -m -i '" + image.string() + "' '" + entry.path().string() + "' '" + target + "'",
                      root_);
            }
        }
        return disks::openFatImageDrive(platform::toHostPath(image.string()));
    }

    // `lhasa v` of an archive, and the times of its files as `lhasa x`
    // gives them, against what was registered. lhasa shows DOS paths with
    // "/", all-capital DOS names in small letters and a control byte as
    // "?" (ours as "_"); its directory entries are none of ours.
    void expectLhasaListing(const fs::path& archive, const std::vector<Registered>& registered) {
        SCOPED_TRACE(archive.string());
        std::istringstream listing(shell("TZ=UTC lhasa v '" + archive.string() + "'", root_));
        fs::path extracted = root_ / "extracted";
        fs::remove_all(extracted);
        fs::create_directories(extracted);
        shell("TZ=UTC lhasa xqfw='" + extracted.string() + "' '" + archive.string() + "'", root_);

        const std::regex line(R"(^.* (\d+) +(\d+) +\S+ +-([a-z0-9]{3})- +[0-9a-f]{4} (.{12}) (.+)$)");
        auto lower = [](std::string text) {
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        std::vector<std::string> expected, actual;
        int rulers = 0;
        std::size_t i = 0;
        for (std::string text; std::getline(listing, text);) {
            if (text.rfind("----------", 0) == 0) {
                ++rulers;
                continue;
            }
            std::smatch m;
            if (rulers != 1 || !std::regex_match(text, m, line) || m[3] == "lhd") continue;
            Stamp stamp = lhaStamp(m[4]);
            auto [directory, name] = splitListed(m[5]);
            std::string exact;
            // A name shown with "?" is not the name extracted.
            if (!stamp.text.empty() && std::string(m[5]).find('?') == std::string::npos) {
                platform::DosDateTime t = modificationTime(extracted / std::string(m[5]));
                exact = format(" %04x %04x", t.date, t.time);
            }
            // Our lines show a control byte as "_".
            std::string path = directory + "|" + name;
            std::replace(path.begin(), path.end(), '?', '_');
            expected.push_back(lower(path) + "|" + std::string(m[2]) + "|" + stamp.text + exact);
            if (i < registered.size()) {
                const Registered& r = registered[i++];
                std::string ours = r.directory + "|" + r.name;
                std::replace(ours.begin(), ours.end(), '\\', '/');  // the fixtures' names are ASCII
                actual.push_back(lower(ours) + "|" + std::to_string(r.size) + "|" +
                                 dosStamp(r.date, r.time, stamp.withTime) +
                                 (exact.empty() ? "" : format(" %04x %04x", r.date, r.time)));
            }
        }
        EXPECT_EQ(rulers, 2) << "no listing";
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(registered.size(), expected.size());
    }

    testing::ScratchDirectory scratch_;
    fs::path root_;
    Settings settings_;
    WorkBuffer work_;
    store::Insertion insertion_;
    UnreadParts unread_;  // of the last registration
};

// The fixtures' archives and self-extractors, each under its folder in 8.3
// capitals, and two programs that are no self-extractors.
fs::path makeFixtureDisk(const fs::path& disk) {
    for (const char* folder : {"larc333", "lha213", "lha255e", "lharc113", "ports"}) {
        for (const auto& entry : fs::directory_iterator(kFixtures / folder)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("README", 0) == 0) continue;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string upperFolder(folder);
            for (char& c : upperFolder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            fs::create_directories(disk / upperFolder);
            fs::copy_file(entry.path(), disk / upperFolder / name);
        }
    }
    // An archive renamed has no banner; a banner spelled wrongly is none.
    fs::create_directories(disk / "PLAIN");
    fs::copy_file(kFixtures / "lha213/lh0.lzh", disk / "PLAIN/ARCHIVE.EXE");
    std::string program = readBytes(kFixtures / "lha213/sfx.exe");
    program.replace(program.find("LHA's SFX "), 10, "LHA's FXS ");
    writeBytes(disk / "PLAIN/NOTSFX.EXE", program);
    return disk;
}

TEST_F(ArchiveToolsTest, TheFixturesListWhatLhasaLists) {
    REQUIRE_TOOLS("lhasa", "mkfs.fat", "mcopy", "mmd");
    ASSERT_TRUE(fs::exists(kFixtures / "lha213/lh0.lzh")) << "no fixtures at " << kFixtures;
    fs::path disk = makeFixtureDisk(root_ / "disk");
    std::unique_ptr<platform::Drive> drives[] = {hostDrive(disk), imageDrive(disk, 2880)};
    for (auto& drive : drives) {
        ASSERT_TRUE(drive->ready());
        std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
        std::vector<std::string> listed;
        for (const auto& [path, members] : archives) listed.push_back(path);
        // Every archive and self-extractor, and neither plain program.
        EXPECT_EQ(listed, (std::vector<std::string>{
                              "\\LARC333\\INITIAL.LZS", "\\LARC333\\LONG.LZS", "\\LARC333\\LZ4.LZS",
                              "\\LARC333\\LZ5.LZS", "\\LARC333\\SFX.COM", "\\LARC333\\SUBDIR.LZS",
                              "\\LHA213\\LH0.LZH", "\\LHA213\\LH5.LZH", "\\LHA213\\LH5_LONG.LZH", "\\LHA213\\SFX.EXE",
                              "\\LHA213\\SUBDIR.LZH", "\\LHA255E\\LH0.LZH", "\\LHA255E\\LH5.LZH",
                              "\\LHA255E\\SFX.EXE", "\\LHA255E\\SUBDIR.LZH", "\\LHARC113\\LH0.LZH",
                              "\\LHARC113\\LH1.LZH", "\\LHARC113\\LONG.LZH", "\\LHARC113\\SFX.COM",
                              "\\LHARC113\\SUBDIR.LZH", "\\PORTS\\CONTROL.LZH", "\\PORTS\\LEVEL3.LZH",
                              "\\PORTS\\OS9-68K.LZH", "\\PORTS\\SLASHDIR.LZH",
                          }));
        for (const auto& [path, members] : archives) {
            std::string relative = path.substr(1);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            expectLhasaListing(disk / relative, members);
        }
        // The subdirectory archives give their members' directories.
        EXPECT_EQ(archives["\\LHA213\\SUBDIR.LZH"][0].directory, "SUBDIR\\SUBDIR2\\");
        EXPECT_EQ(archives["\\LARC333\\SUBDIR.LZS"][0].directory, "SUBDIR\\SUBDIR2\\");
        // Directories of "/" as those of 0xFF.
        EXPECT_EQ(archives["\\PORTS\\SLASHDIR.LZH"][2].directory, "DOCS\\SUB\\");
    }

    // With the archive answer No, all of it is plain files.
    std::unique_ptr<platform::Drive> drive = hostDrive(disk);
    EXPECT_TRUE(registerDrive(*drive, false).empty());
    EXPECT_EQ(insertion_.entryCounter, 26u);
}

// Source files for the archivers, all dated `moment` (UTC, even seconds),
// with a subdirectory and Shift-JIS names, one with the trail byte 0x5C
// (ソ is 83 5C, 表 is 95 5C).
struct SourceTree {
    fs::path root;
    std::chrono::sys_seconds moment;
};

// A recent moment, so that the listings show the time of day.
std::chrono::sys_seconds recentMoment() {
    auto now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
    return std::chrono::time_point_cast<std::chrono::seconds>(now - std::chrono::hours(72)) + std::chrono::seconds(34);
}

TEST_F(ArchiveToolsTest, JlhaLevelsListWhatJlhaLists) {
    REQUIRE_TOOLS("jlha");
    fs::path source = root_ / "jlha";
    writeBytes(source / "README.TXT", "hello\n");
    writeBytes(source / "DOCS/MEMO.TXT", std::string(3000, 'm'));
    writeBytes(source / reinterpret_cast<const char*>(u8"DOCS/表示.TXT"), "kanji\n");
    writeBytes(source / reinterpret_cast<const char*>(u8"ソフト.DOC"), "so\n");
    auto moment = recentMoment();
    const std::string touch = "find . -exec touch -d @" + std::to_string(moment.time_since_epoch().count()) + " {} +";
    shell(touch, source);

    fs::path disk = root_ / "disk";
    fs::create_directories(disk);
    // "y": names in Shift-JIS, as LHA writes them on DOS.
    for (int level = 0; level <= 2; ++level) {
        shell("LC_ALL=C.UTF-8 TZ=UTC jlha a" + std::to_string(level) + "yq '" + (disk / "").string() + "L" +
                  std::to_string(level) + ".LZH' README.TXT DOCS " + reinterpret_cast<const char*>(u8"ソフト.DOC"),
              source);
    }
    std::unique_ptr<platform::Drive> drive = hostDrive(disk);
    std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
    ASSERT_EQ(archives.size(), 3u);

    const platform::DosDateTime sourceTime = dosOf(moment);
    const std::regex line(R"(^.* (\d+) +(\d+) +\S+ +-([a-z0-9]{3})- +[0-9a-f]{4} (.{12}) (.+)$)");
    for (int level = 0; level <= 2; ++level) {
        std::string name = "L" + std::to_string(level) + ".LZH";
        SCOPED_TRACE(name);
        const std::vector<Registered>& registered = archives["\\" + name];
        std::istringstream listing(shell("LC_ALL=C.UTF-8 TZ=UTC jlha vy " + name, disk));
        std::vector<std::string> expected, actual;
        for (std::string text; std::getline(listing, text);) {
            std::smatch m;
            // jlha's entry of DOCS is no member: its files carry its path.
            if (!std::regex_match(text, m, line) || m[3] == "lhd") continue;
            Stamp stamp = lhaStamp(m[4]);
            auto [directory, member] = splitListed(m[5]);
            std::replace(directory.begin(), directory.end(), '/', '\\');
            expected.push_back(platform::toCp932(directory, platform::Charset::Utf8) + "|" +
                               platform::toCp932(member, platform::Charset::Utf8) + "|" + std::string(m[2]) + "|" +
                               stamp.text + format(" %04x %04x", sourceTime.date, sourceTime.time));
            if (actual.size() < registered.size()) {
                const Registered& r = registered[actual.size()];
                actual.push_back(r.directory + "|" + r.name + "|" + std::to_string(r.size) + "|" +
                                 dosStamp(r.date, r.time, stamp.withTime) + format(" %04x %04x", r.date, r.time));
            }
        }
        ASSERT_EQ(expected.size(), 4u) << "jlha listed no members";
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(registered.size(), expected.size());
        // The split steps over the 0x5C of 表 and ソ.
        std::vector<std::string> japanese;
        for (const Registered& r : registered) {
            if (r.name.size() > 0 && static_cast<unsigned char>(r.name[0]) >= 0x80) {
                japanese.push_back(r.directory + "|" + r.name);
            }
        }
        std::sort(japanese.begin(), japanese.end());
        EXPECT_EQ(japanese, (std::vector<std::string>{"DOCS\\|表示.TXT", "|ソフト.DOC"}));
    }
}

// zipinfo -T: "-rw-r--r--  3.0 unx     6 t- stor 19930115.123456 NAME".
std::vector<std::string> zipinfoListing(const std::string& text) {
    const std::regex line(R"(^\S{10} +\S+ +\S+ +(\d+) +\S+ +\S+ +(\d{4})(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d) (.+)$)");
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        auto [directory, name] = splitListed(m[8]);
        platform::DosDateTime t = platform::packDosDateTime(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                                                            std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]));
        out.push_back(directory + "|" + name + "|" + std::string(m[1]) + format("|%04x|%04x", t.date, t.time));
    }
    return out;
}

std::vector<std::string> asLines(const std::vector<Registered>& registered) {
    std::vector<std::string> out;
    for (const Registered& r : registered) {
        out.push_back(r.directory + "|" + r.name + "|" + std::to_string(r.size) + format("|%04x|%04x", r.date, r.time));
    }
    return out;
}

// Info-ZIP's zip writes each form that the central directory is read for:
// to a pipe (sizes after the data), ZIP64, and after bytes of a program,
// with its offsets fixed by zip -A or not; unzipsfx's program too.
TEST_F(ArchiveToolsTest, InfoZipListsWhatZipinfoLists) {
    REQUIRE_TOOLS("zip", "zipinfo");
    fs::path source = root_ / "zip";
    writeBytes(source / "README.TXT", "hello\n");
    writeBytes(source / "DOCS/MEMO.TXT", std::string(3000, 'm'));
    // A name in Shift-JIS bytes, as a DOS zip writes it.
    writeBytes(source / "DOCS" / "ソフト.DOC", "so\n");
    auto moment = recentMoment();
    shell("find . -exec touch -d @" + std::to_string(moment.time_since_epoch().count()) + " {} +", source);
    fs::path disk = root_ / "disk";
    fs::create_directories(disk);

    // -X: no Unix time fields, so that zipinfo shows the DOS time. "@" is
    // the archive's path.
    const std::string zip = "TZ=UTC LC_ALL=C zip -X -q ";
    const std::string tree = zip + "-r tree.zip README.TXT DOCS && ";
    struct Form {
        const char* file;
        std::string command;
        std::size_t members;
    };
    std::vector<Form> forms = {
        {"TREE.ZIP", zip + "-r @ README.TXT DOCS", 4},
        {"STREAM.ZIP", zip + "- README.TXT DOCS/* | cat > @", 3},
        {"ZIP64.ZIP", zip + "-fz -r @ README.TXT DOCS", 4},
        {"Z64PIPE.ZIP", zip + "-fz - README.TXT DOCS/* | cat > @", 3},
        {"PREFIX.ZIP", tree + "{ printf MZ; head -c 998 /dev/zero; } | cat - tree.zip > @ && rm tree.zip", 4},
        {"FIXED.ZIP", tree + "{ printf MZ; head -c 998 /dev/zero; } | cat - tree.zip > @ && rm tree.zip && zip -q -A @",
         4},
    };
    if (haveTools({"unzipsfx"})) {
        forms.push_back(
            {"UNZIPSFX.ZIP", tree + "cat \"$(command -v unzipsfx)\" tree.zip > @ && rm tree.zip && zip -q -A @", 4});
    }
    for (const Form& form : forms) {
        std::string command = form.command;
        for (std::size_t at; (at = command.find('@')) != std::string::npos;) {
            command.replace(at, 1, "'" + (disk / form.file).string() + "'");
        }
        shell(command, source);
    }

    std::unique_ptr<platform::Drive> drive = hostDrive(disk);
    std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.file);
        // zipinfo warns of the bytes before a prefixed archive (status 1) and
        // of a directory offset that a pipe left all ones (2), and lists.
        std::vector<std::string> listed = zipinfoListing(
            shell("TZ=UTC LC_ALL=C zipinfo -T " + std::string(form.file) + " || [ $? -le 2 ]", disk));
        ASSERT_EQ(listed.size(), form.members);
        // A directory's own entry ("DOCS/") is no member: its files carry
        // its path.
        std::erase_if(listed, [](const std::string& line) { return line.find("||") != std::string::npos; });
        EXPECT_EQ(asLines(archives[std::string("\\") + form.file]), listed);
    }
    // The files of the archive's directory carry its path.
    EXPECT_EQ(archives["\\TREE.ZIP"][1].directory + "|" + archives["\\TREE.ZIP"][1].name, "DOCS/|MEMO.TXT");
}

// Python's zipfile flags a name beyond ASCII as UTF-8 (bit 11), as the
// archivers of today do; Info-ZIP's zip here writes such names unflagged.
TEST_F(ArchiveToolsTest, UtfEightNamesOfZipfileAreRegisteredInCp932) {
    REQUIRE_TOOLS("python3");
    fs::path disk = root_ / "disk";
    fs::create_directories(disk);
    const std::string script =
        "import zipfile\n"
        "with zipfile.ZipFile('U.ZIP', 'w') as z:\n"
        "    z.writestr(zipfile.ZipInfo('README.TXT', (1993, 1, 15, 12, 34, 56)), 'ascii')\n"
        "    z.writestr(zipfile.ZipInfo('\\u6587\\u66f8/\\u8868\\u793a.TXT', (1993, 1, 15, 12, 34, 56)), 'kanji')\n"
        "    z.writestr(zipfile.ZipInfo('caf\\u00e9.TXT', (1993, 1, 15, 12, 34, 56)), 'e')\n";
    writeBytes(disk / "make.py", script);
    shell("python3 make.py && rm make.py", disk);
    std::string bytes = readBytes(disk / "U.ZIP");
    ASSERT_GT(bytes.size(), 30u);
    std::unique_ptr<platform::Drive> drive = hostDrive(disk);
    std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
    std::vector<std::string> names;
    for (const Registered& r : archives["\\U.ZIP"]) names.push_back(r.directory + "|" + r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"|README.TXT", "文書/|表示.TXT", "|caf_.TXT"}));
}

// arc v: "MEMO.TXT   3000  Crunched  100%   17  15 Jan 93  12:34p  f737".
std::vector<std::string> arcListing(const std::string& text) {
    const std::regex line(R"(^(\S+) +(\d+) +\S+ +\d+% +\d+ +(\d+) (\w{3}) (\d\d) +(\d+):(\d\d)([ap]) +[0-9a-f]{4}$)");
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        int month = 0;
        for (int i = 0; i < 12; ++i) {
            if (m[4] == kMonths[i]) month = i + 1;
        }
        int year = std::stoi(m[5]);
        int hour = std::stoi(m[6]) % 12 + (m[8] == "p" ? 12 : 0);
        out.push_back("|" + std::string(m[1]) + "|" + std::string(m[2]) +
                      format("|%02d-%02d-%02d %02d:%s", year < 80 ? 2000 + year : 1900 + year, month,
                             std::stoi(m[3]), hour, std::string(m[7]).c_str()));
    }
    return out;
}

// Registered members in arc's terms: the time of day to the minute.
std::vector<std::string> asArcLines(const std::vector<Registered>& registered) {
    std::vector<std::string> out;
    for (const Registered& r : registered) {
        out.push_back(r.directory + "|" + r.name + "|" + std::to_string(r.size) +
                      format("|%04d-%02d-%02d %02d:%02d", 1980 + (r.date >> 9), (r.date >> 5) & 15, r.date & 31,
                             r.time >> 11, (r.time >> 5) & 63));
    }
    return out;
}

TEST_F(ArchiveToolsTest, ArcAndPakListWhatArcLists) {
    REQUIRE_TOOLS("arc");
    fs::path source = root_ / "arc";
    writeBytes(source / "README.TXT", "hello\n");
    writeBytes(source / "MEMO.TXT", std::string(3000, 'm'));
    auto moment = recentMoment();
    shell("find . -exec touch -d @" + std::to_string(moment.time_since_epoch().count()) + " {} +", source);
    fs::path disk = root_ / "disk";
    fs::create_directories(disk);
    shell("TZ=UTC arc a '" + (disk / "BOTH.ARC").string() + "' README.TXT MEMO.TXT", source);
    fs::copy_file(disk / "BOTH.ARC", disk / "BOTH.PAK");
    shell("TZ=UTC arc a '" + (disk / "ONE.ARC").string() + "' README.TXT", source);
    // The oldest form, type 1, is the stored type 2 without the field of
    // the uncompressed size.
    std::string one = readBytes(disk / "ONE.ARC");
    ASSERT_GE(one.size(), 29u);
    ASSERT_EQ(one[1], 2) << "arc did not store README.TXT";
    one[1] = 1;
    one.erase(25, 4);
    writeBytes(disk / "TYPE1.ARC", one);

    std::unique_ptr<platform::Drive> drive = hostDrive(disk);
    std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
    std::vector<std::string> both = arcListing(shell("TZ=UTC arc v BOTH.ARC", disk));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(asArcLines(archives["\\BOTH.ARC"]), both);
    EXPECT_EQ(asArcLines(archives["\\BOTH.PAK"]), both);
    EXPECT_EQ(asArcLines(archives["\\TYPE1.ARC"]), arcListing(shell("TZ=UTC arc v ONE.ARC", disk)));
    const platform::DosDateTime sourceTime = dosOf(moment);
    for (const Registered& r : archives["\\BOTH.ARC"]) EXPECT_EQ(r.time, sourceTime.time) << r.name;
}

// A ZIP archive on a FAT image made by mkfs.fat and mtools, its cluster
// chain then broken in the stored data of its second member: the members
// before the break are registered as zipinfo lists them, the archive is
// noted as not read whole, and fsck.fat finds the same damage.
TEST_F(ArchiveToolsTest, AnArchiveWhoseChainBreaksIsNotedWithTheMembersBefore) {
    REQUIRE_TOOLS("zip", "zipinfo", "mkfs.fat", "mcopy", "mshowfat", "fsck.fat");
    mox::testing::FatWorkshop image;
    image.createScratch();
    image.writeMtoolsrc();
    image.writeFile("README.TXT", "hello\n");
    image.writeFile("BIG.BIN", mox::testing::pattern(20000, 7));
    image.writeFile("LAST.TXT", "last\n");
    // Stored, so that the second member's data spans many clusters and the
    // third member's header lies beyond them.
    ASSERT_TRUE(image.sh("TZ=UTC LC_ALL=C zip -0 -X -q TREE.ZIP README.TXT BIG.BIN LAST.TXT && "
                         "mkfs.fat -C disk.img 1440 >/dev/null && mcopy -m -i disk.img TREE.ZIP ::TREE.ZIP"));
    const std::vector<std::uint32_t> chain = image.clusters("disk.img", "TREE.ZIP");
    ASSERT_GT(chain.size(), 20u);
    image.setFat12("disk.img", chain[9], 0);
    EXPECT_NE(std::system(("fsck.fat -n '" + (image.dir() / "disk.img").string() + "' >/dev/null 2>&1").c_str()), 0)
        << "fsck.fat finds no damage";

    std::unique_ptr<platform::Drive> drive =
        disks::openFatImageDrive(platform::toHostPath((image.dir() / "disk.img").string()));
    ASSERT_TRUE(drive->ready());
    std::map<std::string, std::vector<Registered>> archives = registerDrive(*drive);
    std::vector<std::string> listed = zipinfoListing(image.output("TZ=UTC LC_ALL=C zipinfo -T TREE.ZIP"));
    image.removeScratch();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(asLines(archives["\\TREE.ZIP"]), std::vector<std::string>(listed.begin(), listed.begin() + 2));
    EXPECT_EQ(unread_.archives, std::vector<std::string>{"A:\\TREE.ZIP"});
    EXPECT_TRUE(unread_.directories.empty());
}

}  // namespace
}  // namespace mox::registration
