#include "platform/cp932.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

// Narrow literals are CP932 at run time; the bytes are spelled out where the
// trail byte is what the case is about.
//   "表" = 95 5C (trail byte is '\')   "Ｂ" = 82 61 (trail byte is 'a')
//   "ｱ"  = B1 (single-byte kana)        "日" = 93 FA

TEST(Cp932Test, CharacterBoundaryNeverSplitsADoubleByteCharacter) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::size_t expected;
    };
    const Case cases[] = {
        {"", 5, 0},
        {"abc", 2, 2},
        {"abc", 10, 3},
        {"\x93\xFA\x96\x7B", 1, 0},      // 日本: cut inside the first character
        {"\x93\xFA\x96\x7B", 2, 2},
        {"\x93\xFA\x96\x7B", 3, 2},
        {"a\x95\x5C" "b", 2, 1},          // 表: its trail byte is no character of its own
        {"a\x95\x5C" "b", 3, 3},
        {"\xB1\xB2\xB3", 2, 2},           // half-width kana are single bytes
        {"\x95\x5C\x95\x5C", 3, 2},
        {"\x93", 1, 1},                   // a lone lead byte at the very end is kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterBoundary(c.text, c.max), c.expected) << "max " << c.max << " of " << testing::PrintToString(c.text);
        EXPECT_EQ(cutAtCharacterBoundary(c.text, c.max), std::string(c.text.substr(0, c.expected)));
    }
}

TEST(Cp932Test, UpperCaseLeavesTrailBytesAlone) {
    struct Case {
        std::string input;
        std::size_t from;
        std::string expected;
    };
    const Case cases[] = {
        {"abc.txt", 0, "ABC.TXT"},
        {"dir/sub/name.db", 8, "dir/sub/NAME.DB"},
        // Ｂ ｂ ... : trail bytes 0x61..0x7A look like a..z and stay
        {"\x82\x61\x82\x7A" "x", 0, "\x82\x61\x82\x7A" "X"},
        {"\x82\x61" "a\x82\x62" "z", 0, "\x82\x61" "A\x82\x62" "Z"},
        {"\x95\x5C" "a", 0, "\x95\x5C" "A"},
        {"\xB1" "a", 0, "\xB1" "A"},  // single-byte kana is no lead byte
        {"\x82", 0, "\x82"},          // lone lead byte at the end
    };
    for (const auto& c : cases) {
        std::string text = c.input;
        upperCaseOutsideDoubleByte(text, c.from);
        EXPECT_EQ(text, c.expected) << testing::PrintToString(c.input);
    }
}

TEST(Cp932Test, EqualsIgnoreCaseIsAsciiOnly) {
    EXPECT_TRUE(equalsIgnoreCase("copy", "COPY"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_FALSE(equalsIgnoreCase("copy", "COPY "));
    EXPECT_FALSE(equalsIgnoreCase("copx", "COPY"));
}

TEST(Cp932Test, DecimalValueReadsAsDosAtoi) {
    struct Case {
        std::string_view text;
        int expected;
    };
    const Case cases[] = {
        {"0", 0},       {"42", 42},     {"  42", 42}, {"\t7", 7},    {"-12", -12}, {"+5", 5},
        {"12abc", 12},  {"abc", 0},     {"", 0},      {"-", 0},      {" - 3", 0},  {"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(decimalValue(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(Cp932Test, FormatGrowsBeyondAnyFixedBuffer) {
    std::string long_(1000, 'x');
    EXPECT_EQ(format("%s|%d", long_.c_str(), 7), long_ + "|7");
    EXPECT_EQ(format("%s", ""), "");
}

}  // namespace
}  // namespace mox
