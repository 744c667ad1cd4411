// A label written into an image is all or nothing: a process stopped at
// any write, flush or deletion of the change leaves an image that the next
// opening finds with the old label or with the new one, never a mix of the
// directory entry and the boot sector's copies.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/drive.h"
#include "platform/fat/fat_drive.h"
#include "platform/fat/image_change.h"
#include "platform/files.h"
#include "platform/images/image_drive.h"
#include "support/fat_tools.h"

namespace mox::platform {
namespace {

struct ChangeCase {
    const char* name;
    const char* make;   // the image "disk", made in the scratch directory
    bool container;     // written through the container reader, else as a raw FAT image
};

const ChangeCase kChangeCases[] = {
    // The directory entry, the boot sector's field and the backup boot
    // sector's: three writes.
    {"RawFat32", "mkfs.fat -n OLDLABEL -F 32 -s 1 -C disk 34000 >/dev/null", false},
    // A D88 whose sectors lie shuffled in their tracks: the entry and the
    // boot sector land in different places of the file.
    {"D88", "mkfs.fat -n OLDLABEL -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -C raw.hdm 1232 >/dev/null && "
            "python3 " MOX_SOURCE_DIR "/tests/platform/make_containers.py d88 raw.hdm disk "
            "--sector-size 1024 --spt 8 --heads 2 --shuffle",
     true},
};

class ImageChangeTest : public ::testing::TestWithParam<ChangeCase>, public mox::testing::FatWorkshop {
protected:
    void SetUp() override {
        if (std::system("command -v mkfs.fat >/dev/null && command -v python3 >/dev/null") != 0)
            GTEST_SKIP() << "mkfs.fat or python3 is missing";
        createScratch();
        writeMtoolsrc();
        ASSERT_TRUE(sh(GetParam().make));
    }
    void TearDown() override { removeScratch(); }

    LabelWrite writeNewLabel() {
        return GetParam().container ? writeImageLabel(host("disk"), 0, "NEWLABEL")
                                    : writeFatImageLabel(host("disk"), "NEWLABEL");
    }
    std::string label() {
        std::unique_ptr<Drive> drive =
            GetParam().container ? openImageDrive(host("disk"), 0) : openFatImageDrive(host("disk"));
        DirectoryEntry e;
        auto search = drive->search("\\", kAttrLabel);
        return search->next(e) ? e.name : "";
    }
    bool journalLeft() { return std::filesystem::exists(fat::imageJournalPath(host("disk"))); }
};

TEST_P(ImageChangeTest, EveryStopLeavesTheOldLabelOrTheNew) {
    const std::string before = readFile("disk");
    ASSERT_EQ(writeNewLabel(), LabelWrite::Written);
    const std::string after = readFile("disk");
    EXPECT_EQ(label(), "NEWLABEL");
    EXPECT_FALSE(journalLeft());
    // The bytes the change wrote; the entry's time stamp differs from run to
    // run and is left out.
    std::size_t slot = after.find(std::string("NEWLABEL   \x08", 12));
    ASSERT_NE(slot, std::string::npos);
    auto withoutStamp = [&](std::string bytes) {
        bytes.replace(slot + 22, 4, before.substr(slot + 22, 4));
        return bytes;
    };

    unsigned long n = 1;
    for (;; ++n) {
        writeFile("disk", before);
        pid_t child = fork();
        if (child == 0) {
            stopAtCrashPoint(n);
            writeNewLabel();
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) break;  // the change passed fewer points
        ASSERT_EQ(WEXITSTATUS(status), kCrashStatus);
        // The next opening puts it right.
        const std::string seen = label();
        EXPECT_FALSE(journalLeft()) << "stopped at " << n;
        const std::string now = readFile("disk");
        EXPECT_TRUE(now == before || withoutStamp(now) == withoutStamp(after))
            << "stopped at " << n << ", the image is neither the old one nor the new";
        EXPECT_EQ(seen, now == before ? "OLDLABEL" : "NEWLABEL") << "stopped at " << n;
    }
    // The journal, the writes, the flush of the image, its deletion.
    EXPECT_GE(n, 5u);
}

TEST_P(ImageChangeTest, AJournalCutShortChangesNothing) {
    const std::string before = readFile("disk");
    // Its process died while writing it: no byte of the image was written.
    std::ofstream(std::filesystem::path(fat::imageJournalPath(host("disk"))), std::ios::binary) << "MOXIMG01\x01";
    EXPECT_EQ(label(), "OLDLABEL");
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(readFile("disk"), before);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mox::platform
