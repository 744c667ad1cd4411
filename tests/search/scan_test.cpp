// Searches on small catalogues written through the store, driven through
// the console front end with scripted answers. Each routed result file is
// copied before the scan deletes it and compared byte for byte with the
// report it must be, in the host form the viewer reads.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/search_dialogue.h"
#include "console/volume_dialogues.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/result_file.h"
#include "search/test_catalogue.h"
#include "support/damaged_files.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"
#include "support/window_front_end.h"

namespace mox::search {
namespace {

using mox::testing::CatalogueFile;
using mox::testing::CatalogueVolume;
using mox::testing::WindowFrontEnd;

using console::listVolumeCommand;
using console::runSearchDialogue;
using console::volumeListReport;

// A script whose polls answer from their own queue: nothing typed (0)
// unless a key was put there.
class PollingConsole : public mox::testing::ScriptedConsole {
public:
    int pollKey() override {
        ++pollCount;
        if (polls.empty()) return 0;
        int key = polls.front();
        polls.pop_front();
        return key;
    }
    std::deque<int> polls;
    int pollCount = 0;
};

// The console front end whose routing keeps a copy of the result file.
class RoutingSpy : public ConsoleFrontEnd {
public:
    using ConsoleFrontEnd::ConsoleFrontEnd;
    void routeReport(std::string_view verb, std::string_view resultFile) override {
        ++routed;
        this->verb = verb;
        path = resultFile;
        report = testing::readAll(path);
    }
    int routed = 0;
    std::string verb;
    std::string path;
    std::string report;
};

// A CP932 report with "\n" line ends as the result file holds it on this
// host.
std::string hostForm(const std::string& cp932) {
    std::string withEnds;
    for (char c : cp932) {
        if (c == '\n') {
            withEnds += platform::textLineEnd();
        } else {
            withEnds += c;
        }
    }
    return platform::fromCp932(withEnds, platform::terminalCharset());
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}
std::string size11(std::uint32_t n) { return pad("", 11 - std::to_string(n).size()) + std::to_string(n); }

// Entry lines of the fixture (every entry is dated 93-01-15 12:00:00 and
// below 1000 bytes). An entry of the file table is one line without a
// comment, two with one; a member stands under its archive.
std::string entry(const std::string& label, const std::string& name, const std::string& ext, std::uint32_t size,
                  const std::string& directory, const std::string& comment = "") {
    std::string prefix = pad(label, 11) + ": ";
    if (comment.empty()) {
        return prefix + pad(name, 8) + " " + pad(ext, 3) + " " + size11(size) + " 93-01-15 12:00:00 " + directory +
               "\n";
    }
    return prefix + pad(name, 8) + " " + pad(ext, 3) + " " + comment + "\n" + spaces(26) + size11(size) +
           " 93-01-15 12:00:00 " + directory + "\n";
}
std::string member(const std::string& name, const std::string& ext, std::uint32_t size, const std::string& directory,
                   const std::string& comment = "") {
    std::string prefix = spaces(13) + "- ";
    if (comment.empty()) {
        return prefix + pad(name, 8) + " " + pad(ext, 3) + " " + size11(size) + " 93-01-15 12:00:00 " + directory +
               "\n";
    }
    return prefix + pad(name, 8) + " " + pad(ext, 3) + " " + comment + "\n" + spaces(26) + size11(size) +
           " 93-01-15 12:00:00 " + directory + "\n";
}

// One file of a fixture disk, dated 93-01-15 12:00:00; parent is the
// position of its archive in the disk's list.
CatalogueFile file(const std::string& name, std::uint32_t size, const std::string& directory = "\\",
                   const std::string& comment = "", int parent = -1) {
    CatalogueFile f;
    f.fileName = name;
    f.size = size;
    f.directory = directory;
    f.comment = comment;
    f.parent = parent;
    return f;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform::makeTemporaryDirectory();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/CAT";
        ASSERT_TRUE(work_.reserve());
        settings_ = defaultSettings();
        settings_.databaseName = db_;
    }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::u8path(dir_)); }

    // Two disks, with two archives on the first and one on the second:
    //   record  0 README.TXT              8 README (no dot)
    //           1 MEMO.TXT   メモ書き       9 readme.doc  かなの説明
    //           2 TOOLS.LZH  ツール集      10 DATA.ZIP
    //           3   HELLO.C               11   NOTES.TXT
    //           4   HELLO.TXT             12 ｶﾅ.TXT in \ﾃｷｽﾄ
    //           5 GAMES.LZH
    //           6   PUZZLE.EXE
    //           7   PUZZLE.DOC パズルの遊び方
    void makeCatalogue() {
        CatalogueVolume one;
        one.label = "DISK01";
        one.files = {
            file("README.TXT", 100),
            file("MEMO.TXT", 200, "\\DOCS", "メモ書き"),
            file("TOOLS.LZH", 300, "\\", "ツール集"),
            file("HELLO.C", 310, "\\", "", 2),
            file("HELLO.TXT", 320, "\\", "", 2),
            file("GAMES.LZH", 400, "\\GAMES"),
            file("PUZZLE.EXE", 410, "\\GAMES", "", 5),
            file("PUZZLE.DOC", 420, "\\GAMES", "パズルの遊び方", 5),
            file("README", 500, "\\SRC"),
        };
        CatalogueVolume two;
        two.label = "DISK02";
        two.files = {
            file("readme.doc", 600, "\\", "かなの説明"),
            file("DATA.ZIP", 700, "\\ARC"),
            file("NOTES.TXT", 710, "\\ARC", "", 1),
            file("ｶﾅ.TXT", 800, "\\ﾃｷｽﾄ"),
        };
        ASSERT_EQ(mox::testing::addCatalogueVolume(db_, one, work_, ui_), 0);
        ASSERT_EQ(mox::testing::addCatalogueVolume(db_, two, work_, ui_), 1);
    }

    // One search through the dialogue: the file name line, then the
    // archive key and whatever else the script holds.
    void search(SearchKind kind) {
        console_.output.clear();
        ui_.routed = 0;
        ui_.report.clear();
        runSearchDialogue(kind, settings_, state_, work_, ui_);
        EXPECT_EQ(console_.mismatch, "");
        EXPECT_TRUE(console_.finished()) << "answers left over";
        EXPECT_FALSE(platform::fileExists(resultPath())) << "the result file outlived the search";
        EXPECT_EQ(state_.selectedVolume, -1);
    }

    std::string resultPath() const { return db_ + ".DB$"; }

    // The routed report without its header line and the empty line after
    // it (they carry the time of the scan).
    std::string routedBody() {
        EXPECT_EQ(ui_.routed, 1);
        EXPECT_EQ(ui_.verb, "検索");
        EXPECT_EQ(ui_.path, resultPath());
        std::string end = hostForm("\n\n");
        std::size_t header = ui_.report.find(end);
        EXPECT_EQ(ui_.report.rfind(hostForm("MOX Ver 1.06"), 0), 0u) << ui_.report;
        if (header == std::string::npos) return ui_.report;
        return ui_.report.substr(header + end.size());
    }

    std::string conditionLine(const std::string& kind, const std::string& what) {
        return "DataBase " + db_ + "   " + kind + "検索条件 : " + what + "\n\n";
    }
    static std::string footer(int hits) { return "\n以上  " + std::to_string(hits) + " 件\n"; }

    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    PollingConsole console_;
    RoutingSpy ui_{console_};
    Settings settings_;
    store::StoreState state_;
};

