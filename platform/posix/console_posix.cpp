#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/keys.h"

namespace mox::platform {

namespace {

// The terminal's modes. Signal handlers read this, so it is plain data, set
// up before the first handler is installed.
enum Mode : int { kModeNormal, kModeKeys };

struct TerminalModes {
    bool active = false;  // standard input is a terminal whose modes we change
    termios normal{};     // as the program found it
    termios keys{};       // single keys without echo; Ctrl-C still a signal (lines too are read so)
};

TerminalModes gModes;
volatile std::sig_atomic_t gMode = kModeNormal;

void applyMode(int mode) {
    if (!gModes.active) return;
    const termios& t = mode == kModeKeys ? gModes.keys : gModes.normal;
    while (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0 && errno == EINTR) {
    }
}

void setMode(Mode mode) {
    gMode = mode;
    applyMode(mode);
}

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            return;  // the reader has gone; nothing sensible is left to do with the text
        }
    }
}

// The program's output, held until it is worth a write: a write for every
// progress figure cost a long pass most of its time. It goes out when the
// buffer is full, before a key or a line is read, before another program
// gets the terminal, at exit, when a signal ends or stops the program, and
// at the latest kHeldOutputMs after it was written (a timer signal), so
// that progress still moves on the screen. The bytes and their order are
// those that were written.
//
// The signal handlers write it out themselves, so it is plain data, and
// the main line marks when it changes it: a handler that comes then leaves
// the work to the main line (gFlushWanted, gDeferredSignal), which does it
// as soon as its change is complete. While the held bytes are being
// written (gWriting) a signal that ends the program does not wait for that
// write, which may block for good on a stopped terminal or a full pipe:
// what it had not written is lost, as it would be without the buffer.
constexpr std::size_t kHeldOutputBytes = 64 * 1024;
constexpr long kHeldOutputMs = 50;

char gHeld[kHeldOutputBytes];
volatile std::size_t gHeldLength = 0;
volatile std::sig_atomic_t gHeldBusy = 0;      // the main line changes or writes gHeld
volatile std::sig_atomic_t gWriting = 0;       // gHeld is being written
volatile std::sig_atomic_t gFlushWanted = 0;   // the timer came while the main line was busy
volatile std::sig_atomic_t gDeferredSignal = 0;  // an ending or stop signal came then

// Writes what is held. Safe in a signal handler.
void writeHeld() {
    gWriting = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writeAll(STDOUT_FILENO, std::string_view(gHeld, gHeldLength));
    gHeldLength = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gWriting = 0;
}

void onFlushTimer(int) {
    int savedErrno = errno;
    if (gHeldBusy || gWriting) {
        gFlushWanted = 1;
    } else if (gHeldLength > 0) {
        writeHeld();
    }
    errno = savedErrno;
}

void armFlushTimer() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction action {};
        action.sa_handler = onFlushTimer;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &action, nullptr);
    }
    itimerval once{};
    once.it_value.tv_usec = kHeldOutputMs * 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
}

// What a signal handler does with the held output before the program ends
// or stops: true when the handler may go on, false when the main line is
// in the middle of a change and will raise the signal again once it is
// done.
bool writeHeldForSignal(int sig) {
    if (gWriting) return true;
    if (gHeldBusy) {
        gDeferredSignal = sig;
        return false;
    }
    if (gHeldLength > 0) writeHeld();
    return true;
}

void beginHeldChange() {
    gHeldBusy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void endHeldChange() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gHeldBusy = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gFlushWanted) {
        gFlushWanted = 0;
        beginHeldChange();
        writeHeld();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gHeldBusy = 0;
    }
    if (int sig = gDeferredSignal) {
        gDeferredSignal = 0;
        std::raise(sig);
    }
}

void holdOutput(std::string_view bytes) {
    if (bytes.empty()) return;
    beginHeldChange();
    if (gHeldLength + bytes.size() > kHeldOutputBytes) writeHeld();
    if (bytes.size() >= kHeldOutputBytes) {
        gWriting = 1;
        writeAll(STDOUT_FILENO, bytes);
        gWriting = 0;
    } else {
        const bool wasEmpty = gHeldLength == 0;
        std::memcpy(gHeld + gHeldLength, bytes.data(), bytes.size());
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gHeldLength = gHeldLength + bytes.size();
        if (wasEmpty) armFlushTimer();
    }
    endHeldChange();
}

