// What a POSIX host can plant where the program makes its files beside a
// database: a symbolic link to someone else's file, a dangling one that
// would have the file made elsewhere, a FIFO that would hold an open; and
// the modes of the files made, and a file that cannot be opened for writing.
// Each of the program's own files is opened as platform/file.h says: the
// result file, the lock file, the configuration file's temporary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/drive.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/result_file.h"
#include "support/file_bytes.h"
#include "support/read_only_directory.h"
#include "support/temp_dir.h"

namespace mox::platform {
namespace {

using mox::testing::readAll;
using mox::testing::writeAll;

const std::string kVictim = "someone else's file";

class FilePosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        victim_ = path("victim");
        writeAll(victim_, kVictim);
    }

    std::string path(const char* name) const { return scratch_.path() + "/" + name; }
    void link(const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }
    static mode_t modeOf(const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // The link and what it points to are as they were made.
    void expectLinkUntouched(const std::string& at, const std::string& target, const std::string& targetBytes) {
        EXPECT_EQ(pathKind(toHostPath(at)), PathKind::Link) << at;
        EXPECT_EQ(readAll(target), targetBytes) << target;
    }

    mox::testing::ScratchDirectory scratch_;
    std::string victim_;
};

TEST_F(FilePosixTest, NoOpenRefusingLinksGoesThroughOne) {
    struct Case {
        FileOpen how;
        int error;
    };
    // CreateNew finds something standing there (O_EXCL) before any link is
    // looked at.
    const Case cases[] = {{FileOpen::Read, kRefusedLink},
                          {FileOpen::Update, kRefusedLink},
                          {FileOpen::UpdateOrCreate, kRefusedLink},
                          {FileOpen::CreateNew, EEXIST}};
    const std::string nowhere = path("nowhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        const std::string planted = path("DB.JNL");
        const std::string dangling = path("DB.LCK");
        ::unlink(planted.c_str());
        ::unlink(dangling.c_str());
        link(victim_, planted);
        link(nowhere, dangling);
        int error = 0;
        EXPECT_EQ(File::open(toHostPath(planted), c.how, Links::Refuse, &error), nullptr);
        EXPECT_EQ(error, c.error);
        expectLinkUntouched(planted, victim_, kVictim);
        EXPECT_EQ(File::open(toHostPath(dangling), c.how, Links::Refuse, &error), nullptr);
        EXPECT_EQ(error, c.error);
        expectLinkUntouched(dangling, nowhere, "<missing>");
    }
    // The same link followed where that is asked: the fixture is a link.
    std::unique_ptr<File> followed =
        File::open(toHostPath(path("DB.JNL")), FileOpen::Read, Links::Follow);
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->length(), std::optional<std::uint64_t>(kVictim.size()));
}

TEST_F(FilePosixTest, AFifoOrADirectoryIsRefusedWithoutWaiting) {
    const std::string fifo = path("DB.DB$");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (FileOpen how : {FileOpen::Read, FileOpen::Update, FileOpen::UpdateOrCreate}) {
        int error = 0;
        EXPECT_EQ(File::open(toHostPath(fifo), how, Links::Refuse, &error), nullptr);
        EXPECT_EQ(error, kRefusedLink);
    }
    int error = 0;
    EXPECT_EQ(createOwnFile(toHostPath(fifo), &error), nullptr);
    EXPECT_EQ(error, kRefusedLink);
    EXPECT_EQ(pathKind(toHostPath(fifo)), PathKind::Other);
    std::unique_ptr<FileLock> lock;
    EXPECT_EQ(FileLock::acquire(fifo, FileLock::Mode::Shared, lock), FileLock::Result::CannotOpen);

    // A directory opened as a file (following links, as the catalogue's
    // files that are not ours alone are): a read of it is an error, not an
    // end.
    std::unique_ptr<File> directory = File::open(toHostPath(scratch_.path()), FileOpen::Read, Links::Follow);
    ASSERT_NE(directory, nullptr);
    char buffer[4];
    EXPECT_EQ(directory->readAt(0, buffer, sizeof buffer), std::nullopt);
    EXPECT_EQ(directory->lastError(), EISDIR);
    EXPECT_EQ(File::open(toHostPath(scratch_.path()), FileOpen::Read, Links::Refuse, &error), nullptr);
    EXPECT_EQ(error, kRefusedLink);
}

