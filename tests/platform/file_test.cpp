// Files opened by their path (platform/file.h) on either host: the end of a
// file told apart from an error, every call failing with the error that its
// crash point injects, and the opens that must never empty or follow what
// stands at the path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace mox::platform {
namespace {

using mox::testing::readAll;
using mox::testing::writeAll;

// Ten bytes in which each digit equals its own offset, so the expected result of a read can be
// told from its offset and count.
constexpr const char* kBytes = "0123456789";

// The armed crash point is set through a free function and not held by the fixture, so it outlives
// a test unless it is cleared. Each test gets its own fixture object and scratch directory, which
// lets the tests reuse names such as DB.IDX.
class FileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With an empty directory name,
    // path("DB.IDX") would become "/DB.IDX", at the root of the host.
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
    // Runs even when an ASSERT leaves a test early, so an injection still armed at that moment
    // cannot fail a call of the next test.
    void TearDown() override { failAtCrashPoint(0, 0); }

    std::string path(const char* name) const { return scratch_.path() + "/" + name; }
    // ASSERT macros return void and cannot be used in a function with a result, so a failed open
    // is only recorded here. The caller has to check for nullptr before using the file.
    std::unique_ptr<File> openOrFail(const std::string& p, FileOpen how) {
        int error = 0;
        std::unique_ptr<File> file = File::open(toHostPath(p), how, Links::Refuse, &error);
        EXPECT_NE(file, nullptr) << p << ": error " << error;
        return file;
    }

    mox::testing::ScratchDirectory scratch_;
};

