// Decoding of the bytes that a terminal sends into the keys the program sees.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace mox::platform {

// A source of input bytes. next(waitMs): a byte, or nothing when none came
// within waitMs milliseconds (waitMs < 0 waits without limit, 0 does not
// wait). endOfInput() is true once the input has ended.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::optional<unsigned char> next(int waitMs) = 0;
    virtual bool endOfInput() const = 0;
};

// The decoding rules of the console:
// - ESC followed within 50 ms by '[' or 'O' starts an escape sequence, which
//   is read to its end and gives one key 0 (cursor and function keys);
// - ESC followed by nothing within 50 ms is ESC; followed by anything else it
//   is ESC, and that byte is the next key;
// - a multi-byte character of the terminal's set gives one key 0;
// - the end of input gives ESC.
class KeyDecoder {
public:
    KeyDecoder(ByteSource& source, Charset charset) : source_(source), charset_(charset) {}
    // Waits for a key.
    int readKey();
    // A key when its first byte is already there, else 0.
    int pollKey();
    // Bytes up to a line end ("\n", "\r" or "\r\n": a script's line ends
    // whichever its editor wrote), without it. Bytes held back by the key
    // decoder come first.
    std::string readLineBytes();
    // A line typed at a terminal that does no editing of its own (keys
    // mode), edited here: characters are echoed through `echo` (bytes of
    // the terminal's set); Backspace takes back a whole character and its
    // columns; Ctrl-U takes back the line; cursor and function keys are
    // ignored; CR or LF ends the line, and so does Ctrl-D on an empty one;
    // ESC cancels it (nothing). A
    // character that has no CP932 form, or that would make the line longer
    // than `capacity` - 1 CP932 bytes, is refused with a beep. The line in
    // CP932.
    std::optional<std::string> editLine(std::size_t capacity, const std::function<void(std::string_view)>& echo);
    // Forgets a byte held back by the decoder (type-ahead).
    void discardHeld() { held_.reset(); }

private:
    int decode(unsigned char first);
    // After ESC: true when an escape sequence followed (it is read to its end).
    bool escapeSequence();
    std::optional<unsigned char> take(int waitMs);

    ByteSource& source_;
    Charset charset_;
    std::optional<unsigned char> held_;
};

}  // namespace mox::platform
