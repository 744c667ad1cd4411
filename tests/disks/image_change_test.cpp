// A label written into an image is all or nothing: a process stopped at
// any write, flush or deletion of the change leaves an image that the next
// opening finds with the old label or with the new one, never a mix of the
// directory entry and the boot sector's copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "disks/fat_drive.h"
#include "disks/image_change.h"
#include "platform/files.h"
#include "disks/image_drive.h"
#include "platform/journal.h"
#include "support/fat_tools.h"

namespace mox::disks {

using namespace mox::platform;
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
            "python3 " MOX_SOURCE_DIR "/tests/disks/make_containers.py d88 raw.hdm disk "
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
    bool journalLeft() { return std::filesystem::exists(imageJournalPath(host("disk"))); }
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
    std::ofstream(std::filesystem::path(imageJournalPath(host("disk"))), std::ios::binary) << "MOXIMG01\x01";
    EXPECT_EQ(label(), "OLDLABEL");
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(readFile("disk"), before);
}

// Images reached through the drive map, as the label tool reaches them: a
// link to a floppy image, and a link to the second partition of a hard disk
// (the link names "first.hdi#2", no file itself). Two of each, each with
// a label and a serial number of its own.
struct LinkCase {
    const char* name;
    const char* make;   // "first" and "second"
    const char* first;  // the images as the links name them
    const char* second;
    const char* firstFile;  // the files that hold them
    const char* secondFile;
    unsigned partition;
};

#define MOX_MAKE_CONTAINERS "python3 " MOX_SOURCE_DIR "/tests/disks/make_containers.py "
const LinkCase kLinkCases[] = {
    {"Floppy",
     "mkfs.fat -n FIRST -i 11111111 -C first.img 1440 >/dev/null && "
     "mkfs.fat -n SECOND -i 22222222 -C second.img 1440 >/dev/null",
     "first.img", "second.img", "first.img", "second.img", 0},
    {"HdiPartition",
     "mkfs.fat -n P1 -F 12 -g 8/17 -h 136 -C p1.img 2176 >/dev/null && "
     "mkfs.fat -n FIRST -i 11111111 -F 12 -g 8/17 -h 4488 -C first2.img 2176 >/dev/null && "
     "mkfs.fat -n SECOND -i 22222222 -F 12 -g 8/17 -h 4488 -C second2.img 2176 >/dev/null && "
     MOX_MAKE_CONTAINERS "pc98 first.dump p1.img first2.img --heads 8 --spt 17 >/dev/null && "
     MOX_MAKE_CONTAINERS "pc98 second.dump p1.img second2.img --heads 8 --spt 17 >/dev/null && "
     MOX_MAKE_CONTAINERS "hdi first.dump first.hdi --sector-size 512 --spt 17 --heads 8 && "
     MOX_MAKE_CONTAINERS "hdi second.dump second.hdi --sector-size 512 --spt 17 --heads 8",
     "first.hdi#2", "second.hdi#2", "first.hdi", "second.hdi", 2},
};

class LinkedImageTest : public ::testing::TestWithParam<LinkCase>, public mox::testing::FatWorkshop {
protected:
    void SetUp() override {
        if (std::system("command -v mkfs.fat >/dev/null && command -v python3 >/dev/null") != 0)
            GTEST_SKIP() << "mkfs.fat or python3 is missing";
        createScratch();
        writeMtoolsrc();
        ASSERT_TRUE(sh(GetParam().make));
        map_ = dir() / "config/mox/dosdevices";
        std::filesystem::create_directories(map_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        savedConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (dir() / "config").c_str(), 1);
        firstBefore_ = readFile(GetParam().firstFile);
        secondBefore_ = readFile(GetParam().secondFile);
        ASSERT_EQ(labelByPath(GetParam().firstFile), "FIRST");
        ASSERT_EQ(labelByPath(GetParam().secondFile), "SECOND");
    }
    void TearDown() override {
        failAtCrashPoint(0, 0);
        if (savedConfig_) setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        removeScratch();
    }

    // The drive map's entry for a letter, pointing at an image of the scratch
    // directory (its name as the links name it).
    void point(char letter, const std::string& image) {
        const std::filesystem::path entry = map_ / (std::string(1, static_cast<char>(std::tolower(letter))) + ":");
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
        std::filesystem::create_symlink(dir() / image, entry);
    }
    static std::string labelOf(Drive& drive) {
        DirectoryEntry e;
        auto search = drive.search("\\", kAttrLabel);
        return search && search->next(e) ? e.name : "";
    }
    std::string labelByLetter(char letter) {
        std::unique_ptr<Drive> drive = openDrive(letter);
        return drive->ready() ? labelOf(*drive) : "<not ready>";
    }
    std::string labelByPath(const std::string& file) {
        std::unique_ptr<Drive> drive = openImageDrive(host(file), GetParam().partition);
        return drive->ready() ? labelOf(*drive) : "<not ready>";
    }
    bool journalBeside(const std::string& file) const {
        return std::filesystem::exists(std::filesystem::symlink_status(imageJournalPath(host(file))));
    }
    void restore() {
        writeFile(GetParam().firstFile, firstBefore_);
        writeFile(GetParam().secondFile, secondBefore_);
        std::error_code ignored;
        for (const char* file : {GetParam().firstFile, GetParam().secondFile})
            std::filesystem::remove(imageJournalPath(host(file)), ignored);
    }

