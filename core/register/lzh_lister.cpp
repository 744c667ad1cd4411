// The LZH reader (header levels 0, 1 and 2), the self-extractor test, and
// the pieces that the ZIP and ARC readers share with it: the split of a
// member path, which is the LZH one for ZIP too, and the time stamps.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/register/archive_listers.h"
#include "core/store/records.h"
#include "platform/cp932.h"

namespace mox::registration {

using store::readU16;
using store::readU32;

void splitMemberPath(std::string_view path, std::string& name, std::string& directory) {
    std::size_t split = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
        } else if (path[i] == '\\' || path[i] == '/') {
            split = i + 1;
        }
    }
    directory.assign(path.substr(0, split));
    name.assign(path.substr(split));
}

platform::DosDateTime dosDateTimeFromUnixTime(std::uint32_t seconds) {
    // Days since 1970-01-01 to a proleptic Gregorian date, counted in eras
    // of 400 years from 0000-03-01 so that leap days fall at a year's end.
    const std::int64_t days = seconds / 86400;
    const int secondOfDay = static_cast<int>(seconds % 86400);
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return platform::packDosDateTime(year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60,
                                     secondOfDay % 60);
}

namespace {

// The name and directory texts of a header are C strings on DOS: a NUL
// ends them.
std::string_view untilNul(const unsigned char* bytes, std::size_t n) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string_view(text, n).substr(0, std::string_view(text, n).find('\0'));
}

// The header size of levels 0 and 1 counts the bytes after its first two.
// The fixed part after the name: CRC-16 (level 0); CRC-16 and OS
// identifier (level 1). Each also has its name length byte.
constexpr std::size_t kBaseHeaderSize = 21;
constexpr std::size_t kLevel0MinimumSize = 22;  // name length, empty name, CRC
constexpr std::size_t kLevel1MinimumSize = 25;  // name length, empty name, CRC, OS
// Level 2: the whole header, up to the size of the first extended header.
constexpr std::size_t kLevel2MinimumSize = 26;

// What the lister reads of an extended header (its type byte and data) fits
// this buffer; a longer one ends the listing.
constexpr std::size_t kExtendedHeaderBuffer = 256;
constexpr unsigned char kFileNameHeader = 0x01;
constexpr unsigned char kDirectoryHeader = 0x02;
// Directory names in extended headers separate their parts with 0xFF.
constexpr unsigned char kExtendedPathSeparator = 0xFF;
// A member path is a directory and a name of one extended header each; a
// chain of directory headers that would make it longer ends the listing
// (each would otherwise be put before all the others).
constexpr std::size_t kMemberPathMax = 2 * kExtendedHeaderBuffer;

// "-lh?-" and "-lz?-", the methods of LHarc, LHA and LArc (including the
// directory entries, "-lhd-").
bool isLzhMethod(const unsigned char* method) {
    return method[0] == '-' && method[1] == 'l' && (method[2] == 'h' || method[2] == 'z') && method[4] == '-';
}

// One member's path as the headers build it: the base header's name, then
// the file-name and directory headers; the split point is where the
// directory part ends.
struct MemberPath {
    std::string text;
    std::size_t split = 0;

    void setName(std::string_view name) {
        text.assign(name);
        std::string ignoredName, directory;
        splitMemberPath(text, ignoredName, directory);
        split = directory.size();
    }
};

// The extended-header chain of levels 1 and 2, from the size of its first
// header on. `budget` is what the chain may take: for level 1 the part of
// the compressed size that the extended headers use (it stays the data's
// size), for level 2 what is left of the header size. False ends the
// listing.
bool readExtendedHeaders(ArchiveReader& in, std::int64_t& budget, MemberPath& path) {
    std::array<unsigned char, kExtendedHeaderBuffer> data;
    for (;;) {
        unsigned char sizeField[2];
        if (!in.read(sizeField, 2)) return false;
        budget -= 2;
        std::size_t size = readU16(sizeField);
        if (size == 0) break;
        // The type byte and its data; the next size follows them.
        if (size < 3 || size - 2 > data.size()) return false;
        const std::size_t length = size - 2;
        budget -= static_cast<std::int64_t>(length);
        if (budget < 0) return false;
        if (!in.read(data.data(), length)) return false;
        if (data[0] == kFileNameHeader) {
            // The name only: a directory header may have come first (Unix
            // archivers write it so), and a directory entry has an empty
            // name.
            path.text.resize(path.split);
            path.text.append(untilNul(data.data() + 1, length - 1));
        } else if (data[0] == kDirectoryHeader) {
            std::string directory(untilNul(data.data() + 1, length - 1));
            std::replace(directory.begin(), directory.end(), static_cast<char>(kExtendedPathSeparator), '\\');
            if (directory.size() + path.text.size() > kMemberPathMax) return false;
            path.text.insert(0, directory);
            path.split = directory.size();
        }
    }
    return budget >= 0;
}

