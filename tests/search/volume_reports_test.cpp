/*
 * Checks the texts that the volume list, the contents report, the volume picker and the delete
 * command produce, down to columns, prompts and progress lines. The fixture supplies a fresh
 * database path, the tests fill it through addCatalogueVolume and then run a command with a
 * ReportFrontEnd, which plays scripted keys and answers and records the output. A report is
 * written to a result file and handed over through routeReport, so its text has to be captured at
 * that moment. Volume numbers follow the order of adding, while list and picker positions follow
 * the label; several tests depend on that difference.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "console/volume_dialogues.h"
#include "core/search/report_format.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "core/store/file_index.h"
#include "core/store/volume_deletion.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/result_file.h"
#include "search/test_catalogue.h"
#include "support/recording_front_end.h"
#include "support/report_text.h"

namespace mox::search {
namespace {

using testing::CatalogueFile;
using testing::CatalogueVolume;

using testing::reportText;

using console::deleteVolumeCommand;
using console::kVerbDelete;
using console::kVerbShow;
using console::listVolumeCommand;
using console::pickerNumber;
using console::pickVolume;
using console::volumeContentsReport;
using console::volumeListReport;

// Prints into a log, answers from a script and keeps each routed report as
// it was when handed over.
class ReportFrontEnd : public testing::RecordingFrontEnd {
public:
    // Hands out one scripted key per call and 0 once the script is empty, which stands for no key
    // waiting. Keys not asked for stay in polls, so a test can tell how many polls were made.
    int pollKey() override {
        if (polls.empty()) return 0;
        int key = polls.front();
        polls.pop_front();
        return key;
    }
    // With an empty script the answer is kNo even though the display marks Yes as the default, so
    // a test that relies on Yes has to script it.
    int askDefaultYes(std::string_view question) override {
        log += question;
        log += "  [Yes]|No: ";
        int answer = yesAnswers.empty() ? kNo : yesAnswers.front();
        if (!yesAnswers.empty()) yesAnswers.pop_front();
        log += answer == kYes ? "Yes\n" : "No\n";
        return answer;
    }
    // Has a script of its own, so an answer meant for one kind of question cannot be used up by
    // the other. With an empty script the answer is kNo, which here is also the default shown.
    int askDefaultNo(std::string_view question) override {
        log += question;
        log += "  Yes|[No]: ";
        int answer = noAnswers.empty() ? kNo : noAnswers.front();
        if (!noAnswers.empty()) noAnswers.pop_front();
        log += answer == kYes ? "Yes\n" : "No\n";
        return answer;
    }
    // Keeps at most capacity - 1 bytes, as a C buffer with room for its terminator would, and logs
    // the line as if it had been typed. An empty entry is a bare CR and logs just the line end; an
    // exhausted script also returns an empty string but logs nothing, so the two can be told apart
    // in the log.
    std::string readLine(std::size_t capacity) override {
        if (lines.empty()) return {};
        std::string line = lines.front().substr(0, capacity - 1);
        lines.pop_front();
        log += line + "\n";
        return line;
    }
    // Reads the result file during the call, because the tests expect it to be gone once the
    // command returns. The three vectors grow together: the same index in each belongs to the same
    // report.
    void routeReport(std::string_view verb, std::string_view resultFile) override {
        verbs.emplace_back(verb);
        files.emplace_back(resultFile);
        reports.push_back(reportText(std::string(resultFile)));
    }

    // The scripts are consumed from the front; what is left after a command shows which prompts
    // never came.
    std::deque<int> polls;
    std::deque<int> yesAnswers;
    std::deque<int> noAnswers;
    std::deque<std::string> lines;
    std::vector<std::string> verbs;
    std::vector<std::string> files;
    std::vector<std::string> reports;
};

// Every test starts with an empty directory, so volume numbers and index records count from 0 and
// can be written into the expectations as plain numbers.
class VolumeReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform::makeTemporaryDirectory();
        // Ends SetUp before a database path is built from an empty directory name, which would
        // give "/CAT" at the root of the file system.
        ASSERT_FALSE(dir_.empty());
        settings_ = defaultSettings();
        settings_.databaseName = dir_ + "/CAT";
        resultFile_ = settings_.databaseName + ".DB$";
        ASSERT_TRUE(work_.reserve());
    }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::u8path(dir_)); }

    // Setup messages go to setupUi_, so that ui_.log holds only what the command under test
    // prints. Returns the volume number, or -1 when the record could not be written.
    int add(const CatalogueVolume& volume) {
        return testing::addCatalogueVolume(settings_.databaseName, volume, work_, setupUi_);
    }

    // A report is its header line (with the time it was made) and the rest.
    void expectReport(const std::string& report, const LocalTime& before, const LocalTime& after,
                      const std::string& rest) {
        // The header time is taken inside the call under test, and the clock may have moved on
        // meanwhile. The header may therefore match the time noted before the call or the one
        // noted after it.
        std::string early = reportHeaderLine(before, HeaderForm::Console);
        std::string late = reportHeaderLine(after, HeaderForm::Console);
        std::string header = report.substr(0, early.size());
        EXPECT_TRUE(header == early || header == late) << header;
        // The min keeps substr from throwing std::out_of_range when the report is shorter than its
        // header line; the rest is then simply empty.
        EXPECT_EQ(report.substr(std::min(early.size(), report.size())), rest);
    }

    // A volume with a plain file, a file with a comment, an archive with
    // two members (one with a comment), in a directory.
    CatalogueVolume diskWithArchive() {
        // The last value of a file is the position of its archive in this list: the 1 of PLAY.EXE
        // and HELP.DOC points at GAME.LZH, so a file inserted before that one moves the number.
        // The date 0x1A21 is 93-01-01, and the time 0x0011 is 17 units of two seconds, printed as
        // 00:00:34.
        CatalogueVolume v;
        v.label = "DISK01";
        v.files = {
            {"README.TXT", 1234, 0x1A2F, 0x6000, "\\", "", -1},
            {"GAME.LZH", 20000, 0x1A2F, 0x6000, "\\GAMES", "ゲーム集", -1},
            {"PLAY.EXE", 51200, 0x1A21, 0x0011, "\\GAMES", "", 1},
            {"HELP.DOC", 999, 0x1A21, 0x0011, "\\GAMES", "遊び方", 1},
            {"MAKEFILE", 0, 0x1A2F, 0x6000, "\\SRC", "", -1},
        };
        return v;
    }

    std::string dir_;
    std::string resultFile_;
    Settings settings_;
    // pickVolume fills selectedVolume and currentVolume; tests that call volumeContentsReport
    // without the picker set selectedVolume by hand.
    store::StoreState state_;
    WorkBuffer work_;
    ReportFrontEnd setupUi_;
    ReportFrontEnd ui_;
};

// The row of diskWithArchive, shared by the volume list, the picker and the heading of the
// contents report; the first two put a position before it and all three add the entry count. The
// figures come from the defaults in CatalogueVolume, so changing those changes the expected texts
// here.
const char* const kDisk01Line = "DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残";

// The volumes are added as ZETA, DISK01, OASYS#0001 and have to come out sorted by label, so the
// volume with number 0 is listed third.
TEST_F(VolumeReportsTest, VolumeListReportInLabelOrder) {
    CatalogueVolume zeta;
    zeta.label = "ZETA";
    zeta.entryCount = 120;
    zeta.totalBytes = 730112;
    zeta.freeBytes = 0;
    // Date and time are packed as in DOS: years since 1980, month, day, and seconds in units of
    // two. Year 20 has to print as 00 and not as 100, and 29 prints as 58 seconds.
    zeta.labelDate = (20 << 9) | (3 << 5) | 9;
    zeta.labelTime = (23 << 11) | (59 << 5) | 29;
    CatalogueVolume oasys;  // an OASYS floppy: no figures, a usage percentage
    oasys.label = "OASYS#0001";
    // This row prints freeBytes as the percentage used, here 45, and leaves out the label date
    // although the default one is set.
    oasys.totalBytes = 0;
    oasys.freeBytes = 45;
    oasys.entryCount = 7;
    add(zeta);
    add(diskWithArchive());
    add(oasys);

    const LocalTime before = currentLocalTime();
    volumeListReport(settings_, state_, work_, ui_);
    const LocalTime after = currentLocalTime();

    ASSERT_EQ(ui_.reports.size(), 1u) << ui_.log;
    EXPECT_EQ(ui_.verbs[0], "表示");
    EXPECT_EQ(ui_.files[0], resultFile_);
    expectReport(ui_.reports[0], before, after,
                 "DataBase : " + settings_.databaseName + " には 3 個のディスク情報が登録されています\n"
                 "\n"
                 "   1: " + kDisk01Line + "      5 件\n"
                 "   2: OASYS#0001                                          45 ％ 使用      7 件\n"
                 "   3: ZETA        00-03-09 23:59:58           0 /    730,112 Byte 残    120 件\n");
    // The list prints nothing on the console; all its text travels through the routed report, and
    // the result file does not outlive the call.
    EXPECT_EQ(ui_.log, "");
    EXPECT_FALSE(platform::fileExists(resultFile_));
}

// A database can lack volumes in two ways: there is no volume table, or the table holds nothing
// but a record freed by deleteVolume. Both have to give the same notice in all three commands.
TEST_F(VolumeReportsTest, DatabaseWithoutVolumesShowsOnlyTheNotice) {
    const std::string none = "\nDataBase : " + settings_.databaseName + " は存在しないか，何も登録されていません\n";
    auto expectNotice = [&](const char* when) {
        for (auto command : {volumeListReport, listVolumeCommand, deleteVolumeCommand}) {
            ReportFrontEnd ui;
            // Scripted as bait: a prompt would take this line, and the size check below would then
            // find 0 instead of 1.
            ui.lines = {"1"};
            command(settings_, state_, work_, ui);
            EXPECT_EQ(ui.log, none) << when;
            EXPECT_TRUE(ui.reports.empty()) << when;
            EXPECT_EQ(ui.lines.size(), 1u) << when;  // no prompt
        }
        EXPECT_FALSE(platform::fileExists(resultFile_)) << when;
    };
    expectNotice("no table");

    CatalogueVolume gone;
    gone.label = "GONE";
    gone.files = {{"GONE.TXT", 1, 0x1A2F, 0x6000, "\\", "", -1}};
    // deleteVolume gets its target through the state, so the new volume has to be selected first.
    state_.selectedVolume = add(gone);
    store::deleteVolume(settings_.databaseName, work_, state_, setupUi_);
    expectNotice("only a free record");
}

// Runs the whole path of the show command: picker, archive question, scan and routing. The total
// in the progress line is 6, the sum of both volumes' entry counts (1 + 5), while Scan counts just
// the entries of the chosen volume and so ends at 5/6.
TEST_F(VolumeReportsTest, ContentsReportWithAndWithoutArchiveMembers) {
    CatalogueVolume other;
    other.label = "ANOTHER";
    other.files = {{"OTHER.TXT", 5, 0x1A2F, 0x6000, "\\", "", -1}};
    add(other);
    add(diskWithArchive());  // listed second: position 2 of the picker

    const std::string head = std::string(kDisk01Line) + "      5 件\n\n";
    const std::string readme = "README   TXT       1,234 93-01-15 12:00:00 \\\n";
    // An entry with a comment takes two lines, name and comment first, then size, date and
    // directory; without a comment everything stands on one line.
    const std::string game = "GAME     LZH ゲーム集\n"
                             "                  20,000 93-01-15 12:00:00 \\GAMES\n";
    const std::string members = "- PLAY     EXE      51,200 93-01-01 00:00:34 \\GAMES\n"
                                "- HELP     DOC 遊び方\n"
                                "                     999 93-01-01 00:00:34 \\GAMES\n";
    const std::string makefile = "MAKEFILE               0 93-01-15 12:00:00 \\SRC\n";
    const std::string question = "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: ";
    const std::string picker =
        "\nDataBase : " + settings_.databaseName + " には 2 個のディスク情報が登録されています\n\n"
        "   1: ANOTHER     93-01-15 12:00:00     123,456 /  1,457,664 Byte 残      1 件\n"
        "   2: " + kDisk01Line + "      5 件\n"
        "\n表示する番号を指定して下さい（CRｷｰのみで中止）\nNo: 2\n";

    // Skipped members count as scanned but print no progress here, so the No case jumps from 2/6
    // to 5/6 while Print goes from 2 to 3. In the last case the scripted kNo stays unused and the
    // members still appear, which shows that the switch decides.
    struct Case {
        int answer;
        bool archiveSwitch;
        std::string question;
        std::string entries;
        std::string progress;
    } cases[] = {
        {kYes, false, question + "Yes\n", readme + game + members + makefile,
         "\rScan: 1/6  Print: 1 \rScan: 2/6  Print: 2 \rScan: 3/6  Print: 3 \rScan: 4/6  Print: 4 "
         "\rScan: 5/6  Print: 5 "},
        {kNo, false, question + "No\n", readme + game + makefile,
         "\rScan: 1/6  Print: 1 \rScan: 2/6  Print: 2 \rScan: 5/6  Print: 3 "},
        {kNo, true, "", readme + game + members + makefile,  // -A: no question, members always
         "\rScan: 1/6  Print: 1 \rScan: 2/6  Print: 2 \rScan: 3/6  Print: 3 \rScan: 4/6  Print: 4 "
         "\rScan: 5/6  Print: 5 "},
    };
    for (const Case& c : cases) {
        ReportFrontEnd ui;
        ui.lines = {"2"};
        ui.yesAnswers = {c.answer};
        // settings_ is shared by all rounds, so the switch is set in each one and not just where
        // it is on.
        settings_.archives = c.archiveSwitch;
        const LocalTime before = currentLocalTime();
        listVolumeCommand(settings_, state_, work_, ui);
        const LocalTime after = currentLocalTime();
        ASSERT_EQ(ui.reports.size(), 1u) << ui.log;
        EXPECT_EQ(ui.verbs[0], "表示");
        expectReport(ui.reports[0], before, after, head + c.entries);
        EXPECT_EQ(ui.log, picker + c.question + "\n6件から表示します（ESCｷｰで中断）\n" + c.progress + "\n");
        EXPECT_FALSE(platform::fileExists(resultFile_));
    }
}

TEST_F(VolumeReportsTest, OnlyMembersWithoutArchivesIsNoData) {
    // Members skipped still show the progress at every 50th entry read.
    CatalogueVolume v;
    v.label = "ARCHIVES";
    v.files.push_back({"ALL.ZIP", 100, 0x1A2F, 0x6000, "\\", "", -1});
    for (int i = 0; i < 60; ++i) v.files.push_back({format("M%02d.TXT", i), 1, 0x1A2F, 0x6000, "\\", "", 0});
    state_.selectedVolume = add(v);
    store::VolumeList list;
    ASSERT_EQ(store::readVolumeList(settings_.databaseName, work_, list), 1);
    // The table holds one volume at this point, so element 0 of the list is the volume just added.
    state_.currentVolume = list.volumes[0].record;

    // Entry 1 is the archive and is printed; entries 2 to 61 are members and are skipped because
    // of 'N'. Entry 50 (M48.TXT) gives the one further progress line, still with Print: 1.
    volumeContentsReport(settings_, state_, 61, 'N', work_, ui_);
    EXPECT_EQ(ui_.reports.size(), 1u);  // the archive itself
    EXPECT_EQ(ui_.log, "\n61件から表示します（ESCｷｰで中断）\n\rScan: 1/61  Print: 1 \rScan: 50/61  Print: 1 \n");

    // Without the archive nothing is left to show.
    CatalogueVolume members;
    members.label = "MEMBERS";
    members.files.push_back({"X.LZH", 100, 0x1A2F, 0x6000, "\\", "", -1});
    members.files.push_back({"IN.TXT", 1, 0x1A2F, 0x6000, "\\", "", 0});
    // The first volume took records 0 to 60, so X.LZH becomes record 61 and IN.TXT record 62,
    // which makes 63 entries in all.
    state_.selectedVolume = add(members);
    {
        // The enclosing scope ends this table's lifetime before the report opens the index for
        // itself.
        store::OpenFileTable files(settings_.databaseName, work_, setupUi_);
        ASSERT_TRUE(files.openIndex(store::IndexMode::Update));
        // The archive's own entry freed: only its member is left.
        unsigned char freed[store::kIndexEntrySize] = {0xFF, 0xFF};
        ASSERT_TRUE(files.writeIndexEntry(61, freed));
    }
    ReportFrontEnd ui;
    // The remaining member is skipped, and as entry 1 it is not a 50th either, so no progress line
    // appears. With nothing printed there is nothing to route, and no result file may be left
    // behind.
    volumeContentsReport(settings_, state_, 63, 'N', work_, ui);
    EXPECT_TRUE(ui.reports.empty());
    EXPECT_EQ(ui.log, "\n63件から表示します（ESCｷｰで中断）\n\n表示するデータがありません\n");
    EXPECT_FALSE(platform::fileExists(resultFile_));
}

// One key is polled after each printed entry: the 'x' after the first is ignored, Esc after the
// second ends the pass. The 0 left in polls shows that there was no third poll.
TEST_F(VolumeReportsTest, EscStopsTheContentsPassAndRoutesWhatWasWritten) {
    state_.selectedVolume = add(diskWithArchive());
    store::VolumeList list;
    ASSERT_EQ(store::readVolumeList(settings_.databaseName, work_, list), 1);
    state_.currentVolume = list.volumes[0].record;
    ui_.polls = {'x', kEsc, 0};  // other keys are dropped

    volumeContentsReport(settings_, state_, 5, 'Y', work_, ui_);
    ASSERT_EQ(ui_.reports.size(), 1u);
    std::string report = ui_.reports[0];
    const std::string head = "件\n\n";
    // Comparison starts after the heading, which ends with the entry count and a blank line,
    // because the header line contains the current time.
    EXPECT_EQ(report.substr(report.find(head) + head.size()),
              "README   TXT       1,234 93-01-15 12:00:00 \\\n"
              "GAME     LZH ゲーム集\n"
              "                  20,000 93-01-15 12:00:00 \\GAMES\n");
    EXPECT_EQ(ui_.log, "\n5件から表示します（ESCｷｰで中断）\n\rScan: 1/5  Print: 1 \rScan: 2/5  Print: 2 \n");
    EXPECT_EQ(ui_.polls.size(), 1u);
}

TEST_F(VolumeReportsTest, UnopenableFilesAreReportedAndNothingIsRouted) {
    CatalogueVolume empty;  // a record without index entries: no index file
    empty.label = "EMPTY";
    state_.selectedVolume = add(empty);
    // The opening line is printed before the index is opened, so the error message follows it.
    volumeContentsReport(settings_, state_, 0, 'Y', work_, ui_);
    EXPECT_EQ(ui_.log, "\n0件から表示します（ESCｷｰで中断）\n★エラー★　" + settings_.databaseName +
                           ".IDX がオープンできません\n");

    // The result file's place is taken by a directory.
    add(diskWithArchive());
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(resultFile_)));
    const std::string unopenable = "★エラー★　" + resultFile_ + " がオープンできません\n";
    ReportFrontEnd contents;
    // The index exists by now, because DISK01 brought entries with it, so this time the message
    // names the result file.
    volumeContentsReport(settings_, state_, 5, 'Y', work_, contents);
    EXPECT_EQ(contents.log, "\n5件から表示します（ESCｷｰで中断）\n" + unopenable);
    ReportFrontEnd volumes;
    volumeListReport(settings_, state_, work_, volumes);
    EXPECT_EQ(volumes.log, unopenable);
    EXPECT_TRUE(ui_.reports.empty() && contents.reports.empty() && volumes.reports.empty());
    // The failure path may not delete whatever happens to stand under the result file's name.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(resultFile_)));
}

TEST_F(VolumeReportsTest, TextsThatCannotBeReadShowEmpty) {
    CatalogueVolume v;
    v.label = "DAMAGED";
    v.files = {{"ONE.TXT", 1, 0x1A2F, 0x6000, "\\", "first", -1}, {"TWO.TXT", 2, 0x1A2F, 0x6000, "\\", "", -1}};
    state_.selectedVolume = add(v);
    // Only the first comment record is left: the second entry's comment
    // number points past the end.
    ASSERT_TRUE(platform::truncateFile(settings_.databaseName + ".DSC", 16));
    volumeContentsReport(settings_, state_, 2, 'Y', work_, ui_);
    ASSERT_EQ(ui_.reports.size(), 1u);
    const std::string& report = ui_.reports[0];
    // ONE keeps its comment and with it the two-line form. TWO falls back to the form of an entry
    // without a comment, and the report goes on.
    EXPECT_EQ(report.substr(report.find("ONE ")),
              "ONE      TXT first\n"
              "                       1 93-01-15 12:00:00 \\\n"
              "TWO      TXT           2 93-01-15 12:00:00 \\\n");
}

// The picker's pages, as the numbers of the volume lines shown and the
// prompts between them: "+" for "次を表示", "." for "中止".
std::string pickerTrace(const std::string& output) {
    // A volume line is known by the colon at index 4, behind a number set right in four columns: "
    // 20: V20" gives "20 ". The length is tested first, since a shorter line has no such column.
    std::string trace;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (line.size() > 5 && line[4] == ':') trace += std::to_string(std::stoi(line.substr(0, 4))) + " ";
        if (line.find("（CRｷｰのみで次を表示）") != std::string::npos) trace += "+ ";
        if (line.find("（CRｷｰのみで中止）") != std::string::npos) trace += ". ";
        start = end + 1;
    }
    return trace;
}

std::string numbers(int from, int to) {
    // Each number is followed by a space, the same form pickerTrace builds, so pieces can be
    // joined without a separator.
    std::string text;
    for (int i = from; i <= to; ++i) text += std::to_string(i) + " ";
    return text;
}

// The first page holds 19 volumes and each later one up to 18, so 38 volumes fall into 1 to 19, 20
// to 37, and 38 alone. Exactly 19 volumes fit one page and get only the final prompt.
TEST_F(VolumeReportsTest, PickerPagesAndNumbers) {
    // Input that names no volume acts like CR: "0", "99" and "x" walk through all the pages of 38.
    // The number 65543 is 65536 + 7, and 65574 is 65536 + 38; kept in 16 bits they would choose
    // volumes 7 and 38, so they have to count as outside the list.
    struct Case {
        int volumes;
        std::vector<std::string> typed;
        std::string trace;
        int chosen;  // position in the list, 0 for none
    } cases[] = {
        {19, {""}, numbers(1, 19) + ". ", 0},
        {19, {"5"}, numbers(1, 19) + ". ", 5},
        {20, {"", ""}, numbers(1, 19) + "+ 20 . ", 0},
        {20, {"5"}, numbers(1, 19) + "+ ", 5},
        {20, {"", "20"}, numbers(1, 19) + "+ 20 . ", 20},
        {38, {"", "", ""}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ 38 . ", 0},
        {38, {"0", "99", "x"}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ 38 . ", 0},
        {38, {"7abc"}, numbers(1, 19) + "+ ", 7},
        {38, {" 7", "", "38"}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ 38 . ", 38},
        {38, {"", "25"}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ ", 25},
        {38, {"65543", "", "65574"}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ 38 . ", 0},
        {39, {"", "", ""}, numbers(1, 19) + "+ " + numbers(20, 37) + "+ 38 39 . ", 0},
    };
    int registered = 0;
    std::uint32_t total = 0;
    for (const Case& c : cases) {
        // Added from the highest label down, so that a volume's number is
        // not its place in the list.
        if (c.volumes != registered) {
            // Cases with equal counts stand next to each other in the table, so the database is
            // built anew only when the count changes.
            std::filesystem::remove_all(std::filesystem::u8path(dir_));
            std::filesystem::create_directory(std::filesystem::u8path(dir_));
            total = 0;
            for (int i = c.volumes; i >= 1; --i) {
                CatalogueVolume v;
                v.label = format("V%02d", i);
                v.entryCount = static_cast<std::uint16_t>(i);
                add(v);
                // Volume i claims i entries, which makes the total differ for each count: 19
                // volumes give 190.
                total += static_cast<std::uint32_t>(i);
            }
            registered = c.volumes;
        }
        ReportFrontEnd ui;
        ui.lines.assign(c.typed.begin(), c.typed.end());
        store::StoreState state;
        std::uint32_t shownTotal = 0;
        int number = pickVolume(kVerbShow, settings_, state, work_, ui, &shownTotal);
        std::string where = std::to_string(c.volumes) + " volumes, typed " + c.typed[0];
        EXPECT_EQ(pickerTrace(ui.log), c.trace) << where;
        // A line left over would mean that an expected prompt never came.
        EXPECT_TRUE(ui.lines.empty()) << where;
        if (c.chosen == 0) {
            EXPECT_EQ(number, -1) << where;
            continue;
        }
        // Adding started with the highest label, so of 20 volumes V05 came after 15 others and has
        // number 20 - 5 = 15.
        EXPECT_EQ(number, c.volumes - c.chosen) << where;
        EXPECT_EQ(state.selectedVolume, number) << where;
        EXPECT_EQ(state.currentVolume.labelText(), format("V%02d", c.chosen)) << where;
        EXPECT_EQ(shownTotal, total) << where;
    }
}

// Twenty is the smallest count that needs a second page. That page continues without repeating the
// heading, and its prompt offers to stop instead of going on. A label date of 0 is printed as
// 80-00-00 and not left blank.
TEST_F(VolumeReportsTest, PickerTextsAtThePageEnd) {
    for (int i = 1; i <= 20; ++i) {
        CatalogueVolume v;
        v.label = format("V%02d", i);
        v.totalBytes = 1457664;
        v.freeBytes = 0;
        v.labelDate = 0;
        v.labelTime = 0;
        add(v);
    }
    ui_.lines = {"", ""};
    EXPECT_EQ(pickVolume(kVerbDelete, settings_, state_, work_, ui_), -1);
    std::string expected = "\nDataBase : " + settings_.databaseName + " には 20 個のディスク情報が登録されています\n\n";
    for (int i = 1; i <= 19; ++i) {
        expected += format("  %2d: V%02d         80-00-00 00:00:00           0 /  1,457,664 Byte 残      0 件\n", i, i);
    }
    expected += "\n削除する番号を指定して下さい（CRｷｰのみで次を表示）\nNo: \n";
    expected += "  20: V20         80-00-00 00:00:00           0 /  1,457,664 Byte 残      0 件\n";
    expected += "\n削除する番号を指定して下さい（CRｷｰのみで中止）\nNo: \n";
    EXPECT_EQ(ui_.log, expected);
}

// Reading starts at the very first character, so a leading blank or sign gives 0, and it stops at
// the first character that is no digit. Values above 65535 all become 65536, which also keeps the
// 20-digit input from overflowing.
TEST(PickerNumber, LeadingDigitsOnly) {
    struct Case {
        const char* typed;
        unsigned number;
    } cases[] = {
        {"7", 7}, {"7abc", 7}, {"07", 7}, {"12 3", 12}, {" 7", 0}, {"", 0}, {"x1", 0}, {"-3", 0},
        {"65535", 65535}, {"65536", 65536}, {"65543", 65536}, {"99999999999999999999", 65536},
    };
    for (const Case& c : cases) EXPECT_EQ(pickerNumber(c.typed), c.number) << c.typed;
}

// One front end serves all the steps, so its log and reports pile up: rfind picks out the latest
// choice, and the three reports are the lists after CR, after No and after Yes.
TEST_F(VolumeReportsTest, DeleteThenTheVolumeListNoLongerShowsIt) {
    CatalogueVolume a;
    a.label = "ALPHA";
    a.files = {{"A.TXT", 1, 0x1A2F, 0x6000, "\\", "", -1}};
    CatalogueVolume b;
    b.label = "BETA";
    b.files = {{"B.TXT", 2, 0x1A2F, 0x6000, "\\", "", -1}, {"B2.TXT", 3, 0x1A2F, 0x6000, "\\", "", -1}};
    CatalogueVolume c;
    c.label = "GAMMA";
    c.files = {{"C.TXT", 4, 0x1A2F, 0x6000, "\\", "", -1}};
    add(a);
    add(b);
    add(c);

    // CR at the prompt deletes nothing.
    ui_.lines = {"", "2"};
    // Takes just the empty line; the unused "2" disappears when lines is assigned again.
    deleteVolumeCommand(settings_, state_, work_, ui_);
    volumeListReport(settings_, state_, work_, ui_);
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_NE(ui_.reports[0].find("   2: BETA "), std::string::npos);

    // The volume chosen is named first; No (the default) deletes nothing.
    ui_.lines = {"2"};
    deleteVolumeCommand(settings_, state_, work_, ui_);
    EXPECT_EQ(ui_.log.substr(ui_.log.rfind("No: 2\n")), "No: 2\n\n「BETA」を削除してよろしいですか？  Yes|[No]: No\n");
    volumeListReport(settings_, state_, work_, ui_);
    ASSERT_EQ(ui_.reports.size(), 2u);
    EXPECT_NE(ui_.reports[1].find("   2: BETA "), std::string::npos);

    ui_.lines = {"2"};
    ui_.noAnswers = {kYes};
    deleteVolumeCommand(settings_, state_, work_, ui_);
    EXPECT_EQ(ui_.log.substr(ui_.log.rfind("No: 2\n")),
              "No: 2\n\n「BETA」を削除してよろしいですか？  Yes|[No]: Yes\n「BETA」を削除しました\n");
    volumeListReport(settings_, state_, work_, ui_);
    ASSERT_EQ(ui_.reports.size(), 3u);
    const std::string& after = ui_.reports[2];
    // Cuts off the header line, whose time differs from run to run.
    std::string lines = after.substr(after.find("DataBase"));
    EXPECT_EQ(lines, "DataBase : " + settings_.databaseName + " には 2 個のディスク情報が登録されています\n\n"
                     "   1: ALPHA       93-01-15 12:00:00     123,456 /  1,457,664 Byte 残      1 件\n"
                     "   2: GAMMA       93-01-15 12:00:00     123,456 /  1,457,664 Byte 残      1 件\n");

    // Its entries are gone from every reader; the others are untouched.
    store::OpenFileTable files(settings_.databaseName, work_, setupUi_);
    ASSERT_TRUE(files.openIndex(store::IndexMode::ReadOnly));
    store::IndexReader reader;
    std::vector<int> volumes;
    while (store::readNextIndexEntry(files, -1, reader) != -1) volumes.push_back(reader.entry.volume());
    // BETA had volume number 1. GAMMA moves up from position 3 to 2 in the list, but its volume
    // number stays 2, so its index entries need no change.
    EXPECT_EQ(volumes, (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace mox::search
