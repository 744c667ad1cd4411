// The built program ended by a signal at a prompt or while the viewer runs,
// on a catalogue that it registered itself from a host directory: no result
// file is left, beside the database or in the temporary directory. And the
// same program on a database in a directory that cannot be written, and
// under a file size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/read_only_directory.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

using Clock = std::chrono::steady_clock;

// The program running in a process group of its own (so that a signal can
// go to it and the command it runs, as the terminal sends Ctrl-C), its
// standard input a pipe that the test keeps open. Whatever is left of the
// group is killed at the end.
class RunningMox {
public:
    RunningMox(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& workDir, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
            if (fileSizeLimit) {
                rlimit limit{*fileSizeLimit, *fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
            }
            if (chdir(workDir.c_str()) != 0) _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~RunningMox() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            if (!reaped_) waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
    }
    RunningMox(const RunningMox&) = delete;
    RunningMox& operator=(const RunningMox&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& keys) {
        ssize_t n = write(in_, keys.data(), keys.size());
        (void)n;
    }
    void endInput() {
        close(in_);
        in_ = -1;
    }

    // Reads the output until `done` holds, for at most `seconds`.
    template <typename Done>
    bool waitUntil(Done done, double seconds = 20) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[4096];
                ssize_t n = read(out_, buffer, sizeof buffer);
                if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }
    bool waitForOutput(const std::string& text) {
        return waitUntil([&] { return output_.find(text) != std::string::npos; });
    }

    // The wait status of the program, or nullopt when it did not end.
    std::optional<int> wait(double seconds = 20) {
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) return std::nullopt;
        reaped_ = true;
        return status;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string output_;
};

class MoxInterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mox-interrupt-" + std::to_string(std::random_device()()));
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        fs::create_directories(dir_ / "tmp");
        env_.push_back("TMPDIR=" + (dir_ / "tmp").string());
        fs::create_directories(dir_ / "disk");
        write("disk/README.TXT", "hello\n");
        write("disk/NOTES.DOC", "notes\n");
        write("disk/.windows-label", "DISKONE\n");
        fs::create_symlink(dir_ / "disk", dir_ / "config/mox/dosdevices/a:");
        // Add, drive A, the disk is right, archives too, no other disk, quit.
        std::string keys = "aayynq";
        testing::ProcessResult r = testing::runProcess({kMox}, &keys, env_, (dir_ / "work").string(), 60);
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(fs::exists(dir_ / "work/USER.VOL")) << r.output;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Result files wherever the program may have made them.
    std::vector<std::string> leftOver() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_ / "work"))
            if (e.path().extension() == ".DB$") found.push_back(e.path().string());
        for (const auto& e : fs::directory_iterator(dir_ / "tmp")) found.push_back(e.path().string());
        return found;
    }

    fs::path dir_;
    std::vector<std::string> env_;
};

TEST_F(MoxInterruptTest, EndingSignalsLeaveNoResultFile) {
    // Commands are short (the program keeps few of their characters): the
    // viewer marks its start beside the working directory.
    const fs::path started = dir_ / "S";
    const std::string blockingViewer = "touch ../S; sleep 30 <";
    const std::string question = u8(u8"検索したデータはどうしますか");
    struct Case {
        const char* name;
        bool blockingView;   // else no viewer, and the program waits at the routing question
        int signal;
        bool toGroup;        // as Ctrl-C at the terminal: the program and its command
        bool endsTheProgram;
        bool readOnlyDatabase;
    } cases[] = {
        {"SIGTERM while the viewer runs", true, SIGTERM, false, true, false},
        {"SIGHUP while the viewer runs", true, SIGHUP, false, true, false},
        {"SIGINT at the routing question", false, SIGINT, false, true, false},
        {"SIGTERM at the routing question", false, SIGTERM, false, true, false},
        // Ctrl-C while a command runs belongs to the command; the question
        // comes back and the end of input ends the program as usual.
        {"Ctrl-C while the viewer runs", true, SIGINT, true, false, false},
        {"SIGTERM while the viewer runs, read-only database", true, SIGTERM, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(started);
        std::optional<testing::ReadOnlyDirectory> readOnly;
        if (c.readOnlyDatabase) {
            readOnly.emplace((dir_ / "work").string());
            if (!readOnly->reason().empty()) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << readOnly->reason() << "\n";
                continue;
            }
        }
        RunningMox mox({kMox, "-V", c.blockingView ? blockingViewer : ""}, env_, (dir_ / "work").string());
        ASSERT_TRUE(mox.started());
        mox.type("w*.*\nn");
        if (c.blockingView) {
            ASSERT_TRUE(mox.waitUntil([&] { return fs::exists(started); })) << mox.output();
        } else {
            ASSERT_TRUE(mox.waitForOutput(question)) << mox.output();
        }
        ASSERT_EQ(leftOver().size(), 1u) << mox.output();  // the result file exists while it is routed
        kill(c.toGroup ? -mox.pid() : mox.pid(), c.signal);
        if (!c.endsTheProgram) {
            ASSERT_TRUE(mox.waitForOutput(question)) << mox.output();
            mox.endInput();
        }
        std::optional<int> status = mox.wait();
        ASSERT_TRUE(status.has_value()) << mox.output();
        if (c.endsTheProgram) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << mox.output();
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << mox.output();
        }
        EXPECT_EQ(leftOver(), std::vector<std::string>{}) << mox.output();
    }
}

TEST_F(MoxInterruptTest, ReadOnlyDatabaseIsStillSearchedAndListed) {
    testing::ReadOnlyDirectory readOnly((dir_ / "work").string());
    if (!readOnly.reason().empty()) GTEST_SKIP() << readOnly.reason();
    struct Case {
        const char* keys;
        std::string shown;
    } cases[] = {
        {"v\rq", "DataBase : " + (dir_ / "data/mox/USER").string() + u8(u8" には 1 個のディスク情報が登録されています")},
        {"wREADME.*\nn\rq", u8(u8"Wild検索条件 : ファイル名 - README.*")},
        {"l1\ny\rq", "README   TXT           6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string keys = c.keys;
        testing::ProcessResult r =
            testing::runProcess({kMox, "-V", "cat <"}, &keys, env_, (dir_ / "work").string(), 60);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find(u8(u8"オープンできません")), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("cat < '" + (dir_ / "tmp").string() + "/"), std::string::npos) << r.output;
        EXPECT_EQ(leftOver(), std::vector<std::string>{});
    }
}

// Under ulimit -f the result file cannot be written whole: that is told as
// a write error, and the program goes on to the menu and ends as asked.
TEST_F(MoxInterruptTest, FileSizeLimitIsAWriteErrorNotTheEnd) {
    RunningMox mox({kMox, "-V", "cat <"}, env_, (dir_ / "work").string(), rlim_t{16});
    ASSERT_TRUE(mox.started());
    mox.type("w*.*\nnq");
    mox.endInput();
    std::optional<int> status = mox.wait();
    ASSERT_TRUE(status.has_value()) << mox.output();
    ASSERT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << mox.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << mox.output();
    EXPECT_NE(mox.output().find(u8(u8"USER.DB$ に書き込めません")), std::string::npos) << mox.output();
    EXPECT_NE(mox.output().find(": Quit\n"), std::string::npos) << mox.output();
    EXPECT_EQ(leftOver(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mox