TEST_F(ScanTest, WildWritesArchivesAheadOfTheirMatchingMembers) {
    makeCatalogue();
    console_.line("*.TXT").keys("Y");
    search(SearchKind::Wild);

    const std::string body = conditionLine("Wild", "ファイル名 - *.TXT") +
                             "DISK01     : README   TXT         100 93-01-15 12:00:00 \\\n"
                             "DISK01     : MEMO     TXT メモ書き\n"
                             "                                  200 93-01-15 12:00:00 \\DOCS\n"
                             "DISK01     : TOOLS    LZH ツール集\n"
                             "                                  300 93-01-15 12:00:00 \\\n"
                             "             - HELLO    TXT         320 93-01-15 12:00:00 \\\n"
                             "DISK02     : DATA     ZIP         700 93-01-15 12:00:00 \\ARC\n"
                             "             - NOTES    TXT         710 93-01-15 12:00:00 \\ARC\n"
                             "DISK02     : ｶﾅ       TXT         800 93-01-15 12:00:00 \\ﾃｷｽﾄ\n"
                             "\n以上  5 件\n";
    EXPECT_EQ(routedBody(), hostForm(body));

    // What the console shows, to the byte: the dialogue, the pre-scans of
    // the 27 name files and of the extensions, the pass with a progress
    // line at every hit (the two archives ahead of members not counted).
    const std::string expected =
        "\nDataBase : " + db_ + " には 2 個のディスク情報が登録されています\n" +
        "\nWild検索するファイル名を指定して下さい\n"
        "ファイル名を省略した場合は，検索を中止します\n"
        "ファイル名: "
        "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: Yes\n"
        "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ  11 Hit"
        "\nデータの事前検索 : 拡張子  1 Hit"
        "\n13件から検索します（ESCｷｰで中断）\n"
        "\rScan: 1/13  Print: 1 "
        "\rScan: 2/13  Print: 2 "
        "\rScan: 5/13  Print: 3 "
        "\rScan: 12/13  Print: 4 "
        "\rScan: 13/13  Print: 5 "
        "\rScan: 13/13  Print: 5 "
        "\n";
    EXPECT_EQ(console_.output, expected);
    EXPECT_EQ(console_.pollCount, 5);
}

