#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/keys.h"
#include "platform/win32/wide.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace mox::platform {

namespace {

// What the standard handles were when the program first used them. Written
// once before the Ctrl-C handler is installed; the handler only reads it.
// Constant-initialised, so that a console set up during static
// initialisation finds it ready.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
};

constinit StandardHandles standard;
constinit std::atomic<bool> consoleSetUp{false};
constinit std::atomic<bool> commandRunning{false};

void restoreConsoleModes() {
    if (standard.inputIsConsole) ::SetConsoleMode(standard.input, standard.inputMode);
    if (standard.outputIsConsole) ::SetConsoleMode(standard.output, standard.outputMode);
}

// Reverse video is written as escape sequences, which a Windows console shows
// only with virtual-terminal processing. A console too old for it keeps its
// mode.
void setOutputMode() {
    if (!standard.outputIsConsole) return;
    ::SetConsoleMode(standard.output,
                     standard.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Single keys: no line buffering, no echo, and cursor keys as key codes
// rather than escape sequences. Ctrl-C stays with the system (processed
// input), which calls onControl.
void setKeyMode() {
    DWORD mode = standard.inputMode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    ::SetConsoleMode(standard.input, mode | ENABLE_PROCESSED_INPUT);
}

// The console's own line editing and echo.
void setLineMode() {
    DWORD mode = standard.inputMode & ~ENABLE_VIRTUAL_TERMINAL_INPUT;
    ::SetConsoleMode(standard.input, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
}

// The program's output, held until it is worth a write: a write for every
// progress figure cost a long pass most of its time. It goes out when it has
// grown large, before a key or a line is read, before another program gets
// the console, at exit, when Ctrl-C, Ctrl-Break or closing the console ends
// the program, and at the latest kHeldOutputMs after it was written (a
// thread of its own waits for that), so that progress still moves on the
// screen. The bytes and their order are those that were written.
constexpr std::size_t kHeldOutputBytes = 64 * 1024;
constexpr auto kHeldOutputTime = std::chrono::milliseconds(50);

class HeldOutput {
public:
    void add(std::string_view cp932) {
        std::unique_lock<std::timed_mutex> lock(mutex_);
        if (held_.size() + cp932.size() > kHeldOutputBytes) writeOut();
        const bool wasEmpty = held_.empty();
        held_.append(cp932);
        if (held_.size() >= kHeldOutputBytes) {
            writeOut();
        } else if (wasEmpty && !held_.empty()) {
            since_ = std::chrono::steady_clock::now();
            startTimer();
            waiting_.notify_one();
        }
    }

    void flush() {
        std::unique_lock<std::timed_mutex> lock(mutex_);
        writeOut();
    }

    // From the console's control handler, whose thread the system starts:
    // a write that the console holds up (a selection in its window) must
    // not keep the program from ending, so it waits only a while.
    void flushBeforeTheEnd() {
        std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
        if (lock.try_lock_for(std::chrono::milliseconds(200))) writeOut();
    }

private:
    // Under the lock.
    void writeOut() {
        if (held_.empty()) return;
        if (standard.outputIsConsole) {
            std::string text = pendingLead_ + held_;
            std::size_t ready = win32::completeCharacters(text);
            pendingLead_ = text.substr(ready);
            text.resize(ready);
            writeConsole(win32::cp932ToWide(text, L'?'));
        } else {
            writeBytes(held_);
        }
        held_.clear();
    }

    void startTimer() {
        if (timerStarted_) return;
        timerStarted_ = true;
        std::thread([this] { writeWhenDue(); }).detach();
    }

    // The timer's thread: once something is held, waits until it is due,
    // then writes whatever is still held.
    void writeWhenDue() {
        std::unique_lock<std::timed_mutex> lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [this] { return !held_.empty(); });
            const auto due = since_ + kHeldOutputTime;
            waiting_.wait_until(lock, due, [this, due] { return held_.empty() || since_ + kHeldOutputTime != due; });
            if (!held_.empty() && std::chrono::steady_clock::now() >= since_ + kHeldOutputTime) writeOut();
        }
    }

    static void writeConsole(std::wstring_view text) {
        while (!text.empty()) {
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(standard.output, text.data(), piece, &written, nullptr) || written == 0) return;
            text.remove_prefix(written);
        }
    }

    static void writeBytes(std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!::WriteFile(standard.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                written == 0) {
                return;
            }
            bytes.remove_prefix(written);
        }
    }

    std::timed_mutex mutex_;
    std::condition_variable_any waiting_;
    std::string held_;
    std::string pendingLead_;  // a lead byte whose trail byte has not been written yet
    std::chrono::steady_clock::time_point since_;
    bool timerStarted_ = false;
};

