// DOS file names beside the long names of today's disks: whether a name is
// an 8.3 name, the alias Windows makes for one that is not ("LONGFI~1.TXT"),
// and the long names that VFAT keeps in directory slots of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mox::platform {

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
