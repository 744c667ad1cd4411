#include "core/search/pattern.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/cp932.h"

namespace mox::search {

namespace {

// The kana table: entry i of the full-width katakana and of the hiragana
// list both fold to entry i of the half-width list. ヲヰヱヮヴヵヶ, をゐゑゎ
// and the long-vowel mark ー are left out on purpose: they stay as they are.
constexpr std::size_t kKanaEntries = 79;

constexpr std::string_view kKatakana =
    "アイウエオ"
    "ァィゥェォ"
    "カキクケコ"
    "ガギグゲゴ"
    "サシスセソ"
    "ザジズゼゾ"
    "タチツテト"
    "ダヂヅデド"
    "ナニヌネノ"
    "ハヒフヘホ"
    "バビブベボ"
    "パピプペポ"
    "マミムメモ"
    "ラリルレロ"
    "ヤユヨ"
    "ワン"
    "ャュョッ";

constexpr std::string_view kHiragana =
    "あいうえお"
    "ぁぃぅぇぉ"
    "かきくけこ"
    "がぎぐげご"
    "さしすせそ"
    "ざじずぜぞ"
    "たちつてと"
    "だぢづでど"
    "なにぬねの"
    "はひふへほ"
    "ばびぶべぼ"
    "ぱぴぷぺぽ"
    "まみむめも"
    "らりるれろ"
    "やゆよ"
    "わん"
    "ゃゅょっ";

constexpr std::array<std::string_view, kKanaEntries> kHalfWidth = {
    "ｱ",  "ｲ",  "ｳ",  "ｴ",  "ｵ",   // vowels
    "ｧ",  "ｨ",  "ｩ",  "ｪ",  "ｫ",   // small vowels
    "ｶ",  "ｷ",  "ｸ",  "ｹ",  "ｺ",   // k
    "ｶﾞ", "ｷﾞ", "ｸﾞ", "ｹﾞ", "ｺﾞ",  // g
    "ｻ",  "ｼ",  "ｽ",  "ｾ",  "ｿ",   // s
    "ｻﾞ", "ｼﾞ", "ｽﾞ", "ｾﾞ", "ｿﾞ",  // z
    "ﾀ",  "ﾁ",  "ﾂ",  "ﾃ",  "ﾄ",   // t
    "ﾀﾞ", "ﾁﾞ", "ﾂﾞ", "ﾃﾞ", "ﾄﾞ",  // d
    "ﾅ",  "ﾆ",  "ﾇ",  "ﾈ",  "ﾉ",   // n
    "ﾊ",  "ﾋ",  "ﾌ",  "ﾍ",  "ﾎ",   // h
    "ﾊﾞ", "ﾋﾞ", "ﾌﾞ", "ﾍﾞ", "ﾎﾞ",  // b
    "ﾊﾟ", "ﾋﾟ", "ﾌﾟ", "ﾍﾟ", "ﾎﾟ",  // p
    "ﾏ",  "ﾐ",  "ﾑ",  "ﾒ",  "ﾓ",   // m
    "ﾗ",  "ﾘ",  "ﾙ",  "ﾚ",  "ﾛ",   // r
    "ﾔ",  "ﾕ",  "ﾖ",               // y
    "ﾜ",  "ﾝ",                     // w, n
    "ｬ",  "ｭ",  "ｮ",  "ｯ",         // small y, small tsu
};

static_assert(kKatakana.size() == 2 * kKanaEntries);
static_assert(kHiragana.size() == 2 * kKanaEntries);

// The full-width Shift-JIS form of every printable ASCII character, in the
// order of the ASCII codes from 0x20 (space) to 0x7E (~). The backslash's
// form is the yen sign, as on Japanese DOS.
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::array<std::uint16_t, 95> kFullWidthAscii = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  //   ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0 - 7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A - G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H - O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P - W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a - g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h - o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p - w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // x y z { | } ~
};

// Every character that the folding changes has a lead byte 0x81 to 0x83.
// The lists are turned once, at compile time, into one table over those
// codes, which gives the same answers as searching the katakana list, then
// the hiragana list, then the full-width ASCII table.
constexpr unsigned kFirstFoldLead = 0x81;
constexpr unsigned kFoldLeads = 3;
constexpr std::int16_t kUnchanged = -1;
constexpr std::int16_t kAsciiBase = 0x100;  // kAsciiBase + c: the ASCII byte c

struct FoldTable {
    std::array<std::int16_t, kFoldLeads * 256> fold{};

