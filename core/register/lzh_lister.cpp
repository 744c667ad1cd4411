// The LZH reader (header levels 0 to 3), the self-extractor test, and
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

// The first 21 bytes, the same at every level.
constexpr std::size_t kBaseHeaderSize = 21;
// The header's size: 1 byte at levels 0 and 1, 2 bytes at level 2, and at
// level 3 the width of its size fields. A 0 byte here ends the archive.
constexpr std::size_t kHeaderSizeAt = 0;
constexpr std::size_t kMethodAt = 2;
constexpr std::size_t kMethodSize = 5;
constexpr std::size_t kCompressedSizeAt = 7;
constexpr std::size_t kSizeAt = 11;
constexpr std::size_t kDosTimeAt = 15;  // levels 0 and 1
constexpr std::size_t kDosDateAt = 17;
constexpr std::size_t kUnixTimeAt = 15;  // levels 2 and 3
constexpr std::size_t kLevelAt = 20;

// Levels 0 and 1: the header size counts the bytes after its first two.
// After the first 21 bytes: name length, name, CRC-16 (and at level 1 the
// OS identifier and the size of the first extended header).
constexpr std::size_t kLevel0MinimumSize = 22;  // name length, empty name, CRC
constexpr std::size_t kLevel1MinimumSize = 25;  // name length, empty name, CRC, OS
constexpr std::size_t kShortHeaderLead = 2;     // the size and checksum bytes before what the size counts
// Level 2: the whole header's size; after the first 21 bytes the CRC-16
// and the OS identifier, then the 2-byte size of the first extended header.
constexpr std::size_t kLevel2MinimumSize = 26;
constexpr std::size_t kCrcAndOsSize = 3;
// The width of the extended headers' size fields at levels 1 and 2.
constexpr unsigned kSizeWidth = 2;
// Level 3: the first two bytes give the width of the size fields (4);
// after the CRC-16 and the OS identifier, the whole header's size in 4
// bytes, then the 4-byte size of the first extended header.
constexpr unsigned kLevel3SizeWidth = 4;
constexpr std::size_t kLevel3MinimumSize = 32;

// What the lister reads of an extended header (its type byte and data) fits
// this buffer; a longer one ends the listing.
constexpr std::size_t kExtendedHeaderBuffer = 256;
constexpr unsigned char kFileNameHeader = 0x01;
constexpr unsigned char kDirectoryHeader = 0x02;
// Directory names in extended headers separate their parts with 0xFF; some
// ports of LHa write "/". Neither is a byte of a double-byte character.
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

bool isDirectoryMethod(const unsigned char* method) { return std::memcmp(method, "-lhd-", 5) == 0; }

// Whether a CP932 text ends with a backslash of its own (not the trail
// byte of a double-byte character).
bool endsWithSeparator(std::string_view text) {
    bool separator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        separator = text[i] == '\\';
        if (isLeadByte(static_cast<unsigned char>(text[i]))) ++i;
    }
    return separator;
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

    // A file-name header: the name only, for a directory header may have
    // come first (Unix archivers write it so).
    void setFileName(std::string_view name) {
        text.resize(split);
        text.append(name);
    }

    // A directory header, with "\\" between its parts and after the last.
    bool setDirectory(std::string_view data) {
        std::string directory(data);
        std::replace(directory.begin(), directory.end(), static_cast<char>(kExtendedPathSeparator), '\\');
        std::replace(directory.begin(), directory.end(), '/', '\\');
        if (!directory.empty() && !endsWithSeparator(directory)) directory += '\\';
        if (directory.size() + text.size() > kMemberPathMax) return false;
        text.insert(0, directory);
        split = directory.size();
        return true;
    }
};

// The extended-header chain of levels 1, 2 and 3, from the size of its
// first header on; each header is a type byte and its data, then the size
// of the next (2 bytes, 4 at level 3), which counts all three; 0 ends the
// chain. `budget`, at level 1, is the part of the compressed size that the
// chain may take (it stays the data's size). False ends the listing.
bool readExtendedHeaders(ArchiveReader& in, unsigned sizeWidth, std::int64_t* budget, MemberPath& path) {
    std::array<unsigned char, kExtendedHeaderBuffer> data;
    for (;;) {
        unsigned char sizeField[kLevel3SizeWidth];
        if (!in.read(sizeField, sizeWidth)) return false;
        const std::uint64_t size = sizeWidth == kLevel3SizeWidth ? readU32(sizeField) : readU16(sizeField);
        if (budget) *budget -= sizeWidth;
        if (size == 0) break;
        if (size < sizeWidth + 1 || size - sizeWidth > data.size()) return false;
        const std::size_t length = static_cast<std::size_t>(size - sizeWidth);
        if (budget) {
            *budget -= static_cast<std::int64_t>(length);
            if (*budget < 0) return false;
        }
        if (!in.read(data.data(), length)) return false;
        if (data[0] == kFileNameHeader) {
            path.setFileName(untilNul(data.data() + 1, length - 1));
        } else if (data[0] == kDirectoryHeader) {
            if (!path.setDirectory(untilNul(data.data() + 1, length - 1))) return false;
        }
    }
    return !budget || *budget >= 0;
}

// What one level's decoder takes from a header: the member's path and
// stamp, and the bytes of data that follow the header.
struct MemberHeader {
    ArchiveMember member;
    MemberPath path;
    std::uint64_t dataSize = 0;
};

constexpr std::size_t kCrcSize = 2;

