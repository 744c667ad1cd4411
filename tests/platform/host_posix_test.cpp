// The POSIX host services: the command interpreter, the configuration path,
// the current directory and the text files that people edit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/settings/settings.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/result_file.h"
#include "platform/shell.h"

namespace mox::platform {
namespace {

// The cast keeps the bytes as they are: in C++20 a u8 literal is char8_t and does not turn into a
// std::string by itself.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A file that cannot be opened reads as "", the same as an empty one, so a comparison with "" does
// not prove that the file exists.
std::string fileText(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory and the environment variables a test changes, both
// put back afterwards.
class HostTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mox-host-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which is why it gets the string's
        // own buffer and dir_ is taken only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // An empty optional means the variable was not set before the test, so it is removed again
        // rather than left as an empty string.
        for (const auto& [name, value] : savedEnvironment_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::filesystem::remove_all(dir_);
    }

    void setEnvironment(const std::string& name, const char* value) {
        // Only the first change of a name saves its value. A test that sets COMSPEC twice still
        // gets back what was there before the test, not its own first value.
        if (!savedEnvironment_.count(name)) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value unsets the variable while "" sets it to nothing; the configuration path
        // cases use both.
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

    // Host (UTF-8) path in the scratch directory.
    std::string hostPath(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;

private:
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

using ShellTest = HostTest;

TEST_F(ShellTest, QuotedNamesReachTheCommandLiterally) {
    setEnvironment("COMSPEC", "/bin/sh");
    // Two of the names below hold a touch of this file inside a command substitution. If quoting
    // let the shell expand one, the file would appear and the check after the loop would fail.
    const std::string pwned = fromHostPath(hostPath("pwned"));
    const std::string names[] = {
        "plain.db",
        "with space.db",
        "it's.db",
        "'",
        "",
        "$(touch " + pwned + ")",
        "`touch " + pwned + "`",
        "a;b|c&d>e<f",
        "back\\slash \"and\" $HOME *",
        "\x95\x5C\x8E\xA6.DB",  // 表示.DB: trail byte 0x5C
        "new\nline",
    };
    const std::string out = fromHostPath(hostPath("out"));
    for (const auto& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        // printf '%s' adds no line end, so the output file holds exactly the argument the shell
        // passed on. The redirection empties the file each round, so nothing is left from the name
        // before.
        std::string command = "printf '%s' " + quoteForInterpreter(name) + " > " + quoteForInterpreter(out);
        EXPECT_EQ(runCommandLine(command), 0);
        // The command line is built in CP932 but the command sees host bytes: 95 5C must arrive as
        // the three UTF-8 bytes of 表.
        EXPECT_EQ(fileText(hostPath("out")), toHostPath(name));
    }
    EXPECT_FALSE(std::filesystem::exists(hostPath("pwned")));
}

TEST_F(ShellTest, ExitStatusOfTheCommand) {
    setEnvironment("COMSPEC", "/bin/sh");
    EXPECT_EQ(runCommandLine("exit 0"), 0);
    EXPECT_EQ(runCommandLine("exit 3"), 3);
    // The shell ends itself with SIGTERM, number 15, and the result is 143, the shells' own way of
    // reporting a signal.
    EXPECT_EQ(runCommandLine("kill -TERM $$"), 128 + 15);
    // An interpreter that cannot be started gives -1, which no exit status from 0 to 255 can be
    // mistaken for.
    setEnvironment("COMSPEC", hostPath("no-such-shell").c_str());
    EXPECT_EQ(runCommandLine("exit 0"), -1);
    EXPECT_EQ(runInterpreter(), -1);
}

TEST_F(ShellTest, InterpreterChoiceAndArguments) {
    // An interpreter that records how it was called.
    const std::string recorder = hostPath("recorder");
    {
        std::ofstream script(recorder);
        // The script writes its argument count and then each argument, with a bar after each,
        // because printf repeats its format until the arguments run out.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << hostPath("args") << "'\n";
    }
    chmod(recorder.c_str(), 0755);

    setEnvironment("COMSPEC", recorder.c_str());
    // SHELL is set as well, to show that COMSPEC wins while both are there.
    setEnvironment("SHELL", "/bin/false");
    EXPECT_EQ(commandInterpreter(), fromHostPath(recorder));
    EXPECT_EQ(runCommandLine("more < '\x95\x5C'"), 0);
    EXPECT_EQ(fileText(hostPath("args")), "2|-c|" + utf8(u8"more < '表'|"));
    // Without a command line the interpreter gets no arguments at all, not even -c, so only the
    // count is recorded.
    EXPECT_EQ(runInterpreter(), 0);
    EXPECT_EQ(fileText(hostPath("args")), "0|");

    setEnvironment("COMSPEC", nullptr);
    EXPECT_EQ(commandInterpreter(), "/bin/false");
    // /bin/false returns 1 whatever it is asked to run; /bin/sh would have returned 0 here. The 1
    // therefore shows that SHELL was used.
    EXPECT_EQ(runCommandLine("exit 0"), 1);
    // An empty SHELL counts as none, which leaves /bin/sh.
    setEnvironment("SHELL", "");
    EXPECT_EQ(commandInterpreter(), "/bin/sh");
}

TEST_F(HostTest, ConfigurationPathFollowsXdg) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/etc/xdg-home", "/home/user", "/etc/xdg-home/mox/MOX.CFG"},
        {nullptr, "/home/user", "/home/user/.config/mox/MOX.CFG"},
        {"", "/home/user", "/home/user/.config/mox/MOX.CFG"},
        {"relative", "/home/user", "/home/user/.config/mox/MOX.CFG"},  // to be ignored
        {nullptr, "/home/\xE6\x97\xA5", "/home/\x93\xFA/.config/mox/MOX.CFG"},  // returned in CP932
    };
    for (const auto& c : cases) {
        setEnvironment("XDG_CONFIG_HOME", c.xdg);
        setEnvironment("HOME", c.home);
        EXPECT_EQ(configurationPath("mox"), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(HostTest, DatabaseNameCaseStartsAfterTheLastSlash) {
    EXPECT_EQ(databaseNameCaseStart("mox"), 0u);
    EXPECT_EQ(databaseNameCaseStart("/home/user/db/mox"), 14u);
    EXPECT_EQ(databaseNameCaseStart("data/"), 5u);
    // The offset counts CP932 bytes: two for 表 and one for the slash make 3, where UTF-8 would
    // make 4.
    EXPECT_EQ(databaseNameCaseStart("\x95\x5C/mox"), 3u);
}

TEST_F(HostTest, CurrentDirectoryComesBackEvenWithoutACp932Name) {
    // Kept for the end of the test, since TearDown deletes the scratch directory and the process
    // must not be left standing in it.
    const std::string original = std::filesystem::current_path().string();
    const std::string target = hostPath(utf8(u8"日本😀"));
    ASSERT_TRUE(std::filesystem::create_directory(target));
    ASSERT_EQ(chdir(target.c_str()), 0);
    std::string text = currentDirectoryText();
    EXPECT_TRUE(text.ends_with("/\x93\xFA\x96\x7B_")) << testing::PrintToString(text);
    // Moving away first means that a restore which did nothing would be noticed.
    ASSERT_EQ(chdir("/"), 0);
    // The text ends in "_" where the emoji was, and no directory has that name. Converting the
    // text back to a host path is therefore not enough to return to the real one.
    EXPECT_TRUE(restoreCurrentDirectory(text));
    // Both sides are compared with links resolved, as the temporary directory may itself be
    // reached through one.
    EXPECT_EQ(std::filesystem::current_path().string(), std::filesystem::canonical(target).string());

    EXPECT_TRUE(restoreCurrentDirectory(fromHostPath(dir_)));
    EXPECT_EQ(std::filesystem::current_path().string(), std::filesystem::canonical(dir_).string());
    EXPECT_FALSE(restoreCurrentDirectory(fromHostPath(hostPath("missing"))));
    EXPECT_FALSE(restoreCurrentDirectory(""));
    ASSERT_EQ(chdir(original.c_str()), 0);
}

TEST_F(HostTest, OpenFileTakesACp932Path) {
    std::FILE* f = openFile(fromHostPath(dir_) + "/\x95\x5C\x8E\xA6.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(hostPath(utf8(u8"表示.TXT"))));
}

TEST_F(HostTest, PathFitsWhereTheKernelTakesThePathWhole) {
    // Directories of 200-byte names up to some 4000 bytes, for the limit of
    // a whole path (PATH_MAX, 4096 bytes with the NUL).
    std::string deep = dir_;
    while (deep.size() + 201 + 50 <= 4095) deep += "/" + std::string(200, 'd');
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    // The loop stops with deep between 3845 and 4045 bytes, so rest lies between 49 and 249. Even
    // rest + 1 stays below the 255 bytes of a single name, and only the whole path's limit is
    // tested.
    const std::size_t rest = 4095 - deep.size() - 1;
    const std::string kana(1, '\xB1');  // half-width: 1 byte in CP932, 3 in UTF-8
    const std::string hiragana = "\x82\xA0";  // 2 bytes in CP932, 3 in UTF-8
    auto times = [](const std::string& unit, std::size_t n) {
        std::string out;
        while (n-- > 0) out += unit;
        return out;
    };
    struct Case {
        const char* what;
        std::string cp932Path;
        bool fits;
    };
    // The limit counts UTF-8 bytes: 85 kana make 255 and fit, 86 make 258 and do not, although
    // they are only 86 bytes in CP932.
    const Case cases[] = {
        {"a name of 255 bytes", fromHostPath(dir_) + "/" + std::string(255, 'n'), true},
        {"a name of 256 bytes", fromHostPath(dir_) + "/" + std::string(256, 'n'), false},
        {"85 half-width kana", fromHostPath(dir_) + "/" + times(kana, 85), true},
        {"86 half-width kana", fromHostPath(dir_) + "/" + times(kana, 86), false},
        {"86 hiragana, 172 CP932 bytes", fromHostPath(dir_) + "/" + times(hiragana, 86), false},
        {"a path of 4095 bytes", fromHostPath(deep) + "/" + std::string(rest, 'p'), true},
        {"a path of 4096 bytes", fromHostPath(deep) + "/" + std::string(rest + 1, 'p'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathFits(c.cp932Path), c.fits) << c.what;
        // The kernel is asked too, so the expected column is held against a real open and not only
        // against pathFits.
        int fd = ::open(toHostPath(c.cp932Path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // Saved at once, because close may change errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(fd >= 0, c.fits) << c.what;
        if (fd < 0) {
            EXPECT_EQ(error, ENAMETOOLONG) << c.what;
        }
    }
    // A database name fits when its files do: the name and ".VOL".
    EXPECT_TRUE(databaseNameFits(fromHostPath(dir_) + "/" + std::string(251, 'n')));
    // With the four bytes of ".VOL", 251 makes 255 and still fits; 252 makes 256.
    EXPECT_FALSE(databaseNameFits(fromHostPath(dir_) + "/" + std::string(252, 'n')));
}

TEST_F(HostTest, UserTextFileReadsUtf8LinesAsCp932) {
    const std::string longLine(5000, 'x');
    {
        std::ofstream out(hostPath("MOX.CFG"), std::ios::binary);
        out << "\xEF\xBB\xBF" << utf8(u8"F=日本\r\n") << "V=more <\n" << "\n"
            << "bad\xFF" "byte\n" << utf8(u8"E=😀\n") << longLine << "\n" << "last";
    }
    auto file = UserTextFile::open(fromHostPath(hostPath("MOX.CFG")));
    ASSERT_TRUE(file.has_value());
    // A byte that is not UTF-8 and a character without a CP932 form each become a single "?", and
    // reading goes on with the rest of the line.
    const std::string expected[] = {
        "F=\x93\xFA\x96\x7B\n",  // the byte order mark is gone, CR LF is LF
        "V=more <\n", "\n", "bad?byte\n", "E=?\n", longLine + "\n",
        "last",  // no line end in the file, none here
    };
    std::string line;
    for (const auto& e : expected) {
        ASSERT_TRUE(file->readLine(line));
        EXPECT_EQ(line, e);
    }
    EXPECT_FALSE(file->readLine(line));
    EXPECT_FALSE(UserTextFile::open(fromHostPath(hostPath("missing.cfg"))).has_value());
}

TEST_F(HostTest, TemporaryFilesHaveNamesOfTheirOwnInTmpdir) {
    setEnvironment("TMPDIR", dir_.c_str());
    std::string first, second;
    // Both files are open at the same time, and the different contents read back later show that
    // they are not one file.
    std::FILE* a = createTemporaryFile(first);
    std::FILE* b = createTemporaryFile(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(std::fputs("written", a), 0);
    std::fclose(a);
    std::fclose(b);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir_ + "/", 0), 0u) << first;
    EXPECT_EQ(fileText(first), "written");
    EXPECT_EQ(fileText(second), "");
}

TEST_F(HostTest, NoTemporaryFileWhereItsNameHasNoCp932Form) {
    // U+00E9 has no CP932 form: the file could not be named again.
    struct Case {
        std::string directory;
        bool made;
    } cases[] = {
        {utf8(u8"日本語"), true},
        {utf8(u8"caf\u00e9"), false},
        {"missing/below", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::filesystem::path full = std::filesystem::path(dir_) / c.directory;
        // The directory with a slash in its name is not created, so that case fails for want of a
        // directory and not because of its characters.
        if (c.directory.find('/') == std::string::npos) std::filesystem::create_directories(full);
        setEnvironment("TMPDIR", full.c_str());
        // A value to recognise: a failed call must leave the caller's name alone.
        std::string name = "unchanged";
        std::FILE* f = createTemporaryFile(name);
        EXPECT_EQ(f != nullptr, c.made);
        if (f) {
            std::fclose(f);
            EXPECT_TRUE(fileExists(name));
            EXPECT_EQ(toHostPath(name).rfind(full.string() + "/", 0), 0u) << name;
        } else {
            EXPECT_EQ(name, "unchanged");
        }
        if (std::filesystem::exists(full)) {
            std::size_t left = 0;
            // Counting the entries shows that a refused name leaves no stray file behind.
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(full)) ++left;
            EXPECT_EQ(left, c.made ? 1u : 0u);
        }
    }
}

// A write past the file size limit (ulimit -f) is a failed write, not the
// end of the program. In a child, whose limit and signals are its own.
TEST_F(HostTest, WritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    const std::string path = hostPath("limited.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Called before the write, since the kernel answers a write past the limit with SIGXFSZ,
        // whose default action ends the process.
        prepareProcess();
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        ResultFileWriter writer;
        if (!writer.open(fromHostPath(path))) _exit(3);
        writer.write(std::string(64 * 1024, 'x'));
        // The result of write is not looked at; close must report the failure, and its false
        // becomes exit status 0. _exit keeps the child from running the test program's own exit
        // handlers.
        _exit(writer.close() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checked first, because WEXITSTATUS means something only for a child that exited by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: setrlimit, 3: open, 4: the write did not fail";
    EXPECT_LE(std::filesystem::file_size(path), 4096u);
}

}  // namespace
}  // namespace mox::platform
