// The registration driver over a disk in memory and a real database in a
// scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/registration_dialogue.h"
#include "core/register/registration.h"
#include "core/store/volume_table.h"
#include "platform/files.h"
#include "platform/host.h"
#include "register/fake_disk.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

using testing::FakeDisk;

using testing::readAll;
using testing::writeAll;

// One volume record as the table holds it.
std::string volumeRecordBytes(std::string_view label, unsigned count = 0) {
    // An empty label makes a free record: the driver leaves such records out of its volume count
    // and gives them to new disks.
    store::VolumeRecord record;
    record.setLabel(label);
    record.entryCount = static_cast<std::uint16_t>(count);
    record.totalBytes = 1000;
    unsigned char bytes[store::kVolumeRecordSize];
    record.toBytes(bytes);
    // The length is passed explicitly because the record holds zero bytes, at which a plain C
    // string constructor would stop.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Each test queues the keys a user would press, calls run(), and then compares the console text
// with what the files of the database hold. Disk, settings and store state are members, so a test
// can change the disk between two runs and still meet the catalogue left by the first.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        settings_.databaseName = scratch_.path() + "/DB";
        settings_.labelPrefix = "MOX#";
        ASSERT_TRUE(work_.reserve());
        // Three files in all, and _.hi counts as one of them: it is registered itself and also
        // supplies the comment of README.TXT. Tests that expect 3 entries, or slots 0 to 2, depend
        // on this set.
        fake_.disk.setLabel("DISK01")
            .file("\\README.TXT", "read me")
            .file("\\_.hi", "README   TXT 最初に読む\n")
            .directory("\\SRC\\")
            .file("\\SRC\\HELLO.C", "int main;");
    }

    // Plays one whole call of the command and returns only the text of that call. The store state
    // and the database carry over to the next run, but the default drive does not: a second run
    // starts again with the prompt that offers no CR.
    std::string run() {
        console_.output.clear();
        DriveServices services = fake_.services();
        console::writeLabelsWithCommand(services, ui_);
        registration::registerDisks(console::menuRegistration(RegistrationMode::Directory, settings_), settings_, state_, work_, ui_, services);
        // Leftover keys mean that the driver asked fewer questions than the test foresaw. EXPECT
        // is used since the fatal ASSERT forms need a function returning void.
        EXPECT_TRUE(console_.finished()) << "keys left over";
        EXPECT_EQ(console_.mismatch, "");
        return console_.output;
    }

    std::string db() const { return settings_.databaseName; }
    // One line for each used entry: slot, volume number, then name|path|comment|-1. Free slots are
    // left out, so a gap in the first number shows a freed entry.
    std::vector<std::string> index() { return testing::dumpIndex(db(), work_, ui_); }
    // Reads the table from the file each time, so the checks see what was really written. Without
    // a table file the list is empty.
    std::vector<store::VolumeNode> volumes() {
        store::VolumeList list;
        store::readVolumeList(db(), work_, list);
        return list.volumes;
    }

    // With 0 the CR line is left out, as at the first prompt of a call; later prompts of the same
    // call offer the drive chosen before.
    std::string drivePrompt(char defaultDrive = 0) const {
        std::string text = "\nDataBase : " + db() +
                           " に登録するディスクをディスク装置に入れて下さい\n"
                           "用意ができたら，そのディスク装置のドライブ名の文字を押して下さい\n"
                           "中止する場合は，ESCｷｰを押して下さい\n";
        if (defaultDrive) text += std::string("ドライブ ") + defaultDrive + ": でよい場合は，CRｷｰを押して下さい\n";
        return text;
    }

    // Knows two amounts only: 123456 gives "123,456", and every other value gives "120,000". A
    // test with a third amount has to extend the choice here.
    static std::string diskLine(std::uint32_t freeBytes = 123456) {
        return "DISK01      93-01-15 12:00:00 " + std::string(freeBytes == 123456 ? "    123,456" : "    120,000") +
               " /  1,457,664 Byte 残";
    }

    // Files of a directory come before its subdirectories, and a comment is printed under its
    // file. _.hi and HELLO.C have no comment line because _.hi names neither.
    static std::string walkLines() {
        return "Scan to A:\\\n"
               "Found README.TXT in A:\\\n"
               "      最初に読む\n"
               "Found _.hi in A:\\\n"
               "Scan to A:\\SRC\\\n"
               "Found HELLO.C in A:\\SRC\\\n";
    }

    testing::ScratchDirectory scratch_;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    testing::FakeServices fake_;
    mox::testing::ScriptedConsole console_;
    // Must stay below console_, from which it is built: members are initialised in the order of
    // their declaration.
    ConsoleFrontEnd ui_{console_};
};

