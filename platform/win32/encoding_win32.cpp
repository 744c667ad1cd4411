#include "platform/encoding.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cp932.h"
#include "platform/win32/wide.h"

namespace mox::platform {

namespace {

constexpr UINT kCp932 = 932;
// Stands for an input byte that is no character: it has no CP932 form, so it
// comes out as the caller's replacement.
constexpr wchar_t kNoCharacter = 0xFFFD;

// The UTF-8 sequence at text[i]: its length when valid; when not, the length
// of its longest start that could still have become a character (taken as one
// broken character, as Unicode recommends), and valid == false. Overlong
// forms, surrogates and values above U+10FFFF are not valid.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

Utf8Sequence utf8Sequence(std::string_view text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return {1, true};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3, low = 0xA0;
    } else if (c == 0xED) {
        length = 3, high = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
        length = 3;
    } else if (c == 0xF0) {
        length = 4, low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4, high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return {k, false};
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return {k, false};
    }
    return {length, true};
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        Utf8Sequence sequence = utf8Sequence(text, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

// The bytes of the character starting at text[i], judged by its first bytes;
// whether they form a character is for Windows to say. A sequence that
// cannot be one gives `broken`: the bytes that one replacement stands for.
std::size_t multiByteLength(std::string_view text, std::size_t i, Charset charset, std::size_t& broken) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    broken = 1;
    switch (charset) {
    case Charset::Utf8: {
        Utf8Sequence sequence = utf8Sequence(text, i);
        broken = sequence.length;
        return sequence.valid ? sequence.length : 0;
    }
    case Charset::Cp932: length = isLeadByte(c) ? 2 : 1; break;
    case Charset::EucJp: length = c == 0x8F ? 3 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 2 : 1; break;
    }
    return i + length <= text.size() ? length : 0;
}

// Windows' EUC-JP: code page 20932 where it is installed. A probe rather than
// IsValidCodePage, since 51932 is "valid" on some systems and still refused
// by MultiByteToWideChar.
UINT eucJpCodePage() {
    static const UINT codePage = [] {
        for (UINT candidate : {20932u, 51932u}) {
            wchar_t probe[2];
            // 0xA4 0xA2 is HIRAGANA LETTER A.
            if (::MultiByteToWideChar(candidate, MB_ERR_INVALID_CHARS, "\xA4\xA2", 2, probe, 2) == 1 &&
                probe[0] == 0x3042) {
                return candidate;
            }
        }
        return 0u;
    }();
    return codePage;
}

// Where Windows has no EUC-JP, such text is taken as UTF-8, the other set a
// Japanese terminal uses today.
Charset effective(Charset charset) {
    return charset == Charset::EucJp && eucJpCodePage() == 0 ? Charset::Utf8 : charset;
}

UINT codePageOf(Charset charset) {
    switch (effective(charset)) {
    case Charset::Utf8: return CP_UTF8;
    case Charset::Cp932: return kCp932;
    case Charset::EucJp: return eucJpCodePage();
    }
    return CP_UTF8;
}

// False on any invalid input, so that callers can fall back to one character
// at a time.
bool decodeStrict(UINT codePage, std::string_view bytes, std::wstring& out) {
    out.clear();
    if (bytes.empty()) return true;
    int size = static_cast<int>(bytes.size());
    int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data(), n) == n;
}

// Host bytes to UTF-16; every byte that starts no character becomes `invalid`.
std::wstring decode(std::string_view text, Charset charset, wchar_t invalid) {
    charset = effective(charset);
    UINT codePage = codePageOf(charset);
    std::wstring wide;
    if ((charset != Charset::Utf8 || isValidUtf8(text)) && decodeStrict(codePage, text, wide)) return wide;

    wide.clear();
    std::wstring one;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t broken;
        std::size_t length = multiByteLength(text, i, charset, broken);
        if (length > 0 && decodeStrict(codePage, text.substr(i, length), one)) {
            wide += one;
            i += length;
        } else {
            // What follows a broken character is read anew (a lead byte before
            // a space leaves the space).
            wide.push_back(invalid);
            i += broken;
        }
    }
    return wide;
}

// The JIS forms of a few characters that CP932 has only in its own form: text
// from other systems (and their EUC-JP converters) uses them for 〜 ‖ − ¢ £ ¬.
wchar_t cp932Form(wchar_t c) {
    switch (c) {
    case 0x301C: return 0xFF5E;  // WAVE DASH
    case 0x2016: return 0x2225;  // DOUBLE VERTICAL LINE
    case 0x2212: return 0xFF0D;  // MINUS SIGN
    case 0x00A2: return 0xFFE0;  // CENT SIGN
    case 0x00A3: return 0xFFE1;  // POUND SIGN
    case 0x00AC: return 0xFFE2;  // NOT SIGN
    default: return c;
    }
}

