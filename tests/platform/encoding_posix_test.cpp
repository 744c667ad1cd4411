// CP932 text shown on a UTF-8 terminal is converted by a table built into
// the program; the host's iconv is the reference it must agree with.
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace mox::platform {
namespace {

// The host's own conversion of one character, or nothing when it has none.
std::optional<std::string> iconvUtf8(const std::string& cp932) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char out[16];
    char* in = const_cast<char*>(cp932.data());
    std::size_t inLeft = cp932.size();
    char* at = out;
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(at - out));
}

// Every code, alone and between ASCII (where the table's form is joined to
// its neighbours): a character the host converts gives the host's bytes;
// one it cannot gives the replacement, as before the table.
TEST(EncodingPosixTest, EveryCp932CodeAsTheHostConvertsIt) {
    if (!iconvUtf8("A")) GTEST_SKIP() << "this host's iconv has no CP932";
    unsigned checked = 0;
    auto check = [&](const std::string& code) {
        std::optional<std::string> expected = iconvUtf8(code);
        if (!expected) return;
        ++checked;
        ASSERT_EQ(fromCp932(code, Charset::Utf8), *expected) << std::hex << static_cast<int>(code[0] & 0xFF);
        ASSERT_EQ(fromCp932("a" + code + code + "z", Charset::Utf8), "a" + *expected + *expected + "z");
    };
    for (unsigned c = 0x80; c <= 0xFF; ++c) check(std::string(1, static_cast<char>(c)));
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            check(std::string{static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    // Half-width katakana and the JIS, NEC and IBM double-byte sets.
    EXPECT_GT(checked, 9000u);
}

TEST(EncodingPosixTest, CodesTheHostCannotConvertAreReplaced) {
    struct Case {
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {"\x80", "?"},                    // no character in CP932
        {"A\xA0" "B", "A?B"},
        {"\x85\x40", "?"},                // an empty row: one replacement for the pair
        {"\x93\xFA\xFD\x96\x7B", "\xE6\x97\xA5?\xE6\x9C\xAC"},  // 日?本
        {"\x93", "?"},                    // a lead byte at the end
    };
    for (const Case& c : cases) EXPECT_EQ(fromCp932(c.cp932, Charset::Utf8), c.utf8);
}

}  // namespace
}  // namespace mox::platform