    constexpr FoldTable() {
        for (auto& f : fold) f = kUnchanged;
        addKana(kKatakana);
        addKana(kHiragana);
        for (std::size_t c = 0; c < kFullWidthAscii.size(); ++c) {
            set(kFullWidthAscii[c] >> 8, kFullWidthAscii[c] & 0xFF,
                static_cast<std::int16_t>(kAsciiBase + kFirstPrintable + c));
        }
    }
    constexpr void addKana(std::string_view list) {
        for (std::size_t i = 0; i < kKanaEntries; ++i) {
            set(static_cast<unsigned char>(list[2 * i]), static_cast<unsigned char>(list[2 * i + 1]),
                static_cast<std::int16_t>(i));
        }
    }
    // The first list that holds a character decides it.
    constexpr void set(unsigned lead, unsigned trail, std::int16_t value) {
        if (lead < kFirstFoldLead || lead >= kFirstFoldLead + kFoldLeads) return;
        std::int16_t& slot = fold[(lead - kFirstFoldLead) * 256 + trail];
        if (slot == kUnchanged) slot = value;
    }
    constexpr std::int16_t lookup(unsigned char lead, unsigned char trail) const {
        if (lead < kFirstFoldLead || lead >= kFirstFoldLead + kFoldLeads) return kUnchanged;
        return fold[(lead - kFirstFoldLead) * 256u + trail];
    }
};

constexpr FoldTable kFoldTable;

// What the folding writes for each character with a lead byte 0x81 to
// 0x83, packed for the fast path of normalise: the bytes in the low 16 bits
// (the first lowest), their count above. Built from the fold table.
struct PackedFolds {
    std::array<std::uint32_t, kFoldLeads * 256> out{};

    constexpr PackedFolds();
};

constexpr std::uint32_t packBytes(std::string_view bytes) {
    std::uint32_t packed = static_cast<std::uint32_t>(bytes.size()) << 16;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    }
    return packed;
}

constexpr PackedFolds::PackedFolds() {
    for (unsigned lead = kFirstFoldLead; lead < kFirstFoldLead + kFoldLeads; ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::int16_t fold = kFoldTable.lookup(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            std::uint32_t& slot = out[(lead - kFirstFoldLead) * 256 + trail];
            if (fold == kUnchanged) {
                slot = 2u << 16 | trail << 8 | lead;
            } else if (fold >= kAsciiBase) {
                slot = 1u << 16 | static_cast<std::uint32_t>(fold - kAsciiBase);
            } else {
                slot = packBytes(kHalfWidth[static_cast<std::size_t>(fold)]);
            }
        }
    }
}

constexpr PackedFolds kPackedFolds;

// The fast path writes two bytes for every double-byte character, whatever
// it becomes: a fold's result is one or two bytes, never more.
constexpr bool foldsAreShort() {
    for (std::string_view piece : kHalfWidth) {
        if (piece.empty() || piece.size() > 2) return false;
    }
    return true;
}
static_assert(foldsAreShort());

// Every character of the lists made it into the table.
constexpr bool everyCharacterFolds() {
    for (std::string_view list : {kKatakana, kHiragana}) {
        for (std::size_t i = 0; i < kKanaEntries; ++i) {
            if (kFoldTable.lookup(static_cast<unsigned char>(list[2 * i]),
                                  static_cast<unsigned char>(list[2 * i + 1])) != static_cast<std::int16_t>(i)) {
                return false;
            }
        }
    }
    for (std::size_t c = 0; c < kFullWidthAscii.size(); ++c) {
        if (kFoldTable.lookup(static_cast<unsigned char>(kFullWidthAscii[c] >> 8),
                              static_cast<unsigned char>(kFullWidthAscii[c] & 0xFF)) !=
            static_cast<std::int16_t>(kAsciiBase + kFirstPrintable + c)) {
            return false;
        }
    }
    return true;
}
static_assert(everyCharacterFolds());

// The letter folding of every test that ignores case: only a to z.
constexpr unsigned char foldLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// A plain loop: the texts are names and comments of a few bytes, shorter
// than a call into the library's search costs.
constexpr bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view untilNul(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] != '\0') ++n;
    return text.substr(0, n);
}