// UTF-16 to a multi-byte code page other than UTF-8, with a replacement for
// each character that has no form there.
std::string encodeWithReplacement(UINT codePage, std::wstring_view wide, char replacement) {
    std::string out;
    if (wide.empty()) return out;
    const char defaultChar[2] = {replacement, '\0'};
    auto convert = [&](std::wstring_view piece, std::string& into) {
        BOOL usedDefault = FALSE;
        int size = static_cast<int>(piece.size());
        int n = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, piece.data(), size, nullptr, 0, defaultChar,
                                      &usedDefault);
        if (n <= 0) return false;
        into.resize(static_cast<std::size_t>(n));
        ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, piece.data(), size, into.data(), n, defaultChar,
                              &usedDefault);
        return !usedDefault;
    };
    std::wstring mapped(wide);
    for (wchar_t& c : mapped) c = cp932Form(c);
    if (convert(mapped, out)) return out;

    // Something had no form: one replacement per character (a surrogate pair
    // is one character).
    out.clear();
    std::string one;
    for (std::size_t i = 0; i < mapped.size();) {
        std::size_t length = 1;
        if (IS_HIGH_SURROGATE(mapped[i]) && i + 1 < mapped.size() && IS_LOW_SURROGATE(mapped[i + 1])) length = 2;
        if (convert(std::wstring_view(mapped).substr(i, length), one)) {
            out += one;
        } else {
            out.push_back(replacement);
        }
        i += length;
    }
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    if (wide.empty()) return out;
    int size = static_cast<int>(wide.size());
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

// CP932 kept byte for byte where it is valid: a round trip through UTF-16
// would trade the NEC and IBM duplicates for one of their forms.
std::string validCp932(std::string_view text, char replacement) {
    std::wstring scratch;
    if (decodeStrict(kCp932, text, scratch)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t broken;
        std::size_t length = multiByteLength(text, i, Charset::Cp932, broken);
        if (length > 0 && decodeStrict(kCp932, text.substr(i, length), scratch)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.push_back(replacement);
            ++i;
        }
    }
    return out;
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

namespace win32 {

std::wstring cp932ToWide(std::string_view cp932, wchar_t invalid) { return decode(cp932, Charset::Cp932, invalid); }

std::string wideToCp932(std::wstring_view wide, char replacement) {
    return encodeWithReplacement(kCp932, wide, replacement);
}

}  // namespace win32

// The console itself is written in UTF-16 (WriteConsoleW); this is the set of
// the byte streams: redirected input and output and the text files people
// read, which on Windows are CP932.
Charset terminalCharset() { return Charset::Cp932; }

std::string toCp932(std::string_view text, Charset from, char replacement) {
    if (isAscii(text)) return std::string(text);
    if (from == Charset::Cp932) return validCp932(text, replacement);
    return encodeWithReplacement(kCp932, decode(text, from, kNoCharacter), replacement);
}

std::string fromCp932(std::string_view cp932, Charset to) {
    if (isAscii(cp932)) return std::string(cp932);
    to = effective(to);
    if (to == Charset::Cp932) return validCp932(cp932, '?');
    std::wstring wide = decode(cp932, Charset::Cp932, L'?');
    if (to == Charset::Utf8) return toUtf8(wide);
    return encodeWithReplacement(codePageOf(to), wide, '?');
}

std::string cp932ToUtf8(std::string_view cp932) {
    if (isAscii(cp932)) return std::string(cp932);
    return toUtf8(decode(cp932, Charset::Cp932, L'\xFFFD'));
}

bool isNonAsciiUtf8(std::string_view text) { return !isAscii(text) && isValidUtf8(text); }

OutputConverter::OutputConverter(Charset to) : to_(to) {}

OutputConverter::~OutputConverter() = default;

std::string OutputConverter::convert(std::string_view cp932) {
    std::string text = pending_;
    text.append(cp932);
    std::size_t ready = win32::completeCharacters(text);
    pending_ = text.substr(ready);
    text.resize(ready);
    return fromCp932(text, to_);
}

std::string OutputConverter::finish() {
    if (pending_.empty()) return {};
    pending_.clear();
    return "?";
}

HostPath toHostPath(std::string_view cp932) {
    // A broken byte becomes U+FFFD: no wildcard, no separator, and no name
    // that an existing file is likely to have.
    return win32::cp932ToWide(cp932, kNoCharacter);
}

std::string fromHostPath(const HostPath& host) { return win32::wideToCp932(host, '_'); }

}  // namespace mox::platform
