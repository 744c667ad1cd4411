// OASYS registration through a stand-in for the OASYS directory tool: a
// script that prints a listing kept in a file, run through the real command
// interpreter, into a real database in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/registration_dialogue.h"
#include "core/register/oasys.h"
#include "core/register/registration.h"
#include "core/search/report_format.h"
#include "core/store/file_index.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/shell.h"
#include "register/fake_disk.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

namespace fs = std::filesystem;

using testing::writeAll;

// Fills with spaces up to a width in bytes and leaves longer text uncut, so an over-long field
// would push what follows out of its columns. The literals are CP932, two bytes to a kanji, which
// makes bytes and columns agree.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// Lines as the OASYS tool lays them out, in CP932 byte columns, without
// their line break.
//
// Form A: "文書:", the name in columns 5 to 40, the usage from column 41.
std::string formA(const std::string& name, const std::string& usage = "  使用率 45%") {
    // The fill to 78 matters: a line that is too short is not accepted as a volume-name line, as a
    // case of VolumeNameLines shows.
    return padded("文書:" + padded(name, 36) + usage, 78);
}
// Form B: the name in columns 0 to 18, "文書数:" at column 37.
std::string formB(const std::string& name, const std::string& rest = " 12  使用率 45%") {
    return padded(padded(padded(name, 19) + "FD-2HD", 37) + "文書数:" + rest, 78);
}
// A document: its number ending in column 2, the title from column 4, the
// two numbers and the date and time from column 55.
std::string document(int number, const std::string& title, const std::string& tail = "  3  2 93/01/15 12:34") {
    // "%3d " puts the title at column 4 and leaves it 51 columns. The default tail has 21 bytes
    // and ends the line at 76; a tail of 20 bytes, such as "12  2 93/01/15 12:34", gets one space
    // more.
    return padded(padded(format("%3d ", number) + title, 55) + tail, 76);
}

// The last line gets its line end too; tests that need an unended last line cut it off afterwards.
std::string lines(const std::vector<std::string>& list, const char* lineEnd = "\n") {
    std::string text;
    for (const std::string& line : list) text += line + lineEnd;
    return text;
}

// Reads a field of fixed size that may be filled to its end: with no NUL among the n bytes, find
// gives npos and substr returns the whole field.
std::string untilNul(const unsigned char* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    return s.substr(0, s.find('\0'));
}

// Packs the date into 7 bits of year, 4 of month and 5 of day: (13, 1, 15) gives 6656 + 32 + 15 =
// 0x1A2F. Nothing is range-checked; a month of 16 would carry into the year.
constexpr std::uint16_t dosDate(int yearsFrom1980, int month, int day) {
    return static_cast<std::uint16_t>(yearsFrom1980 * 512 + month * 32 + day);
}
// The low five bits, which hold the seconds, stay 0, since the listing gives hours and minutes
// alone: (12, 34) gives 24576 + 1088 = 0x6440.
constexpr std::uint16_t dosTime(int hours, int minutes) { return static_cast<std::uint16_t>(hours * 2048 + minutes * 32); }

// The disk line of an OASYS floppy: no date, the usage as a percentage.
std::string percentageLine(const std::string& label, unsigned usage) {
    return padded(label, 16) + std::string(30, ' ') + format("%8u", usage) + " ％ 使用";
}

const std::string kErrorMarker = "\x1b[7m★エラー★\x1b[0m　";

class OasysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        // A copy of the stand-in tool beside the database, so that its path
        // is a host path on every platform.
        fs::path dir = fs::path(platform::toHostPath(scratch_.path()));
        fs::path tool = dir / MOX_FAKE_OASDIR;
        fs::copy_file(fs::path(MOX_SOURCE_DIR) / "tests" / "register" / MOX_FAKE_OASDIR, tool);
        // Adds the execute permission to those the copy already has; the interpreter has to start
        // the script as a command.
        fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
        floppyPath_ = platform::fromHostPath((dir / "floppy.txt").native());
        settings_.databaseName = scratch_.path() + "/DB";
        // The setting holds a piece of a command line, not a path. Tool and argument are quoted
        // one by one, because quotes around both would make the interpreter look for a single
        // program of that long name.
        settings_.oasysTool = platform::quoteForInterpreter(platform::fromHostPath(tool.native())) + " " +
                              platform::quoteForInterpreter(floppyPath_);
        // run(), volumes() and entries() hand this buffer on, so a failed reservation ends the
        // test here.
        ASSERT_TRUE(work_.reserve());
    }

    // Each run of the tool lists the next floppy; with none left it finds
    // no floppy and fails.
    void insert(const std::string& listing) { floppies_.push_back(listing); }

    std::string run(std::string_view keys) {
        console_.output.clear();
        console_.keys(keys);
        DriveServices services = console::hostDriveServices(ui_);
        services.runCommand = [this](std::string_view command) {
            platform::removeFile(floppyPath_);
            if (!floppies_.empty()) {
                writeAll(floppyPath_, floppies_.front());
                floppies_.pop_front();
            }
            int status = platform::runCommandLine(command);
            lastRun_ = "the command's status: " + std::to_string(status) + " " + platform::lastRunFailure();
            if (afterTool_) afterTool_();
            return status;
        };
        registration::registerDisks(console::menuRegistration(RegistrationMode::Oasys, settings_), settings_, state_, work_, ui_, services);
        EXPECT_TRUE(console_.finished()) << "keys left over";
        EXPECT_EQ(console_.mismatch, "");
        return console_.output;
    }

    // A symbolic link at `at` to `target`; false where the host makes none.
    static bool plantLink(const std::string& target, const std::string& at) {
        std::error_code error;
        fs::create_symlink(fs::path(platform::toHostPath(target)), fs::path(platform::toHostPath(at)), error);
        return !error;
    }
    bool isLink(const std::string& at) const {
        return fs::is_symlink(fs::symlink_status(fs::path(platform::toHostPath(at))));
    }

    std::string db() const { return settings_.databaseName; }
    std::string listingPath() const { return db() + ".DB$"; }
    // The line the dialogue is expected to show before it runs the tool. It is built from the
    // current settings, so it follows a test that changes the tool or the database name.
    std::string commandLine() const {
        return settings_.oasysTool + " > " + platform::quoteForInterpreter(listingPath());
    }

    // Reads the volume table from the database again, so the tests see what was stored and not
    // what state_ holds in memory.
    std::vector<store::VolumeNode> volumes() {
        store::VolumeList list;
        store::readVolumeList(db(), work_, list);
        return list.volumes;
    }

    // The index read back: "volume NAME.[EXT] size date time |comment|directory|parent",
    // the extension with its padding, the numbers in hexadecimal.
    std::vector<std::string> entries() {
        std::vector<std::string> found;
        store::OpenFileTable files(db(), work_, ui_);
        // An index that cannot be opened gives an empty list instead of a failure; the test then
        // reports it as a difference from the entries it expected.
        if (!files.openIndex(store::IndexMode::ReadOnly)) return found;
        files.prepareCache();
        // Declared outside the loop because it carries the reading position from one call to the
        // next. The texts, in contrast, are new in each round, so nothing is left over from the
        // entry before.
        store::IndexReader reader;
        for (;;) {
            store::EntryTexts texts;
            // A negative result ends the walk. The -1 passed in does not limit it to one volume:
            // the test with a series of floppies gets the entries of both.
            int volume = store::readNextIndexEntryResolved(files, -1, reader, texts);
            if (volume < 0) break;
            found.push_back(format("%d %s.[%s] %08X %04X %04X |%s|%s|%d", volume,
                                   untilNul(texts.name.data(), texts.name.size()).c_str(),
                                   untilNul(texts.extension.data(), texts.extension.size()).c_str(),
                                   static_cast<unsigned>(texts.size), texts.date, texts.time,
                                   texts.comment.c_str(), texts.directory.c_str(), reader.parentEntry));
        }
        files.releaseCache();
        return found;
    }

    testing::ScratchDirectory scratch_;
    std::string floppyPath_;
    std::deque<std::string> floppies_;
    std::string lastRun_;  // what the last run of the tool gave, for failure messages
    // Run after each run of the tool, as someone else acting meanwhile.
    std::function<void()> afterTool_;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    mox::testing::ScriptedConsole console_;
    ConsoleFrontEnd ui_{console_};
};