TEST_F(RegistrationTest, OneWholeRegistration) {
    // CR is ignored while no drive has been chosen; a small letter counts
    // as the capital.
    console_.keys("\ra").keys("y").keys("n").keys("n");
    // The whole text is compared, so an added, missing or moved line fails the test.
    EXPECT_EQ(run(), "\nDataBase : " + db() + " は存在しないか，何も登録されていません\n" + drivePrompt() +
                         "\nディスクは " + diskLine() + " です\n" +
                         "\nよろしいですか  [Yes]|No: Yes\n"
                         "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: No\n"
                         "\nデイレクトリ＆ファイルを検索します\n" +
                         walkLines() +
                         "\nドライブ A: の DISK01 として 3 件登録しました\n"
                         "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n");
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 README.TXT|\\|最初に読む|-1", "1 0 _.hi|\\||-1",
                                                 "2 0 HELLO.C|\\SRC\\||-1"}));
    auto list = volumes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].volumeNumber, 0);
    EXPECT_EQ(list[0].record.labelText(), "DISK01");
    EXPECT_EQ(list[0].record.entryCount, 3);
    // DOS packed date: 0x1A2F is 13 years after 1980, month 1, day 15, which diskLine() shows as
    // 93-01-15. The time 0x6000 has 12 in its hour bits and zero elsewhere, hence 12:00:00.
    EXPECT_EQ(list[0].record.labelDate, 0x1A2F);
    EXPECT_EQ(list[0].record.labelTime, 0x6000);
    EXPECT_EQ(list[0].record.totalBytes, 1457664u);
    EXPECT_EQ(list[0].record.freeBytes, 123456u);
}

TEST_F(RegistrationTest, TheSameDiskAgainOnTheSecondPassWithCr) {
    // First pass registers; the second takes drive A with CR, finds the
    // disk known and unchanged, and registers it again into its own slots.
    console_.keys("A").keys("\r").keys("n").keys("y");
    // CR for drive A, CR for Yes, then y to register again, no archives, no further disk.
    console_.keys("\r").keys("\r").keys("y").keys("n").keys("n");
    std::string output = run();
    std::string secondPass = drivePrompt('A') + "\nディスクは " + diskLine() + " です\n" +
                             "\nよろしいですか  [Yes]|No: Yes\n"
                             "\n\x1b[7m★通知★\x1b[0m　DISK01 は登録済みです\n\n"
                             "ＤＢ : " + diskLine() + "      3 件\n"
                             "ﾃﾞｨｽｸ: " + diskLine() + "\n"
                             "\n再登録しますか？  [Yes]|No: Yes\n"
                             "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: No\n"
                             "\nデイレクトリ＆ファイルを検索します\n" +
                             walkLines() +
                             "\nドライブ A: の DISK01 として 3 件登録しました\n"
                             "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n";
    // Fatal on purpose: with a shorter output the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GE(output.size(), secondPass.size());
    EXPECT_EQ(output.substr(output.size() - secondPass.size()), secondPass);
    // The volume count is printed once, at the start of the call.
    EXPECT_EQ(output.find("DataBase : " + db() + " は存在しないか"), 1u);
    EXPECT_EQ(output.find("個のディスク情報"), std::string::npos);
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 README.TXT|\\|最初に読む|-1", "1 0 _.hi|\\||-1",
                                                 "2 0 HELLO.C|\\SRC\\||-1"}));
    // Three entries of 20 bytes. Had the second pass appended instead of reusing its slots, the
    // file would be 120 bytes long.
    EXPECT_EQ(readAll(db() + ".IDX").size(), 3u * 20u);
    ASSERT_EQ(volumes().size(), 1u);
    EXPECT_EQ(volumes()[0].record.entryCount, 3);
}