TEST_F(FilePosixTest, AnOwnFileIsNeverMadeThroughALink) {
    struct Case {
        const char* name;
        std::string target;
        std::string targetBytes;
    };
    const Case cases[] = {{"to a file", victim_, kVictim}, {"dangling", path("nowhere"), "<missing>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string planted = path("DB.DB$");
        ::unlink(planted.c_str());
        link(c.target, planted);
        int error = 0;
        EXPECT_EQ(createOwnFile(toHostPath(planted), &error), nullptr);
        EXPECT_EQ(error, kRefusedLink);
        expectLinkUntouched(planted, c.target, c.targetBytes);
    }
}

TEST_F(FilePosixTest, PathKindsSeeTheLinkItself) {
    link(victim_, path("LINK"));
    link(path("nowhere"), path("DANGLING"));
    EXPECT_EQ(pathKind(toHostPath(path("LINK"))), PathKind::Link);
    EXPECT_EQ(pathKind(toHostPath(path("DANGLING"))), PathKind::Link);
    EXPECT_EQ(pathKind(toHostPath(path("victim/INSIDE"))), PathKind::Missing);
}

TEST_F(FilePosixTest, MadeFilesArePrivateWhereAskedWhateverTheUmask) {
    const mode_t saved = ::umask(022);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<File>(const std::string&)> make;
        mode_t mode;
    };
    const Case cases[] = {
        {"CreateNew, private",
         [](const std::string& p) { return File::open(toHostPath(p), FileOpen::CreateNew, Links::Refuse, nullptr, true); },
         0600},
        {"CreateNew",
         [](const std::string& p) { return File::open(toHostPath(p), FileOpen::CreateNew, Links::Refuse); },
         0644},
        {"UpdateOrCreate, private",
         [](const std::string& p) {
             return File::open(toHostPath(p), FileOpen::UpdateOrCreate, Links::Refuse, nullptr, true);
         },
         0600},
        {"createOwnFile", [](const std::string& p) { return createOwnFile(toHostPath(p)); }, 0600},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path("made") + std::to_string(i++);
        std::unique_ptr<File> file = c.make(p);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->close());
        EXPECT_EQ(modeOf(p), c.mode);
    }
    ResultFileWriter result;
    ASSERT_TRUE(result.open(path("DB.DB$")));
    EXPECT_TRUE(result.close());
    EXPECT_EQ(modeOf(path("DB.DB$")), 0600u);
    ::umask(saved);
}