    // The first image as a whole write of the new label leaves it; its
    // entry's time stamp differs from run to run and is compared as the old.
    void learnAfter() {
        restore();
        point('A', GetParam().first);
        ASSERT_EQ(writeMappedDriveLabel('A', "NEWLABEL"), LabelWrite::Written);
        firstAfter_ = readFile(GetParam().firstFile);
        slot_ = firstAfter_.find(std::string("NEWLABEL   \x08", 12));
        ASSERT_NE(slot_, std::string::npos);
        restore();
    }
    std::string withoutStamp(std::string bytes) const {
        bytes.replace(slot_ + 22, 4, firstBefore_.substr(slot_ + 22, 4));
        return bytes;
    }
    bool isBefore(const std::string& bytes) const { return bytes == firstBefore_; }
    bool isAfter(const std::string& bytes) const { return withoutStamp(bytes) == withoutStamp(firstAfter_); }

    // Runs a label write of A: in a child stopped at crash point n; false
    // when the write passed fewer points and ended on its own.
    bool killedAt(unsigned long n) {
        pid_t child = fork();
        if (child == 0) {
            stopAtCrashPoint(n);
            writeMappedDriveLabel('A', "NEWLABEL");
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) return false;
        EXPECT_EQ(WEXITSTATUS(status), kCrashStatus);
        return true;
    }

    std::filesystem::path map_;
    std::optional<std::string> savedConfig_;
    std::string firstBefore_, secondBefore_, firstAfter_;
    std::size_t slot_ = 0;
};

// The fault of a journal beside the link: killed while A: was the first
// image, then A: pointed at the second, the next opening of A: wrote the
// first image's old bytes into the second. The journal lies beside the
// first image itself and is undone there, by whatever path it is opened.
TEST_P(LinkedImageTest, AKilledWriteIsUndoneOnlyIntoItsOwnImage) {
    learnAfter();
    unsigned journalsLeft = 0;
    unsigned long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("stopped at " + std::to_string(n));
        restore();
        point('A', GetParam().first);
        if (!killedAt(n)) break;
        const std::string killed = readFile(GetParam().firstFile);
        const bool left = journalBeside(GetParam().firstFile);
        journalsLeft += left;
        EXPECT_FALSE(std::filesystem::exists(map_ / "a:.mox-journal"));

        point('A', GetParam().second);
        EXPECT_EQ(labelByLetter('A'), "SECOND");
        EXPECT_TRUE(readFile(GetParam().secondFile) == secondBefore_) << "the second image was written";
        EXPECT_TRUE(readFile(GetParam().firstFile) == killed) << "the first image was touched";
        EXPECT_EQ(journalBeside(GetParam().firstFile), left);

        // Opened next by its own path, or through another link to it.
        std::string seen;
        if (n % 2 == 0) {
            seen = labelByPath(GetParam().firstFile);
        } else {
            point('B', GetParam().first);
            seen = labelByLetter('B');
        }
        const std::string now = readFile(GetParam().firstFile);
        EXPECT_FALSE(journalBeside(GetParam().firstFile));
        EXPECT_TRUE(isBefore(now) || isAfter(now)) << "the first image is neither the old one nor the new";
        EXPECT_EQ(seen, isBefore(now) ? "FIRST" : "NEWLABEL");
    }
    EXPECT_GE(journalsLeft, 3u) << "the stops never left a journal: the test tests nothing";
}

// An error of the host at any one call of a label write: the image as it
// was and a failure told, or the new label and success.
TEST_P(LinkedImageTest, AnErrorAtAnyCallLeavesTheImageAsItWasOrWritten) {
    learnAfter();
    for (int error : {EIO, ENOSPC, EACCES}) {
        unsigned failures = 0;
        unsigned long n = 1;
        for (;; ++n) {
            SCOPED_TRACE("error " + std::to_string(error) + " at crash point " + std::to_string(n));
            restore();
            point('A', GetParam().first);
            failAtCrashPoint(n, error);
            const LabelWrite result = writeMappedDriveLabel('A', "NEWLABEL");
            const bool reached = crashPointsPassed() >= n;
            failAtCrashPoint(0, 0);
            const std::string now = readFile(GetParam().firstFile);
            EXPECT_FALSE(journalBeside(GetParam().firstFile));
            if (result == LabelWrite::Written) {
                EXPECT_TRUE(isAfter(now)) << "success told, and the image is not the new one";
            } else {
                ++failures;
                EXPECT_TRUE(isBefore(now)) << "failure told, and the image was changed";
            }
            EXPECT_EQ(labelByLetter('A'), result == LabelWrite::Written ? "NEWLABEL" : "FIRST");
            if (!reached) {
                EXPECT_EQ(result, LabelWrite::Written);
                break;
            }
        }
        EXPECT_GE(failures, 5u);
        std::printf("%s: calls failed in a label write: %lu, of which undone and told %u\n", std::strerror(error),
                    n - 1, failures);
    }
}

