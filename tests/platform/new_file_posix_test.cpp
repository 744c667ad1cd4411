// A file copied onto the host: written whole under its name with the
// disk's time, and never through or over what already stands there (a
// file, a link, a directory) unless it is to be replaced, and then a link
// is replaced itself, never followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/new_file.h"
#include "support/temp_dir.h"

namespace mox::platform {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in the file before the call under test runs.
// Opening follows a link, so this is used only on plain paths.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// What is put at the target path before the write; the switch in the test builds each one.
enum class Standing { Nothing, File, DanglingLink, LinkToFile, Directory };

TEST(NewFileTest, WrittenWholeWithItsTimeAndNeverThroughWhatStandsThere) {
    // DOS keeps local time: in UTC, 1995-05-05 10:00:00 is 799668000.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const DosDateTime stamp = packDosDateTime(1995, 5, 5, 10, 0, 0);
    // The length is given because the text holds a NUL: 9 letters and space, the NUL and 0xFF make
    // 11. Without it the string would end at "new bytes", and a writer that stops at a NUL would
    // pass.
    const std::string bytes = std::string("new bytes\0\xff", 11);
    struct Case {
        const char* what;
        Standing standing;
        bool replace;
        NewFileResult expected;
    };
    const Case cases[] = {
        {"a new name", Standing::Nothing, false, NewFileResult::Written},
        {"a file there", Standing::File, false, NewFileResult::Exists},
        {"a file there, replaced", Standing::File, true, NewFileResult::Written},
        {"a dangling link", Standing::DanglingLink, false, NewFileResult::Exists},
        {"a link to a file", Standing::LinkToFile, false, NewFileResult::Exists},
        {"a link to a file, replaced", Standing::LinkToFile, true, NewFileResult::Written},
        {"a directory, replaced", Standing::Directory, true, NewFileResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, removed from the count of entries below whatever an
        // earlier case left.
        testing::ScratchDirectory scratch;
        const fs::path dir = fs::path(scratch.path()) / "out";
        const fs::path outside = fs::path(scratch.path()) / "outside.txt";
        fs::create_directories(dir);
        writeBytes(outside, "outside");
        const fs::path target = dir / "FILE.TXT";
        switch (c.standing) {
            case Standing::Nothing: break;
            case Standing::File: writeBytes(target, "old"); break;
            // The link's goal is never created, so a check that follows links would take the name
            // for free; Exists is expected all the same.
            case Standing::DanglingLink: fs::create_symlink(fs::path(scratch.path()) / "nowhere", target); break;
            case Standing::LinkToFile: fs::create_symlink(outside, target); break;
            case Standing::Directory: fs::create_directory(target); break;
        }
        EXPECT_EQ(writeNewFile(dir.string(), "FILE.TXT", bytes, stamp, c.replace), c.expected);
        // Nothing is ever written through a link, and nothing made beside.
        EXPECT_EQ(readBytes(outside), "outside");
        EXPECT_FALSE(fs::exists(fs::path(scratch.path()) / "nowhere"));
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().filename(), "FILE.TXT");
            ++entries;
        }
        // One entry is expected in each listed case: the new file, or what stood there before. A
        // temporary file left behind would make it two.
        EXPECT_EQ(entries, c.standing == Standing::Nothing && c.expected != NewFileResult::Written ? 0 : 1);
        if (c.expected == NewFileResult::Written) {
            // Reading the target would follow a link, so the bytes alone can't show that the link
            // itself was replaced.
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(readBytes(target), bytes);
            struct stat st;
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            // This holds only with the time zone set to UTC above, since the stamp carries no
            // zone.
            EXPECT_EQ(st.st_mtime, 799668000);
        } else if (c.standing == Standing::File) {
            EXPECT_EQ(readBytes(target), "old");
        }
    }
}

// The missing folder must be reported and not created on the way.
TEST(NewFileTest, AFolderThatIsNotThereIsSaid) {
    testing::ScratchDirectory scratch;
    const fs::path missing = fs::path(scratch.path()) / "missing";
    EXPECT_EQ(writeNewFile(missing.string(), "A.TXT", "x", {}, false), NewFileResult::NotFound);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace mox::platform