// A byte of a text, NUL past its end, as the walks over NUL-terminated
// strings see it.
unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

}  // namespace

bool wildcardMatch(std::string_view text, std::string_view pattern) {
    text = untilNul(text);
    pattern = untilNul(pattern);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char p = byteAt(pattern, i);
        if (p == '*') return true;
        if (p == '?') {
            ++i;
            continue;
        }
        unsigned char t = byteAt(text, i);
        if (isLeadByte(t)) {
            if (p != t || byteAt(pattern, i + 1) != byteAt(text, i + 1)) return false;
            i += 2;
            continue;
        }
        if (foldLetter(p) != foldLetter(t)) return false;
        ++i;
    }
    unsigned char p = byteAt(pattern, i);
    return p == '*' || (p == 0 && byteAt(text, i) == 0);
}

SubstringPattern::SubstringPattern(std::string_view pattern) : pattern_(untilNul(pattern)) {
    if (pattern_.empty()) return;
    first_ = foldLetter(static_cast<unsigned char>(pattern_[0]));
    for (char c : pattern_) letters_ = letters_ || isLetter(static_cast<unsigned char>(c));
}

bool SubstringPattern::in(std::string_view text) const {
    text = untilNul(text);
    const std::size_t m = pattern_.size();
    const std::size_t n = text.size();
    if (m > n) return false;
    if (m == 0) return true;
    const std::size_t last = n - m;
    // Most texts hold the pattern nowhere, even between characters: that
    // is told by the library's byte search, without the walk over the
    // characters. Without letters in the pattern the folding changes no
    // comparison, so the whole pattern is looked for; otherwise its first
    // letter, in either case, when it starts with one.
    if (!letters_) {
        if (text.find(pattern_) == std::string_view::npos) return false;
    } else if (isLetter(first_)) {
        const auto lower = static_cast<unsigned char>(first_ - 'A' + 'a');
        if (!std::memchr(text.data(), first_, last + 1) && !std::memchr(text.data(), lower, last + 1)) return false;
    }
    // Every name of a catalogue is tested: most positions fail at their
    // first byte, so that one is compared before the rest.
    for (std::size_t position = 0; position <= last;) {
        const auto t = static_cast<unsigned char>(text[position]);
        if (foldLetter(t) == first_) {
            std::size_t j = 1;
            while (j < m && foldLetter(static_cast<unsigned char>(text[position + j])) ==
                                foldLetter(static_cast<unsigned char>(pattern_[j]))) {
                ++j;
            }
            if (j == m) return true;
        }
        position += isLeadByte(t) ? 2 : 1;
    }
    return false;
}

bool substringMatch(std::string_view text, std::string_view pattern) { return SubstringPattern(pattern).in(text); }

QuickReject::QuickReject(std::string_view pattern, bool wildcard) : wildcard_(wildcard) {
    pattern = untilNul(pattern);
    if (pattern.empty()) return;
    first_ = fold(static_cast<unsigned char>(pattern[0]));
    active_ = !wildcard || (first_ != '?' && first_ != '*');
}

std::size_t normalise(std::string_view source, char* destination, std::size_t capacity) {
    if (capacity == 0) return 0;
    source = untilNul(source);
    const std::size_t room = capacity - 1;
    std::size_t out = 0;
    std::size_t i = 0;
    if (source.size() <= room) {
        // The result is never longer than the source, so it fits whole and
        // nothing is checked on the way: the comment search's pre-scan
        // folds a catalogue's comments one after another. A double-byte
        // character writes two bytes and moves on by its result's length;
        // that never passes the source's length, and the NUL comes last.
        const auto* text = reinterpret_cast<const unsigned char*>(source.data());
        const std::size_t n = source.size();
        while (i < n) {
            const unsigned char c = text[i];
            if (!isLeadByte(c) || i + 1 == n) {
                destination[out++] = static_cast<char>(c);
                ++i;
                continue;
            }
            const unsigned char trail = text[i + 1];
            const unsigned index = c - kFirstFoldLead;
            const std::uint32_t packed = index < kFoldLeads ? kPackedFolds.out[index * 256u + trail]
                                                            : (2u << 16 | static_cast<unsigned>(trail) << 8 | c);
            destination[out] = static_cast<char>(packed & 0xFF);
            destination[out + 1] = static_cast<char>(packed >> 8 & 0xFF);
            out += packed >> 16;
            i += 2;
        }
        destination[out] = 0;
        return out;
    }
    while (i < source.size()) {
        auto c = static_cast<unsigned char>(source[i]);
        // A lead byte at the very end has no trail byte: it stays alone.
        if (!isLeadByte(c) || i + 1 == source.size()) {
            if (out == room) break;
            destination[out++] = static_cast<char>(c);
            ++i;
            continue;
        }
        std::string_view piece = source.substr(i, 2);
        char ascii = 0;
        std::int16_t fold = kFoldTable.lookup(c, static_cast<unsigned char>(source[i + 1]));
        if (fold >= kAsciiBase) {
            ascii = static_cast<char>(fold - kAsciiBase);
            piece = std::string_view(&ascii, 1);
        } else if (fold != kUnchanged) {
            piece = kHalfWidth[static_cast<std::size_t>(fold)];
        }
        if (piece.size() > room - out) break;
        // One or two bytes: copied in place, not through a library call.
        for (char b : piece) destination[out++] = b;
        i += 2;
    }
    destination[out] = 0;
    return out;
}