TEST_F(RegistrationTest, AChangedDiskIsNoticedAndDecliningLeavesTheDatabase) {
    console_.keys("a").keys("y").keys("n").keys("n");
    run();
    const std::string vol = readAll(db() + ".VOL");
    const std::string idx = readAll(db() + ".IDX");

    // Only the free space differs; the label is the same, so the disk is found in the table and
    // then told to be changed.
    fake_.disk.space.freeBytes = 120000;
    console_.keys("a").keys("y").keys("n").key(27);
    EXPECT_EQ(run(), "\nDataBase : " + db() + " には 1 個のディスク情報が登録されています\n" + drivePrompt() +
                         "\nディスクは " + diskLine(120000) + " です\n" +
                         "\nよろしいですか  [Yes]|No: Yes\n"
                         "\n\x1b[7m★通知★\x1b[0m　DISK01 は登録済みですが，デイスク内容が変更されています\n\n"
                         "ＤＢ : " + diskLine() + "      3 件\n"
                         "ﾃﾞｨｽｸ: " + diskLine(120000) + "\n"
                         "\n再登録しますか？  [Yes]|No: No\n" +
                         // No asks for the next disk at once; ESC ends.
                         drivePrompt('A'));
    EXPECT_EQ(readAll(db() + ".VOL"), vol);
    EXPECT_EQ(readAll(db() + ".IDX"), idx);
}

// Slots in order: DISK01 fills 0 and 1, DISK02 takes 2. Registering DISK01 again frees 0 and 1,
// and its single file needs only slot 0. The entry of DISK02 must stay where it is.
TEST_F(RegistrationTest, ReRegistrationRefillsTheFreedEntriesFirst) {
    // Two disks; then the first one again with one file fewer.
    console_.keys("a").keys("y").keys("n").keys("y");
    fake_.disk = FakeDisk();
    fake_.disk.setLabel("DISK01").file("\\A.TXT").file("\\B.TXT");
    run();
    fake_.disk = FakeDisk();
    fake_.disk.setLabel("DISK02").file("\\C.TXT");
    console_.keys("a").keys("y").keys("n").keys("n");
    run();
    fake_.disk = FakeDisk();
    fake_.disk.setLabel("DISK01").file("\\D.TXT");
    // One y more than for a new disk: it answers whether to register again.
    console_.keys("a").keys("y").keys("y").keys("n").keys("n");
    run();
    EXPECT_NE(console_.output.find("DISK01 は登録済みです"), std::string::npos);
    // D.TXT takes the first freed slot; the second stays free.
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 D.TXT|\\||-1", "2 1 C.TXT|\\||-1"}));
    auto list = volumes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].volumeNumber, 0);
    EXPECT_EQ(list[0].record.entryCount, 1);
}

TEST_F(RegistrationTest, ANewDiskTakesTheFirstFreeRecord) {
    // Record 1 is free between two used ones, so the driver reports 2 volumes though the table has
    // 3 records.
    writeAll(db() + ".VOL", volumeRecordBytes("OLD0") + volumeRecordBytes("") + volumeRecordBytes("OLD2"));
    console_.keys("a").keys("y").keys("n").keys("n");
    std::string output = run();
    EXPECT_NE(output.find(" には 2 個のディスク情報が登録されています\n"), std::string::npos);
    EXPECT_EQ(index()[0], "0 1 README.TXT|\\|最初に読む|-1");
    std::string vol = readAll(db() + ".VOL");
    // Still three records of 38 bytes: the free one was filled in place and none was appended.
    ASSERT_EQ(vol.size(), 3u * 38u);
    // Record 1 starts at byte 38 and its label 14 bytes further on. Seven bytes are compared to
    // include the terminating zero.
    EXPECT_EQ(vol.substr(38 + 14, 7), std::string("DISK01\0", 7));
}

TEST_F(RegistrationTest, TheArchiveSwitchAsksNoQuestion) {
    settings_.archives = true;
    // No key is queued for the archive question; if it were asked, it would swallow the n meant
    // for the next disk.
    console_.keys("a").keys("y").keys("n");
    std::string output = run();
    EXPECT_EQ(output.find("アーカイブ内ファイル"), std::string::npos);
    EXPECT_NE(output.find("よろしいですか  [Yes]|No: Yes\n\nデイレクトリ＆ファイルを検索します\n"), std::string::npos);
}