TEST_F(ScanTest, FileNameConditionsAndTheArchiveAnswer) {
    makeCatalogue();
    struct Case {
        SearchKind kind;
        std::string fileName;
        const char* archiveKey;
        std::string condition;
        std::string lines;
        int hits;
    } cases[] = {
        // A matching archive brings all its members, whatever their names.
        {SearchKind::Wild, "TOOLS.*", "Y", "TOOLS.*",
         entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集") + member("HELLO", "C", 310, "\\") +
             member("HELLO", "TXT", 320, "\\"),
         3},
        // Without archive members only the archive itself.
        {SearchKind::Wild, "TOOLS.*", "N", "TOOLS.*", entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集"), 1},
        // Only a member matches: its archive comes first, uncounted; the
        // archive's other members stay out.
        {SearchKind::Wild, "PUZZLE.DOC", "Y", "PUZZLE.DOC",
         entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") + member("PUZZLE", "DOC", 420, "\\GAMES", "パズルの遊び方"), 1},
        // No dot: name parts equal to README, any extension, letters
        // folded; the dot-less README, stored padded, is found by its name.
        {SearchKind::Wild, "README", "Y", "README.",
         entry("DISK01", "README", "TXT", 100, "\\") + entry("DISK01", "README", "", 500, "\\SRC") +
             entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"),
         3},
        {SearchKind::Wild, "README*", "Y", "README*.",
         entry("DISK01", "README", "TXT", 100, "\\") + entry("DISK01", "README", "", 500, "\\SRC") +
             entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"),
         3},
        // Only an extension condition; the wildcard folds letters.
        {SearchKind::Wild, ".doc", "N", ".doc", entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"), 1},
        {SearchKind::Wild, ".DOC", "Y", ".DOC",
         entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") + member("PUZZLE", "DOC", 420, "\\GAMES", "パズルの遊び方") +
             entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"),
         2},
        // Grep: the text occurs in the name; a matching archive again
        // brings its members.
        {SearchKind::Grep, "ZZ", "Y", "ZZ.",
         entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") + member("PUZZLE", "EXE", 410, "\\GAMES") +
             member("PUZZLE", "DOC", 420, "\\GAMES", "パズルの遊び方"),
         2},
        {SearchKind::Grep, "am", "Y", "am.",
         entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") + member("PUZZLE", "EXE", 410, "\\GAMES") +
             member("PUZZLE", "DOC", 420, "\\GAMES", "パズルの遊び方"),
         3},
        {SearchKind::Grep, "E.T", "Y", "E.T",
         entry("DISK01", "README", "TXT", 100, "\\") + entry("DISK01", "MEMO", "TXT", 200, "\\DOCS", "メモ書き") +
             entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集") + member("HELLO", "TXT", 320, "\\") +
             entry("DISK02", "DATA", "ZIP", 700, "\\ARC") + member("NOTES", "TXT", 710, "\\ARC"),
         4},
        // A single dot: no condition at all, every live entry.
        {SearchKind::Wild, ".", "N", ".",
         entry("DISK01", "README", "TXT", 100, "\\") + entry("DISK01", "MEMO", "TXT", 200, "\\DOCS", "メモ書き") +
             entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集") + entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") +
             entry("DISK01", "README", "", 500, "\\SRC") + entry("DISK02", "readme", "doc", 600, "\\", "かなの説明") +
             entry("DISK02", "DATA", "ZIP", 700, "\\ARC") + entry("DISK02", "ｶﾅ", "TXT", 800, "\\ﾃｷｽﾄ"),
         8},
        // Half-width katakana are single bytes: one "?" each.
        {SearchKind::Wild, "ｶ?.TXT", "Y", "ｶ?.TXT", entry("DISK02", "ｶﾅ", "TXT", 800, "\\ﾃｷｽﾄ"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName + " " + c.archiveKey);
        console_.line(c.fileName).keys(c.archiveKey);
        search(c.kind);
        std::string kind(searchKindText(c.kind));
        EXPECT_EQ(routedBody(), hostForm(conditionLine(kind, "ファイル名 - " + c.condition) + c.lines + footer(c.hits)));
    }
}

TEST_F(ScanTest, EveryMemberTakesPartWithTheArchiveSwitch) {
    makeCatalogue();
    settings_.archives = true;  // no question
    console_.line(".");
    search(SearchKind::Wild);
    EXPECT_NE(routedBody().find(hostForm(footer(13))), std::string::npos);
    EXPECT_EQ(console_.output.find("アーカイブ"), std::string::npos);
}

TEST_F(ScanTest, CommentSearchFoldsKanaAndCanTakeDirectories) {
    makeCatalogue();
    struct Case {
        bool directories;
        std::string comment;
        std::string condition;
        std::string lines;
        int hits;
    } cases[] = {
        {false, "かな", "コメント - かな", entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"), 1},
        // ツール集 matches つーる (ー stays, the kana fold); the archive
        // brings its members.
        {false, "つーる", "コメント - つーる",
         entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集") + member("HELLO", "C", 310, "\\") +
             member("HELLO", "TXT", 320, "\\"),
         3},
        {false, "ﾊﾟｽﾞﾙ", "コメント - ﾊﾟｽﾞﾙ",
         entry("DISK01", "GAMES", "LZH", 400, "\\GAMES") + member("PUZZLE", "DOC", 420, "\\GAMES", "パズルの遊び方"),
         1},
        // With the directory switch the directory texts count as well.
        {true, "ﾃｷｽﾄ", "コメント＆ディレクトリ名 - ﾃｷｽﾄ", entry("DISK02", "ｶﾅ", "TXT", 800, "\\ﾃｷｽﾄ"), 1},
        {true, "ＤＯＣＳ", "コメント＆ディレクトリ名 - ＤＯＣＳ",
         entry("DISK01", "MEMO", "TXT", 200, "\\DOCS", "メモ書き"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        settings_.directories = c.directories;
        console_.line("").line(c.comment).keys("Y");
        search(SearchKind::Grep);
        EXPECT_EQ(routedBody(), hostForm(conditionLine("Grep", c.condition) + c.lines + footer(c.hits)));
    }

    // The dialogue with the directory switch, and the pre-scans: the
    // comments found nothing, the directories go on.
    const std::string label = "コメント，ディレクトリ名";
    EXPECT_EQ(console_.output.rfind("\nDataBase : " + db_ + " には 2 個のディスク情報が登録されています\n" +
                                        "\nGrep検索するファイル名を指定して下さい\n"
                                        "ファイル名を省略した場合は，" + label + "検索となります\n"
                                        "ファイル名: "
                                        "\nGREP検索する" + label + "を指定して下さい\n" +
                                        label + "を省略した場合は，検索を中止します\n" + label + ": " +
                                        "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: Yes\n"
                                        "\nデータの事前検索 : コメント"
                                        "\nデータの事前検索 : サブディレクトリ名  1 Hit"
                                        "\n13件から検索します（ESCｷｰで中断）\n",
                                    0),
              0u)
        << console_.output;
}

TEST_F(ScanTest, SearchesThatFindNothing) {
    makeCatalogue();
    const std::string nothing = "検索条件に合致するデータがありません\n";
    struct Case {
        SearchKind kind;
        bool directories;
        std::vector<std::string> lines;
        const char* keys;
        std::string tail;  // the console's last lines
    } cases[] = {
        // Names found but no extension: the scan ends after the pre-scan.
        {SearchKind::Wild, false, {"README.ZZZ"}, "Y",
         "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ  3 Hit\nデータの事前検索 : 拡張子\n" + nothing},
        {SearchKind::Wild, false, {"NONE*"}, "Y", "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ\n" + nothing},
        // No name matches but an extension pattern: its pre-scan still runs.
        {SearchKind::Wild, false, {"NONE.TXT"}, "Y",
         "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ\nデータの事前検索 : 拡張子  1 Hit"
         "\n13件から検索します（ESCｷｰで中断）\n\rScan: 13/13  Print: 0 \n" + nothing},
        // Longer than a name record without "*": matches nothing.
        {SearchKind::Wild, false, {"READMEFILE"}, "Y",
         "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ\n" + nothing},
        // Only members match and members do not take part.
        {SearchKind::Wild, false, {"HELLO.*"}, "N",
         "\nデータの事前検索 : 名前 - #ABCDEFGHIJKLMNOPQRSTUVWXYZ  1 Hit\nデータの事前検索 : 拡張子  8 Hit"
         "\n13件から検索します（ESCｷｰで中断）\n\rScan: 13/13  Print: 0 \n" + nothing},
        // A comment search without the directory switch ends after the
        // comments.
        {SearchKind::Grep, false, {"", "ﾃｷｽﾄ"}, "Y", "\nデータの事前検索 : コメント\n" + nothing},
        {SearchKind::Grep, true, {"", "存在しない"}, "Y",
         "\nデータの事前検索 : コメント\nデータの事前検索 : サブディレクトリ名\n" + nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        settings_.directories = c.directories;
        for (const std::string& line : c.lines) console_.line(line);
        console_.keys(c.keys);
        search(c.kind);
        EXPECT_EQ(ui_.routed, 0);
        ASSERT_GE(console_.output.size(), c.tail.size());
        EXPECT_EQ(console_.output.substr(console_.output.size() - c.tail.size()), c.tail) << console_.output;
    }
}

TEST_F(ScanTest, EmptyAnswersEndTheDialogueWithoutAScan) {
    makeCatalogue();
    // Wild without a file name stops; Grep asks for the comment, and an
    // empty comment stops.
    console_.line("");
    search(SearchKind::Wild);
    EXPECT_EQ(console_.output, "\nDataBase : " + db_ +
                                   " には 2 個のディスク情報が登録されています\n"
                                   "\nWild検索するファイル名を指定して下さい\n"
                                   "ファイル名を省略した場合は，検索を中止します\n"
                                   "ファイル名: ");
    console_.line("").line("");
    search(SearchKind::Grep);
    EXPECT_EQ(console_.output.substr(console_.output.find("ファイル名: ")),
              "ファイル名: \nGREP検索するコメントを指定して下さい\n"
              "コメントを省略した場合は，検索を中止します\n"
              "コメント: ");
    EXPECT_EQ(ui_.routed, 0);
}

TEST_F(ScanTest, DatabaseWithoutVolumes) {
    search(SearchKind::Wild);
    EXPECT_EQ(console_.output, "\nDataBase : " + db_ + " は存在しないか，何も登録されていません\n");
}

TEST_F(ScanTest, UnopenableIndexOrResultFile) {
    makeCatalogue();
    const std::string error = ConsoleFrontEnd::reverseMarker(Marker::Error) + "　";

    // The result file's name is taken by a directory.
    std::filesystem::create_directory(std::filesystem::u8path(resultPath()));
    console_.line("*.TXT").keys("Y");
    console_.output.clear();
    runSearchDialogue(SearchKind::Wild, settings_, state_, work_, ui_);
    EXPECT_NE(console_.output.find(error + resultPath() + " がオープンできません\n"), std::string::npos)
        << console_.output;
    EXPECT_EQ(console_.output.find("データの事前検索"), std::string::npos);
    EXPECT_EQ(ui_.routed, 0);
    std::filesystem::remove(std::filesystem::u8path(resultPath()));

    std::filesystem::remove(std::filesystem::u8path(db_ + ".IDX"));
    console_.line("*.TXT").keys("Y");
    search(SearchKind::Wild);
    std::string tail = error + db_ + ".IDX がオープンできません\n";
    ASSERT_GE(console_.output.size(), tail.size());
    EXPECT_EQ(console_.output.substr(console_.output.size() - tail.size()), tail);
    EXPECT_EQ(ui_.routed, 0);
}

// One disk of 120 files: HIT1 is the 10th entry, HIT2 the 110th.
class LongScanTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        CatalogueVolume disk;
        disk.label = "LONG";
        for (int i = 1; i <= 120; ++i) {
            std::string name = i == 10 ? "HIT1" : i == 110 ? "HIT2" : "F" + std::to_string(1000 + i);
            disk.files.push_back(file(name + ".DAT", static_cast<std::uint32_t>(i)));
        }
        ASSERT_EQ(mox::testing::addCatalogueVolume(db_, disk, work_, ui_), 0);
        console_.line("HIT*").keys("Y");
    }
    std::string progress(int read, int hits) {
        return "\rScan: " + std::to_string(read) + "/120  Print: " + std::to_string(hits) + " ";
    }
};

TEST_F(LongScanTest, ProgressAtEveryHitAndEveryFiftyEntries) {
    search(SearchKind::Wild);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Wild", "ファイル名 - HIT*.") + entry("LONG", "HIT1", "DAT", 10, "\\") +
                                     entry("LONG", "HIT2", "DAT", 110, "\\") + footer(2)));
    std::string pass = console_.output.substr(console_.output.find("\r"));
    EXPECT_EQ(pass, progress(10, 1) + progress(50, 1) + progress(100, 1) + progress(110, 2) + progress(120, 2) +
                        "\n");
    EXPECT_EQ(console_.pollCount, 4);
}

TEST_F(LongScanTest, EscStopsThePassWithTheCountSoFar) {
    // The poll at the first hit finds nothing typed, the one at entry 50
    // finds ESC.
    console_.polls = {'x', platform::kKeyEsc};
    search(SearchKind::Wild);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Wild", "ファイル名 - HIT*.") + entry("LONG", "HIT1", "DAT", 10, "\\") +
                                     footer(1)));
    EXPECT_EQ(console_.output.substr(console_.output.find("\r")), progress(10, 1) + progress(50, 1) + progress(50, 1) + "\n");
    EXPECT_EQ(console_.pollCount, 2);
}

TEST_F(LongScanTest, EscAtTheFirstHit) {
    console_.polls = {platform::kKeyEsc};
    search(SearchKind::Wild);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Wild", "ファイル名 - HIT*.") + entry("LONG", "HIT1", "DAT", 10, "\\") +
                                     footer(1)));
    EXPECT_EQ(console_.output.substr(console_.output.find("\r")), progress(10, 1) + progress(10, 1) + "\n");
}

