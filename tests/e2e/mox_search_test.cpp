// Searches and reports of the built program on a catalogue that it
// registered itself from two disks with archives: a host directory with LZH
// archives of the fixture set, a self-extractor and a zip made by zip, and a
// FAT image made by mkfs.fat and mtools. The viewer command is "cat <", so
// the result file arrives in the program's output, where it is compared line
// for line with the report built here from the files' known sizes and dates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/catalogue.h"
#include "e2e/mox_scratch.h"
#include "support/fat_tools.h"
#include "support/host_commands.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::haveCommands;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;
const std::string kFixtures = std::string(MOX_FIXTURES_DIR) + "/lzh";
const std::string kBanner = "MOX Ver 1.06  (C) 1993-2026 MOX developers";

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct Stamp {
    int year, month, day, hour, minute, second;  // seconds even: DOS keeps halves

    std::string touch() const {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
        return text;
    }
    std::string dateText() const {
        char text[16];
        std::snprintf(text, sizeof text, "%02d-%02d-%02d", year % 100, month, day);
        return text;
    }
    std::string timeText() const {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
        return text;
    }
};

const Stamp kNotes{1995, 1, 2, 3, 4, 6};
const Stamp kReadme{1994, 5, 6, 7, 8, 10};
const Stamp kArchives{1996, 2, 3, 4, 5, 6};
const Stamp kZipReadme{1993, 7, 8, 9, 10, 12};
const Stamp kZipData{1993, 7, 8, 9, 10, 14};
const Stamp kArcLabel{1997, 8, 9, 10, 11, 12};
const Stamp kFatFiles{1998, 3, 4, 5, 6, 8};
const Stamp kFatLabel{1997, 10, 11, 12, 13, 14};
// The members of the fixture archives, as lhasa v lists them (Jan 1 2010);
// their headers hold midnight (checked in SetUp).
const Stamp kMembers{2010, 1, 1, 0, 0, 0};

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// A size in its 11 columns: "      1,234"; ten digits take 13,
// "2,147,483,647".
std::string sizeText(std::uint32_t n) {
    unsigned m = n / 1000000, k = n % 1000000 / 1000, u = n % 1000;
    char text[24];
    if (n >= 1000000000u) {
        std::snprintf(text, sizeof text, "%u,%03u,%03u,%03u", n / 1000000000u, m % 1000, k, u);
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%3u,%03u,%03u", m, k, u);
    } else if (k > 0) {
        std::snprintf(text, sizeof text, "    %3u,%03u", k, u);
    } else {
        std::snprintf(text, sizeof text, "        %3u", u);
    }
    return text;
}

std::string count6(std::size_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%6zu", n);
    return text;
}

// One registered entry as a report shows it.
struct Row {
    std::string label;
    bool member;
    std::string name, extension;
    std::uint32_t size;
    Stamp stamp;
    std::string directory;
    std::string comment;  // UTF-8
    bool fromZip = false;

    // The entry text: with the label column in a report over all volumes.
    std::string text(bool allVolumes) const {
        std::string prefix = !allVolumes ? "" : member ? std::string(13, ' ') : padded(label, 11) + ": ";
        if (member) prefix += "- ";
        std::string figures =
            sizeText(size) + " " + stamp.dateText() + " " + stamp.timeText() + " " + directory + "\n";
        if (comment.empty()) return prefix + padded(name, 8) + " " + padded(extension, 3) + " " + figures;
        return prefix + padded(name, 8) + " " + padded(extension, 3) + " " + comment + "\n" +
               (allVolumes ? std::string(13, ' ') : "") + padded(" ", 8) + " " + padded(" ", 3) + " " + figures;
    }
};

// A hit of a search; an archive written ahead of its matching member is
// not counted.
struct Hit {
    const Row* row;
    bool header = false;
};

class MoxSearchTest : public ::testing::Test, public testing::FatWorkshop {
protected:
    void SetUp() override {
        createScratch();
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        writeMtoolsrc();
        zip_ = haveCommands("zip");
        fat_ = haveCommands("mkfs.fat mcopy mmd mdir");

        const std::string lh5 = readFile(kFixtures + "/lha213/lh5.lzh");
        ASSERT_GE(lh5.size(), 19u) << "the LZH fixtures are missing";
        ASSERT_EQ(testing::le16(lh5, 15), testing::dosTime(0, 0, 0));
        ASSERT_EQ(testing::le16(lh5, 17), testing::dosDate(2010, 1, 1));

        makeArchiveDisk();
        if (HasFatalFailure()) return;
        assignDriveA("arc");
        // Add, drive A, the disk is right, archives too, no other disk, quit.
        mox("aayynq");
        if (fat_) {
            makeFatDisk();
            if (HasFatalFailure()) return;
            assignDriveA("fat.img");
            mox("aayynq");
        }
        catalogue_ = testing::readCatalogue((dir_ / "work/USER").string());
        ASSERT_EQ(catalogue_.volumes.size(), fat_ ? 2u : 1u) << catalogue_.messages;
    }
    void TearDown() override { removeScratch(); }