TEST_F(RegistrationTest, AnEmptyDiskReportsNoEntries) {
    fake_.disk = FakeDisk();
    fake_.disk.setLabel("EMPTY");
    console_.keys("a").keys("y").keys("n").keys("n");
    std::string output = run();
    EXPECT_NE(output.find("Scan to A:\\\n\nドライブ A: の EMPTY として 0 件登録しました\n"), std::string::npos);
    // A disk without files still gets its volume record, with a count of 0.
    ASSERT_EQ(volumes().size(), 1u);
    EXPECT_EQ(volumes()[0].record.entryCount, 0);
}

TEST_F(RegistrationTest, EscAndCancelEndTheCommandWithNothingWritten) {
    console_.key(27);
    EXPECT_EQ(run(), "\nDataBase : " + db() + " は存在しないか，何も登録されていません\n" + drivePrompt());

    // Other keys are ignored at the drive prompt.
    fake_.disk = FakeDisk();
    console_.keys("1\x01").key(0).keys("a").keys("n").line("");
    std::string output = run();
    EXPECT_NE(output.find("ラベルがありません"), std::string::npos);
    const std::string prompt = "新ラベル名: ";
    // The output ends with the prompt itself, so nothing more was asked or reported after the
    // cancel.
    EXPECT_EQ(output.substr(output.size() - prompt.size()), prompt);
    EXPECT_FALSE(platform::fileExists(db() + ".VOL"));
    EXPECT_FALSE(platform::fileExists(db() + ".IDX"));
}

TEST_F(RegistrationTest, NoVolumeNumberBeyondTheIndexFieldIsEverMade) {
    struct Case {
        const char* what;
        int freeAt;         // -1: every record used
        const char* label;  // of the disk in the drive
        bool refused;
    } cases[] = {
        {"a new disk in a full table", -1, "DISK01", true},
        {"a known disk in a full table", -1, "V0007", false},
        {"a new disk into a free record", 5, "DISK01", false},
    };
    for (const Case& c : cases) {
        std::string table;
        // Fills the table to its last permitted record, with labels V0000, V0001 and so on, so
        // that a new disk finds room only where freeAt leaves an empty label.
        for (int i = 0; i < store::kMaxVolumes; ++i) {
            char label[8];
            std::snprintf(label, sizeof label, "V%04d", i);
            table += volumeRecordBytes(i == c.freeAt ? "" : label);
        }
        writeAll(db() + ".VOL", table);
        // Entries of the previous case would otherwise remain and upset the count of exactly 3
        // below.
        platform::removeFile(db() + ".IDX");
        fake_.disk.setLabel(c.label);
        console_.keys("a").keys("y");
        // A known disk is asked first whether to register again, then about archives; a new one
        // only about archives. A refused disk gets neither question, nor the one about a further
        // disk.
        if (!c.refused) console_.keys(c.freeAt < 0 ? "yn" : "n").keys("n");
        std::string output = run();
        const std::string refusal = "\nDataBase : " + db() + " にはもう登録できません\n";
        if (c.refused) {
            EXPECT_EQ(output.substr(output.size() - refusal.size()), refusal) << c.what;
            EXPECT_EQ(readAll(db() + ".VOL"), table) << c.what;
            EXPECT_FALSE(platform::fileExists(db() + ".IDX")) << c.what;
        } else {
            EXPECT_EQ(output.find(refusal), std::string::npos) << c.what;
            std::vector<std::string> entries = index();
            ASSERT_EQ(entries.size(), 3u) << c.what;
            // The volume number is the position of the record: V0007 keeps 7, and the new disk
            // gets the free record 5.
            EXPECT_EQ(entries[0], std::string("0 ") + (c.freeAt < 0 ? "7" : "5") + " README.TXT|\\|最初に読む|-1")
                << c.what;
        }
    }
}

