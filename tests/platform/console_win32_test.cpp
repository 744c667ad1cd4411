// The Windows host layer through the real Win32 functions: the console on
// redirected standard input (a pipe, a file), text and path conversion
// against the file system, the command interpreter.
//
// The console tests start this program again as a child with
// MOX_CONSOLE_STEPS set; the child then runs those console steps on its own
// standard handles instead of the tests. Each step prints "[step]" before it
// waits (so the test knows when to write) and "=result\n" after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/shell.h"

namespace mox::platform {
namespace {

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[1024];
    DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void runSteps(const std::wstring& steps) {
    Console& console = hostConsole();
    std::wstring step;
    for (std::size_t i = 0; i <= steps.size(); ++i) {
        if (i < steps.size() && steps[i] != L' ') {
            step.push_back(steps[i]);
            continue;
        }
        if (step == L"key") {
            console.write("[key]");
            console.write(format("=%d\n", console.readKey()));
        } else if (step == L"poll") {
            console.write("[poll]");
            console.write(format("=%d\n", console.pollKey()));
        } else if (step == L"line") {
            console.write("[line]");
            console.write("=[" + console.readLine(80) + "]\n");
        } else if (step == L"busy") {
            // Neither writes nor reads for a while: what it wrote must not
            // wait for its next write.
            console.write("[busy]");
            ::Sleep(3000);
            console.write("[awake]");
        } else if (step == L"text") {
            console.write("表示①\x1b[7m★");
            console.write("\x1b[0m\x95");  // a lead byte that waits for its trail byte
            console.write("\x5C\n");
        }
        step.clear();
    }
}

// Runs before main: in the child, the steps are all this program does.
const bool kIsChild = [] {
    std::wstring steps = environmentValue(L"MOX_CONSOLE_STEPS");
    if (steps.empty()) return false;
    runSteps(steps);
    // ExitProcess runs no exit handlers: what the console holds goes first.
    hostConsole().flush();
    ::ExitProcess(0);
    return true;
}();

std::wstring selfPath() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// Bytes written to the child's input once its output holds `after`.
struct Feed {
    std::string after;
    std::string bytes;
};

struct ChildResult {
    std::string output;
    bool finished = false;
    std::vector<std::string> outputAtFeeds;  // the output as each feed was written
};

// Starts the child with `input` as its standard input (nullptr: a pipe fed
// with `feeds` and closed after them) and collects its output.
ChildResult runChild(const wchar_t* steps, const std::vector<Feed>& feeds, HANDLE input = nullptr) {
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!input) {
        EXPECT_TRUE(::CreatePipe(&inRead, &inWrite, &inherit, 0));
        ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        input = inRead;
    }
    EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + selfPath() + L"\"";
    ::SetEnvironmentVariableW(L"MOX_CONSOLE_STEPS", steps);
    BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &process);
    ::SetEnvironmentVariableW(L"MOX_CONSOLE_STEPS", nullptr);
    if (inRead) ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    if (!started) {
        ADD_FAILURE() << "the child did not start";
        if (inWrite) ::CloseHandle(inWrite);
        ::CloseHandle(outRead);
        return result;
    }

    std::mutex lock;
    std::thread reader([&] {
        char buffer[256];
        DWORD n = 0;
        while (::ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> guard(lock);
            result.output.append(buffer, n);
        }
    });
    auto outputHolds = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        return result.output.find(text) != std::string::npos;
    };
    for (const Feed& feed : feeds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!feed.after.empty() && !outputHolds(feed.after) && std::chrono::steady_clock::now() < deadline) {
            ::Sleep(5);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            result.outputAtFeeds.push_back(result.output);
        }
        DWORD written = 0;
        ::WriteFile(inWrite, feed.bytes.data(), static_cast<DWORD>(feed.bytes.size()), &written, nullptr);
    }
    if (inWrite) ::CloseHandle(inWrite);

    result.finished = ::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!result.finished) ::TerminateProcess(process.hProcess, 1);
    reader.join();
    ::CloseHandle(outRead);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