std::string normalise(std::string_view source) {
    std::string folded(untilNul(source).size() + 1, '\0');
    folded.resize(normalise(source, folded.data(), folded.size()));
    return folded;
}

bool normalisedSubstringMatch(std::string_view text, std::string_view pattern) {
    char foldedText[kNormalisedBufferSize];
    char foldedPattern[kNormalisedBufferSize];
    std::size_t textLength = normalise(text, foldedText, sizeof foldedText);
    std::size_t patternLength = normalise(pattern, foldedPattern, sizeof foldedPattern);
    return substringMatch(std::string_view(foldedText, textLength), std::string_view(foldedPattern, patternLength));
}

FoldedReject::FoldedReject(std::string_view foldedPattern) {
    foldedPattern = untilNul(foldedPattern);
    auto addForm = [](Need& need, std::initializer_list<unsigned char> bytes) {
        std::size_t k = 0;
        for (unsigned char b : bytes) need.forms[need.count][k++] = static_cast<char>(b);
        need.lengths[need.count] = static_cast<std::uint8_t>(k);
        ++need.count;
    };
    for (std::size_t i = 0; i < foldedPattern.size() && count_ < kMostNeeds;) {
        const auto c = static_cast<unsigned char>(foldedPattern[i]);
        Need need;
        if (isLeadByte(c) && i + 1 < foldedPattern.size()) {
            // A folded pattern's double-byte characters are ones that no
            // folding changes: in a folded text they are the text's own.
            // The trail byte compares as a letter of either case.
            const auto trail = static_cast<unsigned char>(foldedPattern[i + 1]);
            addForm(need, {c, trail});
            if (isLetter(trail)) addForm(need, {c, static_cast<unsigned char>(trail ^ 0x20)});
            i += 2;
        } else if (c >= 0xA1 && c <= 0xDF) {
            ++i;  // half-width kana: the forms of too many characters
            continue;
        } else {
            // A byte of its own: in a folded text the text's own, or an
            // ASCII character folded from its full-width form.
            for (unsigned char b : {c, static_cast<unsigned char>(isLetter(c) ? c ^ 0x20 : c)}) {
                if (need.count > 0 && b == c) continue;
                addForm(need, {b});
                if (b >= kFirstPrintable && b < kFirstPrintable + kFullWidthAscii.size()) {
                    const std::uint16_t wide = kFullWidthAscii[b - kFirstPrintable];
                    addForm(need, {static_cast<unsigned char>(wide >> 8), static_cast<unsigned char>(wide & 0xFF)});
                }
            }
            ++i;
        }
        // A character that comes again needs nothing more.
        bool again = false;
        for (std::size_t n = 0; n < count_ && !again; ++n) {
            again = needs_[n].count == need.count && needs_[n].forms == need.forms && needs_[n].lengths == need.lengths;
        }
        if (!again) needs_[count_++] = need;
    }
}

bool FoldedReject::mayMatch(std::string_view text) const {
    text = untilNul(text);
    for (std::size_t n = 0; n < count_; ++n) {
        const Need& need = needs_[n];
        bool found = false;
        for (std::size_t f = 0; f < need.count && !found; ++f) {
            found = text.find(std::string_view(need.forms[f].data(), need.lengths[f])) != std::string_view::npos;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace mox::search