// Never destroyed: the timer's thread and the control handler may use it
// while the program ends.
HeldOutput& heldOutput() {
    static HeldOutput* held = new HeldOutput;
    return *held;
}

void flushAtExit() { heldOutput().flush(); }

// Runs on a thread of its own. While a command runs, Ctrl-C belongs to the
// command (it reaches every process on the console); otherwise the program
// ends through the default handler, with the console as it was found.
// The file that goes with the program (removeWhenInterrupted), as a full
// path: the handler's thread may run whatever the working directory is.
// Never freed, so the handler finds it even while the program exits. A file
// the program still has open stays: Windows deletes no open file.
SRWLOCK removalLock = SRWLOCK_INIT;
std::wstring* removalPath = nullptr;
constinit std::atomic<bool> controlHandlerInstalled{false};

BOOL WINAPI onControl(DWORD event) {
    if (commandRunning && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) return TRUE;
    if (consoleSetUp) heldOutput().flushBeforeTheEnd();
    restoreConsoleModes();
    ::AcquireSRWLockExclusive(&removalLock);
    if (removalPath && !removalPath->empty()) ::DeleteFileW(removalPath->c_str());
    ::ReleaseSRWLockExclusive(&removalLock);
    return FALSE;
}

void installControlHandler() {
    if (!controlHandlerInstalled.exchange(true)) ::SetConsoleCtrlHandler(onControl, TRUE);
}

// Keys that only change what other keys mean, and the input-method keys of
// Japanese keyboards: the console reports them as keys of their own.
bool isShiftOrLockKey(WORD vk) {
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_KANA: case 0x16: case VK_KANJI: case 0x1A: case VK_CONVERT: case VK_NONCONVERT:
    case VK_PROCESSKEY:
        return true;
    default:
        return vk >= 0xF0 && vk <= 0xF6;  // Eisu, Katakana/Hiragana, Hankaku/Zenkaku
    }
}

// The key code of a console input record, or nothing for a record that is no
// key press (key release, mouse, focus, shift keys).
std::optional<int> keyOf(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return std::nullopt;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) {
        // Wine's console on a Unix terminal reports ESC without its character.
        switch (key.wVirtualKeyCode) {
        case VK_ESCAPE: return kKeyEsc;
        case VK_RETURN: return kKeyCr;
        case VK_BACK: return 8;
        case VK_TAB: return 9;
        default: break;
        }
        if (isShiftOrLockKey(key.wVirtualKeyCode)) return std::nullopt;
        return kKeyNone;  // cursor and function keys
    }
    if (c < 0x80) return static_cast<int>(c);
    // A character outside the BMP comes as two records: one key, 0.
    if (IS_LOW_SURROGATE(c)) return std::nullopt;
    // A character that is one CP932 byte (half-width katakana) is that byte's
    // code, as on DOS; a double-byte character has no key code.
    std::string bytes = win32::wideToCp932(std::wstring_view(&c, 1), '\0');
    if (bytes.size() == 1 && bytes[0] != '\0') return static_cast<unsigned char>(bytes[0]);
    return kKeyNone;
}

// A pipe that cannot be peeked (a Unix pipe under wine) is read on a thread
// of its own, one byte when one is asked for, so that a wait can end after
// its time while the read goes on. The state outlives the console: the
// thread may still wait in ReadFile when the program ends.
struct PendingRead {
    explicit PendingRead(HANDLE h) : handle(h) {}
    HANDLE handle;
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;  // a read is asked for or under way
    bool ended = false;
    std::optional<unsigned char> byte;
};

