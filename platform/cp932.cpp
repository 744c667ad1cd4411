#include "platform/cp932.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mox {

std::size_t characterBoundary(std::string_view text, std::size_t max) {
    if (max >= text.size()) return text.size();
    std::size_t i = 0;
    while (i < max) {
        std::size_t step = isLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return i;
}

std::string cutAtCharacterBoundary(std::string_view text, std::size_t max) {
    return std::string(text.substr(0, characterBoundary(text, max)));
}

void upperCaseOutsideDoubleByte(std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isLeadByte(c)) {
            ++i;  // the trail byte stays as it is
        } else if (c >= 'a' && c <= 'z') {
            text[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
}

void replaceControlBytes(std::string& text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string format(const char* fmt, ...) {
    // One pass for the short texts that the reports are made of; a second
    // only for a text longer than the buffer.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        out.assign(buffer, static_cast<std::size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

int decimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value < 100000000) value = value * 10 + (text[i] - '0');
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

bool sameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (isLeadByte(x)) {
            // A lead byte cut off at the end (a damaged name) is a byte.
            if (x != y || (i + 1 < a.size() && a[i + 1] != b[i + 1])) return false;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of value ending at `end`, two at a time; where they begin.
char* digitsBefore(char* end, unsigned long value) {
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--end = kDigitPairs[pair + 1];
        *--end = kDigitPairs[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--end = kDigitPairs[pair + 1];
        *--end = kDigitPairs[pair];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

}  // namespace

char* writeDecimal(char* out, unsigned long value) {
    // Made at the front of a place of 40 and copied as 20 bytes, a size the
    // compiler knows: the caller has room for them, and only the digits
    // count.
    char digits[40] = {};
    char* const end = digits + 20;
    const char* first = digitsBefore(end, value);
    std::memcpy(out, first, 20);
    return out + (end - first);
}

void appendNumber(std::string& line, unsigned long value, std::size_t width, char pad) {
    // Digits and padding made in place and appended at once: the reports
    // write several numbers into every line.
    char text[48];
    char* const end = text + sizeof text;
    char* first = digitsBefore(end, value);
    auto n = static_cast<std::size_t>(end - first);
    if (n < width && width - n <= static_cast<std::size_t>(first - text)) {
        first -= width - n;
        std::memset(first, pad, width - n);
        n = width;
    } else if (n < width) {
        line.append(width - n, pad);
    }
    line.append(first, n);
}

void makeShown(char* text, std::size_t n) {
    // Eight bytes at a time: a word without a control byte (none below
    // 0x20, no DEL) is passed over whole; most names have none at all.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
        const std::uint64_t del = word ^ (0x7F * kOnes);
        if ((below | ((del - kOnes) & ~del & kHighs)) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k) {
            if (isControlByte(static_cast<unsigned char>(text[k]))) text[k] = '_';
        }
    }
    for (; i < n; ++i) {
        if (isControlByte(static_cast<unsigned char>(text[i]))) text[i] = '_';
    }
}

std::string shownText(std::string_view text) {
    std::string shown(text);
    makeShown(shown.data(), shown.size());
    return shown;
}

}  // namespace mox
