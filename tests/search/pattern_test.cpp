// The three matching tests as tables. Narrow literals are CP932: "ア" is the
// two bytes 0x83 0x41.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/search/pattern.h"

namespace mox::search {
namespace {

struct MatchCase {
    std::string text;
    std::string pattern;
    bool expected;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

TEST(WildcardMatch, StarQuestionMarkLengthAndLetterCase) {
    const MatchCase cases[] = {
        {"README", "*", true},
        {"", "*", true},
        {"README", "READ*", true},
        {"READ", "READ*", true},
        {"REA", "READ*", false},
        {"READ", "?EAD", true},
        {"HEAD", "?EAD", true},
        {"HEADS", "?EAD", false},
        {"EAD", "?EAD", false},
        {"README", "READ", false},  // a shorter pattern fails at the text's next byte
        {"READ", "README", false},
        {"READ", "read", true},
        {"read", "READ", true},
        {"ReAd", "rEaD", true},
        {"ABC", "???", true},
        {"AB", "???", false},
        {"ABCD", "???", false},
        {"AXY", "A*B", true},  // "*" ends the pattern: A*B means A*
        {"A", "A*B", true},
        {"BXY", "A*B", false},
        {"R", "", false},
        {"", "", true},
        // Only a to z fold: "@" (0x40) and "`" (0x60) stay different.
        {"@", "`", false},
        {"[", "{", false},
        // A name longer than the 8 bytes of a name record can never match
        // without "*".
        {"ABCDEFGH", "ABCDEFGHI", false},
        {"ABCDEFGH", "ABCDEFGH*", true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(WildcardMatch, DoubleByteCharactersCompareExactlyAndTakeTwoQuestionMarks) {
    const MatchCase cases[] = {
        {"日本", "????", true},
        {"日本", "日本", true},
        {"日本", "日*", true},
        {"日本", "日??", true},
        {"日本", "??", false},
        {"日本", "日?", false},
        {"日本", "本日", false},
        {"日本", "???", false},
        // "?" takes one byte: after it the trail byte of ア (0x41) stands
        // alone and compares like the letter A.
        {"ア", "??", true},
        {"ア", "?", false},
        {"ア", "?A", true},
        {"ア", "?a", true},
        // Inside a double-byte character nothing folds: ア is 83 41 and ヂ is
        // 83 61, whose trail bytes are A and a.
        {"ア", "ヂ", false},
        // Full-width letters are other characters, not letters.
        {"ａ", "Ａ", false},
        {"ｶﾅ", "ｶﾅ", true},
        {"ｶﾅ", "??", true},
        {"ｶﾞ", "ｶ?", true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.expected) << hex(c.text) << "/ " << hex(c.pattern);
    }
}

TEST(WildcardMatch, DotLessNamesKeepTheirTrailingSpaces) {
    // A name without a dot is stored padded with spaces to 8 bytes.
    const MatchCase cases[] = {
        {"README  ", "README", false},
        {"README  ", "README*", true},
        {"README  ", "README??", true},
        {"README  ", "*", true},
        {"README  ", "README  ", true},
        {"README", "README", true},  // the name part of README.TXT
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.expected) << "[" << c.text << "] / " << c.pattern;
    }
}

TEST(WildcardMatch, TextsEndAtTheirFirstNul) {
    // Name records read back as 8 bytes: the key of README.TXT is "README",
    // a NUL and a space.
    EXPECT_TRUE(wildcardMatch(std::string("README\0 ", 8), "README"));
    EXPECT_FALSE(wildcardMatch(std::string("README\0 ", 8), "README?"));
    EXPECT_TRUE(wildcardMatch("README", std::string("READ*\0X", 7)));
    // A name cut after a lead byte (a damaged record): no read past it.
    EXPECT_TRUE(wildcardMatch("ABCDEFG\x88", "ABCDEFG\x88"));
    EXPECT_TRUE(wildcardMatch("ABCDEFG\x88", "*"));
    EXPECT_FALSE(wildcardMatch("ABCDEFG\x88", "ABCDEFG"));
}

TEST(SubstringMatch, OccursAtCharacterBoundariesWithLettersFolded) {
    const MatchCase cases[] = {
        {"README", "ME", true},
        {"README", "me", true},
        {"README", "README", true},
        {"README", "readme", true},
        {"README", "README1", false},
        {"README", "R", true},
        {"README", "E", true},
        {"README", "X", false},
        {"", "A", false},
        {"HELLO", "LO", true},  // at the very end
        {"HELLO", "LOX", false},
        {"@", "`", false},
        // Double-byte characters are stepped over as one unit.
        {"ABアCD", "CD", true},
        {"ABアCD", "アC", true},
        {"xア", "ア", true},
        {"日本語", "本", true},
        {"日本語", "語", true},
        {"日本語", "英", false},
        // ア is 83 41, イ is 83 43: neither the trail byte of ア (A) nor
        // the pair trail of ア + lead of イ starts a character.
        {"アイ", "A", false},
        {"アイ", "A\x83", false},
        {"アイ", "イ", true},
        // Every compared byte folds, trail bytes included: ヂ (83 61) is
        // found where ア (83 41) stands.
        {"ア", "ヂ", true},
        {"ｶﾅ", "ﾅ", true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(substringMatch(c.text, c.pattern), c.expected) << hex(c.text) << "/ " << hex(c.pattern);
    }
}

struct NormaliseCase {
    std::string source;
    std::string expected;
};

// The kana table row by row: full-width katakana and hiragana, and what
// both become.
TEST(Normalise, KanaRowsBecomeHalfWidthKatakana) {
    struct Row {
        const char* katakana;
        const char* hiragana;
        const char* halfWidth;
    } rows[] = {
        {"アイウエオ", "あいうえお", "ｱｲｳｴｵ"},
        {"ァィゥェォ", "ぁぃぅぇぉ", "ｧｨｩｪｫ"},
        {"カキクケコ", "かきくけこ", "ｶｷｸｹｺ"},
        {"ガギグゲゴ", "がぎぐげご", "ｶﾞｷﾞｸﾞｹﾞｺﾞ"},
        {"サシスセソ", "さしすせそ", "ｻｼｽｾｿ"},
        {"ザジズゼゾ", "ざじずぜぞ", "ｻﾞｼﾞｽﾞｾﾞｿﾞ"},
        {"タチツテト", "たちつてと", "ﾀﾁﾂﾃﾄ"},
        {"ダヂヅデド", "だぢづでど", "ﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ"},
        {"ナニヌネノ", "なにぬねの", "ﾅﾆﾇﾈﾉ"},
        {"ハヒフヘホ", "はひふへほ", "ﾊﾋﾌﾍﾎ"},
        {"バビブベボ", "ばびぶべぼ", "ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ"},
        {"パピプペポ", "ぱぴぷぺぽ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
        {"マミムメモ", "まみむめも", "ﾏﾐﾑﾒﾓ"},
        {"ラリルレロ", "らりるれろ", "ﾗﾘﾙﾚﾛ"},
        {"ヤユヨ", "やゆよ", "ﾔﾕﾖ"},
        {"ワン", "わん", "ﾜﾝ"},
        {"ャュョッ", "ゃゅょっ", "ｬｭｮｯ"},
    };
    std::size_t characters = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(normalise(row.katakana), row.halfWidth) << hex(row.katakana);
        EXPECT_EQ(normalise(row.hiragana), row.halfWidth) << hex(row.hiragana);
        characters += std::string(row.katakana).size() / 2;
    }
    EXPECT_EQ(characters, 79u);
}

TEST(Normalise, CharactersLeftOutOfTheKanaTableStay) {
    const NormaliseCase cases[] = {
        {"ヲヰヱヮヴヵヶ", "ヲヰヱヮヴヵヶ"},
        {"をゐゑゎ", "をゐゑゎ"},
        {"ー", "ー"},
        {"ゲーム", "ｹﾞーﾑ"},
        // Half-width katakana and every other single byte are left alone.
        {"ｶﾞｷﾞｸﾞ ｦｰ", "ｶﾞｷﾞｸﾞ ｦｰ"},
        {"abc XYZ 123", "abc XYZ 123"},
        {"漢字", "漢字"},
        {"〒※", "〒※"},
    };
    for (const NormaliseCase& c : cases) EXPECT_EQ(normalise(c.source), c.expected) << hex(c.source);
}

TEST(Normalise, FullWidthAsciiBecomesAscii) {
    // The full-width form of every printable ASCII character, as the
    // table lists it (the backslash's form is the yen sign).
    struct Form {
        char ascii;
        unsigned code;
    };
    std::vector<Form> forms = {
        {' ', 0x8140}, {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190},  {'%', 0x8193},
        {'&', 0x8195}, {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B},
        {',', 0x8143}, {'-', 0x817C}, {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146},  {';', 0x8147},
        {'<', 0x8183}, {'=', 0x8181}, {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197},  {'[', 0x816D},
        {'\\', 0x818F}, {']', 0x816E}, {'^', 0x814F}, {'_', 0x8151}, {'`', 0x8165}, {'{', 0x816F},
        {'|', 0x8162}, {'}', 0x8170}, {'~', 0x8150},
    };
    for (unsigned i = 0; i < 10; ++i) forms.push_back({static_cast<char>('0' + i), 0x824F + i});
    for (unsigned i = 0; i < 26; ++i) forms.push_back({static_cast<char>('A' + i), 0x8260 + i});
    for (unsigned i = 0; i < 26; ++i) forms.push_back({static_cast<char>('a' + i), 0x8281 + i});
    ASSERT_EQ(forms.size(), 95u);
    for (const Form& form : forms) {
        std::string fullWidth = {static_cast<char>(form.code >> 8), static_cast<char>(form.code & 0xFF)};
        EXPECT_EQ(normalise(fullWidth), std::string(1, form.ascii)) << hex(fullWidth);
    }
    EXPECT_EQ(normalise("ＡＢＣａｂｃ０１２"), "ABCabc012");
    EXPECT_EQ(normalise("Ｃ＋＋で書く"), "C++ﾃﾞ書ｸ");
}

TEST(Normalise, NeverGrowsAndNeverSplitsACharacter) {
    // 39 voiced kana and a letter: a 79-byte comment stays 79 bytes.
    std::string comment;
    std::string folded;
    for (int i = 0; i < 39; ++i) {
        comment += "ガ";
        folded += "ｶﾞ";
    }
    comment += "A";
    folded += "A";
    ASSERT_EQ(comment.size(), 79u);
    EXPECT_EQ(normalise(comment), folded);
    EXPECT_LE(normalise("あいうえおかきくけこ").size(), std::string("あいうえおかきくけこ").size());

    // A buffer too small for the next character ends before it.
    char buffer[4];
    EXPECT_EQ(normalise("ガガ", buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer), "ｶﾞ");
    EXPECT_EQ(normalise("漢字", buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer), "漢");
    // A lead byte at the end of a text stays alone.
    EXPECT_EQ(normalise("ア\x83"), "ｱ\x83");
}

// Random texts put together from pieces (characters, or bytes that are
// not whole characters), the same on every run.
class RandomTexts {
public:
    RandomTexts(std::vector<std::string> pieces, std::uint32_t seed) : pieces_(std::move(pieces)), seed_(seed) {}

    // Between `least` and `most` pieces.
    std::string text(std::uint32_t least, std::uint32_t most) {
        std::string text;
        const std::uint32_t length = least + next() % (most - least + 1);
        for (std::uint32_t k = 0; k < length; ++k) text += pieces_[next() % pieces_.size()];
        return text;
    }

private:
    std::uint32_t next() {
        seed_ = seed_ * 1103515245u + 12345u;
        return seed_ >> 16;
    }

    std::vector<std::string> pieces_;
    std::uint32_t seed_;
};

// A text that fits its buffer is folded on a path of its own, without the
// checks on the way; a buffer one byte short of the text takes the checked
// path. Both must write the same characters, the checked one stopping only
// where the buffer is full.
TEST(Normalise, BothPathsFoldAlike) {
    RandomTexts random({"ア", "が", "パ", "ー", "ヴ", "を", "ｱ", "ﾞ", "Ａ", "ｚ", "０", "　", "＼", "漢", "字",
                        "\x81\x40", "\x83\x97", "a", " ", "~", "\x82", "\x83"},
                       12345);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = random.text(1, 30);
        const std::string whole = normalise(text);
        std::vector<char> buffer(text.size());
        const std::size_t n = normalise(text, buffer.data(), buffer.size());
        const std::string checked(buffer.data(), n);
        EXPECT_EQ(whole.compare(0, checked.size(), checked), 0) << hex(text);
        if (whole.size() < text.size()) {
            EXPECT_EQ(checked, whole) << hex(text);
        }
        EXPECT_LE(whole.size(), text.size()) << hex(text);
    }
}

// The pre-scan's quick test may only refuse what the full tests refuse:
// over random names and patterns of letters in both cases, "?", "*",
// digits and double-byte characters, never a match that it turns away;
// and it does turn most texts away.
TEST(QuickReject, RefusesOnlyWhatTheFullTestRefuses) {
    RandomTexts random({"a", "A", "k", "K", "0", "5", "?", "*", "_", "ア", "漢", "\x81", "\x82\x60", " ", "b"}, 99);
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string name = random.text(0, 5);
        name.resize(8, round % 2 ? ' ' : '\0');
        const std::string pattern = random.text(0, 3);
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        for (bool wildcard : {true, false}) {
            const bool full = wildcard ? wildcardMatch(name, pattern) : substringMatch(name, pattern);
            const bool quick = QuickReject(pattern, wildcard).mayMatch(bytes, 8);
            if (full) {
                EXPECT_TRUE(quick) << hex(name) << "/ " << hex(pattern) << (wildcard ? " wild" : " grep");
            }
            refused += quick ? 0 : 1;
        }
    }
    EXPECT_GT(refused, 10000);
}

// The comment search's quick test may only refuse what the folded test
// refuses: random comments and patterns of kana in all three widths, voiced
// kana, full-width and half-width letters and digits in both cases, kanji
// (some with a trail byte that is a letter), the long-vowel mark and lone
// lead bytes.
TEST(FoldedReject, RefusesOnlyWhatTheFoldedTestRefuses) {
    RandomTexts random({"カ", "か", "ｶ", "ガ", "が", "ｶﾞ", "ﾞ", "パ", "ﾊﾟ", "ー", "を", "ヴ", "Ａ", "ａ", "A",
                        "a", "９", "9", "　", " ", "漢", "\x88\x61", "\x88\x41", "版", "\x82", "\x94", "＼",
                        "\\", "ｚ", "Z"},
                       7);
    int refused = 0;
    int matched = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string text = random.text(0, 8);
        const std::string pattern = normalise(random.text(0, round % 3 + 1));
        const bool full = normalisedSubstringMatch(text, pattern);
        const bool quick = FoldedReject(pattern).mayMatch(text);
        if (full) {
            EXPECT_TRUE(quick) << hex(text) << "/ " << hex(pattern);
            ++matched;
        }
        refused += quick ? 0 : 1;
    }
    EXPECT_GT(matched, 1000);
    EXPECT_GT(refused, 10000);
}

TEST(NormalisedSubstringMatch, KanaAndFullWidthFormsCompareEqual) {
    const MatchCase cases[] = {
        {"カナ", "かな", true},
        {"ｶﾅ", "かな", true},
        {"かな", "かな", true},
        {"ひらがなとカタカナ", "カタかな", true},
        {"abc", "ＡＢＣ", true},
        {"ABC", "ａｂｃ", true},
        {"ＡＢＣ", "abc", true},
        {"ガ", "が", true},
        {"ｶﾞ", "が", true},
        {"が", "ｶﾞ", true},
        {"ガ", "ｶ", true},  // ガ folds to ｶﾞ, which begins with ｶ
        {"カ", "が", false},
        {"ツール集", "つーる", true},
        {"ゲームソフト", "そふと", true},
        {"ゲームソフト", "げえむ", false},
        // を, ヲ and ー are not in the kana table: each matches only itself.
        {"を", "を", true},
        {"ヲ", "を", false},
        {"ｦ", "を", false},
        {"ヲ", "ヲ", true},
        {"を", "ヲ", false},
        {"ー", "ー", true},
        {"ｰ", "ー", false},
        {"-", "ー", false},
        // The full-width hyphen folds to "-".
        {"-", "－", true},
        {"\\DOCS", "￥ｄｏｃｓ", true},
        {"説明", "説明書", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(normalisedSubstringMatch(c.text, c.pattern), c.expected) << hex(c.text) << "/ " << hex(c.pattern);
    }
}

}  // namespace
}  // namespace mox::search