// A part of the disk that cannot be read is no empty one: what could be
// read is registered and the warning names what could not; a known disk
// read in part keeps what the catalogue knew of it unless the user wants
// it replaced.
TEST_F(RegistrationTest, APartThatCannotBeReadIsToldAndNeverReplacesTheCatalogue) {
    console_.keys("a").keys("y").keys("n").keys("n");
    run();
    const std::string vol = readAll(db() + ".VOL");
    const std::string idx = readAll(db() + ".IDX");

    // Set after the complete first registration, and it stays in force for both cases.
    fake_.disk.failListing("\\SRC\\", platform::DriveStatus::Damaged);
    struct Case {
        const char* what;
        // Here CR means No, unlike at the other questions, whose default is Yes.
        const char* answer;  // to the question of replacing
        bool replaced;
    };
    const Case cases[] = {{"the default, No", "\r", false}, {"Yes", "y", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same complete catalogue, whatever the case before it wrote.
        std::filesystem::remove(db() + ".VOL");
        std::filesystem::remove(db() + ".IDX");
        writeAll(db() + ".VOL", vol);
        writeAll(db() + ".IDX", idx);
        // Drive, confirmation, register again, no archives, then the answer about replacing, and
        // no further disk.
        console_.keys("a").keys("y").keys("y").keys("n").keys(c.answer).keys("n");
        const std::string out = run();
        const std::string warning = "\x1b[7m★警告★\x1b[0m　ディスクの読めなかった部分があります（1 か所：A:\\SRC\\）";
        EXPECT_NE(out.find("\n" + warning + "\n\nDISK01 の登録済みの内容を，読めた部分だけで置き換えますか？  Yes|[No]: " +
                           (c.replaced ? "Yes" : "No")),
                  std::string::npos)
            << out;
        if (c.replaced) {
            // Two entries rather than three, since HELLO.C stands in the directory that could not
            // be listed. The warning is repeated after the count.
            EXPECT_NE(out.find("\nドライブ A: の DISK01 として 2 件登録しました\n" + warning + "\n"), std::string::npos) << out;
            EXPECT_EQ(index(), (std::vector<std::string>{"0 0 README.TXT|\\|最初に読む|-1", "1 0 _.hi|\\||-1"}));
        } else {
            EXPECT_NE(out.find("DISK01 は一部が読めなかったので，登録済みの内容をそのまま残しました"), std::string::npos) << out;
            EXPECT_EQ(out.find("登録しました"), std::string::npos) << out;
            // Compared byte for byte: after No, not even the old entries of the disk may have been
            // freed.
            EXPECT_EQ(readAll(db() + ".VOL"), vol);
            EXPECT_EQ(readAll(db() + ".IDX"), idx);
        }
    }
}

TEST_F(RegistrationTest, ANewDiskReadInPartIsRegisteredWithTheWarning) {
    // The archive breaks off after 10 of its 40 bytes, which shows only when archives are opened;
    // hence the second y below.
    fake_.disk.file("\\TOOLS.ZIP", std::string(40, 'z')).failReads("\\TOOLS.ZIP", 10);
    fake_.disk.failListing("\\SRC\\", platform::DriveStatus::Unreadable);
    console_.keys("a").keys("y").keys("y").keys("n");
    const std::string out = run();
    // README.TXT, _.hi and TOOLS.ZIP make the 3: an archive that cannot be read to its end is
    // still registered as a file. The 2 places are the archive and \SRC\.
    EXPECT_NE(out.find("として 3 件登録しました\n\x1b[7m★警告★\x1b[0m　ディスクの読めなかった部分があります（2 か所："),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("A:\\SRC\\"), std::string::npos) << out;
    EXPECT_NE(out.find("A:\\TOOLS.ZIP"), std::string::npos) << out;
}

// A label that cannot be read is the disk's error: nothing is generated or
// written onto it, and the disk is not registered.
TEST_F(RegistrationTest, ALabelThatCannotBeReadIsNoMissingLabel) {
    fake_.disk.failLabel(platform::DriveStatus::Unreadable);
    console_.keys("a").keys("n");
    const std::string out = run();
    EXPECT_NE(out.find("\x1b[7m★エラー★\x1b[0m　A: ドライブのディスクのラベルが読めません，ディスクに誤りがあります\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("自動生成"), std::string::npos) << out;
    EXPECT_TRUE(fake_.commands.empty());
    EXPECT_TRUE(volumes().empty());
}

}  // namespace
}  // namespace mox::registration
