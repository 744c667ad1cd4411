#include "platform/keys.h"

#include "platform/console.h"
#include "platform/cp932.h"

#include <cstdlib>

namespace mox::platform {

bool coloursRefused() {
    const char* value = std::getenv("NO_COLOR");
    return value && *value;
}

namespace {

// How long the bytes of one key may lag behind each other. A terminal sends a
// cursor key or a character in one write, so a longer gap means the user
// typed ESC alone.
constexpr int kKeyGapMs = 50;

constexpr unsigned char kEsc = 0x1B;

// Bytes that follow the first byte of a character, by the first byte.
int trailingBytes(unsigned char c, Charset charset) {
    switch (charset) {
    case Charset::Utf8:
        if (c >= 0xC2 && c <= 0xDF) return 1;
        if (c >= 0xE0 && c <= 0xEF) return 2;
        if (c >= 0xF0 && c <= 0xF4) return 3;
        return 0;
    case Charset::Cp932:
        return isLeadByte(c) ? 1 : 0;
    case Charset::EucJp:
        if (c == 0x8F) return 2;                 // JIS X 0212
        if (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) return 1;  // kana, JIS X 0208
        return 0;
    }
    return 0;
}

bool isTrailByte(unsigned char c, Charset charset) {
    switch (charset) {
    case Charset::Utf8: return c >= 0x80 && c <= 0xBF;
    case Charset::Cp932: return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
    case Charset::EucJp: return c >= 0xA1 && c <= 0xFE;
    }
    return false;
}

// A byte that starts no character (asked only for bytes that are no lead
// byte): in UTF-8 and EUC-JP every other byte above ASCII is part of a
// broken character and has no character code.
bool isStrayByte(unsigned char c, Charset charset) {
    switch (charset) {
    case Charset::Utf8: return c >= 0x80;
    case Charset::EucJp: return c >= 0x80;
    case Charset::Cp932: return false;  // single-byte kana and the rest are codes
    }
    return false;
}

}  // namespace

std::optional<unsigned char> KeyDecoder::take(int waitMs) {
    if (held_) {
        auto byte = held_;
        held_.reset();
        return byte;
    }
    return source_.next(waitMs);
}

int KeyDecoder::readKey() {
    auto first = take(-1);
    if (!first) return kKeyEsc;  // waiting without limit gives nothing only at the end
    return decode(*first);
}

int KeyDecoder::pollKey() {
    auto first = take(0);
    if (!first) return source_.endOfInput() ? kKeyEsc : kKeyNone;
    return decode(*first);
}

int KeyDecoder::decode(unsigned char first) {
    // A script's "\n" answers a prompt the way Enter does on a terminal (whose
    // Enter arrives as "\n" too once ICRNL maps it).
    if (first == '\r' || first == '\n') return kKeyCr;

    if (first == kEsc) {
        auto second = source_.next(kKeyGapMs);
        if (!second) return kKeyEsc;
        if (*second == 'O') {  // SS3: one final byte (F1..F4, keypad cursor keys)
            source_.next(kKeyGapMs);
            return kKeyNone;
        }
        if (*second != '[') {
            held_ = second;
            return kKeyEsc;
        }
        // CSI: parameter and intermediate bytes up to a final byte. The Linux
        // console sends F1..F5 as ESC [ [ and one letter.
        bool linuxFunctionKey = false;
        for (bool firstOfSequence = true;; firstOfSequence = false) {
            auto byte = source_.next(kKeyGapMs);
            if (!byte) return kKeyNone;
            if (firstOfSequence && *byte == '[') {
                linuxFunctionKey = true;
                continue;
            }
            if (linuxFunctionKey) return kKeyNone;
            if (*byte >= 0x40 && *byte <= 0x7E) return kKeyNone;
            if (*byte < 0x20 || *byte > 0x3F) {
                // Not part of a sequence: the sequence was cut, this is a key.
                held_ = byte;
                return kKeyNone;
            }
        }
    }

    int trailing = trailingBytes(first, charset_);
    if (trailing == 0) return isStrayByte(first, charset_) ? kKeyNone : first;
    for (int i = 0; i < trailing; ++i) {
        auto byte = source_.next(kKeyGapMs);
        if (!byte) break;
        if (!isTrailByte(*byte, charset_)) {
            held_ = byte;
            break;
        }
    }
    return kKeyNone;
}

std::string KeyDecoder::readLineBytes() {
    std::string line;
    for (;;) {
        auto byte = take(-1);
        if (!byte || *byte == '\n') break;
        line.push_back(static_cast<char>(*byte));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace mox::platform