TEST(Win32ConsoleTest, PipedInputIsReadAsKeysAndLines) {
    const std::string longLine = std::string(78, 'a') + "表";  // 80 bytes: 表 does not fit in 79
    struct Case {
        const char* what;
        const wchar_t* steps;
        std::vector<Feed> feeds;
        std::string expected;
    };
    const Case cases[] = {
        {"keys typed ahead all count; CP932 bytes are keys", L"key key key key key",
         {{"", "a\r\xB1\x95\x5Cz"}},
         "[key]=97\n[key]=13\n[key]=177\n[key]=0\n[key]=122\n"},
        {"an escape sequence in one piece is one key 0", L"key key", {{"", "\x1b[Aq"}}, "[key]=0\n[key]=113\n"},
        {"ESC with nothing after it is ESC", L"key key",
         {{"", "\x1b"}, {"=27\n[key]", "["}},
         "[key]=27\n[key]=91\n"},
        // A poll never takes a script's bytes: they answer later questions.
        {"poll key leaves piped input alone", L"poll key poll key",
         {{"[poll]=0\n[key]", "zy"}},
         "[poll]=0\n[key]=122\n[poll]=0\n[key]=121\n"},
        {"the end of input is ESC and an empty line", L"key poll line", {}, "[key]=27\n[poll]=0\n[line]=[]\n"},
        {"lines end at LF or CR LF and are cut to the buffer", L"line line line line line",
         {{"", "hello\r\nworld\n" + longLine + "\nab\x81\n"}},
         "[line]=[hello]\n[line]=[world]\n[line]=[" + std::string(78, 'a') + "]\n[line]=[ab?]\n[line]=[]\n"},
        {"output is CP932 bytes unchanged", L"text", {}, "表示①\x1b[7m★\x1b[0m表\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult child = runChild(c.steps, c.feeds);
        EXPECT_TRUE(child.finished);
        EXPECT_EQ(child.output, c.expected);
    }
}

// The output is held and written in large pieces, yet it reaches the pipe
// while the program goes on without writing more.
TEST(Win32ConsoleTest, HeldOutputComesOutWhileTheProgramWorks) {
    ChildResult child = runChild(L"busy key", {{"[busy]", "q"}});
    EXPECT_TRUE(child.finished);
    ASSERT_EQ(child.outputAtFeeds.size(), 1u);
    EXPECT_EQ(child.outputAtFeeds[0], "[busy]");
    EXPECT_EQ(child.output, "[busy][awake][key]=113\n");
}

TEST(Win32ConsoleTest, InputFromAFileEndsWithEsc) {
    std::string dir = makeTemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "\\keys.txt";
    std::FILE* f = openFile(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("yname\r\n", f);
    std::fclose(f);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = ::CreateFileW(toHostPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ChildResult child = runChild(L"poll key line key poll line", {}, file);
    ::CloseHandle(file);
    EXPECT_TRUE(child.finished);
    EXPECT_EQ(child.output, "[poll]=0\n[key]=121\n[line]=[name]\n[key]=27\n[poll]=0\n[line]=[]\n");
    std::filesystem::remove_all(toHostPath(dir));
}

// A directory of its own for each test that touches files.
class Win32FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = makeTemporaryDirectory();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(toHostPath(dir_)); }

    void write(const std::string& name, const std::string& bytes) {
        std::FILE* f = openFile(dir_ + "\\" + name, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The names Windows lists in the directory, converted back.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((toHostPath(dir_) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(fromHostPath(name));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return names;
    }

    std::string dir_;
};

TEST_F(Win32FilesTest, Cp932NamesAreTheUnicodeNamesOfTheFileSystem) {
    write("表示①髙.txt", "x");
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((toHostPath(dir_) + L"\\" + L"表示①髙.txt").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), L"表示①髙.txt");
    EXPECT_TRUE(fileExists(dir_ + "\\表示①髙.txt"));

    // A name that CP932 cannot hold is still listed, with '_' in its place.
    HANDLE made = ::CreateFileW((toHostPath(dir_) + L"\\a\U0001F600b.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);
    std::vector<std::string> names = listed();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a_b.txt", "表示①髙.txt"}));
}

TEST_F(Win32FilesTest, UserTextFileReadsDosText) {
    write("MOX.CFG", "-F=C:\\DB\\表\r\n-A\n\r\nlast\r\n\x1a" "after the end\r\n");
    auto file = UserTextFile::open(dir_ + "\\MOX.CFG");
    ASSERT_TRUE(file.has_value());
    std::vector<std::string> lines;
    for (std::string line; file->readLine(line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"-F=C:\\DB\\表\n", "-A\n", "\n", "last\n"}));
    EXPECT_FALSE(UserTextFile::open(dir_ + "\\NONE.CFG").has_value());
}

TEST_F(Win32FilesTest, CurrentDirectoryGoesBackAfterAChange) {
    std::string start = currentDirectoryText();
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(start.substr(1, 2), ":\\");

    std::string japanese = dir_ + "\\日本語";
    ASSERT_TRUE(::CreateDirectoryW(toHostPath(japanese).c_str(), nullptr));
    ASSERT_TRUE(restoreCurrentDirectory(japanese));
    EXPECT_EQ(currentDirectoryText(), japanese);
    EXPECT_TRUE(restoreCurrentDirectory(start));
    EXPECT_EQ(currentDirectoryText(), start);
    EXPECT_FALSE(restoreCurrentDirectory(dir_ + "\\missing"));
}

TEST(Win32HostTest, TheProgramPathComesFirstAndNamesTheConfiguration) {
    std::vector<std::string> arguments = programArguments(0, nullptr);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(toHostPath(arguments[0]), selfPath());
    std::string cfg = configurationPath(arguments[0]);
    EXPECT_EQ(cfg.substr(0, cfg.size() - 3), arguments[0].substr(0, arguments[0].size() - 3));
    EXPECT_EQ(cfg.substr(cfg.size() - 4), ".CFG");
    EXPECT_EQ(configurationPath("C:\\TOOLS\\MOX.EXE"), "C:\\TOOLS\\MOX.CFG");
}

TEST_F(Win32FilesTest, QuotedNamesReachTheInterpreterLiterally) {
    // Each name is the target of a redirection, as the viewer's "MORE <" has
    // it. The file must appear under exactly that name: a name that broke out
    // of its quotes would make a shorter one, or run a command.
    const char* names[] = {
        "plain.txt", "with space.txt", "a&echo x", "b^&c(d)", "%PATH%.txt", "100%.txt",
        "%%x%%.txt", "%PATH", "!PATH!.txt", "表示 ソ.txt",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string path = dir_ + "\\" + name;
        EXPECT_EQ(runCommandLine("echo x>" + quoteForInterpreter(path)), 0);
        std::vector<std::string> made = listed();
        EXPECT_EQ(made, std::vector<std::string>{name});
        for (const std::string& file : made) removeFile(dir_ + "\\" + file);
    }
    // A double quote cannot be quoted for cmd; it is left out, so it cannot
    // end the quoting.
    EXPECT_EQ(quoteForInterpreter("a\"&b"), "\"a&b\"");
}

TEST_F(Win32FilesTest, CommandsReturnTheirExitStatus) {
    EXPECT_EQ(runCommandLine("exit 3"), 3) << commandInterpreter() << ": " << lastRunFailure();
    // A command that begins with a quoted program and has quoted arguments
    // keeps all its quotes.
    write("my tool.cmd", "@if \"%~1\"==\"one arg\" exit 7\r\n@exit 1\r\n");
    EXPECT_EQ(runCommandLine(quoteForInterpreter(dir_ + "\\my tool.cmd") + " " + quoteForInterpreter("one arg")), 7);

    std::wstring comspec = environmentValue(L"COMSPEC");
    setEnvironmentVariable("COMSPEC", (dir_ + "\\missing.exe").c_str());
    EXPECT_EQ(runCommandLine("exit 0"), -1);
    setEnvironmentVariable("COMSPEC", comspec.empty() ? nullptr : fromHostPath(comspec).c_str());
    EXPECT_EQ(runCommandLine("exit 0"), 0);
}

}  // namespace
}  // namespace mox::platform