    void assignDriveA(const std::string& name) {
        fs::path link = dir_ / "config/mox/dosdevices/a:";
        fs::remove(link);
        fs::create_symlink(dir_ / name, link);
    }

    testing::ProcessResult mox(const std::string& keys) {
        std::vector<std::string> argv{kMox, "-V", "cat <"};
        testing::ProcessResult r = testing::runProcess(argv, &keys, env_, (dir_ / "work").string(), 60);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return r;
    }

    // The host directory DISKARC: plain files, LZH archives, a
    // self-extractor and a zip, with a _.hi naming two of them.
    void makeArchiveDisk() {
        fs::create_directories(dir_ / "arc");
        writeFile("arc/NOTES.DOC", testing::pattern(1234, 1));
        writeFile("arc/README.TXT", testing::pattern(700, 2));
        for (const char* name : {"lh5.lzh", "subdir.lzh", "sfx.exe"})
            writeFile(std::string("arc/") + name, readFile(kFixtures + "/lha213/" + name));
        // Host names keep their case, so the comment line of lh5.lzh does too.
        hi_ = platform::toCp932(u8(u8"README   TXT はじめに読む\r\nlh5      lzh GPL の圧縮\r\n"),
                                platform::Charset::Utf8);
        writeFile("arc/_.hi", hi_);
        writeFile("arc/.windows-label", "DISKARC\n");
        std::string touch = "touch -d '" + kNotes.touch() + "' arc/NOTES.DOC && touch -d '" + kReadme.touch() +
                            "' arc/README.TXT && touch -d '" + kArchives.touch() +
                            "' arc/lh5.lzh arc/subdir.lzh arc/sfx.exe arc/_.hi && touch -d '" + kArcLabel.touch() +
                            "' arc/.windows-label";
        ASSERT_TRUE(sh(touch));
        if (zip_) {
            fs::create_directories(dir_ / "files/zip");
            writeFile("files/zip/README.TXT", testing::pattern(300, 3));
            writeFile("files/zip/DATA.BIN", testing::pattern(5000, 4));
            ASSERT_TRUE(sh("touch -d '" + kZipReadme.touch() + "' files/zip/README.TXT && touch -d '" +
                           kZipData.touch() + "' files/zip/DATA.BIN && cd files/zip && zip -q -X ../../arc/pack.zip " +
                           "README.TXT DATA.BIN && cd ../.. && touch -d '" + kNotes.touch() + "' arc/pack.zip"));
        }
    }

    // The FAT floppy DISKFAT: a commented file in the root and an LZH
    // archive in a directory; the label entry gets a known date.
    void makeFatDisk() {
        writeFile("files/README.TXT", testing::pattern(12, 5));
        fatHi_ = platform::toCp932(u8(u8"README   TXT FAT のおしらせ\r\n"), platform::Charset::Utf8);
        writeFile("files/_.hi", fatHi_);
        writeFile("files/ARCHIVE.LZH", readFile(kFixtures + "/lha213/lh0.lzh"));
        ASSERT_TRUE(sh("mkfs.fat -n DISKFAT -C fat.img 1440"));
        fatTotal_ = mdirFreeBytes("fat.img");
        ASSERT_TRUE(sh("touch -d '" + kFatFiles.touch() +
                       "' files/README.TXT files/_.hi files/ARCHIVE.LZH && mmd -i fat.img ::TOOLS && "
                       "mcopy -m -i fat.img files/README.TXT files/_.hi :: && "
                       "mcopy -m -i fat.img files/ARCHIVE.LZH ::TOOLS/ARCHIVE.LZH"));
        fatFree_ = mdirFreeBytes("fat.img");
        std::string bytes = readFile("fat.img");
        std::size_t at = bytes.find(std::string("DISKFAT    ") + '\x08');
        ASSERT_NE(at, std::string::npos);
        std::uint16_t time = testing::dosTime(kFatLabel.hour, kFatLabel.minute, kFatLabel.second);
        std::uint16_t date = testing::dosDate(kFatLabel.year, kFatLabel.month, kFatLabel.day);
        patch("fat.img", at + 22,
              std::string{static_cast<char>(time & 0xFF), static_cast<char>(time >> 8), static_cast<char>(date & 0xFF),
                          static_cast<char>(date >> 8)});
    }