// Archives whose members lie in the next block of the index that the pass
// reads (3,276 entries at a time): an archive held for its matching member
// is still written ahead of it, and a matching archive still takes all its
// members. The archives end the first and the second block.
TEST_F(ScanTest, ArchivesAcrossTheBlocksOfThePass) {
    CatalogueVolume disk;
    disk.label = "BLOCKS";
    std::string expected;
    int hits = 0;
    auto add = [&](const std::string& fileName, int parent) {
        disk.files.push_back(file(fileName, 7, "\\", "", parent));
        return static_cast<int>(disk.files.size()) - 1;
    };
    while (disk.files.size() < 3275) add(format("F%04d.DAT", static_cast<int>(disk.files.size())), -1);
    // Record 3275: an archive that does not match, with a member that does.
    int archive = add("P3275.LZH", -1);
    add("X3276A.TXT", archive);
    add("P3277B.TXT", archive);
    expected += entry("BLOCKS", "P3275", "LZH", 7, "\\") + member("X3276A", "TXT", 7, "\\");
    hits += 1;
    while (disk.files.size() < 6551) add(format("F%04d.DAT", static_cast<int>(disk.files.size())), -1);
    // Record 6551: a matching archive; its members follow it.
    archive = add("X6551.LZH", -1);
    add("P6552A.TXT", archive);
    add("P6553B.TXT", archive);
    expected += entry("BLOCKS", "X6551", "LZH", 7, "\\") + member("P6552A", "TXT", 7, "\\") +
                member("P6553B", "TXT", 7, "\\");
    hits += 3;
    while (disk.files.size() < 7000) add(format("F%04d.DAT", static_cast<int>(disk.files.size())), -1);
    ASSERT_EQ(mox::testing::addCatalogueVolume(db_, disk, work_, ui_), 0);

    console_.line("X").keys("Y");
    search(SearchKind::Grep);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Grep", "ファイル名 - X.") + expected + footer(hits)));
}