TEST_F(FilePosixTest, UpdateOrCreateNeverEmptiesAFileItCannotWrite) {
    const std::string directory = path("ro");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    const std::string existing = directory + "/DB.VOL";
    writeAll(existing, "the volume table");
    ::chmod(existing.c_str(), 0444);
    mox::testing::ReadOnlyDirectory readOnly(directory);
    if (!readOnly.reason().empty()) GTEST_SKIP() << readOnly.reason();

    int error = 0;
    EXPECT_EQ(File::open(toHostPath(existing), FileOpen::UpdateOrCreate, Links::Refuse, &error), nullptr);
    EXPECT_TRUE(error == EACCES || error == EROFS) << error;
    EXPECT_EQ(readAll(existing), "the volume table");
    const std::string missing = directory + "/DB.IDX";
    EXPECT_EQ(File::open(toHostPath(missing), FileOpen::UpdateOrCreate, Links::Refuse, &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_EQ(pathKind(toHostPath(missing)), PathKind::Missing);
}

// The result file, beside the database: a link in its place is refused,
// a result file of an earlier run is replaced.
TEST_F(FilePosixTest, TheResultFileIsNeverWrittenThroughALink) {
    const std::string result = path("DB.DB$");
    link(victim_, result);
    ResultFileWriter writer;
    EXPECT_FALSE(writer.open(result));
    writer.write("report\n");
    writer.close();
    expectLinkUntouched(result, victim_, kVictim);

    ::unlink(result.c_str());
    writeAll(result, "a longer report of an earlier run\n");
    ASSERT_TRUE(writer.open(result));
    writer.write("report\n");
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(readAll(result), "report\n");
}

TEST_F(FilePosixTest, TheLockFileIsNeverMadeOrTakenThroughALink) {
    for (FileLock::Mode mode : {FileLock::Mode::Exclusive, FileLock::Mode::Shared}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string lockFile = path("DB.LCK");
        const std::string nowhere = path("nowhere.LCK");
        ::unlink(lockFile.c_str());
        link(nowhere, lockFile);
        std::unique_ptr<FileLock> lock;
        EXPECT_EQ(FileLock::acquire(lockFile, mode, lock), FileLock::Result::CannotOpen);
        EXPECT_EQ(lock, nullptr);
        expectLinkUntouched(lockFile, nowhere, "<missing>");

        ::unlink(lockFile.c_str());
        link(victim_, lockFile);
        EXPECT_EQ(FileLock::acquire(lockFile, mode, lock), FileLock::Result::CannotOpen);
        expectLinkUntouched(lockFile, victim_, kVictim);

        // A plain lock file is made and taken.
        ::unlink(lockFile.c_str());
        EXPECT_EQ(FileLock::acquire(lockFile, mode, lock), FileLock::Result::Taken);
        EXPECT_EQ(pathKind(toHostPath(lockFile)), PathKind::File);
    }
}

TEST_F(FilePosixTest, TheConfigurationIsNotWrittenThroughALinkAtItsTemporary) {
    const std::string configuration = path("MOX.CFG");
    writeAll(configuration, "-V \"less\"\n");
    link(victim_, configuration + ".$$$");
    EXPECT_FALSE(UserTextFile::write(configuration, "-V \"more\"\n"));
    EXPECT_EQ(readAll(configuration), "-V \"less\"\n");
    expectLinkUntouched(configuration + ".$$$", victim_, kVictim);

    // A temporary of a run that was stopped is replaced.
    ::unlink((configuration + ".$$$").c_str());
    writeAll(configuration + ".$$$", "half written");
    EXPECT_TRUE(UserTextFile::write(configuration, "-V \"more\"\n"));
    EXPECT_EQ(readAll(configuration), "-V \"more\"\n");
    EXPECT_EQ(pathKind(toHostPath(configuration + ".$$$")), PathKind::Missing);
}

// The label file of a host directory is put in place through a temporary
// beside it: a hard link to another file left at its name is removed, not
// emptied, and a symbolic link there is not written through.
TEST_F(FilePosixTest, TheLabelOfAHostDirectoryIsNotWrittenIntoAFileLeftAtItsTemporary) {
    const std::string disk = path("disk");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    const std::string temporary = disk + "/.windows-label." + std::to_string(::getpid()) + ".new";
    ASSERT_EQ(::link(victim_.c_str(), temporary.c_str()), 0);
    EXPECT_EQ(writeHostDirectoryLabel(disk, "NEWLABEL"), LabelWrite::Written);
    EXPECT_EQ(readAll(disk + "/.windows-label"), "NEWLABEL\n");
    EXPECT_EQ(readAll(victim_), kVictim);
    EXPECT_EQ(pathKind(toHostPath(temporary)), PathKind::Missing);

    link(victim_, temporary);
    EXPECT_EQ(writeHostDirectoryLabel(disk, "OTHER"), LabelWrite::Failed);
    EXPECT_EQ(readAll(disk + "/.windows-label"), "NEWLABEL\n");
    expectLinkUntouched(temporary, victim_, kVictim);
}

}  // namespace
}  // namespace mox::platform