    // Every entry in index order: DISKARC's in the order of its sorted
    // names, each archive followed by its members, then DISKFAT's.
    void makeRows() {
        auto add = [&](Row row) { rows_.push_back(row); };
        add({"DISKARC", false, "NOTES", "DOC", 1234, kNotes, "\\", ""});
        add({"DISKARC", false, "README", "TXT", 700, kReadme, "\\", u8(u8"はじめに読む")});
        add({"DISKARC", false, "_", "hi", static_cast<std::uint32_t>(hi_.size()), kArchives, "\\", ""});
        add({"DISKARC", false, "lh5", "lzh", 7037, kArchives, "\\", u8(u8"GPL の圧縮")});
        add({"DISKARC", true, "GPL-2", "", 18092, kMembers, "", ""});
        if (zip_) {
            add({"DISKARC", false, "pack", "zip", static_cast<std::uint32_t>(fs::file_size(dir_ / "arc/pack.zip")),
                 kNotes, "\\", "", true});
            add({"DISKARC", true, "README", "TXT", 300, kZipReadme, "", "", true});
            add({"DISKARC", true, "DATA", "BIN", 5000, kZipData, "", "", true});
        }
        add({"DISKARC", false, "sfx", "exe", 8670, kArchives, "\\", ""});
        add({"DISKARC", true, "GPL-2", "", 18092, kMembers, "", ""});
        add({"DISKARC", false, "subdir", "lzh", 72, kArchives, "\\", ""});
        add({"DISKARC", true, "HELLO", "TXT", 12, kMembers, "SUBDIR\\SUBDIR2\\", ""});
        if (fat_) {
            add({"DISKFAT", false, "README", "TXT", 12, kFatFiles, "\\", u8(u8"FAT のおしらせ")});
            add({"DISKFAT", false, "_", "HI", static_cast<std::uint32_t>(fatHi_.size()), kFatFiles, "\\", ""});
            add({"DISKFAT", false, "ARCHIVE", "LZH", 6865, kFatFiles, "\\TOOLS\\", ""});
            add({"DISKFAT", true, "GPL-2", "GZ", 6829, kMembers, "", ""});
        }
    }

    // The row of `label` whose name is `name` ("GPL-2" and the like);
    // `nth` counts rows of the same name from 0.
    const Row* row(const std::string& label, const std::string& name, int nth = 0) {
        if (rows_.empty()) makeRows();
        for (const Row& r : rows_) {
            std::string full = r.name + (r.extension.empty() ? "" : "." + r.extension);
            if (r.label == label && full == name && nth-- == 0) return &r;
        }
        return nullptr;  // a row of a disk or a zip that could not be made
    }
    std::vector<const Row*> rowsOf(const std::string& label, bool members) {
        if (rows_.empty()) makeRows();
        std::vector<const Row*> out;
        for (const Row& r : rows_)
            if (r.label == label && (members || !r.member)) out.push_back(&r);
        return out;
    }

    // DISKARC's disk line: its sizes are the host's figures of the moment,
    // taken from the volume record.
    std::string diskLine(const std::string& label) {
        if (label == "DISKFAT")
            return padded(label, 11) + " " + kFatLabel.dateText() + " " + kFatLabel.timeText() + " " +
                   sizeText(static_cast<std::uint32_t>(fatFree_)) + " /" +
                   sizeText(static_cast<std::uint32_t>(fatTotal_)) + u8(u8" Byte 残");
        const store::VolumeNode* volume = catalogue_.volume(label);
        EXPECT_NE(volume, nullptr);
        if (!volume) return "";
        EXPECT_GT(static_cast<std::int32_t>(volume->record.totalBytes), 0);
        // A total wider than its column stays apart from the slash.
        const std::string total = sizeText(volume->record.totalBytes);
        return padded(label, 11) + " " + kArcLabel.dateText() + " " + kArcLabel.timeText() + " " +
               sizeText(volume->record.freeBytes) + (total.size() > 11 ? " / " : " /") + total + u8(u8" Byte 残");
    }