TEST_F(OasysTest, OneFloppyFromTheToolToTheIndex) {
    insert(lines({"ＯＡＳＹＳ文書一覧", formA("OASYS-01"), "", "番号 文書名", document(1, "会議録"),
                  document(2, "予定表", " 10  4 94/11/30 08:05")}));
    EXPECT_EQ(run("n"), "\nDataBase : " + db() + " は存在しないか，何も登録されていません\n"
                        "\n" + commandLine() + "\n"
                        // No drive prompt and no archive question.
                        "\nＯＡＳＹＳ文書を検索します\n"
                        "Found 会議録\n"
                        "Found 予定表\n"
                        "\nOASYS-01 として 2 件登録しました\n"
                        "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n");
    // The document number becomes the extension and the name stays empty. The two numbers before
    // the date share the size field as its high and low 16 bits: "3  2" gives 00030002, "10  4"
    // gives 000A0004.
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             format("0 .[1  ] 00030002 %04X %04X |会議録||-1", dosDate(13, 1, 15), dosTime(12, 34)),
                             format("0 .[2  ] 000A0004 %04X %04X |予定表||-1", dosDate(14, 11, 30), dosTime(8, 5)),
                         }));
    auto list = volumes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].record.labelText(), "OASYS-01");
    EXPECT_EQ(list[0].record.entryCount, 2);
    EXPECT_EQ(list[0].record.labelDate, 0);
    EXPECT_EQ(list[0].record.labelTime, 0);
    EXPECT_EQ(list[0].record.totalBytes, 0u);
    // The percentage is kept in the field for free bytes while the total stays 0; formatDiskLine
    // turns such a record into the percentage form.
    EXPECT_EQ(list[0].record.freeBytes, 45u);
    EXPECT_EQ(search::formatDiskLine(list[0].record), percentageLine("OASYS-01", 45));
    EXPECT_FALSE(platform::fileExists(listingPath()));
}

TEST_F(OasysTest, VolumeNameLines) {
    struct Case {
        const char* what;
        std::vector<std::string> listing;
        std::optional<std::string> label;  // none: no volume name found
        unsigned usage = 0;
        bool lastLineEnded = true;
    };
    // The label expected below keeps 11 of the 15 characters, 22 bytes. A cut inside a pair would
    // leave a lone lead byte at its end.
    const std::string longName = "ＯＡＳＹＳ文書フロッピー第１巻";  // 30 bytes
    // The usage counts when its digits stand directly before the percent sign; otherwise it is 0
    // and the name is still accepted. In names, a full-width space becomes two ordinary ones, and
    // those at the end are dropped.
    const Case cases[] = {
        {"form A, the digits right before the percent sign", {formA("OASYS-01", "  使用率 45%")}, "OASYS-01", 45},
        {"form A, a space before the percent sign", {formA("OASYS-01", "  使用率 45 %")}, "OASYS-01", 0},
        {"form A, no percent sign", {formA("OASYS-01", "  使用率 45")}, "OASYS-01", 0},
        {"form A, full-width spaces inside and after the name", {formA("ＤＩＳＫ　１　　　")}, "ＤＩＳＫ  １", 45},
        {"form A, a name longer than the label field, cut between characters", {formA(longName)},
         "ＯＡＳＹＳ文書フロッピ", 45},
        {"form B", {formB("OASYS-02")}, "OASYS-02", 45},
        {"form B, a space before the percent sign", {formB("OASYS-02", " 12  使用率 45 %")}, "OASYS-02", 0},
        {"form B, full-width spaces in the name", {formB("ＤＩＳＫ　２　")}, "ＤＩＳＫ  ２", 45},
        {"a short line is no volume-name line", {"文書:OASYS-00  使用率 10%", formB("OASYS-02")}, "OASYS-02",
         45},
        {"the first volume-name line decides, even with an empty name", {formA(""), formB("OASYS-02")},
         std::nullopt},
        {"no volume-name line at all", {document(1, "会議録"), "文書一覧"}, std::nullopt},
        {"the volume-name line is the last line, without a line break", {"ＯＡＳＹＳ文書一覧", formA("OASYS-03")},
         "OASYS-03", 45, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new database for each case: in a shared one the second OASYS-01 would count as already
        // registered and bring up a question that the script does not answer.
        settings_.databaseName = scratch_.path() + "/DB" + std::to_string(++n);
        std::string listing = lines(c.listing);
        if (!c.lastLineEnded) listing.pop_back();
        insert(listing);
        // With a name, "n" answers the question about a further disk. Without one the dialogue
        // ends in the error before it asks anything, so no key may be queued.
        std::string output = run(c.label ? "n" : "");
        EXPECT_FALSE(platform::fileExists(listingPath())) << c.what;
        if (!c.label) {
            // Compared up to the end of the output, which proves that no question and no summary
            // follow the error.
            EXPECT_EQ(output.substr(output.find(commandLine())),
                      commandLine() + "\n" + kErrorMarker + "ディスク名を見つけられませんでした\n")
                << c.what;
            EXPECT_FALSE(platform::fileExists(db() + ".VOL")) << c.what;
            continue;
        }
        auto list = volumes();
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].record.labelText(), *c.label) << c.what;
        EXPECT_EQ(list[0].record.freeBytes, c.usage) << c.what;
        EXPECT_EQ(list[0].record.totalBytes, 0u) << c.what;
        // A floppy without documents is still registered, as a volume with 0 entries.
        EXPECT_NE(output.find("\n" + *c.label + " として 0 件登録しました\n"), std::string::npos) << c.what;
    }
}