// Level 0 and 1: the name of the base header, after its length byte.
// The CRC-16 of the data follows the name.
bool readBaseName(ArchiveReader& in, std::size_t headerSize, std::size_t minimum, std::size_t restLength,
                  MemberHeader& header) {
    unsigned char rest[256];
    if (!in.read(rest, restLength)) return false;
    const std::size_t nameLength = rest[0];
    if (nameLength > headerSize - minimum) return false;
    header.path.setName(untilNul(rest + 1, nameLength));
    if (1 + nameLength + kCrcSize <= restLength) header.member.crc = readU16(rest + 1 + nameLength);
    return true;
}

bool readLevel0(ArchiveReader& in, const unsigned char* base, MemberHeader& header) {
    const std::size_t headerSize = base[kHeaderSizeAt];
    if (headerSize < kLevel0MinimumSize) return false;
    header.member.time = readU16(base + kDosTimeAt);
    header.member.date = readU16(base + kDosDateAt);
    header.dataSize = readU32(base + kCompressedSizeAt);
    return readBaseName(in, headerSize, kLevel0MinimumSize, headerSize + kShortHeaderLead - kBaseHeaderSize,
                        header);
}

// The compressed size counts the extended headers, whose chain follows the
// base header; the base header's last two bytes are the size of the first.
bool readLevel1(ArchiveReader& in, const unsigned char* base, MemberHeader& header) {
    const std::size_t headerSize = base[kHeaderSizeAt];
    if (headerSize < kLevel1MinimumSize) return false;
    header.member.time = readU16(base + kDosTimeAt);
    header.member.date = readU16(base + kDosDateAt);
    if (!readBaseName(in, headerSize, kLevel1MinimumSize, headerSize + kShortHeaderLead - kBaseHeaderSize - kSizeWidth,
                      header)) {
        return false;
    }
    // The chain counts every size field it reads, the first of which
    // belongs to the base header and not to the compressed size.
    std::int64_t data = static_cast<std::int64_t>(readU32(base + kCompressedSizeAt)) + kSizeWidth;
    if (!readExtendedHeaders(in, kSizeWidth, &data, header.path)) return false;
    header.dataSize = static_cast<std::uint64_t>(data);
    return true;
}

void setUnixTime(const unsigned char* base, ArchiveMember& member) {
    const platform::DosDateTime stamp = dosDateTimeFromUnixTime(readU32(base + kUnixTimeAt));
    member.date = stamp.date;
    member.time = stamp.time;
}

// Levels 2 and 3: the data starts where the header's size says, which LHA
// makes one byte longer than its chain when the size's low byte would be
// 0 (the end mark); where the size falls short of the chain, as the
// OS-9/68k port writes it, the data starts after the chain.
bool skipToData(ArchiveReader& in, std::uint64_t headerStart, std::uint64_t headerSize) {
    return in.skipTo(std::max(in.position(), headerStart + headerSize));
}

bool readLevel2(ArchiveReader& in, const unsigned char* base, std::uint64_t headerStart, MemberHeader& header) {
    const std::size_t headerSize = readU16(base + kHeaderSizeAt);
    if (headerSize < kLevel2MinimumSize) return false;
    setUnixTime(base, header.member);
    header.dataSize = readU32(base + kCompressedSizeAt);
    unsigned char crcAndOs[kCrcAndOsSize];
    if (!in.read(crcAndOs, sizeof crcAndOs)) return false;
    header.member.crc = readU16(crcAndOs);
    if (!readExtendedHeaders(in, kSizeWidth, nullptr, header.path)) return false;
    return skipToData(in, headerStart, headerSize);
}

bool readLevel3(ArchiveReader& in, const unsigned char* base, std::uint64_t headerStart, MemberHeader& header) {
    if (readU16(base + kHeaderSizeAt) != kLevel3SizeWidth) return false;
    unsigned char rest[kCrcAndOsSize + kLevel3SizeWidth];
    if (!in.read(rest, sizeof rest)) return false;
    const std::uint32_t headerSize = readU32(rest + kCrcAndOsSize);
    if (headerSize < kLevel3MinimumSize) return false;
    header.member.crc = readU16(rest);
    setUnixTime(base, header.member);
    header.dataSize = readU32(base + kCompressedSizeAt);
    if (!readExtendedHeaders(in, kLevel3SizeWidth, nullptr, header.path)) return false;
    return skipToData(in, headerStart, headerSize);
}

// One member from `in`'s position: false at the end of the archive or at
// the first header that does not fit. A directory entry ("-lhd-") is no
// member: its files carry its path, as the files of a disk's directories
// do.
bool readLzhMember(ArchiveReader& in, const MemberSink& sink) {
    const std::uint64_t headerStart = in.position();
    unsigned char base[kBaseHeaderSize];
    if (!in.read(base, sizeof base) || base[kHeaderSizeAt] == 0) return false;
    if (!isLzhMethod(base + kMethodAt)) return false;

    MemberHeader header;
    header.member.size = readU32(base + kSizeAt);
    bool fits = false;
    switch (base[kLevelAt]) {
    case 0:
        fits = readLevel0(in, base, header);
        break;
    case 1:
        fits = readLevel1(in, base, header);
        break;
    case 2:
        fits = readLevel2(in, base, headerStart, header);
        break;
    case 3:
        fits = readLevel3(in, base, headerStart, header);
        break;
    }
    if (!fits) return false;

    header.member.directory = header.path.text.substr(0, header.path.split);
    header.member.name = header.path.text.substr(header.path.split);
    header.member.dataOffset = in.position();
    header.member.packedSize = header.dataSize;
    header.member.method.assign(reinterpret_cast<const char*>(base + kMethodAt), kMethodSize);
    if (!isDirectoryMethod(base + kMethodAt) && !header.member.name.empty()) sink(header.member);
    return in.skip(header.dataSize);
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
