// The host console where only a terminal shows the behaviour: the probe
// (console_probe.cpp) runs in a pseudo-terminal, and the test types at it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <time.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// How long the probe may take before the test calls it hung (<chrono> has
// a literal without a CP932 form and cannot be included).
constexpr long long kHangLimitMs = 10000;

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The probe's environment: ours with a UTF-8 locale.
struct ProbeEnvironment {
    ProbeEnvironment() {
        for (char** e = environ; *e; ++e) {
            std::string_view v = *e;
            if (v.starts_with("LC_") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=")) continue;
            strings.emplace_back(v);
        }
        strings.emplace_back("LC_ALL=C.UTF-8");
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

struct ProbeArguments {
    explicit ProbeArguments(const std::vector<std::string>& steps) : strings{MOX_CONSOLE_PROBE} {
        strings.insert(strings.end(), steps.begin(), steps.end());
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

class ProbeInTerminal {
public:
    explicit ProbeInTerminal(const std::vector<std::string>& steps) {
        ProbeEnvironment environment;
        ProbeArguments arguments(steps);
        winsize size{24, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
            _exit(127);
        }
        // Our own descriptor of the terminal: its modes stay readable after
        // the probe has ended.
        if (pid_ > 0) terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }

    ~ProbeInTerminal() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0 && terminal_ >= 0; }

    // What the probe printed from the last expectation up to and including
    // `text`; empty (and a failure) when it never came.
    std::string expect(std::string_view text) {
        long long deadline = nowMs() + kHangLimitMs;
        for (;;) {
            std::size_t at = output_.find(text, seen_);
            if (at != std::string::npos) {
                std::string slice = output_.substr(seen_, at + text.size() - seen_);
                seen_ = at + text.size();
                return slice;
            }
            long long left = deadline - nowMs();
            pollfd p{master_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buffer[512];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        ADD_FAILURE() << "the probe never printed " << testing::PrintToString(std::string(text))
                      << "; it printed " << testing::PrintToString(output_.substr(seen_));
        return {};
    }

    // Whether the probe has printed `text` in what was read of its output
    // so far (nothing more is read).
    bool printedSoFar(std::string_view text) const { return output_.find(text) != std::string::npos; }

    // Keys typed before the probe waits would be thrown away as type-ahead,
    // so the test types once the probe sleeps in its read.
    void waitUntilReading() { waitForState('S'); }

    void waitForState(char state) {
        long long deadline = nowMs() + kHangLimitMs;
        while (nowMs() < deadline) {
            std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
            std::string line;
            std::getline(stat, line);
            std::size_t paren = line.rfind(')');
            if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == state) return;
            usleep(1000);
        }
        ADD_FAILURE() << "the probe never reached state " << state;
    }

    void signal(int sig) { kill(pid_, sig); }

    void type(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    tcflag_t localModes() const {
        termios t{};
        tcgetattr(terminal_, &t);
        return t.c_lflag;
    }

    // As a shell does while the program is stopped.
    void setLocalModes(tcflag_t on) {
        termios t{};
        tcgetattr(terminal_, &t);
        t.c_lflag |= on;
        tcsetattr(terminal_, TCSANOW, &t);
    }

    bool waitForLocalModes(tcflag_t mask, tcflag_t wanted) const {
        long long deadline = nowMs() + kHangLimitMs;
        while ((localModes() & mask) != wanted) {
            if (nowMs() >= deadline) return false;
            usleep(1000);
        }
        return true;
    }

    int bytesWaiting() const {
        int n = 0;
        ioctl(terminal_, FIONREAD, &n);
        return n;
    }

    // The probe's wait status.
    int end() {
        int status = 0;
        long long deadline = nowMs() + kHangLimitMs;
        while (nowMs() < deadline) {
            // Keep reading, so that the probe never blocks on a full terminal.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                char buffer[512];
                ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
            }
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
        }
        ADD_FAILURE() << "the probe did not end";
        return -1;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int terminal_ = -1;
    bool ended_ = false;
    std::string output_;
    std::size_t seen_ = 0;
};

constexpr tcflag_t kLineModes = ICANON | ECHO;

TEST(ConsolePtyTest, KeysArriveWithoutEchoAndWithoutEnter) {
    ProbeInTerminal probe({"text", "poll", "key", "key", "key", "key", "line"});
    ASSERT_TRUE(probe.started());
    // Output in the terminal's set: CP932 text arrives as UTF-8.
    probe.expect(utf8(u8"表示①\r\n"));
    EXPECT_EQ(probe.expect("\r\n"), "[poll]=0\r\n");  // nothing typed: no wait

    struct Step {
        const char* typed;
        const char* printed;  // everything between the marker and the line end
    };
    const Step steps[] = {
        {"q", "=113"},
        {"\x1b[A", "=0"},  // cursor key
        {"\x1b", "=27"},   // ESC alone
        {"\xE6\x97\xA5", "=0"},  // 日 typed as a character
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::PrintToString(std::string(s.typed)));
        probe.expect("[key]");
        EXPECT_EQ(probe.localModes() & (kLineModes | ISIG), ISIG) << "keys need neither Enter nor echo; Ctrl-C stays";
        probe.waitUntilReading();
        probe.type(s.typed);
        EXPECT_EQ(probe.expect("\r\n"), std::string(s.printed) + "\r\n");  // no echo before the result
    }

    probe.expect("[line]");
    probe.waitUntilReading();
    EXPECT_EQ(probe.localModes() & kLineModes, 0) << "the program edits the line itself";
    probe.type(utf8(u8"日本\r"));
    // The typed line is echoed, and arrives as CP932 (日本 = 93 FA 96 7B).
    EXPECT_EQ(probe.expect("[done]"), utf8(u8"日本\r\n=93fa967b\r\n[done]"));

    int status = probe.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(probe.localModes() & kLineModes, kLineModes) << "the terminal is restored at exit";
}

TEST(ConsolePtyTest, KeysTypedAheadAreDiscarded) {
    ProbeInTerminal probe({"ahead", "key", "key"});
    ASSERT_TRUE(probe.started());
    probe.expect("[ahead]");
    probe.type("z\x1b[A");
    probe.expect("[key]");
    probe.waitUntilReading();
    EXPECT_EQ(probe.bytesWaiting(), 0);
    probe.type("k");
    EXPECT_EQ(probe.expect("\r\n"), "=107\r\n");
    // An ESC with a letter after it: the letter is held back, and the next
    // read key drops it as type-ahead.
    probe.expect("[key]");
    probe.waitUntilReading();
    probe.type("\x1bx");
    EXPECT_EQ(probe.expect("\r\n"), "=27\r\n");
    probe.expect("[key]");
    probe.waitUntilReading();
    probe.type("m");
    EXPECT_EQ(probe.expect("\r\n"), "=109\r\n");
    probe.expect("[done]");
    EXPECT_TRUE(WIFEXITED(probe.end()));
}

TEST(ConsolePtyTest, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    ProbeInTerminal probe({"key", "key"});
    ASSERT_TRUE(probe.started());
    probe.expect("[key]");
    probe.waitUntilReading();
    ASSERT_EQ(probe.localModes() & kLineModes, 0u);
    probe.type("\x03");
    int status = probe.end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(probe.localModes() & kLineModes, kLineModes);
}

// The result file of a report goes with the program, and the terminal
// comes back as the program found it, whichever signal ends it.
TEST(ConsolePtyTest, EndingSignalsRemoveTheResultFileAndRestoreTheTerminal) {
    struct Case {
        const char* name;
        int signal;
        bool typed;  // Ctrl-C at the keyboard; otherwise kill
    } cases[] = {
        {"Ctrl-C", SIGINT, true},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
    };
    char pattern[] = "/tmp/mox-pty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/USER.DB$";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file) << "report\n";
        ProbeInTerminal probe({"remove:" + file, "key"});
        ASSERT_TRUE(probe.started());
        probe.expect("[key]");
        probe.waitUntilReading();
        ASSERT_EQ(probe.localModes() & kLineModes, 0u);
        if (c.typed) probe.type("\x03");
        else probe.signal(c.signal);
        int status = probe.end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        EXPECT_EQ(probe.localModes() & kLineModes, kLineModes);
        EXPECT_EQ(access(file.c_str(), F_OK), -1) << "the file is still there";
    }
    unlink(file.c_str());
    rmdir(pattern);
}

TEST(ConsolePtyTest, ContinuingAfterAStopTakesTheTerminalBack) {
    ProbeInTerminal probe({"key"});
    ASSERT_TRUE(probe.started());
    probe.expect("[key]");
    probe.waitUntilReading();
    probe.signal(SIGSTOP);
    probe.waitForState('T');
    probe.setLocalModes(kLineModes);  // the shell's own modes while the job is stopped
    probe.signal(SIGCONT);
    EXPECT_TRUE(probe.waitForLocalModes(kLineModes, 0)) << "fg gives single keys again";
    probe.waitUntilReading();
    probe.type("a");
    EXPECT_EQ(probe.expect("\r\n"), "=97\r\n");
    EXPECT_TRUE(WIFEXITED(probe.end()));
}

// What the program writes is held and written in large pieces, yet it
// reaches the terminal while the program goes on working without writing
// more, and before a signal ends or stops the program.
TEST(ConsolePtyTest, HeldOutputReachesTheTerminalWhileTheProgramWorks) {
    {
        ProbeInTerminal probe({"busy"});
        ASSERT_TRUE(probe.started());
        probe.expect("[busy]");
        EXPECT_FALSE(probe.printedSoFar("[awake]")) << "the text came only when the probe woke";
        probe.expect("[awake]");
        EXPECT_TRUE(WIFEXITED(probe.end()));
    }
    {
        ProbeInTerminal probe({"raise:TERM"});
        ASSERT_TRUE(probe.started());
        probe.expect("[held]");
        int status = probe.end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
}

TEST(ConsolePtyTest, CtrlDEndsOnlyTheLine) {
    ProbeInTerminal probe({"line", "key"});
    ASSERT_TRUE(probe.started());
    probe.expect("[line]");
    probe.waitUntilReading();
    probe.type("\x04");
    EXPECT_EQ(probe.expect("=\r\n"), "\r\n=\r\n");
    probe.expect("[key]");
    probe.waitUntilReading();
    probe.type("a");
    EXPECT_EQ(probe.expect("\r\n"), "=97\r\n");
    EXPECT_TRUE(WIFEXITED(probe.end()));
}

TEST(ConsolePtyTest, TypedLinesAreEditedByCharacter) {
    ProbeInTerminal probe({"line", "line", "line"});
    ASSERT_TRUE(probe.started());
    struct Step {
        std::string typed;
        std::string shown;  // the echo, the line end, and the line in CP932
    };
    const Step steps[] = {
        // Backspace over a kana takes back both bytes and both columns.
        {utf8(u8"かい") + "\x7f\r", utf8(u8"かい") + "\b \b\b \b\r\n=82a9"},
        // Cursor and function keys are no text; ESC cancels the line.
        {std::string("ab\x1b[D\x1bOP"), "ab"},
        {std::string("\x1b"), "\r\n="},
        // Ctrl-U takes back the line.
        {std::string("xy\x15z\r"), "xy\b \b\b \bz\r\n=7a"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::PrintToString(s.typed));
        if (s.typed[0] != '\x1b') {
            probe.expect("[line]");
            probe.waitUntilReading();
        }
        probe.type(s.typed);
        EXPECT_EQ(probe.expect(s.shown), s.shown);
    }
    EXPECT_TRUE(WIFEXITED(probe.end()));
}

// From a pipe every byte is a key, and the end of input ends every wait.
TEST(ConsolePipeTest, ScriptedInputAndItsEnd) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string script = "ab\n" + utf8(u8"日本😀\n");
    ASSERT_EQ(write(input[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(input[1]);
    int output[2];
    ASSERT_EQ(pipe(output), 0);

    ProbeEnvironment environment;
    ProbeArguments arguments({"text", "key", "key", "key", "line", "key", "poll", "line"});
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    std::string printed;
    char buffer[512];
    ssize_t n;
    while ((n = read(output[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(printed, utf8(u8"表示①\n"
                            "[key]=97\n[key]=98\n[key]=13\n"
                            "[line]=93fa967b3f\n"  // 😀 has no CP932 form
                            "[key]=27\n[poll]=0\n[line]=\n[done]\n"));  // polls leave a script alone
}

}  // namespace