// Dictionaries longer than the block in which the pre-scan reads them: a
// record that runs across the end of a block is still tested, and every
// record is tested once.
TEST_F(ScanTest, DictionariesLongerThanABlock) {
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto code = [&](int n) { return std::string{digits[n / 1296], digits[n / 36 % 36], digits[n % 36]}; };
    CatalogueVolume disk;
    disk.label = "BIG";
    for (int i = 0; i < 5500; ++i) {
        // 400 comments of 40 bytes fill 48-byte records; the 342nd runs
        // across byte 16384. So does the 5462nd extension record.
        std::string comment;
        if (i < 400) comment = format(i == 341 ? "説明境界%032d" : "説明%036d", i);
        disk.files.push_back(file("F" + std::to_string(i) + "." + code(i), 7, "\\", comment));
    }
    ASSERT_EQ(mox::testing::addCatalogueVolume(db_, disk, work_, ui_), 0);
    ASSERT_EQ(std::filesystem::file_size(std::filesystem::u8path(db_ + ".DSC")), 16u + 400u * 48u);

    console_.line("*." + code(5461)).keys("Y");
    search(SearchKind::Wild);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Wild", "ファイル名 - *." + code(5461)) +
                                     entry("BIG", "F5461", code(5461), 7, "\\") + footer(1)));

    console_.line("").line("境界").keys("Y");
    search(SearchKind::Grep);
    EXPECT_EQ(routedBody(), hostForm(conditionLine("Grep", "コメント - 境界") +
                                     entry("BIG", "F341", code(341), 7, "\\", format("説明境界%032d", 341)) +
                                     footer(1)));

    console_.line("").line("説明").keys("Y");
    search(SearchKind::Grep);
    EXPECT_NE(routedBody().find(hostForm(footer(400))), std::string::npos);
    EXPECT_NE(console_.output.find("\nデータの事前検索 : コメント  400 Hit"), std::string::npos);
}