void flushHeldOutput() {
    std::fflush(stdout);  // anything printed through stdio goes first
    if (gHeldLength == 0) return;
    beginHeldChange();
    writeHeld();
    endHeldChange();
}

// The signals that end the program, the file they remove (a host path
// prepared beforehand; replaced only while they are blocked), and the
// process that installed the handlers: a child between fork and exec has
// the same handlers, and the file is not its to remove.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
char* volatile gRemoveOnSignal = nullptr;
pid_t gHandlerOwner = 0;

void onEndingSignal(int sig) {
    if (getpid() == gHandlerOwner) {
        if (!writeHeldForSignal(sig)) return;
        applyMode(kModeNormal);
        if (const char* path = gRemoveOnSignal) unlink(path);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // blocked until this handler returns, then ends the program
}

void onStopSignal(int sig) {
    int savedErrno = errno;
    if (!writeHeldForSignal(sig)) {
        errno = savedErrno;
        return;
    }
    applyMode(kModeNormal);
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTSTP, &byDefault, &ours);
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &old);
    std::raise(SIGTSTP);  // the shell's job control stops the program here
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    applyMode(gMode);
    errno = savedErrno;
}

void onContinueSignal(int) {
    int savedErrno = errno;
    applyMode(gMode);
    errno = savedErrno;
}

void installHandler(int sig, void (*handler)(int), int flags) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;  // nohup, background jobs
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void installEndingHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    gHandlerOwner = getpid();
    for (int sig : kEndingSignals) installHandler(sig, onEndingSignal, 0);
}

// <chrono> cannot be used here: one of its literals has no CP932 form.
long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Standard input through read(2) and poll(2). A terminal is read in chunks
// (a cursor key comes in one read); a pipe or a file one byte at a time, so
// that a command the program starts gets the rest of a script.
class FdByteSource : public ByteSource {
public:
    FdByteSource(int fd, std::size_t chunk) : fd_(fd), chunk_(chunk < sizeof buffer_ ? chunk : sizeof buffer_) {}

    std::optional<unsigned char> next(int waitMs) override {
        if (pos_ < len_) return buffer_[pos_++];
        if (ended_) return std::nullopt;
        for (;;) {
            if (!waitForInput(waitMs)) return std::nullopt;
            ssize_t n = ::read(fd_, buffer_, chunk_);
            if (n > 0) {
                len_ = static_cast<std::size_t>(n);
                pos_ = 1;
                return buffer_[0];
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (waitMs < 0) continue;
                return std::nullopt;
            }
            ended_ = true;  // end of file, hang-up or a read error
            return std::nullopt;
        }
    }

    bool endOfInput() const override { return ended_ && pos_ >= len_; }

    void discardBuffered() { pos_ = len_ = 0; }
    // Ctrl-D ends one line on a terminal, not the terminal.
    void forgetEnd() { ended_ = false; }

private:
    // True when a read will not block (data, end of file or an error).
    bool waitForInput(int waitMs) {
        long long deadline = nowMs() + (waitMs < 0 ? 0 : waitMs);
        for (;;) {
            int timeout = -1;
            if (waitMs >= 0) {
                long long left = deadline - nowMs();
                timeout = left > 0 ? static_cast<int>(left) : 0;
            }
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, timeout);
            if (r > 0) return true;
            if (r == 0) return false;
            if (errno != EINTR) return true;  // let the read report it
        }
    }

    int fd_;
    std::size_t chunk_;
    unsigned char buffer_[256];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;
};

class HostConsole;
HostConsole* gConsole = nullptr;

