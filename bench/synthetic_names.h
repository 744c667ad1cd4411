// The names of the benches' made-up catalogues: a cheap, fixed sequence of
// numbers, so that every run builds the same catalogue, and the file names,
// extensions and directories it gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/search/report_format.h"
#include "platform/cp932.h"

namespace mox::bench {

inline std::uint32_t mix(std::uint32_t n) {
    n ^= n >> 16;
    n *= 0x7FEB352Du;
    n ^= n >> 15;
    n *= 0x846CA68Bu;
    n ^= n >> 16;
    return n;
}

inline const char* const kExtensions[] = {"TXT", "DOC", "C",   "H",   "EXE", "COM", "LZH", "ZIP", "BAS", "DAT",
                                          "BAK", "CFG", "SYS", "BAT", "PAS", "ASM", "OBJ", "LIB", "HLP", "INI"};

// 16,000 names over the 27 name files: most files are under several names
// on different disks.
inline std::string nameOf(std::uint32_t n) {
    std::uint32_t k = mix(n) % 16000;
    return format("%c%04u", 'A' + static_cast<int>(k % 26), k / 26);
}

inline std::string directoryOf(std::uint32_t n) {
    std::uint32_t k = mix(n ^ 0xAAAAu) % 400;
    return format("\\%s\\D%03u", k % 2 ? "SRC" : "ﾃﾞｰﾀ", k);
}

// The line a search prints for one made-up entry (its dates are the
// benches' fixed ones): what grep over the reference listing finds.
inline std::string referenceLine(int volume, std::string_view name, std::string_view extension, std::uint32_t size,
                                 std::string_view directory, std::string_view comment, bool archiveMember,
                                 const store::VolumeList& labels) {
    search::EntryLine line;
    line.volume = volume;
    line.name = name;
    line.extension = extension;
    line.size = size;
    line.date = 0x1A2F;
    line.time = 0x6000;
    line.directory = directory;
    line.comment = comment;
    line.archiveMember = archiveMember;
    return search::entryLineText(line, -1, labels);
}

}  // namespace mox::bench
