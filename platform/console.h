// The console as the program uses it: text out, single keys, polled keys and
// typed lines. The host implementation (platform/posix, platform/win32)
// converts at the edge; tests give their own implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mox::platform {

constexpr int kKeyEsc = 27;
constexpr int kKeyCr = 13;
// Cursor and function keys, and keys typed as a multi-byte character.
constexpr int kKeyNone = 0;

class Console {
public:
    virtual ~Console() = default;
    // CP932 text, escape sequences included. The host console holds what is
    // written and writes it in large pieces: before a key or a line is read,
    // before another program gets the terminal (suspendConsole), at exit,
    // when a signal ends or stops the program, and at the latest about 50 ms
    // after it was written. A poll for a key does not write it out.
    virtual void write(std::string_view cp932) = 0;
    // Writes out what write() holds.
    virtual void flush() {}
    // A message about how the program was started (a bad option), for
    // standard error, after what write() holds; a console without a second
    // stream shows it with the rest.
    virtual void writeError(std::string_view cp932) { write(cp932); }
    // Discards type-ahead (on a terminal only), then waits for one key without
    // echo. ESC at the end of input.
    virtual int readKey() = 0;
    // The next waiting key, or 0 when none is waiting; ESC at the end of input.
    virtual int pollKey() = 0;
    // One line with the terminal's own editing and echo, without its line end,
    // in CP932, cut at a character boundary to capacity - 1 bytes. At the end
    // of input with nothing read the line is empty.
    virtual std::string readLine(std::size_t capacity) = 0;
    // Whether the markers' reverse video is shown: on a terminal, unless
    // NO_COLOR is set; never in a pipe or a file.
    virtual bool showsColours() const { return true; }
};

// NO_COLOR set to anything but the empty text.
bool coloursRefused();

// The program's own console (standard input and output). Set up on first
// use; the terminal is restored at exit and when Ctrl-C ends the program.
Console& hostConsole();

// A file that goes when a signal ends the program (Ctrl-C, Ctrl-\, kill, a
// closed terminal or pipe; on Windows the console's Ctrl-C, Ctrl-Break and
// closing), as the result file of a report while it exists. One file at a
// time; an empty path forgets it. Ctrl-C and Ctrl-\ while a command runs
// belong to the command and leave it.
void removeWhenInterrupted(std::string_view cp932Path);

// The terminal goes back to its normal mode while a command runs, after the
// held output has been written.
void suspendConsole();
void resumeConsole();

// Standard output takes bytes as they are, without the host's text mode:
// records for other programs end their lines with LF on every host.
void standardOutputAsBytes();

}  // namespace mox::platform
