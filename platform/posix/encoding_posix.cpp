#include "platform/encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "platform/cp932.h"

namespace mox::platform {

namespace {

// "CP932", not "SHIFT_JIS": only CP932 has the NEC and IBM extension
// characters (①, ㈱, 髙) that Japanese DOS text is full of.
const char* iconvName(Charset c) {
    switch (c) {
    case Charset::Utf8: return "UTF-8";
    case Charset::Cp932: return "CP932";
    case Charset::EucJp: return "EUC-JP";
    }
    return "UTF-8";
}

// iconv_open loads a conversion module, which costs more than converting a
// file name; each thread keeps the descriptors it has opened.
class IconvCache {
public:
    IconvCache() {
        for (auto& row : cd_)
            for (auto& cd : row) cd = invalid();
    }
    ~IconvCache() {
        for (auto& row : cd_)
            for (auto& cd : row)
                if (cd != invalid()) iconv_close(cd);
    }
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;

    // An invalid descriptor when the host cannot convert between the two.
    iconv_t get(Charset from, Charset to) {
        iconv_t& cd = cd_[static_cast<int>(from)][static_cast<int>(to)];
        if (cd == invalid()) cd = iconv_open(iconvName(to), iconvName(from));
        if (cd != invalid()) iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }

    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    iconv_t cd_[3][3];
};

IconvCache& iconvCache() {
    thread_local IconvCache cache;
    return cache;
}

// The end of the run of bytes below 0x80 that starts at i, eight bytes at
// a time where it can: report text is mostly ASCII.
std::size_t asciiRunEnd(std::string_view text, std::size_t i) {
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool isAscii(std::string_view text) { return asciiRunEnd(text, 0) == text.size(); }

unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

bool isCp932Trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The length of a well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    unsigned char c = byteAt(text, i);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char t = byteAt(text, i + k);
        if (i + k >= text.size() || t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
    }
    return n;
}

// The bytes at text[i] that count as one character when it cannot be
// converted: a whole character, or a broken one up to where it breaks, so
// that each gets exactly one replacement.
std::size_t characterLength(std::string_view text, std::size_t i, Charset charset) {
    unsigned char c = byteAt(text, i);
    switch (charset) {
    case Charset::Utf8: {
        if (std::size_t n = utf8SequenceLength(text, i)) return n;
        // The longest start of a sequence: the lead byte and the continuation
        // bytes that fit it.
        std::size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
        std::size_t k = 1;
        while (k < n && i + k < text.size()) {
            unsigned char t = byteAt(text, i + k);
            unsigned char low = 0x80, high = 0xBF;
            if (k == 1) {
                if (c == 0xE0) low = 0xA0;
                if (c == 0xED) high = 0x9F;
                if (c == 0xF0) low = 0x90;
                if (c == 0xF4) high = 0x8F;
            }
            if (t < low || t > high) break;
            ++k;
        }
        return k;
    }
    case Charset::Cp932:
        return isLeadByte(c) && i + 1 < text.size() && isCp932Trail(byteAt(text, i + 1)) ? 2 : 1;
    case Charset::EucJp: {
        std::size_t n = c == 0x8F ? 3 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 2 : 1;
        std::size_t k = 1;
        while (k < n && i + k < text.size() && byteAt(text, i + k) >= 0xA1 && byteAt(text, i + k) <= 0xFE) ++k;
        return k;
    }
    }
    return 1;
}

// CP932 to CP932: the bytes stay as they are (a round trip through Unicode
// would merge the NEC and IBM duplicates); only broken characters go.
std::string checkedCp932(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = byteAt(text, i);
        if (!isLeadByte(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (characterLength(text, i, Charset::Cp932) == 2) {
            out.append(text.substr(i, 2));
            i += 2;
        } else {
            out.push_back(replacement);
            ++i;
        }
    }
    return out;
}

// `replacement` stands for each character that cannot be converted: one byte
// for the host's own sets, U+FFFD for a program that reads UTF-8.
std::string convertWithIconv(std::string_view text, Charset from, Charset to, std::string_view replacement);

// The host forms of the CP932 characters met so far, for one target set.
// CP932 has no shift states, so a run of characters converts to the
// concatenation of their own conversions; a report repeats the same few
// hundred characters, and iconv costs far more per call than a look-up.
// An entry holds up to three bytes and their count; a character that does
// not convert cleanly to one to three non-ASCII bytes is marked, and the
// run it is in goes through iconv as a whole.
class CharacterCache {
public:
    // The table of one target set (nullptr when there is no memory for it):
    // by character code (the byte, or lead byte << 8 | trail byte), the host
    // bytes in the low three bytes and their count in the high one; 0 for a
    // character not met yet (entry() fills it), kUnclean for one that does
    // not convert to one to three bytes of its own.
    std::uint32_t* table(Charset to) { return tableFor(to); }
    static std::uint32_t entry(std::uint32_t* table, unsigned code, std::string_view character, Charset to) {
        std::uint32_t& e = table[code];
        if (e == kUnknown) e = lookUp(character, to);
        return e;
    }
    static constexpr std::uint32_t kUnclean = 0xFFFFFFFF;

private:
    static constexpr std::uint32_t kUnknown = 0;

    // calloc: a table is 256 KB, of which a program touches the few pages
    // of the characters it meets; zeroing it whole cost every run more
    // than converting its texts.
    std::uint32_t* tableFor(Charset to) {
        auto& table = tables_[static_cast<int>(to)];
        if (!table) table.reset(static_cast<std::uint32_t*>(std::calloc(65536, sizeof(std::uint32_t))));
        return table.get();
    }

    static std::uint32_t lookUp(std::string_view character, Charset to) {
        std::string host = convertWithIconv(character, Charset::Cp932, to, "?");
        if (host.empty() || host.size() > 3) return kUnclean;
        std::uint32_t entry = static_cast<std::uint32_t>(host.size()) << 24;
        for (std::size_t k = 0; k < host.size(); ++k) {
            auto b = static_cast<unsigned char>(host[k]);
            if (b < 0x80) return kUnclean;  // a replacement, or not a character of its own
            entry |= static_cast<std::uint32_t>(b) << (8 * k);
        }
        return entry;
    }

    struct Free {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t, Free> tables_[3];
};

CharacterCache& characterCache() {
    thread_local CharacterCache cache;
    return cache;
}

std::string convert(std::string_view text, Charset from, Charset to, std::string_view replacement) {
    if (isAscii(text)) return std::string(text);
    if (from == Charset::Cp932 && to == Charset::Cp932) return checkedCp932(text, replacement.front());
    if (from != Charset::Cp932) return convertWithIconv(text, from, to, replacement);

    // Report lines are mostly ASCII: only the runs of other characters are
    // converted, which costs far more per byte, each character from the
    // cache of characters met before. A trail byte may look like ASCII, so
    // the runs step over whole characters; a run with a character that the
    // cache cannot hold goes through iconv as a whole.
    std::uint32_t* table = characterCache().table(to);
    if (!table) return convertWithIconv(text, from, to, replacement);
    // Room for the longest form: three bytes for every byte above ASCII
    // (a character of one or two bytes becomes at most three).
    std::size_t high = 0;
    std::size_t k = 0;
    for (; k + 8 <= text.size(); k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + k, 8);
        // Each byte's top bit to the bottom of its byte, then all eight summed.
        high += static_cast<std::size_t>(((word >> 7) & 0x0101010101010101ull) * 0x0101010101010101ull >> 56);
    }
    for (; k < text.size(); ++k) high += byteAt(text, k) >> 7;
    std::string out(text.size() + 2 * high, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < text.size();) {
        if (byteAt(text, i) < 0x80) {
            const std::size_t end = asciiRunEnd(text, i);
            std::memcpy(p, text.data() + i, end - i);
            p += end - i;
            i = end;
            continue;
        }
        const std::size_t runStart = i;
        char* const runOut = p;
        bool clean = true;
        while (i < text.size() && byteAt(text, i) >= 0x80) {
            const unsigned char c = byteAt(text, i);
            const std::size_t n = isLeadByte(c) && i + 1 < text.size() ? 2 : 1;
            const unsigned code = n == 2 ? (static_cast<unsigned>(c) << 8 | byteAt(text, i + 1)) : c;
            const std::uint32_t e = CharacterCache::entry(table, code, text.substr(i, n), to);
            if (e == CharacterCache::kUnclean) {
                clean = false;
                break;
            }
            p[0] = static_cast<char>(e & 0xFF);
            p[1] = static_cast<char>(e >> 8 & 0xFF);
            p[2] = static_cast<char>(e >> 16 & 0xFF);
            p += e >> 24;
            i += n;
        }
        if (clean) continue;
        std::size_t end = i;
        while (end < text.size() && byteAt(text, end) >= 0x80) {
            end += (isLeadByte(byteAt(text, end)) && end + 1 < text.size()) ? 2 : 1;
        }
        out.resize(static_cast<std::size_t>(runOut - out.data()));
        out += convertWithIconv(text.substr(runStart, end - runStart), from, to, replacement);
        std::size_t rest = 0;
        for (std::size_t k = end; k < text.size(); ++k) rest += 1 + 2 * (byteAt(text, k) >> 7);
        const std::size_t at = out.size();
        out.resize(at + rest);
        p = out.data() + at;
        i = end;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

std::string convertWithIconv(std::string_view text, Charset from, Charset to, std::string_view replacement) {
    std::string out;
    out.reserve(text.size() + text.size() / 2 + 8);
    iconv_t cd = iconvCache().get(from, to);
    std::size_t pos = 0;
    if (cd == IconvCache::invalid()) {
        // No conversion on this host: keep what every set shares.
        while (pos < text.size()) {
            if (byteAt(text, pos) < 0x80) {
                out.push_back(text[pos++]);
            } else {
                out.append(replacement);
                pos += characterLength(text, pos, from);
            }
        }
        return out;
    }

    char buffer[1024];
    while (pos < text.size()) {
        char* in = const_cast<char*>(text.data() + pos);
        std::size_t inLeft = text.size() - pos;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        pos = static_cast<std::size_t>(in - text.data());
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        // EILSEQ (invalid, or no form in the target) or EINVAL (cut short at
        // the end): one replacement for the character, then go on.
        out.append(replacement);
        pos += characterLength(text, pos, from);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string normalisedCodeset(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c == '-' || c == '_') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.push_back(c);
    }
    return out;
}

Charset localeCharset() {
    // A locale object of its own rather than setlocale(): the program's C
    // locale stays "C", so <cctype> keeps treating CP932 bytes as bytes.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return Charset::Utf8;
    std::string codeset = normalisedCodeset(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    if (codeset == "SHIFTJIS" || codeset == "SJIS" || codeset == "CP932" || codeset == "WINDOWS31J" ||
        codeset == "MSKANJI")
        return Charset::Cp932;
    if (codeset == "EUCJP" || codeset == "EUCJPMS" || codeset == "UJIS") return Charset::EucJp;
    return Charset::Utf8;
}

}  // namespace

Charset terminalCharset() {
    static const Charset charset = localeCharset();
    return charset;
}

std::string toCp932(std::string_view text, Charset from, char replacement) {
    return convert(text, from, Charset::Cp932, std::string_view(&replacement, 1));
}

std::string fromCp932(std::string_view cp932, Charset to) { return convert(cp932, Charset::Cp932, to, "?"); }

std::string cp932ToUtf8(std::string_view cp932) { return convert(cp932, Charset::Cp932, Charset::Utf8, "\xEF\xBF\xBD"); }

bool isNonAsciiUtf8(std::string_view text) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        if (n > 1) nonAscii = true;
        i += n;
    }
    return nonAscii;
}

OutputConverter::OutputConverter(Charset to) : to_(to) {}

OutputConverter::~OutputConverter() = default;

std::string OutputConverter::convert(std::string_view cp932) {
    // The piece is converted where it is, unless a lead byte held from the
    // last piece must go in front of it.
    std::string joined;
    std::string_view text = cp932;
    if (!pending_.empty()) {
        joined = pending_;
        joined.append(cp932);
        text = joined;
    }
    // Only the end can hold a character cut in two. A byte that is no lead
    // byte ends a character (alone or as a trail byte), and the lead bytes
    // after it pair up: an odd count of them leaves the last one alone.
    std::size_t leads = 0;
    while (leads < text.size() && isLeadByte(static_cast<unsigned char>(text[text.size() - 1 - leads]))) ++leads;
    const std::size_t ready = text.size() - (leads % 2);
    std::string out = fromCp932(text.substr(0, ready), to_);
    pending_.assign(text.substr(ready));
    return out;
}

std::string_view OutputConverter::convert(std::string_view cp932, std::string& scratch) {
    if (pending_.empty() && isAscii(cp932)) return cp932;
    scratch = convert(cp932);
    return scratch;
}

std::string OutputConverter::finish() {
    if (pending_.empty()) return {};
    pending_.clear();
    return "?";
}

HostPath toHostPath(std::string_view cp932) { return fromCp932(cp932, Charset::Utf8); }

std::string fromHostPath(const HostPath& host) { return toCp932(host, Charset::Utf8, '_'); }

}  // namespace mox::platform