TEST_F(OasysTest, DocumentLines) {
    // Title of 51 bytes: it fills columns 4 to 54, and the first number
    // follows in column 55 without a space.
    const std::string fullTitle = "Ｘ長い題名の文書長い題名の文書長い題名の文書です。!";
    ASSERT_EQ(fullTitle.size(), 51u);
    struct Case {
        std::string line;
        std::optional<std::string> entry;  // none: not entered
    };
    // Nine of the twelve lines are entered. The other three are a date written with dots, a line
    // that ends before column 55, and a line without a document number.
    const std::vector<Case> cases = {
        {document(1, "会議録"), format(".[1  ] 00030002 %04X %04X |会議録|", dosDate(13, 1, 15), dosTime(12, 34))},
        // Document 7: no name part, the extension "7" and two spaces.
        {document(7, "手紙", "  1  1 93/02/01 09:00"),
         format(".[7  ] 00010001 %04X %04X |手紙|", dosDate(13, 2, 1), dosTime(9, 0))},
        {document(8, "　　　　　"), format(".[8  ] 00030002 %04X %04X ||", dosDate(13, 1, 15), dosTime(12, 34))},
        // One more character before the number: the line is shifted.
        {"*" + document(12, "報告書　第１回　　"),
         format(".[12 ] 00030002 %04X %04X |報告書  第１回|", dosDate(13, 1, 15), dosTime(12, 34))},
        {"*" + document(9, "回覧"), format(".[9  ] 00030002 %04X %04X |回覧|", dosDate(13, 1, 15), dosTime(12, 34))},
        // The trail byte of "メ" is 0x81: with "@" after it, it is no
        // full-width space.
        {document(3, "メ@ニュー"), format(".[3  ] 00030002 %04X %04X |メ@ニュー|", dosDate(13, 1, 15), dosTime(12, 34))},
        {document(4, fullTitle, "12  2 93/01/15 12:34"),
         format(".[4  ] 000C0002 %04X %04X |%s|", dosDate(13, 1, 15), dosTime(12, 34), fullTitle.c_str())},
        {document(5, "二〇〇五年", "  1  0 05/12/31 23:59"),
         format(".[5  ] 00010000 %04X %04X |二〇〇五年|", dosDate(25, 12, 31), dosTime(23, 59))},
        {document(6, "日付なし", "  1  0 93.01.15 12:34"), std::nullopt},
        {format("%3d ", 10) + "短い行 1 2 93/01/15 12:34", std::nullopt},
        {padded("   会議録の続き", 76), std::nullopt},
        // Last, without a line break.
        {document(11, "最後の文書"), format(".[11 ] 00030002 %04X %04X |最後の文書|", dosDate(13, 1, 15), dosTime(12, 34))},
    };
    std::vector<std::string> listing{"ＯＡＳＹＳ文書一覧", formA("OASYS-01")};
    std::vector<std::string> expected;
    std::string found;
    for (const Case& c : cases) {
        listing.push_back(c.line);
        // The entry text ends with the bar after the title. The added "|-1" closes an empty
        // directory and gives the parent, so "|手紙|" becomes "|手紙||-1".
        if (c.entry) expected.push_back("0 " + *c.entry + "|-1");
    }
    for (const std::string& e : expected) {
        // Cuts the title out between the first two bars. A new case must not have the byte 0x7C in
        // its title, and in CP932 that can also be a trail byte: "ポ" is 0x83 0x7C.
        std::string title = e.substr(e.find('|') + 1);
        found += "Found " + title.substr(0, title.find('|')) + "\n";
    }

    // The same listing as the DOS tool writes it, with DOS line ends, and as
    // a tool on a UTF-8 host writes it.
    struct Form {
        const char* what;
        std::string text;
    };
    std::string dos = lines(listing, "\r\n");
    std::string cp932 = lines(listing);
    // The last line end is cut off in each form, one byte or two for CR LF, so document 11 ends
    // with the file. In UTF-8 a kanji takes three bytes instead of two, so the columns are right
    // only in CP932; the expected entries are the same CP932 text for the three forms.
    const Form forms[] = {
        {"CP932", cp932.substr(0, cp932.size() - 1)},
        {"CP932 with CR LF", dos.substr(0, dos.size() - 2)},
        {"UTF-8", platform::fromCp932(cp932.substr(0, cp932.size() - 1), platform::Charset::Utf8)},
    };
    int n = 0;
    for (const Form& form : forms) {
        settings_.databaseName = scratch_.path() + "/DB" + std::to_string(++n);
        insert(form.text);
        std::string output = run("n");
        EXPECT_EQ(entries(), expected) << form.what;
        std::size_t start = output.find("Found ");
        ASSERT_NE(start, std::string::npos) << form.what;
        // Takes the text from the first "Found " up to the summary, so a missing, extra or
        // misplaced title fails the comparison.
        EXPECT_EQ(output.substr(start, output.find("\nOASYS-01 として") - start), found) << form.what;
        EXPECT_NE(output.find(format("\nOASYS-01 として %d 件登録しました\n", static_cast<int>(expected.size()))),
                  std::string::npos)
            << form.what;
        EXPECT_FALSE(platform::fileExists(listingPath())) << form.what;
    }
}