// Damaged catalogue files (support/damaged_files.h): every search, volume
// list and contents report still ends, within its files, and its result
// file is gone after it (the sanitizer build tells any read out of
// bounds). A catalogue large enough for the pass and the pre-scans to
// cross their blocks.
TEST_F(ScanTest, DamagedCataloguesNeverBreakASearch) {
    makeCatalogue();
    CatalogueVolume big;
    big.label = "BIG";
    for (int i = 0; i < 3400; ++i) {
        const int archive = static_cast<int>(big.files.size()) - 1 - i % 3;
        const bool member = i % 7 != 0 && archive >= 0 && i % 3 != 0;
        big.files.push_back(file(format("%c%04d.%s", 'A' + i % 26, i, i % 7 == 0 ? "LZH" : "TXT"), 7,
                                 format("\\D%d", i % 40), i % 2 ? format("説明%0*d", i % 60, i) : "",
                                 member ? archive : -1));
    }
    ASSERT_EQ(mox::testing::addCatalogueVolume(db_, big, work_, ui_), 2);

    mox::testing::DamagedFiles files(dir_, 2026);
    ASSERT_GE(files.fileCount(), 8u);
    for (int round = 0; round < 120; ++round) {
        files.nextRound();
        const struct {
            SearchKind kind;
            std::vector<std::string> lines;
        } searches[] = {
            {SearchKind::Wild, {"*.*"}},
            {SearchKind::Grep, {"E"}},
            {SearchKind::Grep, {"", "説明"}},
        };
        for (const auto& search : searches) {
            console_ = PollingConsole{};
            for (const std::string& line : search.lines) console_.line(line);
            console_.keys("Y");
            ui_.routed = 0;
            runSearchDialogue(search.kind, settings_, state_, work_, ui_);
            EXPECT_FALSE(platform::fileExists(resultPath())) << "round " << round;
        }
        // The volume list and the contents of the third volume, through
        // the same files.
        console_ = PollingConsole{};
        volumeListReport(settings_, state_, work_, ui_);
        console_.line("3").keys("Y");
        listVolumeCommand(settings_, state_, work_, ui_);
        EXPECT_FALSE(platform::fileExists(resultPath())) << "round " << round;
    }
}

