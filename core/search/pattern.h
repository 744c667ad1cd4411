// The three matching tests of a search, on CP932 byte strings: the wildcard
// test of "Wild", the substring test of "Grep" and the substring test on
// folded texts of the comment search. A text and a pattern end at their
// first NUL or at the end of the view, whichever comes first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mox::search {

// Folded texts and patterns live in buffers of this size; a text of at most
// 79 bytes never grows when it is folded, so it always fits.
constexpr std::size_t kNormalisedBufferSize = 128;

// "*" matches the rest of the text (and ends the pattern, whatever follows
// it); "?" stands for exactly one byte, so a double-byte character takes
// "??". Without "*" the pattern must be exactly as long as the text. Letters
// a to z equal A to Z; double-byte characters compare exactly.
bool wildcardMatch(std::string_view text, std::string_view pattern);

// Whether the pattern occurs in the text at a character boundary, letters a
// to z equal to A to Z in every byte compared (trail bytes included).
bool substringMatch(std::string_view text, std::string_view pattern);

// The same test with the pattern looked at once, for a pre-scan that tests
// one pattern against every text of a dictionary. The pattern's bytes must
// outlive it.
class SubstringPattern {
public:
    explicit SubstringPattern(std::string_view pattern);
    bool in(std::string_view text) const;

private:
    std::string_view pattern_;
    unsigned char first_ = 0;  // its first byte, a letter in upper case
    bool letters_ = false;     // whether it holds letters at all
};

// A quick test before wildcardMatch or substringMatch, for the pre-scan
// that tests every name of a catalogue: false only for a text that the
// full test would refuse too. A wildcard pattern that starts with neither
// "?" nor "*" needs that first byte at the start of the text; a substring
// pattern needs its first byte somewhere in the text; letters in either
// case.
class QuickReject {
public:
    QuickReject(std::string_view pattern, bool wildcard);

    // `text` ends at its first NUL or after `size` bytes.
    bool mayMatch(const unsigned char* text, std::size_t size) const {
        if (!active_) return true;
        if (wildcard_) return size > 0 && fold(text[0]) == first_;
        for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
            if (fold(text[i]) == first_) return true;
        }
        return false;
    }

private:
    static unsigned char fold(unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    }

    bool active_ = false;
    bool wildcard_ = false;
    unsigned char first_ = 0;
};

// The folded form of a text: full-width katakana and hiragana become
// half-width katakana (a voiced sound two bytes: the letter and ﾞ or ﾟ),
// full-width forms of ASCII characters become ASCII; everything else stays.
// Writes at most capacity - 1 bytes and a NUL, never half a character, and
// returns the length. The result is never longer than the source.
std::size_t normalise(std::string_view source, char* destination, std::size_t capacity);
std::string normalise(std::string_view source);

// Substring test of the folded pattern in the folded text.
bool normalisedSubstringMatch(std::string_view text, std::string_view pattern);

// A quick test before a text is folded for the comment search: false only
// for a text whose folded form cannot hold the folded pattern. Some of the
// pattern's characters have few unfolded forms (a kanji only itself, an
// ASCII character itself and its full-width form, a letter both cases of
// both); the text must hold one form of each of them. Half-width kana,
// which many characters fold to, are not looked for.
class FoldedReject {
public:
    explicit FoldedReject(std::string_view foldedPattern);
    bool mayMatch(std::string_view text) const;

private:
    static constexpr std::size_t kMostNeeds = 4;
    static constexpr std::size_t kMostForms = 4;
    // One character of the pattern: its forms, one or two bytes each.
    struct Need {
        std::array<std::array<char, 2>, kMostForms> forms{};
        std::array<std::uint8_t, kMostForms> lengths{};
        std::size_t count = 0;
    };
    std::array<Need, kMostNeeds> needs_{};
    std::size_t count_ = 0;
};

}  // namespace mox::search
