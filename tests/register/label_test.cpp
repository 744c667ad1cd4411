/*
 * Checks how a disk's label is rebuilt, read, generated and settled before registration. The first
 * tests call the label functions directly, on a FakeDisk or on a real scratch folder. The fixture
 * tests run settleLabel against a scripted console and a fake label command. That command writes
 * into the same FakeDisk the label is read from, so a label that was written turns up at the next
 * read. Keys, and any volume table a test needs, must be in place before obtain() is called.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console_front_end.h"
#include "console/registration_dialogue.h"
#include "core/register/label.h"
#include "platform/host.h"
#include "register/fake_disk.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

using testing::FakeDisk;
using testing::FakeDrive;
using testing::FakeServices;

const std::string kWarning = "\n\x1b[7m★警告★\x1b[0m　ラベルがありません\n";
const std::string kManualPrompt = "\nラベルを指定して下さい（CRｷｰのみで中止，/ｷｰで自動生成）\n新ラベル名: ";
const std::string kGeneratePrompt = "\nラベルを自動生成しますか  [Yes]|No: ";
// The date and time are FakeDisk's defaults decoded: 0x1A2F is 13*512 + 1*32 + 15, so 93-01-15,
// and 0x6000 is 12*2048, so 12:00:00. The byte counts come from FakeDisk::space; changing either
// default breaks this text.
const std::string kDiskLine = "MOX#0013    93-01-15 12:00:00     123,456 /  1,457,664 Byte 残";

// A dot after position 0 with one to three characters behind it is dropped, and the part before it
// is padded to eight bytes: "A.B" gives "A", seven spaces, "B". With eight bytes already before
// the dot, as in "MOX#1000.0", nothing is padded.
TEST(RebuildLabel, FileNameFormBackToElevenCharacters) {
    struct Case {
        const char* returned;
        const char* label;
    } cases[] = {
        {"DISK01BA.CKU", "DISK01BACKU"},
        {"DATA.001", "DATA    001"},
        {"DISK01", "DISK01"},
        {"MOX#0001", "MOX#0001"},
        {"MOX#1000.0", "MOX#10000"},
        {"A.B", "A       B"},
        {".ABC", ".ABC"},           // a dot at position 0 does not count
        {"NAME.LONG", "NAME.LONG"},  // more than 3 characters after the dot
        {"V1.0.ABC", "V1.0    ABC"},  // the last dot counts
        {"ディスク.１", "ディスク１"},  // double-byte characters, counted in bytes
    };
    for (const Case& c : cases) EXPECT_EQ(rebuildLabel(c.returned), c.label) << c.returned;
}

TEST(ReadLabel, TheLabelEntryWithItsDateAndTime) {
    FakeDisk disk;
    disk.setLabel("DISK01BA.CKU", 0x1A2F, 0x6000).file("\\README.TXT");
    FakeDrive drive(disk);
    store::CurrentDisk current;
    readLabel(drive, current);
    EXPECT_EQ(current.label, "DISK01BACKU");
    EXPECT_EQ(current.labelDate, 0x1A2F);
    EXPECT_EQ(current.labelTime, 0x6000);
    readFreeSpace(drive, current);
    EXPECT_EQ(current.totalBytes, 1457664u);
    EXPECT_EQ(current.freeBytes, 123456u);

    // No label: the files of the root are not taken for one.
    FakeDisk unlabelled;
    // The file carries the archive attribute, so a search with kAttrLabel alone does not return
    // it.
    unlabelled.file("\\README.TXT");
    FakeDrive plain(unlabelled);
    // `current` still holds DISK01BACKU and its date from the first disk, so this also checks that
    // reading an unlabelled disk clears old values.
    readLabel(plain, current);
    EXPECT_EQ(current.label, "");
    EXPECT_EQ(current.labelDate, 0);

    // A drive that is not ready has no label and no bytes.
    unlabelled.ready = false;
    // FakeDrive keeps a reference to the disk, so clearing `ready` after `plain` was built still
    // takes effect.
    readFreeSpace(plain, current);
    EXPECT_EQ(current.totalBytes, 0u);
    EXPECT_EQ(current.freeBytes, 0u);
}

TEST(ReadLabel, AnEntryWithoutTheLabelAttributeIsNoLabel) {
    FakeDisk disk;
    disk.setLabel("NOTLABEL");
    // FakeDisk's label search hands out this entry without looking at its attributes, so readLabel
    // itself has to reject it.
    disk.label->attributes = platform::kAttrArchive;
    FakeDrive drive(disk);
    store::CurrentDisk current;
    readLabel(drive, current);
    EXPECT_EQ(current.label, "");
}

// A folder's label file holds the label itself, not its file-name form:
// a dot in it stays where it is. Control bytes become '_'.
TEST(ReadLabel, AFolderLabelIsTakenAsItIs) {
    struct Case {
        const char* file;
        const char* label;
    } cases[] = {
        {"V1.0\n", "V1.0"},
        {"A.B\n", "A.B"},
        {"DISK01BACKU\n", "DISK01BACKU"},
        {"DATA    001\n", "DATA    001"},
        {"MY DISK 2", "MY DISK 2"},
        {"X\x1b[2JY\tZ\n", "X_[2JY_Z"},
    };
    testing::ScratchDirectory scratch;
    const std::filesystem::path folder = std::filesystem::path(scratch.path()) / "disk";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        {
            // The inner block closes the stream, so the bytes are in the file before the drive
            // reads it. Binary mode keeps the line end exactly as the case gives it.
            std::ofstream out(folder / ".windows-label", std::ios::binary);
            out << c.file;
        }
        std::unique_ptr<platform::Drive> drive = platform::openHostDirectoryDrive(folder.native());
        store::CurrentDisk current;
        readLabel(*drive, current);
        EXPECT_EQ(current.label, c.label) << c.file;
        EXPECT_NE(current.labelDate, 0) << c.file;
    }
}

// The number is the record count plus one, padded with zeros to four digits: 41 gives 0042, while
// 9999 gives 10000 and takes a fifth digit.
TEST(GeneratedLabel, PrefixAndTheNextNumberOfAtLeastFourDigits) {
    struct Case {
        const char* prefix;
        int records;
        const char* label;
    } cases[] = {
        {"MOX#", 0, "MOX#0001"},
        {"MOX#", 12, "MOX#0013"},
        {"MOX#", 9998, "MOX#9999"},
        {"MOX#", 9999, "MOX#10000"},
        {"ABCDEFG", 41, "ABCDEFG0042"},
        {"", 1, "0002"},
    };
    for (const Case& c : cases) EXPECT_EQ(generatedLabel(c.prefix, c.records), c.label) << c.records;
}

class ObtainLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.reserve());
        settings_.databaseName = scratch_.path() + "/DB";
        settings_.labelPrefix = "MOX#";
        // The label command writes the label it was given onto the disk.
        fake_.onLabel = [](FakeDisk& disk, const std::string& label) {
            // Mimics the file-name form a DOS search returns: "MOX#10000" is stored as
            // "MOX#1000.0", and reading it back must join the two parts again.
            std::string name = label.size() > 8 ? label.substr(0, 8) + "." + label.substr(8) : label;
            disk.setLabel(name);
        };
    }

    // Writes a table of zero-filled 38-byte records, so 12 records make 456 bytes. The generated
    // number follows from this count.
    void writeVolumeTable(int records) {
        std::FILE* f = platform::openFile(settings_.databaseName + ".VOL", "wb");
        ASSERT_NE(f, nullptr);
        std::string bytes(static_cast<std::size_t>(records) * 38, '\0');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Each call builds new services, but disk_, given_ and the fake disk keep their state, so a
    // second call in one test starts from what the first left behind.
    int obtain(char letter = 'A', LabelPolicy policy = LabelPolicy::Confirm) {
        DriveServices services = fake_.services();
        console::writeLabelsWithCommand(services, ui_);
        RegistrationRequest request;
        request.labels = policy;
        return settleLabel(letter, request, settings_, work_, disk_, ui_, services, given_);
    }

    testing::ScratchDirectory scratch_;
    Settings settings_;
    FakeServices fake_;
    store::CurrentDisk disk_;
    WorkBuffer work_;
    GivenLabels given_;
    mox::testing::ScriptedConsole console_;
    // Must stay declared after console_, which its initializer uses.
    ConsoleFrontEnd ui_{console_};
};

// Return alone takes the bracketed default, which is echoed as "Yes".
TEST_F(ObtainLabelTest, ALabelIsConfirmed) {
    fake_.disk.setLabel("DISK01");
    console_.keys("\r");
    EXPECT_EQ(obtain(), kYes);
    EXPECT_EQ(console_.output,
              "\nディスクは DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残 です\n"
              "\nよろしいですか  [Yes]|No: Yes\n");
    EXPECT_EQ(disk_.label, "DISK01");
    EXPECT_EQ(disk_.labelDate, 0x1A2F);
    EXPECT_EQ(disk_.totalBytes, 1457664u);
    EXPECT_EQ(disk_.freeBytes, 123456u);
    EXPECT_TRUE(fake_.commands.empty());
}

// The first "y" accepts generation, the second confirms the label read back. Twelve records lead
// to number 13.
TEST_F(ObtainLabelTest, AGeneratedLabelIsWrittenReadBackAndConfirmed) {
    writeVolumeTable(12);
    console_.keys("yy");
    EXPECT_EQ(obtain(), kYes);
    EXPECT_EQ(console_.output, kWarning + kGeneratePrompt + "Yes\n" + "LABEL A:\"MOX#0013\"" +
                                   "\nディスクは " + kDiskLine + " です\n\nよろしいですか  [Yes]|No: Yes\n");
    EXPECT_EQ(disk_.label, "MOX#0013");
    EXPECT_EQ(fake_.commands, (std::vector<std::string>{"LABEL A:\"MOX#0013\""}));
}

TEST_F(ObtainLabelTest, GenerationCountsFreeRecordsAndGrowsPastFourDigits) {
    writeVolumeTable(9999);
    console_.keys("yy");
    EXPECT_EQ(obtain(), kYes);
    // The nine characters went through the dotted form on the fake disk, so this also covers
    // joining them again.
    EXPECT_EQ(disk_.label, "MOX#10000");
}

TEST_F(ObtainLabelTest, ATypedLabelAndTheSlashAtTheLabelPrompt) {
    // Declining generation leads to the prompt; the typed label is written.
    console_.keys("n").line("MY DISK").keys("y");
    EXPECT_EQ(obtain(), kYes);
    EXPECT_EQ(fake_.commands, (std::vector<std::string>{"LABEL A:\"MY DISK\""}));
    EXPECT_EQ(disk_.label, "MY DISK");
    // Compares just the start of the output, up to the prompt; the 3 is the length of "No\n".
    EXPECT_EQ(console_.output.substr(0, kWarning.size() + kGeneratePrompt.size() + 3 + kManualPrompt.size()),
              kWarning + kGeneratePrompt + "No\n" + kManualPrompt);

    // Declining a label that is there leads to the prompt too; "/" there
    // generates a new one, which replaces the old.
    console_.output.clear();
    fake_.commands.clear();
    // The "n" declines MY DISK, still on the fake disk from the first half. "/" generates without
    // a further question, so one "y" is enough; with no volume table written, the number is 0001.
    console_.keys("n").line("/").keys("y");
    EXPECT_EQ(obtain(), kYes);
    EXPECT_EQ(fake_.commands, (std::vector<std::string>{"LABEL A:\"MOX#0001\""}));
    EXPECT_EQ(disk_.label, "MOX#0001");
}

TEST_F(ObtainLabelTest, AnEmptyLineAtTheLabelPromptCancels) {
    console_.keys("n").line("");
    EXPECT_EQ(obtain(), kEsc);
    EXPECT_EQ(console_.output, kWarning + kGeneratePrompt + "No\n" + kManualPrompt);
    EXPECT_TRUE(fake_.commands.empty());
}

TEST_F(ObtainLabelTest, ALabelCommandThatFailsLeadsBackToTheWarning) {
    // The fake command still returns 0 but leaves the disk unlabelled, so the failure shows only
    // when the label is read back.
    fake_.onLabel = nullptr;
    console_.keys("y").keys("n").line("");
    EXPECT_EQ(obtain(), kEsc);
    EXPECT_EQ(console_.output, kWarning + kGeneratePrompt + "Yes\n" + "LABEL A:\"MOX#0001\"" + kWarning +
                                   kGeneratePrompt + "No\n" + kManualPrompt);
}

// Letter B opens a disk that is not ready, and the fake command changes only drive A. Two accepted
// generations therefore each end in the warning again, and the hint appears in the first round
// alone.
TEST_F(ObtainLabelTest, ADriveThatIsNotReadyShowsTheHintOnce) {
    console_.keys("y").keys("y").keys("n").line("");
    EXPECT_EQ(obtain('B'), kEsc);
    const std::string hint = "Drive B: is not assigned.\n";
    EXPECT_EQ(console_.output, kWarning + hint + kGeneratePrompt + "Yes\n" + "LABEL B:\"MOX#0001\"" + kWarning +
                                   kGeneratePrompt + "Yes\n" + "LABEL B:\"MOX#0001\"" + kWarning + kGeneratePrompt +
                                   "No\n" + kManualPrompt);
}

// The window program's policy: the label is read, never asked for or
// written; a disk without one is not registered.
TEST_F(ObtainLabelTest, RequiredLabelsAreOnlyRead) {
    // No keys are queued, as this policy asks nothing. Its warning also lacks the leading line
    // break of kWarning.
    EXPECT_EQ(obtain('A', LabelPolicy::Require), kNo);
    EXPECT_EQ(console_.output, "\x1b[7m★警告★\x1b[0m　ラベルがありません\n");
    EXPECT_TRUE(fake_.commands.empty());

    fake_.disk.setLabel("DISK01");
    console_.output.clear();
    // A label that is present is accepted without any output, yet the free space is still filled
    // in.
    EXPECT_EQ(obtain('A', LabelPolicy::Require), kYes);
    EXPECT_EQ(console_.output, "");
    EXPECT_EQ(disk_.label, "DISK01");
    EXPECT_EQ(disk_.freeBytes, 123456u);
}

}  // namespace
}  // namespace mox::registration
