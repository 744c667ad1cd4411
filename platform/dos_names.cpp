/*
 * Judges, makes and reads DOS names held as CP932 bytes, where a trail byte can look like a letter
 * or a backslash, so scans take a lead byte together with its trail byte. A directory's existing
 * short names go into ShortAliases first, and each alias handed out joins the same set.
 * LongNameSlots gathers slots in disk order until take() checks them against the short entry,
 * joins them backwards and converts them.
 */
#include "platform/dos_names.h"

#include <string>

#include "platform/cp932.h"
#include "platform/encoding.h"

namespace mox::platform {

namespace {

// Blank and dot are absent since aliasPart drops them and isShortName tests them itself.
constexpr std::string_view kRefused = "\"*+,/:;<=>?[\\]|";

bool refusedByte(unsigned char c) { return c < 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != std::string_view::npos; }

// A part of an alias: upper-cased outside double-byte characters, spaces
// and dots taken out, bytes DOS refuses made '_', at most `limit` bytes.
std::string aliasPart(std::string_view part, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < part.size();) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        if (isLeadByte(c) && i + 1 < part.size()) {
            // A double-byte character goes in whole or ends the part: with 7 of 8 bytes used, it
            // is left out.
            if (out.size() + 2 > limit) break;
            out += part.substr(i, 2);
            i += 2;
            continue;
        }
        ++i;
        if (c == ' ' || c == '.') continue;
        if (out.size() + 1 > limit) break;
        if (refusedByte(c)) out += '_';
        else out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    return out;
}

// Trail bytes stay as they are, since one in the range a to z would make another character if
// upper-cased.
std::string upper(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isLeadByte(c) && i + 1 < text.size()) {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    return out;
}

// Rotates the sum right by one bit and adds the next of the 11 name bytes, modulo 256: 0x01
// becomes 0x80, and adding 0x41 gives 0xC1.
std::uint8_t shortNameChecksum(const std::uint8_t* slot) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + slot[i]);
    return sum;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isShortName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The first dot splits the name, so a second one lands in the extension and is refused by the
    // loop: "A.B.C" has the extension "B.C".
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    for (std::string_view part : {base, extension}) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if (isLeadByte(c)) {
                if (i + 1 >= part.size()) return false;  // a character cut by the dot or the end
                ++i;
                continue;
            }
            if (c == ' ' || c == '.' || refusedByte(c)) return false;
        }
    }
    return true;
}

void ShortAliases::add(std::string_view name) { taken_.insert(upper(name)); }

// "Long File.text" gives the parts "LONGFILE" and "TEX", then "LONGFI~1.TEX" or, when that is
// taken, "LONGFI~2.TEX".
std::string ShortAliases::aliasFor(std::string_view longName) {
    std::size_t dot = longName.rfind('.');
    // A leading dot starts no extension (".profile").
    if (dot == 0) dot = std::string_view::npos;
    std::string base = aliasPart(longName.substr(0, dot), 8);
    std::string extension = dot == std::string_view::npos ? std::string() : aliasPart(longName.substr(dot + 1), 3);
    if (base.empty()) base = "_";
    for (unsigned number = 1;; ++number) {
        std::string tail = "~" + std::to_string(number);
        std::string stem = cutAtCharacterBoundary(base, 8 - tail.size());
        std::string alias = stem + tail + (extension.empty() ? "" : "." + extension);
        // The insertion tests and reserves the alias in one step, so a later call cannot get it
        // again.
        if (taken_.insert(alias).second) return alias;
    }
}

void LongNameSlots::add(const std::uint8_t* slot) {
    Part part;
    part.order = slot[0] & 0x1F;
    part.checksum = slot[13];
    // The 13 UTF-16 units of a slot lie in three runs, low byte first: 0x42 0x30 is 0x3042.
    for (int offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        part.text.push_back(static_cast<char16_t>(slot[offset] | (slot[offset + 1] << 8)));
    }
    // The last part of a name comes first and starts the collection anew.
    if (slot[0] & 0x40) parts_.clear();
    parts_.push_back(std::move(part));
}

std::optional<std::string> LongNameSlots::take(const std::uint8_t* slot) {
    std::vector<Part> parts;
    // Emptied before any check, so that an early return leaves no slots for the next entry.
    parts.swap(parts_);
    if (parts.empty() || parts.size() > 20) return std::nullopt;
    const std::uint8_t checksum = shortNameChecksum(slot);
    // Slots stand last part first: orders n, n-1, ..., 1.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // With a slot lost, orders 3, 1 fail because two parts must be 2, 1; another checksum
        // means the slots belong to a different short entry.
        if (parts[i].order != static_cast<int>(parts.size() - i) || parts[i].checksum != checksum) return std::nullopt;
    }
    std::u16string text;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) text += it->text;
    std::string utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == 0x0000 || c == 0xFFFF) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A surrogate pair is one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, and the increment uses up the second unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        appendUtf8(utf8, c);
    }
    if (utf8.empty()) return std::nullopt;
    return toCp932(utf8, Charset::Utf8, '?');
}

std::vector<std::string> splitDosPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (isLeadByte(c) && i + 1 < path.size()) {
            part += path.substr(i, 2);
            ++i;
        } else if (c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is emptied before the next part.
            part.clear();
        } else {
            part += static_cast<char>(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

}  // namespace mox::platform
