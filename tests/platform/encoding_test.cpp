#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::platform {
namespace {

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A host path with the given characters, in the host's own string type.
HostPath hostText(std::u8string_view text) {
    HostPath out;
    if constexpr (sizeof(HostPath::value_type) == 1) {
        for (char8_t c : text) out.push_back(static_cast<HostPath::value_type>(c));
    } else {
        // UTF-16 from well-formed UTF-8.
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = text[i];
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (n > 1) c &= (0x7F >> n);
            for (int k = 1; k < n; ++k) c = (c << 6) | (text[i + k] & 0x3F);
            i += n;
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(static_cast<HostPath::value_type>(0xD800 + (c >> 10)));
                out.push_back(static_cast<HostPath::value_type>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<HostPath::value_type>(c));
            }
        }
    }
    return out;
}

// The CP932 side is spelled in bytes: these are the characters that plain
// Shift-JIS tables lack or map elsewhere.
struct Pair {
    const char8_t* unicode;
    const char* cp932;
};
const Pair kPairs[] = {
    {u8"ABC abc 0123 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "ABC abc 0123 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    {u8"日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
    {u8"表示", "\x95\x5C\x8E\xA6"},               // 表: trail byte 0x5C
    {u8"ｱｲｳ", "\xB1\xB2\xB3"},                    // half-width kana
    {u8"①②⑳", "\x87\x40\x87\x41\x87\x53"},       // NEC row 13
    {u8"㈱", "\x87\x8A"},
    {u8"髙", "\xFB\xFC"},                         // IBM extension
    {u8"～", "\x81\x60"},                         // FULLWIDTH TILDE, not WAVE DASH
    {u8"－", "\x81\x7C"},                         // FULLWIDTH HYPHEN-MINUS
    {u8"∥", "\x81\x61"},
    {u8"C:\\DOS\\表.TXT", "C:\\DOS\\\x95\x5C.TXT"},
};

TEST(EncodingTest, Utf8AndCp932RoundTrip) {
    for (const auto& p : kPairs) {
        SCOPED_TRACE(utf8(p.unicode));
        EXPECT_EQ(toCp932(utf8(p.unicode), Charset::Utf8), p.cp932);
        EXPECT_EQ(fromCp932(p.cp932, Charset::Utf8), utf8(p.unicode));
        EXPECT_EQ(fromHostPath(toHostPath(p.cp932)), p.cp932);
        EXPECT_EQ(toHostPath(p.cp932), hostText(p.unicode));
    }
}

TEST(EncodingTest, EucJpRoundTrip) {
    const std::string cp932 = "A\x93\xFA\x96\x7B\xB1";  // A日本ｱ
    const std::string euc = "A\xC6\xFC\xCB\xDC\x8E\xB1";
    EXPECT_EQ(fromCp932(cp932, Charset::EucJp), euc);
    EXPECT_EQ(toCp932(euc, Charset::EucJp), cp932);
}

TEST(EncodingTest, Cp932TerminalKeepsTheBytes) {
    // Both NEC and IBM codes of the same character stay what they were.
    const std::string text = "\x87\x40\xFA\x40\xEE\xEF\x95\x5C";
    EXPECT_EQ(fromCp932(text, Charset::Cp932), text);
    EXPECT_EQ(toCp932(text, Charset::Cp932), text);
}

TEST(EncodingTest, EveryUnconvertibleCharacterLeavesOneReplacement) {
    struct Case {
        const char* what;
        std::string text;
        char replacement;
        std::string expected;
    };
    const Case cases[] = {
        {"emoji in a name", utf8(u8"a😀b"), '_', "a_b"},
        {"emoji in text", utf8(u8"a😀b"), '?', "a?b"},
        {"Hangul", utf8(u8"한국"), '?', "??"},
        {"euro sign", utf8(u8"1€"), '?', "1?"},
        {"several in a row", utf8(u8"😀😀x"), '_', "__x"},
        {"invalid byte", "a\xFF" "b", '?', "a?b"},
        {"character cut at the end", "x\xE6\x97", '?', "x?"},
        {"character cut in the middle", "\xE6\x97" "a", '?', "?a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toCp932(c.text, Charset::Utf8, c.replacement), c.expected);
    }
    // Host names: characters without a CP932 form become '_', the name stays.
    // (Macro arguments become narrow literals: the emoji stays outside.)
    const HostPath photo = hostText(u8"dir/写真😀.jpg");
    EXPECT_EQ(fromHostPath(photo), "dir/\x8E\xCA\x90\x5E_.jpg");
}

TEST(EncodingTest, BrokenCp932BecomesQuestionMark) {
    EXPECT_EQ(fromCp932("ab\x81", Charset::Utf8), "ab?");
    EXPECT_EQ(fromCp932("\x81\n", Charset::Utf8), "?\n");  // a lead byte without its trail
}

TEST(EncodingTest, IsNonAsciiUtf8) {
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"plain ascii\r\n", false},
        {utf8(u8"コメント"), true},
        {utf8(u8"ascii and é"), true},
        {"\x83\x52\x83\x81\x83\x93\x83\x67", false},  // コメント in CP932
        {"abc\xE6\x97", false},                       // cut at the end
        {"\xC0\xAF", false},                          // overlong '/'
        {"\xED\xA0\x80", false},                      // surrogate
        {"\xF4\x90\x80\x80", false},                  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(isNonAsciiUtf8(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(EncodingTest, OutputConverterJoinsASplitCharacter) {
    OutputConverter out(Charset::Utf8);
    EXPECT_EQ(out.convert("a\x93"), "a");  // 日 waits for its trail byte
    EXPECT_EQ(out.convert("\xFA\x96"), utf8(u8"日"));
    EXPECT_EQ(out.convert("\x7B\n"), utf8(u8"本\n"));
    EXPECT_EQ(out.finish(), "");

    // A trail byte that looks like '\' is never taken for one.
    OutputConverter split(Charset::Utf8);
    std::string joined = split.convert("\x95");
    joined += split.convert("\x5C");
    EXPECT_EQ(joined, utf8(u8"表"));

    OutputConverter sjis(Charset::Cp932);
    EXPECT_EQ(sjis.convert("\x87"), "");
    EXPECT_EQ(sjis.convert("\x40"), "\x87\x40");
}

TEST(EncodingTest, OutputConverterPassesEscapeSequences) {
    OutputConverter out(Charset::Utf8);
    EXPECT_EQ(out.convert("\x1b[7m\x81\x9A\x83\x47\x83\x89\x81\x5B\x81\x9A\x1b[0m"),
              utf8(u8"\x1b[7m★エラー★\x1b[0m"));
    OutputConverter euc(Charset::EucJp);
    EXPECT_EQ(euc.convert("\x1b[2J\x1b[1;1H"), "\x1b[2J\x1b[1;1H");
}

TEST(EncodingTest, OutputConverterFinishReplacesALoneLeadByte) {
    OutputConverter out(Charset::Utf8);
    EXPECT_EQ(out.convert("x\x82"), "x");
    EXPECT_EQ(out.finish(), "?");
    EXPECT_EQ(out.finish(), "");
}

}  // namespace
}  // namespace mox::platform