void readWhenAsked(std::shared_ptr<PendingRead> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->wanted; });
        lock.unlock();
        unsigned char byte = 0;
        DWORD got = 0;
        bool ok = ::ReadFile(state->handle, &byte, 1, &got, nullptr) && got == 1;
        lock.lock();
        if (ok) {
            state->byte = byte;
        } else {
            state->ended = true;
        }
        state->wanted = false;
        state->changed.notify_all();
        if (!ok) return;
    }
}

// Redirected standard input: a pipe or a file, read one byte at a time so
// that a command the program starts gets the rest of a script. For a pipe,
// "is a byte there" is PeekNamedPipe; a file has a byte until its end.
class HandleByteSource : public ByteSource {
public:
    explicit HandleByteSource(HANDLE handle) : handle_(handle) {
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
            ended_ = true;
            return;
        }
        pipe_ = ::GetFileType(handle_) == FILE_TYPE_PIPE;
    }

    std::optional<unsigned char> next(int waitMs) override {
        if (ended_) return std::nullopt;
        if (pending_) return takePending(waitMs);
        if (pipe_ && waitMs >= 0) {
            switch (waitForPipe(waitMs)) {
            case Pipe::Ready: break;
            case Pipe::Empty: return std::nullopt;
            case Pipe::CannotPeek:
                pending_ = std::make_shared<PendingRead>(handle_);
                std::thread(readWhenAsked, pending_).detach();
                return takePending(waitMs);
            }
        }
        unsigned char byte = 0;
        DWORD got = 0;
        if (!::ReadFile(handle_, &byte, 1, &got, nullptr) || got == 0) {
            ended_ = true;  // end of file, or the writer closed the pipe
            return std::nullopt;
        }
        return byte;
    }

    bool endOfInput() const override { return ended_; }

private:
    enum class Pipe { Ready, Empty, CannotPeek };

    // Ready: a read will not block (a byte, or the writer is gone).
    Pipe waitForPipe(int waitMs) {
        ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(waitMs);
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
                return ::GetLastError() == ERROR_BROKEN_PIPE ? Pipe::Ready : Pipe::CannotPeek;
            }
            if (available > 0) return Pipe::Ready;
            if (::GetTickCount64() >= deadline) return Pipe::Empty;
            ::Sleep(5);
        }
    }

    std::optional<unsigned char> takePending(int waitMs) {
        PendingRead& state = *pending_;
        std::unique_lock<std::mutex> lock(state.mutex);
        if (!state.byte && !state.ended && !state.wanted) {
            state.wanted = true;
            state.changed.notify_all();
        }
        auto done = [&] { return state.byte.has_value() || state.ended; };
        if (waitMs < 0) {
            state.changed.wait(lock, done);
        } else {
            state.changed.wait_for(lock, std::chrono::milliseconds(waitMs), done);
        }
        if (state.byte) {
            auto byte = state.byte;
            state.byte.reset();
            return byte;
        }
        if (state.ended) ended_ = true;
        return std::nullopt;
    }

    HANDLE handle_;
    bool pipe_ = false;
    bool ended_ = false;
    std::shared_ptr<PendingRead> pending_;
};

class HostConsole final : public Console {
public:
    bool showsColours() const override { return standard.outputIsConsole && !coloursRefused(); }

    HostConsole() {
        standard.input = ::GetStdHandle(STD_INPUT_HANDLE);
        standard.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (::GetConsoleMode(standard.input, &mode)) {
            standard.inputIsConsole = true;
            standard.inputMode = mode;
        }
        if (::GetConsoleMode(standard.output, &mode)) {
            standard.outputIsConsole = true;
            standard.outputMode = mode;
        }
        source_.emplace(standard.input);
        // Redirected input is CP932, like every byte stream of the Windows build.
        decoder_.emplace(*source_, terminalCharset());
        installControlHandler();
        std::atexit(restoreConsoleModes);
        // Registered after the modes' restore, so it runs before it: the
        // held escape sequences still meet virtual-terminal processing.
        std::atexit(flushAtExit);
        setOutputMode();
        consoleSetUp = true;
    }

