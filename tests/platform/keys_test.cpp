/*
 * Feeds KeyDecoder scripted terminal bytes and checks the keys, lines and echo that come out, for
 * UTF-8, CP932 and EUC-JP input. ScriptedBytes plays the terminal: the decoder pulls bytes through
 * next(), and the gap between two bursts answers a limited wait with nothing, so timing is tested
 * without a clock. The table tests build a new source and decoder for each case, since both carry
 * state from one read to the next. The last test looks at that state: a byte read too far is held
 * for the following call, even when that is another reading method.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace mox::platform {
namespace {

// A u8 literal is an array of char8_t, from which std::string cannot be built directly; the cast
// keeps the UTF-8 bytes as they are, up to the first NUL.
std::string bytes(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Input as a terminal delivers it: bursts of bytes, and between two bursts a
// pause longer than any wait of the decoder.
class ScriptedBytes : public ByteSource {
public:
    explicit ScriptedBytes(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}

    // A pause is reported once: burst_ has already moved on when nothing is returned, so the next
    // call delivers the first byte after the pause. An empty burst is therefore a pause with no
    // byte before it.
    std::optional<unsigned char> next(int waitMs) override {
        waits.push_back(waitMs);
        while (burst_ < bursts_.size()) {
            // Through unsigned char, so that a byte such as 0xB1 arrives as 177 and not as a
            // negative number where char is signed.
            if (pos_ < bursts_[burst_].size()) return static_cast<unsigned char>(bursts_[burst_][pos_++]);
            ++burst_;
            pos_ = 0;
            // A limited wait runs into the pause; waiting without limit outlasts it.
            if (burst_ < bursts_.size() && waitMs >= 0) return std::nullopt;
        }
        return std::nullopt;
    }

    // Tells the end from a pause, as next() returns nothing for both. It turns true only when a
    // call of next() runs past the last burst, not when the last byte is handed out.
    bool endOfInput() const override { return burst_ >= bursts_.size(); }

    // The wait asked for in each call, in order; negative means without limit.
    std::vector<int> waits;

private:
    std::vector<std::string> bursts_;
    std::size_t burst_ = 0;
    std::size_t pos_ = 0;
};

struct KeyCase {
    const char* what;
    Charset charset;
    std::vector<std::string> bursts;
    std::vector<int> keys;
};

TEST(KeyDecoderTest, ReadKeyDecodesTerminalInput) {
    // Literals like "\x97" "a" are split because a hex escape takes all hex digits that follow it,
    // and 'a' is one.
    const KeyCase cases[] = {
        {"plain bytes are their codes", Charset::Utf8, {"aZ5 \x03\x7F"}, {'a', 'Z', '5', ' ', 3, 127}},
        {"CR is CR", Charset::Utf8, {"\r"}, {kKeyCr}},
        {"LF from a script answers as CR", Charset::Utf8, {"y\n"}, {'y', kKeyCr}},
        {"cursor key", Charset::Utf8, {"\x1b[A"}, {kKeyNone}},
        {"cursor key with modifiers", Charset::Utf8, {"\x1b[1;5C" "a"}, {kKeyNone, 'a'}},
        {"function key ending in ~", Charset::Utf8, {"\x1b[15~x"}, {kKeyNone, 'x'}},
        {"SS3 function key", Charset::Utf8, {"\x1bOPq"}, {kKeyNone, 'q'}},
        {"Linux console F1", Charset::Utf8, {"\x1b[[Ab"}, {kKeyNone, 'b'}},
        {"two cursor keys in one read", Charset::Utf8, {"\x1b[A\x1b[B"}, {kKeyNone, kKeyNone}},
        {"lone ESC at the end", Charset::Utf8, {"\x1b"}, {kKeyEsc}},
        {"lone ESC, then more later", Charset::Utf8, {"\x1b", "[A"}, {kKeyEsc, '[', 'A'}},
        {"ESC with a letter gives both", Charset::Utf8, {"\x1bx"}, {kKeyEsc, 'x'}},
        {"ESC before a cursor key", Charset::Utf8, {"\x1b\x1b[A"}, {kKeyEsc, kKeyNone}},
        {"sequence cut by a pause", Charset::Utf8, {"\x1b[1", "x"}, {kKeyNone, 'x'}},
        {"sequence cut by a control byte", Charset::Utf8, {"\x1b[1\rq"}, {kKeyNone, kKeyCr, 'q'}},
        {"UTF-8 two bytes", Charset::Utf8, {bytes(u8"éa")}, {kKeyNone, 'a'}},
        {"UTF-8 three bytes", Charset::Utf8, {bytes(u8"日本")}, {kKeyNone, kKeyNone}},
        {"UTF-8 four bytes", Charset::Utf8, {bytes(u8"😀a")}, {kKeyNone, 'a'}},
        {"UTF-8 cut character", Charset::Utf8, {"\xE6\x97" "a"}, {kKeyNone, 'a'}},
        {"UTF-8 stray continuation byte", Charset::Utf8, {"\x97" "a"}, {kKeyNone, 'a'}},
        {"CP932 double-byte", Charset::Cp932, {"\x93\xFA\x96\x7B"}, {kKeyNone, kKeyNone}},
        {"CP932 trail byte looks like '\\'", Charset::Cp932, {"\x95\x5C" "a"}, {kKeyNone, 'a'}},
        {"CP932 half-width kana is a code", Charset::Cp932, {"\xB1"}, {0xB1}},
        {"EUC-JP JIS X 0208", Charset::EucJp, {"\xC6\xFC" "a"}, {kKeyNone, 'a'}},
        {"EUC-JP half-width kana", Charset::EucJp, {"\x8E\xB1" "a"}, {kKeyNone, 'a'}},
        {"EUC-JP JIS X 0212", Charset::EucJp, {"\x8F\xB0\xA1" "a"}, {kKeyNone, 'a'}},
        {"keys after a pause", Charset::Utf8, {"a", "b"}, {'a', 'b'}},
        {"no input at all", Charset::Utf8, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBytes source(c.bursts);
        KeyDecoder decoder(source, c.charset);
        std::vector<int> keys;
        // Reads exactly as many keys as expected. A key too few shows up as a trailing ESC from
        // the end of input, a key too many in the check after the comparison.
        for (std::size_t i = 0; i < c.keys.size(); ++i) keys.push_back(decoder.readKey());
        EXPECT_EQ(keys, c.keys);
        // Nothing is left over, and the end of input reads as ESC, as often
        // as asked.
        EXPECT_EQ(decoder.readKey(), kKeyEsc);
        EXPECT_TRUE(source.endOfInput());
        EXPECT_EQ(decoder.readKey(), kKeyEsc);
    }
}

TEST(KeyDecoderTest, PollKeyDoesNotWaitForAKey) {
    // The empty first burst makes the first poll find nothing. kKeyNone has two meanings here: no
    // byte has arrived, or a whole key without a code was read.
    ScriptedBytes source({"", "\x1b[Ax", "y"});
    KeyDecoder decoder(source, Charset::Utf8);
    EXPECT_EQ(decoder.pollKey(), kKeyNone);  // nothing typed yet
    EXPECT_EQ(source.waits.front(), 0);
    EXPECT_EQ(decoder.pollKey(), kKeyNone);  // the cursor key, read whole
    EXPECT_EQ(decoder.pollKey(), 'x');
    EXPECT_EQ(decoder.pollKey(), kKeyNone);  // the pause before 'y'
    EXPECT_EQ(decoder.pollKey(), 'y');
    EXPECT_EQ(decoder.pollKey(), kKeyEsc);  // end of input
    // The script lets an unlimited wait pass over a pause, so only the recorded waits can show
    // that one was asked for.
    for (int w : source.waits) EXPECT_GE(w, 0) << "poll key must never wait without limit";
}

TEST(KeyDecoderTest, ReadLineBytesEndsAtNewline) {
    struct Case {
        const char* what;
        std::vector<std::string> bursts;
        std::vector<std::string> lines;
    };
    // CR LF counts as one line end, yet a lone CR ends a line too: in "a\rb\n" the 'b' read after
    // the CR must open the next line. A pause, as between "ab" and "c\n", ends nothing.
    const Case cases[] = {
        {"CR LF and a last line without end", {"abc\r\nxyz"}, {"abc", "xyz"}},
        {"typed in pieces", {"ab", "c\n"}, {"abc"}},
        {"empty line", {"\n\n"}, {"", ""}},
        {"bytes stay as typed", {bytes(u8"日本\n")}, {bytes(u8"日本")}},
        {"a lone CR ends a line, as a script's Enter", {"a\rb\n"}, {"a", "b"}},
        {"CR line ends", {"one\rtwo\r"}, {"one", "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBytes source(c.bursts);
        KeyDecoder decoder(source, Charset::Utf8);
        for (const auto& line : c.lines) EXPECT_EQ(decoder.readLineBytes(), line);
        // An empty line and the end of input both read as "".
        EXPECT_EQ(decoder.readLineBytes(), "");
    }
}

TEST(KeyDecoderTest, EditLineTakesBackWholeCharactersAndCancelsOnEsc) {
    struct Case {
        const char* what;
        Charset charset;
        std::vector<std::string> bursts;
        // The line must stay shorter than this: with 4, "ab" plus the two CP932 bytes of か would
        // make 4 and is refused.
        std::size_t capacity;
        std::optional<std::string> line;  // CP932; nothing when cancelled
        std::string echo;                 // in the terminal's set
    };
    const std::string ka = "\x82\xA9", i = "\x82\xA2";  // か, い in CP932
    // Erasing echoes "\b \b" once per column, not per byte: か is three bytes in UTF-8 but gives
    // two, and clearing あb gives 2 + 1 = 3. Lone ESC bytes stand in a burst of their own, so that
    // the pause marks them as no sequence.
    const Case cases[] = {
        {"plain", Charset::Utf8, {"abc\r"}, 80, "abc", "abc"},
        {"Backspace over a kana takes both columns", Charset::Utf8, {bytes(u8"かい"), "\x7f", "\r"}, 80, ka,
         bytes(u8"かい") + "\b \b\b \b"},
        {"Backspace over half-width kana takes one", Charset::Utf8, {bytes(u8"ｶ"), "\x08", "\n"}, 80, "",
         bytes(u8"ｶ") + "\b \b"},
        {"cursor and function keys are ignored", Charset::Utf8, {"*.T", "\x1b[D", "\x1b[A", "\x1bOP", "\r"}, 80,
         "*.T", "*.T"},
        {"ESC cancels", Charset::Utf8, {"abc", "\x1b", "d\r"}, 80, std::nullopt, "abc"},
        {"Ctrl-U clears", Charset::Utf8, {bytes(u8"あb"), "\x15", "x\r"}, 80, "x",
         bytes(u8"あb") + "\b \b\b \b\b \bx"},
        {"no CP932 form: a beep", Charset::Utf8, {bytes(u8"a😀b\r")}, 80, "ab", "a\ab"},
        {"the line's capacity: a beep", Charset::Utf8, {bytes(u8"abか\r")}, 4, "ab", "ab\a"},
        {"EUC-JP", Charset::EucJp, {"\xA4\xAB\xA4\xA4", "\x7f", "\r"}, 80, ka, "\xA4\xAB\xA4\xA4\b \b\b \b"},
        {"Shift_JIS", Charset::Cp932, {ka + i + "\x7f\r"}, 80, ka, ka + i + "\b \b\b \b"},
        {"end of input ends the line", Charset::Utf8, {"ab"}, 80, "ab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBytes source(c.bursts);
        KeyDecoder decoder(source, c.charset);
        std::string echo;
        EXPECT_EQ(decoder.editLine(c.capacity, [&](std::string_view b) { echo += b; }), c.line);
        EXPECT_EQ(echo, c.echo);
    }
}

TEST(KeyDecoderTest, HeldByteComesFirstUnlessDiscarded) {
    {
        // The decoder must read 'q' to learn that ESC starts no sequence; readLineBytes then
        // begins with that held byte.
        ScriptedBytes source({"\x1bq\n"});
        KeyDecoder decoder(source, Charset::Utf8);
        EXPECT_EQ(decoder.readKey(), kKeyEsc);
        EXPECT_EQ(decoder.readLineBytes(), "q");
    }
    {
        ScriptedBytes source({"\x1bqr"});
        KeyDecoder decoder(source, Charset::Utf8);
        EXPECT_EQ(decoder.readKey(), kKeyEsc);
        // Drops only the 'q' already taken from the source; 'r' has not been read yet and stays.
        decoder.discardHeld();
        EXPECT_EQ(decoder.readKey(), 'r');
    }
    {
        ScriptedBytes source({"\xE6\x97" "a"});  // the byte after a cut character
        KeyDecoder decoder(source, Charset::Utf8);
        EXPECT_EQ(decoder.pollKey(), kKeyNone);
        EXPECT_EQ(decoder.pollKey(), 'a');
    }
}

}  // namespace
}  // namespace mox::platform