TEST_F(OasysTest, AKnownFloppyIsShownInThePercentageFormAndRegisteredAgainOnYes) {
    insert(lines({formA("OASYS-01"), document(1, "会議録"), document(2, "予定表")}));
    run("n");
    insert(lines({formA("OASYS-01", "  使用率 50%"), document(3, "議事録")}));
    // "y" registers the floppy again, "n" declines a further one. The database still holds the
    // first run's record, with 45 % and two documents, which the message sets against the new 50
    // %.
    std::string output = run("yn");
    EXPECT_NE(output.find("\n\x1b[7m★通知★\x1b[0m　OASYS-01 は登録済みですが，デイスク内容が変更されています\n\n"
                          "ＤＢ : " + percentageLine("OASYS-01", 45) + "      2 件\n"
                          "ﾃﾞｨｽｸ: " + percentageLine("OASYS-01", 50) + "\n"
                          "\n再登録しますか？  [Yes]|No: Yes\n"
                          "\nＯＡＳＹＳ文書を検索します\n"
                          "Found 議事録\n"
                          "\nOASYS-01 として 1 件登録しました\n"),
              std::string::npos)
        << output;
    // Documents 1 and 2 are gone: registering again replaces the volume's entries and does not add
    // to them, and the table below still has a single volume.
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             format("0 .[3  ] 00030002 %04X %04X |議事録||-1", dosDate(13, 1, 15), dosTime(12, 34)),
                         }));
    auto list = volumes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].record.freeBytes, 50u);
    EXPECT_EQ(list[0].record.entryCount, 1);
    EXPECT_FALSE(platform::fileExists(listingPath()));
}

