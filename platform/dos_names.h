// DOS's rules for the names, attributes and stamps of directory entries,
// which every drive follows whatever it reads: the attribute bits and what a
// search finds by them, a label in the file-name form of a search, the
// packed date and time, the name a file is opened by; and the DOS names
// beside the long names of today's disks: whether a name is an 8.3 name, the
// alias Windows makes for one that is not ("LONGFI~1.TXT"), and the long
// names that VFAT keeps in directory slots of its own.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp932.h"

namespace mox::platform {

// DOS attribute bits.
constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

// The bits that a search must ask for to find an entry that has them.
constexpr std::uint8_t kAttrSelective = kAttrHidden | kAttrSystem | kAttrDirectory;

// DOS's search rule: an entry that is hidden, system or a directory is
// found only when the search asks for each of those it has; the label only
// when asked for, and alone when nothing but the label (or the bits that
// select nothing, read-only and archive) is asked for.
constexpr bool searchFinds(std::uint8_t entryAttributes, std::uint8_t asked) {
    if (entryAttributes & kAttrLabel) return (asked & kAttrLabel) != 0;
    if ((asked & kAttrLabel) && !(asked & kAttrSelective)) return false;
    return (entryAttributes & kAttrSelective & ~asked) == 0;
}

// A search that can find the label and nothing else: a drive that keeps
// its label apart from the directory need not read the directory for it.
constexpr bool searchFindsLabelOnly(std::uint8_t asked) {
    return (asked & kAttrLabel) && !(asked & kAttrSelective);
}

// A label as a search returns it: the 11 bytes in file-name form, the first
// 8 without their trailing blanks and, when the last 3 are not all blank, a
// dot and those 3 without theirs ("DISK01BACKU" gives "DISK01BA.CKU",
// "DATA    001" gives "DATA.001"). A longer label (a Windows drive) comes
// back whole.
inline std::string labelInFileNameForm(std::string_view label) {
    if (label.size() > 11) return std::string(label);
    std::string padded(label);
    padded.resize(11, ' ');
    std::string_view name = std::string_view(padded).substr(0, 8);
    std::string_view extension = std::string_view(padded).substr(8);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
    std::string out(name);
    if (!extension.empty()) {
        out.push_back('.');
        out.append(extension);
    }
    return out;
}

struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// A local time as DOS packs it, in 2-second steps; before 1980 is
// 1980-01-01 00:00:00 and after 2107 is 2107-12-31 23:59:58, the ends of
// what the fields hold.
constexpr DosDateTime packDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return {(0 << 9) | (1 << 5) | 1, 0};
    if (year > 2107) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
    return {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
            static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// The entry that DOS opens for a name among a directory's entries (each
// with a `name`), in the directory's order, of those that `opens` allows:
// the name exactly as listed first, then the first listed that equals it
// without regard to the case of single-byte letters; nullptr when none
// does.
template <typename Entries, typename Opens>
auto findAsDosOpens(const Entries& entries, std::string_view name, Opens opens) -> decltype(&*std::begin(entries)) {
    decltype(&*std::begin(entries)) likeIt = nullptr;
    for (const auto& entry : entries) {
        if (!opens(entry)) continue;
        if (entry.name == name) return &entry;
        if (!likeIt && sameDosName(entry.name, name)) likeIt = &entry;
    }
    return likeIt;
}

// A CP932 DOS path split at its backslashes ("\\DOCS\\SUB\\" gives DOCS and
// SUB), stepping over double-byte characters whose trail byte is 0x5C.
std::vector<std::string> splitDosPath(std::string_view path);

// The UTF-8 bytes of one code point, for names that a disk stores in UCS-2
// or UTF-16 and that go to CP932 by way of UTF-8.
void appendUtf8(std::string& out, char32_t c);

// A CP932 name that DOS can hold as it stands (letters of either case): a
// name part of 1 to 8 bytes and an optional extension of 1 to 3 after one
// dot, no space and none of the characters DOS refuses.
bool isShortName(std::string_view cp932Name);

// The aliases of the long names of one directory, made as Windows makes
// them: the name part without spaces and dots, characters DOS refuses as
// '_', upper case, its first six bytes (five from ~10 on), "~" and the
// lowest number that no name of the directory has; the extension's first
// three bytes. Every name given to add() is taken; aliases are made in the
// order asked.
class ShortAliases {
public:
    // A name the directory has already (an 8.3 name, in any case).
    void add(std::string_view cp932ShortName);
    std::string aliasFor(std::string_view cp932LongName);

private:
    std::set<std::string> taken_;  // upper case
};

// The long name that the VFAT slots before a short entry spell, collected
// slot by slot while a directory is read.
class LongNameSlots {
public:
    // A slot with the long-name attributes (0x0F); bytes of 32.
    void add(const std::uint8_t* slot);
    // The long name (CP932) that belongs to the short entry `slot`, when the
    // slots before it are whole and carry its checksum; the slots are
    // forgotten either way.
    std::optional<std::string> take(const std::uint8_t* slot);
    void forget() { parts_.clear(); }

private:
    struct Part {
        int order;
        std::uint8_t checksum;
        std::u16string text;
    };
    std::vector<Part> parts_;
};

}  // namespace mox::platform