// A journal under the image's name whose image is another (the image moved
// away, another copied into its place: of the same size) is not undone into
// it, not deleted, and said; the image it names gets it back when it is
// put back under its name.
TEST_P(LinkedImageTest, AJournalOfAnotherImageIsLeftAloneAndSaid) {
    learnAfter();
    const std::string firstFile = GetParam().firstFile;
    const std::filesystem::path journal = imageJournalPath(host(firstFile));
    // A write stopped after its journal was on the disk and the image written.
    bool found = false;
    for (unsigned long n = 1; !found; ++n) {
        restore();
        point('A', GetParam().first);
        if (!killedAt(n)) break;
        found = journalBeside(firstFile) && isAfter(readFile(firstFile));
    }
    ASSERT_TRUE(found);
    const std::string halfMade = readFile(firstFile);
    const std::string journalBytes = readFile(journal.filename());
    std::filesystem::rename(dir() / firstFile, dir() / "moved");
    std::filesystem::copy_file(dir() / GetParam().secondFile, dir() / firstFile);

    // Through the drive map, by its path, and by the label tool.
    EXPECT_EQ(labelByLetter('A'), "<not ready>");
    EXPECT_EQ(labelByPath(firstFile), "<not ready>");
    EXPECT_EQ(writeMappedDriveLabel('A', "OTHER"), LabelWrite::Failed);
    const std::string hint = driveNotReadyHint('A');
    EXPECT_NE(hint.find(fromHostPath(journal.native())), std::string::npos) << hint;
    ASSERT_TRUE(sh("XDG_CONFIG_HOME='" + (dir() / "config").string() + "' '" MOX_LABEL_TOOL "' A:OTHER; "
                   "test $? -eq 6"));
    EXPECT_NE(readFile("sh.log").find(fromHostPath(journal.native())), std::string::npos) << readFile("sh.log");
    EXPECT_TRUE(readFile(firstFile) == secondBefore_) << "another image's journal was undone into this one";
    EXPECT_TRUE(readFile(journal.filename()) == journalBytes) << "the journal was touched";

    // Its own image back in its place: undone there.
    std::filesystem::remove(dir() / firstFile);
    std::filesystem::rename(dir() / "moved", dir() / firstFile);
    EXPECT_TRUE(readFile(firstFile) == halfMade);
    EXPECT_EQ(labelByLetter('A'), "FIRST");
    EXPECT_TRUE(isBefore(readFile(firstFile)));
    EXPECT_FALSE(journalBeside(firstFile));
}

// The journal of the earlier version names no image. Beside the drive map's
// link it may be of any image that the link pointed at once: left alone and
// said. Beside the image itself it was written through the image's own
// path: undone. (Through a link to a partition the earlier version wrote it
// beside the image that the link names, not beside the link.)
TEST_P(LinkedImageTest, AJournalOfTheEarlierVersionIsUndoneOnlyBesideTheImageItself) {
    learnAfter();
    const std::string firstFile = GetParam().firstFile;
    // As the earlier version wrote it: its mark, the count of ranges, each
    // range's offset, length and old bytes, one checksum of all after the
    // mark.
    const std::string old = "OLDJOURNAL ";
    std::vector<unsigned char> bytes = {'M', 'O', 'X', 'I', 'M', 'G', '0', '1'};
    auto put = [&](std::uint64_t value, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(1, 4);
    put(slot_, 8);
    put(old.size(), 4);
    bytes.insert(bytes.end(), old.begin(), old.end());
    std::uint32_t sum = 2166136261u;
    for (std::size_t i = 8; i < bytes.size(); ++i) sum = (sum ^ bytes[i]) * 16777619u;
    put(sum, 4);
    const std::string journal(bytes.begin(), bytes.end());

    point('A', GetParam().first);
    if (GetParam().partition == 0) {
        const std::filesystem::path besideLink = map_ / "a:.mox-journal";
        writeFile(besideLink, journal);
        EXPECT_EQ(labelByLetter('A'), "<not ready>");
        EXPECT_NE(driveNotReadyHint('A').find(fromHostPath(besideLink.native())), std::string::npos);
        EXPECT_EQ(writeMappedDriveLabel('A', "OTHER"), LabelWrite::Failed);
        EXPECT_TRUE(readFile(firstFile) == firstBefore_);
        EXPECT_TRUE(readFile(besideLink) == journal);

        // One that protects nothing (cut short) is nobody's: it goes.
        writeFile(besideLink, journal.substr(0, journal.size() - 1));
        EXPECT_EQ(labelByLetter('A'), "FIRST");
        EXPECT_FALSE(std::filesystem::exists(besideLink));
    }

    const std::filesystem::path beside = imageJournalPath(host(firstFile));
    writeFile(beside, journal);
    EXPECT_EQ(labelByPath(firstFile), "OLDJOURN.AL");
    EXPECT_EQ(readFile(firstFile).substr(slot_, old.size()), old);
    EXPECT_FALSE(std::filesystem::exists(beside));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedImageTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Images, ImageChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mox::disks
