#include "platform/keys.h"

#include "platform/console.h"
#include "platform/cp932.h"

#include <cstdlib>
#include <utility>
#include <vector>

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

    // A cursor or function key gives 0; ESC alone is ESC.
    if (first == kEsc) return escapeSequence() ? kKeyNone : kKeyEsc;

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
        if (*byte == '\r') {
            // CR LF is one line end; what follows a lone CR is the next line.
            auto next = source_.next(0);
            if (next && *next != '\n') held_ = next;
            break;
        }
        line.push_back(static_cast<char>(*byte));
    }
    return line;
}

bool KeyDecoder::escapeSequence() {
    auto second = source_.next(kKeyGapMs);
    if (!second) return false;
    if (*second == 'O') {
        source_.next(kKeyGapMs);
        return true;
    }
    if (*second != '[') {
        held_ = second;
        return false;
    }
    bool linuxFunctionKey = false;
    for (bool firstOfSequence = true;; firstOfSequence = false) {
        auto byte = source_.next(kKeyGapMs);
        if (!byte) return true;
        if (firstOfSequence && *byte == '[') {
            linuxFunctionKey = true;
            continue;
        }
        if (linuxFunctionKey || (*byte >= 0x40 && *byte <= 0x7E)) return true;
        if (*byte < 0x20 || *byte > 0x3F) {
            held_ = byte;
            return true;
        }
    }
}

std::optional<std::string> KeyDecoder::editLine(std::size_t capacity,
                                                const std::function<void(std::string_view)>& echo) {
    const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    // The characters typed, each in the terminal's set and in CP932.
    std::vector<std::pair<std::string, std::string>> typed;
    std::size_t length = 0;  // CP932 bytes
    auto takeBack = [&] {
        // A double-byte character stands in two columns.
        std::size_t columns = typed.back().second.size();
        length -= typed.back().second.size();
        typed.pop_back();
        std::string erase;
        for (std::size_t i = 0; i < columns; ++i) erase += "\b \b";
        echo(erase);
    };
    for (;;) {
        auto first = take(-1);
        if (!first) break;  // the end of input ends the line
        const unsigned char c = *first;
        if (c == '\r' || c == '\n') break;
        if (c == kEsc) {
            if (escapeSequence()) continue;  // a cursor or function key
            return std::nullopt;
        }
        if (c == 0x7F || c == 0x08) {
            if (!typed.empty()) takeBack();
            continue;
        }
        if (c == 0x04) {  // Ctrl-D: on an empty line the end of input, as a terminal has it
            if (typed.empty()) break;
            continue;
        }
        if (c == 0x15) {  // Ctrl-U
            while (!typed.empty()) takeBack();
            continue;
        }
        if (c < 0x20) continue;
        std::string host(1, static_cast<char>(c));
        const int trailing = trailingBytes(c, charset_);
        bool broken = trailing == 0 && isStrayByte(c, charset_);
        for (int i = trailing; i > 0 && !broken; --i) {
            auto byte = source_.next(kKeyGapMs);
            if (!byte || !isTrailByte(*byte, charset_)) {
                if (byte) held_ = byte;
                broken = true;
                break;
            }
            host.push_back(static_cast<char>(*byte));
        }
        std::string cp932 = broken ? std::string() : toCp932(host, charset_, '\x7F');
        if (cp932.empty() || cp932.find('\x7F') != std::string::npos || length + cp932.size() > limit) {
            echo("\a");
            continue;
        }
        length += cp932.size();
        echo(host);
        typed.emplace_back(std::move(host), std::move(cp932));
    }
    std::string line;
    for (const auto& [host, cp932] : typed) line += cp932;
    return line;
}

}  // namespace mox::platform