TEST_F(ScanTest, WindowSearchSendsResultTexts) {
    makeCatalogue();
    WindowFrontEnd window;
    EXPECT_EQ(startSearch(SearchKind::Desc, "説明", settings_, state_, work_, window.clipboard, window), 1u);
    const std::vector<std::string>& results = window.clipboard.texts;
    ASSERT_EQ(results.size(), 4u);
    // The header is one line in the window program.
    EXPECT_EQ(results[0].rfind("MOX Ver 1.06", 0), 0u);
    EXPECT_EQ(results[0].size(), 54u + 24u + 1u);
    EXPECT_EQ(results[0].back(), '\n');
    EXPECT_EQ(results[1], conditionLine("Desc", "コメント - 説明"));
    EXPECT_EQ(results[2], entry("DISK02", "readme", "doc", 600, "\\", "かなの説明"));
    EXPECT_EQ(results[3], footer(1));
    EXPECT_EQ(window.log, "status:データの事前検索 : コメント|status:13件から検索します|");
    EXPECT_FALSE(platform::fileExists(resultPath()));

    // Wild: every name file is a status of its own; members stay out
    // while the archive switch is off.
    WindowFrontEnd wild;
    std::optional<std::uint32_t> none =
        startSearch(SearchKind::Wild, "HELLO.*", settings_, state_, work_, wild.clipboard, wild);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(wild.clipboard.texts.size() == 3u && wild.clipboard.texts[2] == footer(0));
    wild.finishReport(none, "検索");
    std::string names;
    for (char letter : std::string("#ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        names += "status:データの事前検索 : 名前 - " + std::string(1, letter) + "|";
    }
    EXPECT_EQ(wild.log, names + "status:データの事前検索 : 拡張子|status:13件から検索します|" +
                            "status:検索条件に合致するデータがありません|box:検索条件に合致するデータがありません|");

    settings_.archives = true;
    WindowFrontEnd grep;
    EXPECT_EQ(startSearch(SearchKind::Grep, "LO.T", settings_, state_, work_, grep.clipboard, grep), 1u);
    ASSERT_EQ(grep.clipboard.texts.size(), 5u);
    EXPECT_EQ(grep.clipboard.texts[1], conditionLine("Grep", "ファイル名 - LO.T"));
    EXPECT_EQ(grep.clipboard.texts[2] + grep.clipboard.texts[3],
              entry("DISK01", "TOOLS", "LZH", 300, "\\", "ツール集") + member("HELLO", "TXT", 320, "\\"));

    std::filesystem::remove_all(std::filesystem::u8path(dir_));
    std::filesystem::create_directory(std::filesystem::u8path(dir_));
    WindowFrontEnd empty;
    EXPECT_EQ(startSearch(SearchKind::Desc, "説明", settings_, state_, work_, empty.clipboard, empty), std::nullopt);
    EXPECT_EQ(empty.log, "box:" + db_ + " は存在しないか，何も登録されていません|");
}

}  // namespace
}  // namespace mox::search