// One member from `in`'s position: false at the end of the archive or at
// the first header that does not fit.
bool readLzhMember(ArchiveReader& in, const MemberSink& sink) {
    const std::uint64_t headerStart = in.position();
    unsigned char base[kBaseHeaderSize];
    if (!in.read(base, sizeof base) || base[0] == 0) return false;
    if (!isLzhMethod(base + 2)) return false;

    std::int64_t compressedSize = readU32(base + 7);
    ArchiveMember member;
    member.size = readU32(base + 11);
    member.time = readU16(base + 15);
    member.date = readU16(base + 17);
    const unsigned level = base[20];
    MemberPath path;

    if (level == 0 || level == 1) {
        const std::size_t headerSize = base[0];
        const std::size_t minimum = level == 0 ? kLevel0MinimumSize : kLevel1MinimumSize;
        if (headerSize < minimum) return false;
        // The rest of the base header: name length, name, CRC (and OS); at
        // level 1 the base header's last two bytes are the size of the
        // first extended header, which the chain reads.
        unsigned char rest[256];
        const std::size_t restLength = headerSize + 2 - kBaseHeaderSize - (level == 1 ? 2 : 0);
        if (!in.read(rest, restLength)) return false;
        const std::size_t nameLength = rest[0];
        if (nameLength > headerSize - minimum) return false;
        path.setName(untilNul(rest + 1, nameLength));
        if (level == 1) {
            // The compressed size counts the extended headers, and the
            // chain below counts every size field it reads, the first of
            // which belongs to the base header.
            std::int64_t data = compressedSize + 2;
            if (!readExtendedHeaders(in, data, path)) return false;
            compressedSize = data;
        }
    } else if (level == 2) {
        const std::size_t headerSize = readU16(base);
        if (headerSize < kLevel2MinimumSize) return false;
        platform::DosDateTime stamp = dosDateTimeFromUnixTime(readU32(base + 15));
        member.date = stamp.date;
        member.time = stamp.time;
        unsigned char crcAndOs[3];
        if (!in.read(crcAndOs, sizeof crcAndOs)) return false;
        std::int64_t left = static_cast<std::int64_t>(headerSize - kBaseHeaderSize - sizeof crcAndOs);
        if (!readExtendedHeaders(in, left, path)) return false;
        // A header whose size would end in a 0 byte (the end mark) is
        // written one byte longer: the data starts where the size says.
        if (!in.skipTo(headerStart + headerSize)) return false;
    } else {
        return false;
    }

    member.directory = path.text.substr(0, path.split);
    member.name = path.text.substr(path.split);
    sink(member);
    return in.skip(static_cast<std::uint64_t>(compressedSize));
}

}  // namespace

void readLzhMembers(platform::DriveFile& file, std::uint64_t offset, const MemberSink& sink) {
    ArchiveReader in(file, offset);
    while (readLzhMember(in, sink)) {
    }
}

namespace {

// The banners of the three self-extractors, searched for in this order.
constexpr std::string_view kBanners[] = {"LHA's SFX ", "LHarc's SFX ", "SFX by LARC "};
// The program's first block holds the banner; the block after the banner
// holds the first header.
constexpr std::size_t kSearchBlock = 4096;
// Where the archive search starts, counted from the banner's start,
// whichever banner matched.
constexpr std::uint64_t kAfterBanner = 10;
constexpr std::size_t kLongestBanner = 12;
constexpr std::size_t kMethodLength = 5;

}  // namespace

std::uint64_t selfExtractorOffset(platform::DriveFile& file) {
    std::array<unsigned char, kSearchBlock> block;
    const std::size_t n = file.readAt(0, block.data(), block.size());
    std::uint64_t banner = 0;
    bool found = false;
    for (std::size_t at = 0; at + kLongestBanner < n && !found; ++at) {
        for (std::string_view text : kBanners) {
            if (std::memcmp(block.data() + at, text.data(), text.size()) == 0) {
                banner = at;
                found = true;
                break;
            }
        }
    }
    if (!found) return 0;

    const std::uint64_t searchStart = banner + kAfterBanner;
    const std::size_t count = file.readAt(searchStart, block.data(), block.size());
    for (std::size_t i = 0; i + kMethodLength - 1 < count; ++i) {
        if (isLzhMethod(block.data() + i)) {
            // The header begins with its size and checksum bytes.
            return searchStart + i - 2;
        }
    }
    return 0;
}

}  // namespace mox::registration