    void write(std::string_view cp932) override { heldOutput().add(cp932); }

    void flush() override { heldOutput().flush(); }

    void writeError(std::string_view cp932) override {
        heldOutput().flush();
        const std::string text = fromCp932(cp932, terminalCharset());
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    int readKey() override {
        heldOutput().flush();
        if (!standard.inputIsConsole) return decoder_->readKey();
        setKeyMode();
        ::FlushConsoleInputBuffer(standard.input);
        for (;;) {
            INPUT_RECORD record;
            DWORD read = 0;
            if (!::ReadConsoleInputW(standard.input, &record, 1, &read) || read == 0) return kKeyEsc;
            if (auto key = keyOf(record)) return *key;
        }
    }

    int pollKey() override {
        // Redirected input holds a script's answers to later questions: a
        // poll during a long pass must not take them.
        if (!standard.inputIsConsole) return kKeyNone;
        for (;;) {
            DWORD waiting = 0;
            if (!::GetNumberOfConsoleInputEvents(standard.input, &waiting) || waiting == 0) return kKeyNone;
            INPUT_RECORD record;
            DWORD read = 0;
            // A record is waiting, so this does not block.
            if (!::ReadConsoleInputW(standard.input, &record, 1, &read) || read == 0) return kKeyNone;
            if (auto key = keyOf(record)) return *key;
        }
    }

    std::string readLine(std::size_t capacity) override {
        heldOutput().flush();
        std::string line;
        if (standard.inputIsConsole) {
            line = win32::wideToCp932(readConsoleLine(), '?');
        } else {
            line = toCp932(decoder_->readLineBytes(), Charset::Cp932);
        }
        return cutAtCharacterBoundary(line, capacity > 0 ? capacity - 1 : 0);
    }

private:
    static std::wstring readConsoleLine() {
        setLineMode();
        std::wstring line;
        wchar_t buffer[512];
        // A line longer than the buffer comes in several reads.
        while (line.empty() || line.back() != L'\n') {
            DWORD read = 0;
            if (!::ReadConsoleW(standard.input, buffer, 512, &read, nullptr) || read == 0) break;
            line.append(buffer, read);
        }
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        // Ctrl-Z is the console's end of input.
        if (auto eof = line.find(L'\x1A'); eof != std::wstring::npos) line.resize(eof);
        return line;
    }

    std::optional<HandleByteSource> source_;
    std::optional<KeyDecoder> decoder_;
};

}  // namespace

Console& hostConsole() {
    // Never destroyed: the exit's flush and the control handler may use it.
    static HostConsole* console = new HostConsole;
    return *console;
}

void removeWhenInterrupted(std::string_view cp932Path) {
    installControlHandler();
    std::wstring path;
    if (!cp932Path.empty()) {
        std::wstring host = toHostPath(cp932Path);
        DWORD n = ::GetFullPathNameW(host.c_str(), 0, nullptr, nullptr);
        std::wstring full(n, L'\0');
        DWORD written = n ? ::GetFullPathNameW(host.c_str(), n, full.data(), nullptr) : 0;
        if (written > 0 && written < n) {
            full.resize(written);
            path = full;
        } else {
            path = host;
        }
    }
    ::AcquireSRWLockExclusive(&removalLock);
    if (!removalPath) removalPath = new std::wstring;
    removalPath->swap(path);
    ::ReleaseSRWLockExclusive(&removalLock);
}

void suspendConsole() {
    if (!consoleSetUp) return;
    heldOutput().flush();
    commandRunning = true;
    restoreConsoleModes();
}

void resumeConsole() {
    if (!consoleSetUp) return;
    commandRunning = false;
    setOutputMode();
}

void standardOutputAsBytes() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace mox::platform