TEST_F(OasysTest, DecliningAKnownFloppyAsksForAnotherInsteadOfRunningTheToolAgain) {
    insert(lines({formA("OASYS-01"), document(1, "会議録")}));
    run("n");
    std::vector<std::string> before = entries();
    insert(lines({formA("OASYS-01"), document(1, "会議録")}));
    std::string output = run("n");
    // Compared from the question to the end of the output, so another echo of the command line
    // would show up here.
    EXPECT_EQ(output.substr(output.find("\n再登録しますか？")),
              "\n再登録しますか？  [Yes]|No: No\n"
              "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(volumes().size(), 1u);
    EXPECT_FALSE(platform::fileExists(listingPath()));
}

TEST_F(OasysTest, ASeriesOfFloppiesEndsWhenTheToolFindsNone) {
    insert(lines({formA("OASYS-01"), document(1, "会議録")}));
    // The second floppy uses the other form of the volume-name line, so both forms occur in one
    // series.
    insert(lines({formB("OASYS-02"), document(1, "手紙"), document(2, "葉書")}));
    // The third run finds no floppy: the tool fails and prints nothing.
    std::string output = run("yy");
    EXPECT_NE(output.find("\nOASYS-02 として 2 件登録しました\n"
                          "\n続けて別のディスクも処理しますか？  [Yes]|No: Yes\n"
                          "\n" + commandLine() + "\n"),
              std::string::npos)
        << output;
    const std::string failure = kErrorMarker + "ディスク名を見つけられませんでした\n";
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap
    // around and substr would throw.
    ASSERT_GE(output.size(), failure.size());
    EXPECT_EQ(output.substr(output.size() - failure.size()), failure);
    auto list = volumes();
    ASSERT_EQ(list.size(), 2u);
    // One document from the first floppy and two from the second; the failed third run adds
    // nothing and removes nothing.
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_FALSE(platform::fileExists(listingPath()));
}

TEST_F(OasysTest, AToolThatCannotRunAndAListingThatCannotBeMade) {
    settings_.oasysTool = "no-such-oasys-tool-x";
    insert(lines({formA("OASYS-01")}));
    std::string output = run("");
    EXPECT_EQ(output.substr(output.find("\nno-such")),
              "\n" + commandLine() + "\n" + kErrorMarker + "ディスク名を見つけられませんでした\n");
    EXPECT_FALSE(platform::fileExists(listingPath()));

    // The database's folder does not exist: the listing cannot be made, and
    // the tool is not run into nothing.
    settings_.databaseName = scratch_.path() + "/missing/DB";
    output = run("");
    EXPECT_EQ(output.find("no-such"), std::string::npos) << output;
    EXPECT_NE(output.find("\n" + kErrorMarker + listingPath() + " がオープンできません\n"), std::string::npos)
        << output;
    EXPECT_FALSE(platform::fileExists(db() + ".VOL"));
}

// The listing is ours: a link in its place, which the interpreter's ">"
// would follow, is refused before the tool runs, and one put there while it
// ran is not read. What the link points to is left as it was.
TEST_F(OasysTest, ALinkAtTheListingIsNeitherWrittenThroughNorRead) {
    const std::string victim = scratch_.path() + "/victim";
    const std::string victimBytes = lines({formA("SECRET-01"), document(1, "人事")});
    writeAll(victim, victimBytes);
    if (!plantLink(victim, listingPath())) GTEST_SKIP() << "this host makes no symbolic links here";
    insert(lines({formA("OASYS-01"), document(1, "会議録")}));
    std::string output = run("");
    EXPECT_EQ(output.find(commandLine()), std::string::npos) << output;
    EXPECT_NE(output.find("\n" + kErrorMarker + listingPath() + " がオープンできません\n"), std::string::npos)
        << output;
    EXPECT_TRUE(isLink(listingPath()));
    EXPECT_EQ(testing::readAll(victim), victimBytes);
    EXPECT_TRUE(volumes().empty());

    platform::removeFile(listingPath());
    afterTool_ = [&] {
        platform::removeFile(listingPath());
        plantLink(victim, listingPath());
    };
    output = run("");
    EXPECT_NE(output.find(commandLine()), std::string::npos) << output;
    EXPECT_NE(output.find("\n" + kErrorMarker + listingPath() + " がオープンできません\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("SECRET-01"), std::string::npos) << output;
    EXPECT_EQ(testing::readAll(victim), victimBytes);
    EXPECT_TRUE(volumes().empty());
}

TEST_F(OasysTest, TheListingNameIsTakenLiterallyByTheInterpreter) {
    // Spaces, a quote, "&", "$", "`" and "%...%" in the database's path:
    // any of them taken by the interpreter sends the listing elsewhere.
    std::string folder = scratch_.path() + "/it's a db & $HOME `x` %PATH%";
    ASSERT_TRUE(fs::create_directory(fs::path(platform::toHostPath(folder))));
    settings_.databaseName = folder + "/DB";
    insert(lines({formA("OASYS-01"), document(1, "会議録")}));
    std::string output = run("n");
    // The summary can appear only if the listing was written where the dialogue looks for it.
    // lastRun_ adds the command's status to the failure message, since the screen text alone would
    // not show it.
    EXPECT_NE(output.find("\nOASYS-01 として 1 件登録しました\n"), std::string::npos) << output << lastRun_;
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_FALSE(platform::fileExists(listingPath()));
}

}  // namespace
}  // namespace mox::registration