TEST_F(FileTest, AShortReadIsTheEndAndAnErrorIsNoEnd) {
    const std::string p = path("DB.IDX");
    writeAll(p, kBytes);
    std::unique_ptr<File> file = openOrFail(p, FileOpen::Read);
    ASSERT_NE(file, nullptr);
    struct Case {
        std::uint64_t offset;
        std::size_t n;
        std::string expected;
    };
    // The file holds 10 bytes: 4 asked for at offset 8 give the 2 that are left, "89". At offset
    // 10, just past the last byte, and at 1000 the result is a count of zero, which is still a
    // value and not nullopt.
    const Case cases[] = {
        {0, 4, "0123"}, {8, 4, "89"}, {10, 4, ""}, {1000, 4, ""}, {0, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::optional<std::size_t> got = file->readAt(c.offset, buffer, c.n);
        ASSERT_TRUE(got.has_value()) << c.offset;
        EXPECT_EQ(std::string(buffer, *got), c.expected) << c.offset;
    }
    EXPECT_EQ(file->length(), std::optional<std::uint64_t>(10));

    // Arms the first crash point passed from here on. The read below is one that has just
    // succeeded at the same offset, so its nullopt can only come from the injection; the close
    // after it goes through because the injection is spent.
    failAtCrashPoint(1, EIO);
    char buffer[4];
    EXPECT_EQ(file->readAt(0, buffer, sizeof buffer), std::nullopt);
    EXPECT_EQ(file->lastError(), EIO);
    EXPECT_TRUE(file->close());
}

// Each call of the host fails with the error injected at its crash point,
// does nothing, and says so; the next call goes on.
TEST_F(FileTest, EachCallFailsWithTheInjectedErrorAndDoesNothing) {
    struct Case {
        const char* call;
        // Makes the call on the open file; false when it failed.
        std::function<bool(File&)> fails;
    };
    const Case cases[] = {
        {"readAt",
         [](File& f) {
             char b[4];
             return !f.readAt(0, b, sizeof b).has_value();
         }},
        {"writeAt", [](File& f) { return !f.writeAt(0, "XXXX", 4); }},
        {"writeAt past the end", [](File& f) { return !f.writeAt(100, "X", 1); }},
        {"truncate", [](File& f) { return !f.truncate(2); }},
        {"sync", [](File& f) { return !f.sync(); }},
        {"close", [](File& f) { return !f.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string p = path("DB.VOL");
        writeAll(p, kBytes);
        std::unique_ptr<File> file = openOrFail(p, FileOpen::Update);
        ASSERT_NE(file, nullptr);
        // Armed only after the open, because opening passes a crash point too and would use up the
        // injection.
        failAtCrashPoint(1, EIO);
        // Each lambda negates the success of its call, so true means that the call failed.
        EXPECT_TRUE(c.fails(*file));
        EXPECT_EQ(file->lastError(), EIO);
        // One call passes exactly one crash point. A second host call added inside one of these
        // methods without its own case would show up here.
        EXPECT_EQ(crashPointsPassed(), 1u);
        EXPECT_EQ(readAll(p), kBytes);
        // Once only: the same call now goes through (a closed file stays
        // closed, and closing it again is nothing).
        if (std::string(c.call) == "close") {
            // A failed close still gives up the file, so it cannot be retried: the second close
            // finds nothing open and returns true.
            EXPECT_FALSE(file->isOpen());
            EXPECT_TRUE(file->close());
        } else {
            // This time the call does its work, so the file may now start with "XXXX" or be cut to
            // 2 bytes; that is why each round writes the file afresh.
            EXPECT_FALSE(c.fails(*file));
            EXPECT_TRUE(file->close());
        }
        failAtCrashPoint(0, 0);
    }
}

TEST_F(FileTest, AnOpenThatFailsAtItsCrashPointMakesAndEmptiesNothing) {
    struct Case {
        FileOpen how;
        bool exists;
    };
    // CreateNew is tried only with nothing at the path, since an existing file would be refused
    // for its own reason and hide the injected error.
    const Case cases[] = {
        {FileOpen::Read, true},           {FileOpen::Update, true},       {FileOpen::UpdateOrCreate, true},
        {FileOpen::UpdateOrCreate, false}, {FileOpen::CreateNew, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        const std::string p = path("DB.JNL");
        // Removal passes a crash point of its own, so it has to come before the arming.
        removeFile(p);
        if (c.exists) writeAll(p, kBytes);
        failAtCrashPoint(1, EIO);
        int error = 0;
        EXPECT_EQ(File::open(toHostPath(p), c.how, Links::Refuse, &error), nullptr);
        EXPECT_EQ(error, EIO);
        failAtCrashPoint(0, 0);
        EXPECT_EQ(readAll(p), c.exists ? kBytes : "<missing>");
    }
}

// The functions of files.h fail at their crash points too, and leave the
// file as it was.
TEST_F(FileTest, TheFileFunctionsFailWithTheInjectedError) {
    struct Case {
        const char* call;
        // Returns the function's own result, true for success, the opposite sense of the table in
        // the test above.
        std::function<bool(const std::string& file, const std::string& other)> act;
        const char* otherAfter;  // what then stands at the other path
    };
    const Case cases[] = {
        {"removeFile", [](const std::string& f, const std::string&) { return removeFile(f); }, "<missing>"},
        {"replaceFile", [](const std::string& f, const std::string& o) { return replaceFile(f, o); }, "other"},
        {"truncateFile", [](const std::string& f, const std::string&) { return truncateFile(f, 2); }, "other"},
        {"syncPath", [](const std::string& f, const std::string&) { return syncPath(f); }, "other"},
        {"syncPaths", [](const std::string& f, const std::string& o) { return syncPaths({f, o}); }, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string file = path("DB.IDX");
        const std::string other = path("DB.IDX.NEW");
        writeAll(file, kBytes);
        removeFile(other);
        // The expected end state also decides the setup: "other" has the second file made
        // beforehand, so replaceFile has a target that it must leave alone and syncPaths has two
        // existing paths.
        if (std::string(c.otherAfter) == "other") writeAll(other, "other");
        failAtCrashPoint(1, EIO);
        // Cleared so that an EIO seen below was set by this call and is not left from an earlier
        // round.
        errno = 0;
        EXPECT_FALSE(c.act(file, other));
        EXPECT_EQ(errno, EIO);
        failAtCrashPoint(0, 0);
        EXPECT_EQ(readAll(file), kBytes);
        EXPECT_EQ(readAll(other), c.otherAfter);
    }
}

TEST_F(FileTest, CreateNewRefusesWhatAlreadyStandsThere) {
    const std::string p = path("DB.LCK");
    writeAll(p, kBytes);
    int error = 0;
    EXPECT_EQ(File::open(toHostPath(p), FileOpen::CreateNew, Links::Refuse, &error), nullptr);
    // Only a nonzero error is asked for, as the number for an existing file depends on the host.
    EXPECT_NE(error, 0);
    EXPECT_EQ(readAll(p), kBytes);
}

TEST_F(FileTest, UpdateOrCreateMakesAMissingFileAndKeepsAnExistingOne) {
    const std::string missing = path("NEW.JNL");
    std::unique_ptr<File> made = openOrFail(missing, FileOpen::UpdateOrCreate);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->length(), std::optional<std::uint64_t>(0));
    // Writing at offset 3 of an empty file leaves a gap at offsets 0 to 2, which reads back as
    // zero bytes, 6 bytes in all.
    EXPECT_TRUE(made->writeAt(3, "abc", 3));
    EXPECT_TRUE(made->close());
    // The length is given because the literal begins with a zero byte; without it the string would
    // end there and be empty.
    EXPECT_EQ(readAll(missing), std::string("\0\0\0abc", 6));

    const std::string existing = path("OLD.JNL");
    writeAll(existing, kBytes);
    std::unique_ptr<File> kept = openOrFail(existing, FileOpen::UpdateOrCreate);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->length(), std::optional<std::uint64_t>(10));
    EXPECT_TRUE(kept->close());
    EXPECT_EQ(readAll(existing), kBytes);
}

TEST_F(FileTest, AnOwnFileReplacesAStaleOneAndRefusesADirectory) {
    const std::string stale = path("DB.DB$");
    writeAll(stale, "a result file left by a killed run");
    int error = 0;
    std::unique_ptr<File> own = createOwnFile(toHostPath(stale), &error);
    ASSERT_NE(own, nullptr) << error;
    // Length zero shows that none of the longer stale text remains; otherwise "new" would
    // overwrite only its first three bytes.
    EXPECT_EQ(own->length(), std::optional<std::uint64_t>(0));
    EXPECT_TRUE(own->writeAt(0, "new", 3));
    EXPECT_TRUE(own->close());
    EXPECT_EQ(readAll(stale), "new");

    // The stale file's removal passes a crash point: failing there, the
    // stale file is left and nothing is made.
    failAtCrashPoint(1, EIO);
    EXPECT_EQ(createOwnFile(toHostPath(stale), &error), nullptr);
    EXPECT_EQ(error, EIO);
    failAtCrashPoint(0, 0);
    EXPECT_EQ(readAll(stale), "new");

    const std::string directory = path("DIR.DB$");
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(directory)));
    EXPECT_EQ(createOwnFile(toHostPath(directory), &error), nullptr);
    // The refusal covers a directory as well as a link. The variable still held EIO from the step
    // above, so this value was set by the last call.
    EXPECT_EQ(error, kRefusedLink);
    // The directory is empty, so a removal that also accepts directories could have taken it away.
    EXPECT_EQ(pathKind(toHostPath(directory)), PathKind::Directory);
}

TEST_F(FileTest, PathKinds) {
    writeAll(path("FILE"), kBytes);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(path("DIR"))));
    EXPECT_EQ(pathKind(toHostPath(path("FILE"))), PathKind::File);
    EXPECT_EQ(pathKind(toHostPath(path("DIR"))), PathKind::Directory);
    EXPECT_EQ(pathKind(toHostPath(path("MISSING"))), PathKind::Missing);
    // A path whose parent does not exist counts as missing too, although a host may report that
    // with a different error than a missing last name.
    EXPECT_EQ(pathKind(toHostPath(path("MISSING/FILE"))), PathKind::Missing);
}

}  // namespace
}  // namespace mox::platform