class HostConsole : public Console {
public:
    HostConsole()
        : terminal_(isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &gModes.normal) == 0),
          source_(STDIN_FILENO, terminal_ ? 256 : 1),
          decoder_(source_, terminalCharset()),
          output_(terminalCharset()),
          colours_(isatty(STDOUT_FILENO) == 1 && !coloursRefused()) {
        // The held output goes out before a signal ends or stops the
        // program, on a terminal or not.
        installEndingHandlers();
        installHandler(SIGTSTP, onStopSignal, SA_RESTART);
        if (terminal_) setUpTerminal();
    }

    bool showsColours() const override { return colours_; }

    void write(std::string_view cp932) override { holdOutput(output_.convert(cp932, converted_)); }

    void flush() override { flushHeldOutput(); }

    void writeError(std::string_view cp932) override {
        flushHeldOutput();
        writeAll(STDERR_FILENO, fromCp932(cp932, terminalCharset()));
    }

    int readKey() override {
        flushHeldOutput();
        if (terminal_) {
            tcflush(STDIN_FILENO, TCIFLUSH);
            source_.discardBuffered();
            decoder_.discardHeld();
        }
        return decoder_.readKey();
    }

    // From a pipe or a file nothing is typed during a long pass: the next
    // bytes are the script's answers to the questions that follow, and a
    // poll must not eat them (nor stop the pass at the script's end).
    int pollKey() override { return terminal_ ? decoder_.pollKey() : kKeyNone; }

    std::string readLine(std::size_t capacity) override {
        flushHeldOutput();
        if (terminal_) {
            // Edited here, in keys mode: the terminal's own editing knows
            // neither double-byte characters nor ESC.
            std::optional<std::string> line =
                decoder_.editLine(capacity, [](std::string_view bytes) { writeAll(STDOUT_FILENO, std::string(bytes)); });
            source_.forgetEnd();
            writeAll(STDOUT_FILENO, "\n");
            return line.value_or(std::string());
        }
        std::string line = toCp932(decoder_.readLineBytes(), terminalCharset(), '?');
        return cutAtCharacterBoundary(line, capacity > 0 ? capacity - 1 : 0);
    }

    void finishOutput() {
        holdOutput(output_.finish());
        flushHeldOutput();
    }

private:
    void setUpTerminal() {
        gModes.keys = gModes.normal;
        gModes.keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        gModes.keys.c_lflag |= ISIG;
        gModes.keys.c_cc[VMIN] = 1;
        gModes.keys.c_cc[VTIME] = 0;
        gModes.active = true;

        // Every way the program can end leaves the terminal as it was found
        // (the keyboard's Ctrl-C and Ctrl-\, a closed terminal or pipe,
        // kill: the handlers installed by the constructor), and Ctrl-Z hands
        // it back in its normal mode; fg resumes ours.
        installHandler(SIGCONT, onContinueSignal, SA_RESTART);
        setMode(kModeKeys);
    }

    bool terminal_;
    FdByteSource source_;
    KeyDecoder decoder_;
    OutputConverter output_;
    bool colours_;
    std::string converted_;  // kept from one write to the next
};

void restoreAtExit() {
    if (gConsole) gConsole->finishOutput();
    applyMode(kModeNormal);
    if (const char* path = gRemoveOnSignal) unlink(path);
}

// The host path that the handler can use whatever the working directory is
// by then.
std::string absoluteHostPath(std::string_view cp932Path) {
    std::string host = toHostPath(cp932Path);
    if (!host.empty() && host[0] == '/') return host;
    std::string directory(256, '\0');
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) return host;
        directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    return directory + "/" + host;
}

}  // namespace

Console& hostConsole() {
    // Never destroyed: atexit handlers and signals may still use it.
    static HostConsole* console = [] {
        auto* c = new HostConsole();
        gConsole = c;
        std::atexit(restoreAtExit);
        return c;
    }();
    return *console;
}

void removeWhenInterrupted(std::string_view cp932Path) {
    installEndingHandlers();
    char* path = nullptr;
    if (!cp932Path.empty()) {
        std::string host = absoluteHostPath(cp932Path);
        path = new char[host.size() + 1];
        std::memcpy(path, host.c_str(), host.size() + 1);
    }
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int sig : kEndingSignals) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &old);
    char* before = gRemoveOnSignal;
    gRemoveOnSignal = path;
    gHandlerOwner = getpid();  // a forked process that makes its own file
    sigprocmask(SIG_SETMASK, &old, nullptr);
    delete[] before;
}

void suspendConsole() {
    flushHeldOutput();
    if (gModes.active) setMode(kModeNormal);
}

void resumeConsole() {
    if (gModes.active) setMode(kModeKeys);
}

// POSIX streams have no text mode.
void standardOutputAsBytes() {}

}  // namespace mox::platform