    // The result file as the viewer printed it: from the line after the
    // viewer's command up to the routing question.
    static std::string resultFile(const std::string& out, const std::string& verb) {
        std::size_t at = out.find("cat < '");
        if (at == std::string::npos) return "";
        at = out.find('\n', at) + 1;
        std::size_t end = out.find("\n" + verb + u8(u8"したデータはどうしますか\n"), at);
        if (end == std::string::npos) return "";
        return out.substr(at, end - at);
    }

    // The header line (banner in 54 columns, then the date and time) and
    // the rest of the report.
    static void expectReport(const std::string& out, const std::string& verb, const std::string& rest) {
        std::string file = resultFile(out, verb);
        ASSERT_FALSE(file.empty()) << out;
        std::size_t end = file.find('\n');
        std::string header = file.substr(0, end);
        EXPECT_EQ(header.substr(0, 54), padded(kBanner, 54)) << header;
        EXPECT_TRUE(std::regex_match(header.substr(std::min<std::size_t>(54, header.size())),
                                     std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [0-3][0-9] "
                                                "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
            << header;
        EXPECT_EQ(file.substr(end + 1), rest);
        EXPECT_NE(out.find(u8(u8"印刷(P)／出力(F)／表示(V)  Print|File|View|[No]: No\n")), std::string::npos) << out;
    }

    void expectVolumeList(const std::vector<std::string>& labels) {
        testing::ProcessResult r = mox("v\rq");
        std::string rest = "\nDataBase : " + (dir_ / "data/mox/USER").string() + u8(u8" には ") + std::to_string(labels.size()) +
                           u8(u8" 個のディスク情報が登録されています\n\n");
        int n = 0;
        for (const std::string& label : labels) {
            char number[16];
            std::snprintf(number, sizeof number, "%4d: ", ++n);
            EXPECT_EQ(catalogue_.volume(label)->record.entryCount, rowsOf(label, true).size()) << label;
            rest += number + diskLine(label) + " " + count6(catalogue_.volume(label)->record.entryCount) +
                    u8(u8" 件\n");
        }
        expectReport(r.output, u8(u8"表示"), rest);
    }

    std::vector<std::string> env_;
    bool zip_ = false, fat_ = false;
    std::string hi_, fatHi_;
    std::uint64_t fatTotal_ = 0, fatFree_ = 0;
    testing::Catalogue catalogue_;
    std::vector<Row> rows_;
};

struct SearchCase {
    const char* name;
    const char8_t* keys;       // from the menu key to the archive answer, as typed
    const char8_t* condition;  // after "DataBase USER   "
    // Label and name; "+" before a name: an archive written ahead, not
    // counted; "#1" after it: the second entry of that name on the disk.
    std::vector<std::pair<const char*, const char*>> hits;
};

const SearchCase kSearches[] = {
    // A plain file and a zip member; the zip comes first, uncounted.
    {"WildNameAndAnyExtension", u8"wREADME.*\ny", u8"Wild検索条件 : ファイル名 - README.*",
     {{"DISKARC", "README.TXT"}, {"DISKARC", "+pack.zip"}, {"DISKARC", "README.TXT#1"}, {"DISKFAT", "README.TXT"}}},
    {"WildWithoutMembers", u8"wREADME.*\nn", u8"Wild検索条件 : ファイル名 - README.*",
     {{"DISKARC", "README.TXT"}, {"DISKFAT", "README.TXT"}}},
    // Matching archives bring all their members, whatever their names.
    {"WildMatchingArchives", u8"w*.LZH\ny", u8"Wild検索条件 : ファイル名 - *.LZH",
     {{"DISKARC", "lh5.lzh"},
      {"DISKARC", "GPL-2"},
      {"DISKARC", "subdir.lzh"},
      {"DISKARC", "HELLO.TXT"},
      {"DISKFAT", "ARCHIVE.LZH"},
      {"DISKFAT", "GPL-2.GZ"}}},
    // Only members match: each archive once ahead of its member, the
    // self-extractor among them.
    {"WildMatchingMembersOnly", u8"wGPL*\ny", u8"Wild検索条件 : ファイル名 - GPL*.",
     {{"DISKARC", "+lh5.lzh"},
      {"DISKARC", "GPL-2"},
      {"DISKARC", "+sfx.exe"},
      {"DISKARC", "GPL-2#1"},
      {"DISKFAT", "+ARCHIVE.LZH"},
      {"DISKFAT", "GPL-2.GZ"}}},
    {"GrepSubstringOfAMember", u8"gta\ny", u8"Grep検索条件 : ファイル名 - ta.",
     {{"DISKARC", "+pack.zip"}, {"DISKARC", "DATA.BIN"}}},
    {"GrepSubstringOfNameAndExtension", u8"gEL.x\ny", u8"Grep検索条件 : ファイル名 - EL.x",
     {{"DISKARC", "+subdir.lzh"}, {"DISKARC", "HELLO.TXT"}}},
    // The comment search: an archive found by its comment, with and
    // without its members.
    {"CommentOfAnArchive", u8"g\n圧縮\ny", u8"Grep検索条件 : コメント - 圧縮",
     {{"DISKARC", "lh5.lzh"}, {"DISKARC", "GPL-2"}}},
    {"CommentOfAnArchiveWithoutMembers", u8"g\n圧縮\nn", u8"Grep検索条件 : コメント - 圧縮", {{"DISKARC", "lh5.lzh"}}},
    {"CommentOnTheSecondDisk", u8"g\nおしらせ\ny", u8"Grep検索条件 : コメント - おしらせ", {{"DISKFAT", "README.TXT"}}},
};

class MoxSearchCaseTest : public MoxSearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(MoxSearchCaseTest, TheResultFileHoldsTheHitsInIndexOrder) {
    const SearchCase& c = GetParam();
    std::string hits;
    std::size_t counted = 0;
    for (auto [label, wanted] : c.hits) {
        std::string name = wanted;
        bool header = name[0] == '+';
        if (header) name = name.substr(1);
        int nth = 0;
        if (std::size_t hash = name.find('#'); hash != std::string::npos) {
            nth = std::stoi(name.substr(hash + 1));
            name = name.substr(0, hash);
        }
        const Row* r = row(label, name, nth);
        if (!r) continue;  // the zip or the FAT disk could not be made
        hits += r->text(true);
        if (!header) ++counted;
    }
    testing::ProcessResult r = mox(u8(c.keys) + "\rq");
    if (counted == 0) {
        EXPECT_NE(r.output.find(u8(u8"検索条件に合致するデータがありません\n")), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("cat < '"), std::string::npos) << r.output;
        return;
    }
    expectReport(r.output, u8(u8"検索"),
                 "\nDataBase " + (dir_ / "data/mox/USER").string() + "   " + u8(c.condition) + "\n\n" + hits + u8(u8"\n以上  ") + std::to_string(counted) +
                     u8(u8" 件\n"));
    EXPECT_FALSE(fs::exists(dir_ / "work/USER.DB$"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MoxSearchCaseTest, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoxSearchTest, VolumeListAndContentsWithAndWithoutMembers) {
    std::vector<std::string> labels{"DISKARC"};
    if (fat_) labels.push_back("DISKFAT");
    expectVolumeList(labels);

    struct Contents {
        const char* keys;
        const char* label;
        bool members;
    };
    std::vector<Contents> cases{{"l1\ny", "DISKARC", true}, {"l1\nn", "DISKARC", false}};
    if (fat_) cases.push_back({"l2\ny", "DISKFAT", true});
    for (const Contents& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string rest = "\n" + diskLine(c.label) + " " + count6(catalogue_.volume(c.label)->record.entryCount) +
                           u8(u8" 件\n\n");
        for (const Row* r : rowsOf(c.label, c.members)) rest += r->text(false);
        testing::ProcessResult r = mox(std::string(c.keys) + "\rq");
        expectReport(r.output, u8(u8"表示"), rest);
    }
}

TEST_F(MoxSearchTest, DeletedVolumeLeavesTheListAndTheSearches) {
    if (!fat_) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
    mox("d2\nyq");
    expectVolumeList({"DISKARC"});
    testing::ProcessResult r = mox("wREADME.*\nn\rq");
    expectReport(r.output, u8(u8"検索"),
                 "\nDataBase " + (dir_ / "data/mox/USER").string() + u8(u8"   Wild検索条件 : ファイル名 - README.*\n\n") +
                     row("DISKARC", "README.TXT")->text(true) + u8(u8"\n以上  1 件\n"));
    testing::Catalogue after = testing::readCatalogue((dir_ / "work/USER").string());
    for (const testing::CatalogueEntry& e : after.entries)
        EXPECT_EQ(e.volume, catalogue_.volume("DISKARC")->volumeNumber) << e.name;
}

}  // namespace
}  // namespace mox
