// The built program beside a database where someone has planted symbolic
// links at the names of the files that it makes there: the result file of a
// report and the lock file. Nothing is written where a link points, nothing
// is made there, and the program says what it could not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;
const std::string kVictim = "someone else's file\n";
// Add, drive A, the disk is right, archives too, no other disk, quit.
const std::string kRegister = "aayynq";

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class MoxPlantedLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mox-links-" + std::to_string(std::random_device()()));
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        // A report that cannot be made beside the database would go here.
        fs::create_directories(dir_ / "tmp");
        env_.push_back("TMPDIR=" + (dir_ / "tmp").string());
        fs::create_directories(dir_ / "disk");
        fs::create_directories(dir_ / "elsewhere");
        write("disk/README.TXT", "hello\n");
        write("disk/.windows-label", "DISKONE\n");
        write("victim", kVictim);
        fs::create_symlink(dir_ / "disk", dir_ / "config/mox/dosdevices/a:");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing::ProcessResult mox(const std::string& keys) {
        testing::ProcessResult r = testing::runProcess({kMox, "-V", "cat <"}, &keys, env_, (dir_ / "work").string(), 60);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return r;
    }
    void registerDisk() {
        testing::ProcessResult r = mox(kRegister);
        ASSERT_NE(r.output.find(u8(u8"DISKONE として")), std::string::npos) << r.output;
    }
    void plant(const fs::path& at, const fs::path& target) {
        fs::remove(at);
        fs::create_symlink(target, at);
    }
    // The link is still a link to the same place, and what it points to is
    // as it was (or still missing).
    void expectUntouched(const fs::path& at, const fs::path& target, const std::string& targetBytes) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at))) << at;
        EXPECT_EQ(fs::read_symlink(at), target);
        if (targetBytes.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << target;
        } else {
            EXPECT_EQ(read(target), targetBytes);
        }
    }

    fs::path dir_;
    std::vector<std::string> env_;
};

TEST_F(MoxPlantedLinksTest, AReportIsNeverWrittenThroughALinkAtTheResultFile) {
    registerDisk();
    if (HasFatalFailure()) return;
    struct Case {
        const char* report;
        std::string keys;
        fs::path target;
        std::string targetBytes;  // empty: it does not exist
    };
    const Case cases[] = {
        {"a search, the link to a file", "wREADME.*\nn\rq", dir_ / "victim", kVictim},
        {"the volume list, the link to a file", "v\rq", dir_ / "victim", kVictim},
        {"a search, the link dangling", "wREADME.*\nn\rq", dir_ / "elsewhere/REPORT", ""},
    };
    const fs::path result = dir_ / "work/USER.DB$";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        plant(result, c.target);
        testing::ProcessResult r = mox(c.keys);
        EXPECT_NE(r.output.find(u8(u8"USER.DB$ はリンクです，リンク先には書き込みません")), std::string::npos) << r.output;
        // Nothing was shown: the report was not made elsewhere either.
        EXPECT_EQ(r.output.find("cat <"), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        expectUntouched(result, c.target, c.targetBytes);
    }
    // With the link gone the same search is shown.
    fs::remove(result);
    testing::ProcessResult r = mox("wREADME.*\nn\rq");
    EXPECT_NE(r.output.find("README   TXT"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(result)));
}

TEST_F(MoxPlantedLinksTest, NoLockIsMadeOrTakenThroughALinkAtTheLockFile) {
    struct Case {
        const char* name;
        fs::path target;
        std::string targetBytes;  // empty: it does not exist
    };
    const Case cases[] = {
        {"dangling", dir_ / "elsewhere/USER.LCK", ""},
        {"to a file", dir_ / "victim", kVictim},
    };
    const fs::path lock = dir_ / "work/USER.LCK";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(lock, c.target);
        // A registration is refused, naming the link.
        testing::ProcessResult r = mox(kRegister);
        EXPECT_NE(r.output.find(u8(u8"USER.LCK はリンクです，リンク先には書き込みません")), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(u8(u8"DISKONE として")), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir_ / "work/USER.VOL"));
        expectUntouched(lock, c.target, c.targetBytes);
    }

    // A database registered before the link came is not searched through
    // a lock that is not its own: said, and the link stays as it is.
    fs::remove(lock);
    registerDisk();
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(lock, c.target);
        testing::ProcessResult r = mox("wREADME.*\nn\rq");
        EXPECT_NE(r.output.find(u8(u8"USER.LCK はリンクです，リンク先には書き込みません")), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("README   TXT"), std::string::npos) << r.output;
        expectUntouched(lock, c.target, c.targetBytes);
    }
}

}  // namespace
}  // namespace mox
