// The ZIP reader. An archive is listed as its central directory gives it:
// only there do the members written to a stream (sizes after the data) and
// the ZIP64 members (sizes in an extra field) carry their sizes before the
// next member, and the directory is found from the archive's end wherever
// the first member starts (a self-extracting program's code before it, an
// archive that another tool put bytes in front of). An archive whose
// central directory cannot be read (cut short, damaged) is read from its
// local headers instead, from the start, up to the first header that is
// not one.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/register/archive_listers.h"
#include "core/store/records.h"
#include "platform/encoding.h"

namespace mox::registration {

namespace {

using store::readU16;
using store::readU32;

bool hasSignature(const unsigned char* p, const unsigned char (&signature)[4]) {
    return std::memcmp(p, signature, sizeof signature) == 0;
}

// Local file header: 30 bytes, then name, extra field and data.
constexpr unsigned char kLocalHeaderSignature[4] = {'P', 'K', 3, 4};
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalFlags = 6;
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalTime = 10;
constexpr std::size_t kLocalDate = 12;
constexpr std::size_t kLocalCompressedSize = 18;
constexpr std::size_t kLocalSize = 22;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

// Central directory file header: 46 bytes, then name, extra field and
// comment.
constexpr unsigned char kCentralHeaderSignature[4] = {'P', 'K', 1, 2};
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kCentralFlags = 8;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressedSize = 20;
constexpr std::size_t kCentralTime = 12;
constexpr std::size_t kCentralDate = 14;
constexpr std::size_t kCentralSize = 24;
constexpr std::size_t kCentralNameLength = 28;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
constexpr std::size_t kCentralLocalHeaderOffset = 42;

// End of central directory record: 22 bytes and the archive comment, the
// last thing in the file.
constexpr unsigned char kEndSignature[4] = {'P', 'K', 5, 6};
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEndDisk = 4;
constexpr std::size_t kEndDirectoryDisk = 6;
constexpr std::size_t kEndEntriesOnDisk = 8;
constexpr std::size_t kEndEntries = 10;
constexpr std::size_t kEndDirectorySize = 12;
constexpr std::size_t kEndDirectoryOffset = 16;
constexpr std::size_t kEndCommentLength = 20;
constexpr std::size_t kCommentMax = 0xFFFF;

// ZIP64: a locator right before the end record points at a record of
// 64-bit fields, written when a field of the end record overflows (its
// value is then all ones).
constexpr unsigned char kZip64LocatorSignature[4] = {'P', 'K', 6, 7};
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64LocatorEndOffset = 8;
constexpr unsigned char kZip64EndSignature[4] = {'P', 'K', 6, 6};
constexpr std::size_t kZip64EndSize = 56;  // without its extensible data
constexpr std::size_t kZip64EndDisk = 16;
constexpr std::size_t kZip64EndDirectoryDisk = 20;
constexpr std::size_t kZip64EndEntriesOnDisk = 24;
constexpr std::size_t kZip64EndEntries = 32;
constexpr std::size_t kZip64EndDirectorySize = 40;
constexpr std::size_t kZip64EndDirectoryOffset = 48;

// The extra field's 64-bit sizes: those whose header field is all ones, in
// the order uncompressed size, compressed size.
constexpr unsigned kZip64ExtraTag = 0x0001;
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Count = 0xFFFF;

// Data descriptor after the data of a member written to a stream (general-
// purpose bit 3): an optional signature, CRC-32, compressed and
// uncompressed size, 4 bytes each or 8 for a ZIP64 member. Offsets with
// the signature.
constexpr unsigned char kDescriptorSignature[4] = {'P', 'K', 7, 8};
constexpr unsigned kSizesFollowFlag = 1u << 3;
constexpr std::size_t kDescriptorCrc = 4;
constexpr std::size_t kDescriptorCompressedSize = 8;
constexpr std::size_t kDescriptorSize = 12;
constexpr std::size_t kDescriptorLength = 16;
constexpr std::size_t kZip64DescriptorSize = 16;
constexpr std::size_t kZip64DescriptorLength = 24;

// Names longer than this do not fit the name buffer of the local-header
// walk, which ends there; the central directory skips such a member.
constexpr std::size_t kNameMax = 255;
// General-purpose bit 11: the name is UTF-8 (today's archivers set it for
// names beyond ASCII); without it the name is the archive's own bytes,
// CP932 for archives made on DOS.
constexpr unsigned kUtf8NameFlag = 1u << 11;

// The catalogue holds 32-bit sizes.
std::uint32_t cappedSize(std::uint64_t size) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kZip64Size));
}

ArchiveMember memberOf(std::string_view name, unsigned flags, std::uint16_t date, std::uint16_t time,
                       std::uint64_t size) {
    ArchiveMember member;
    name = name.substr(0, name.find('\0'));
    // Converted as a host name is: '_' for what CP932 lacks.
    std::string cp932;
    if (flags & kUtf8NameFlag) {
        cp932 = platform::toCp932(name, platform::Charset::Utf8, '_');
        name = cp932;
    }
    splitMemberPath(name, member.name, member.directory);
    member.date = date;
    member.time = time;
    member.size = cappedSize(size);
    return member;
}

// The ZIP64 extra field's sizes that replace the header's all-ones fields.
struct Zip64Sizes {
    std::uint64_t size;
    std::uint64_t compressedSize;
};

Zip64Sizes zip64Sizes(const std::vector<unsigned char>& extra, std::uint64_t size, std::uint64_t compressedSize) {
    constexpr std::size_t kFieldHead = 4;  // tag and data length
    constexpr std::size_t kSizeField = 8;
    for (std::size_t at = 0; extra.size() - at >= kFieldHead;) {
        const unsigned tag = readU16(extra.data() + at);
        std::size_t length = readU16(extra.data() + at + 2);
        at += kFieldHead;
        if (length > extra.size() - at) break;
        if (tag != kZip64ExtraTag) {
            at += length;
            continue;
        }
        if (size == kZip64Size && length >= kSizeField) {
            size = readU64(extra.data() + at);
            at += kSizeField;
            length -= kSizeField;
        }
        if (compressedSize == kZip64Size && length >= kSizeField) compressedSize = readU64(extra.data() + at);
        break;
    }
    return {size, compressedSize};
}

// Where the central directory is, as the end records give it.
struct CentralDirectory {
    std::uint64_t offset = 0;  // as recorded, from the archive's own start
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    bool zip64 = false;
    // Where the record after the directory starts: the directory ends there.
    std::uint64_t end = 0;
};

// The 64-bit record that the locator before the end record at `endRecord`
// points at, found where the locator says or, when bytes were put before
// the archive, right before the locator.
bool readZip64End(platform::DriveFile& file, std::uint64_t endRecord, CentralDirectory& directory) {
    if (endRecord < kZip64LocatorSize) return false;
    const std::uint64_t locatorAt = endRecord - kZip64LocatorSize;
    unsigned char locator[kZip64LocatorSize];
    ArchiveReader locatorReader(file, locatorAt);
    if (!locatorReader.read(locator, sizeof locator) || !hasSignature(locator, kZip64LocatorSignature)) return false;
    const std::uint64_t recorded = readU64(locator + kZip64LocatorEndOffset);
    std::uint64_t candidates[] = {recorded, locatorAt >= kZip64EndSize ? locatorAt - kZip64EndSize : recorded};
    for (std::uint64_t at : candidates) {
        unsigned char record[kZip64EndSize];
        ArchiveReader in(file, at);
        if (locatorAt < kZip64EndSize || at > locatorAt - kZip64EndSize || !in.read(record, sizeof record) ||
            !hasSignature(record, kZip64EndSignature)) {
            continue;
        }
        if (readU32(record + kZip64EndDisk) != readU32(record + kZip64EndDirectoryDisk) ||
            readU64(record + kZip64EndEntriesOnDisk) != readU64(record + kZip64EndEntries)) {
            return false;
        }
        directory.entries = readU64(record + kZip64EndEntries);
        directory.size = readU64(record + kZip64EndDirectorySize);
        directory.offset = readU64(record + kZip64EndDirectoryOffset);
        directory.zip64 = true;
        directory.end = at;
        return true;
    }
    return false;
}

// One pass over the central directory from `start`: true when its bytes
// lie before the end records and hold exactly the entries that the end
// record counts, each a central header. With a sink, the members go to it.
bool walkCentralDirectory(platform::DriveFile& file, const CentralDirectory& directory, std::uint64_t start,
                          const MemberSink* sink) {
    if (start > directory.end || directory.end - start < directory.size) return false;
    const std::uint64_t stop = start + directory.size;
    ArchiveReader in(file, start);
    std::uint64_t count = 0;
    std::vector<unsigned char> name, extra;
    while (in.position() < stop) {
        unsigned char header[kCentralHeaderSize];
        if (stop - in.position() < sizeof header || !in.read(header, sizeof header) ||
            !hasSignature(header, kCentralHeaderSignature)) {
            return false;
        }
        const std::size_t nameLength = readU16(header + kCentralNameLength);
        const std::size_t extraLength = readU16(header + kCentralExtraLength);
        const std::size_t commentLength = readU16(header + kCentralCommentLength);
        if (stop - in.position() < nameLength + extraLength + commentLength) return false;
        ++count;
        if (!sink || nameLength > kNameMax) {
            if (!in.skip(nameLength + extraLength + commentLength)) return false;
            continue;
        }
        name.resize(nameLength);
        extra.resize(extraLength);
        if (!in.read(name.data(), nameLength) || !in.read(extra.data(), extraLength) || !in.skip(commentLength)) {
            return false;
        }
        const Zip64Sizes sizes =
            zip64Sizes(extra, readU32(header + kCentralSize), readU32(header + kCentralCompressedSize));
        ArchiveMember member = memberOf(std::string_view(reinterpret_cast<const char*>(name.data()), nameLength),
                                        readU16(header + kCentralFlags), readU16(header + kCentralDate),
                                        readU16(header + kCentralTime), sizes.size);
        // The recorded offsets are off by the bytes put before the archive,
        // as the directory's own is.
        member.dataOffset = readU32(header + kCentralLocalHeaderOffset) + start - directory.offset;
        member.packedSize = sizes.compressedSize;
        member.method = std::to_string(readU16(header + kCentralMethod));
        member.crc = readU32(header + kCentralCrc);
        (*sink)(member);
    }
    // Without ZIP64 the count is 16 bits and may have wrapped.
    return directory.zip64 ? count == directory.entries : (count & kZip64Count) == directory.entries;
}

// The end record nearest the file's end whose comment fits before the end,
// searched for as far back as the longest comment reaches; its central
// directory where the record says, or right before the end records when
// bytes were put before the archive (the recorded offsets then fall short
// by their number). False when there is none or it does not hold.
bool readCentralDirectory(platform::DriveFile& file, const MemberSink& sink) {
    const std::uint64_t fileSize = file.size();
    if (fileSize < kEndSize) return false;
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kCommentMax));
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!ArchiveReader(file, tailStart).read(tail.data(), tail.size())) return false;

    for (std::size_t at = tailSize - kEndSize + 1; at-- > 0;) {
        const unsigned char* record = tail.data() + at;
        if (!hasSignature(record, kEndSignature)) continue;
        if (readU16(record + kEndCommentLength) > tailSize - at - kEndSize) continue;

        CentralDirectory directory;
        directory.entries = readU16(record + kEndEntries);
        directory.size = readU32(record + kEndDirectorySize);
        directory.offset = readU32(record + kEndDirectoryOffset);
        directory.end = tailStart + at;
        const bool overflows = readU16(record + kEndDisk) == kZip64Count ||
                               readU16(record + kEndDirectoryDisk) == kZip64Count ||
                               readU16(record + kEndEntriesOnDisk) == kZip64Count || directory.entries == kZip64Count ||
                               directory.size == kZip64Size || directory.offset == kZip64Size;
        // A stream writer may mark a field as overflowing and write no
        // 64-bit record: the 32-bit fields are then all there is.
        if (!(overflows && readZip64End(file, directory.end, directory))) {
            // The directory of a multi-disk archive that starts on an
            // earlier disk is not here.
            if (readU16(record + kEndDisk) != readU16(record + kEndDirectoryDisk) ||
                readU16(record + kEndEntriesOnDisk) != readU16(record + kEndEntries)) {
                return false;
            }
        }
        // Right before the end records first: where bytes were put before
        // the archive, the recorded offset points into a member's data.
        const std::uint64_t before = directory.end >= directory.size ? directory.end - directory.size : 0;
        std::uint64_t start = before;
        bool holds = walkCentralDirectory(file, directory, start, nullptr);
        if (!holds && directory.offset != before) {
            start = directory.offset;
            holds = walkCentralDirectory(file, directory, start, nullptr);
        }
        if (holds) walkCentralDirectory(file, directory, start, &sink);
        // The end record nearest the end is the archive's; an earlier one
        // is a member's data or an archive inside this one.
        return holds;
    }
    return false;
}

// The data descriptor of a member written to a stream, searched for from
// the start of its data: its signature, and the compressed size it gives,
// which must be the distance from the data's start. The uncompressed size
// and the position after the descriptor, or nothing when none is found.
struct Descriptor {
    std::uint64_t size;
    std::uint64_t next;
    std::uint64_t compressedSize;
    std::uint32_t crc;
};

std::optional<Descriptor> findDescriptor(platform::DriveFile& file, std::uint64_t dataStart, bool zip64) {
    const std::uint64_t fileSize = file.size();
    const std::size_t length = zip64 ? kZip64DescriptorLength : kDescriptorLength;
    // Chunks overlap by a descriptor, so that one that begins in a chunk is
    // read whole from it.
    constexpr std::size_t kChunk = 65536;
    std::vector<unsigned char> chunk(kChunk + kZip64DescriptorLength);
    for (std::uint64_t chunkStart = dataStart; chunkStart < fileSize; chunkStart += kChunk) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), fileSize - chunkStart));
        // A read that ends short (a disk that cannot be read further) gives
        // what it could; the search ends with it.
        const std::size_t got = file.readAt(chunkStart, chunk.data(), wanted);
        for (std::size_t i = 0; i < std::min(got, kChunk) && got - i >= length; ++i) {
            const unsigned char* p = chunk.data() + i;
            if (p[0] != 'P' || !hasSignature(p, kDescriptorSignature)) continue;
            const std::uint64_t distance = chunkStart + i - dataStart;
            const std::uint64_t next = chunkStart + i + length;
            if (zip64 && readU64(p + kDescriptorCompressedSize) == distance) {
                return Descriptor{readU64(p + kZip64DescriptorSize), next, distance, readU32(p + kDescriptorCrc)};
            }
            if (!zip64 && readU32(p + kDescriptorCompressedSize) == distance) {
                return Descriptor{readU32(p + kDescriptorSize), next, distance, readU32(p + kDescriptorCrc)};
            }
        }
        if (got != wanted) break;
    }
    return std::nullopt;
}

// The descriptor after data whose size the header gave: with or without
// its signature.
bool skipDescriptor(ArchiveReader& in, bool zip64) {
    const std::size_t length = zip64 ? kZip64DescriptorLength : kDescriptorLength;
    unsigned char start[sizeof kDescriptorSignature];
    if (!in.read(start, sizeof start)) return false;
    // Without its signature the descriptor starts with the CRC-32.
    const std::size_t rest = length - sizeof start;
    return in.skip(hasSignature(start, kDescriptorSignature) ? rest : rest - sizeof start);
}

// The local headers from the start, as the archive's own walk: the members
// up to the first header that is none, a name that does not fit, or data
// that runs past the end. A member written to a stream has its sizes in
// the descriptor after its data; one whose descriptor is not found is
// listed with the sizes of its header and ends the listing.
void readLocalHeaders(platform::DriveFile& file, const MemberSink& sink) {
    ArchiveReader in(file, 0);
    std::vector<unsigned char> extra;
    for (;;) {
        const std::uint64_t headerStart = in.position();
        unsigned char header[kLocalHeaderSize];
        if (!in.read(header, sizeof header) || !hasSignature(header, kLocalHeaderSignature)) return;
        const std::size_t nameLength = readU16(header + kLocalNameLength);
        if (nameLength > kNameMax) return;
        char name[kNameMax];
        if (!in.read(name, nameLength)) return;
        extra.resize(readU16(header + kLocalExtraLength));
        if (!in.read(extra.data(), extra.size())) return;

        const unsigned flags = readU16(header + kLocalFlags);
        const std::uint32_t size32 = readU32(header + kLocalSize);
        const std::uint32_t compressed32 = readU32(header + kLocalCompressedSize);
        Zip64Sizes sizes = zip64Sizes(extra, size32, compressed32);
        const bool zip64 = size32 == kZip64Size || compressed32 == kZip64Size;
        const bool sizesFollow = flags & kSizesFollowFlag;
        // A stream writer knows the sizes only after the data; some write
        // them into the header too, and the descriptor follows all the same.
        std::optional<Descriptor> descriptor;
        if (sizesFollow && sizes.compressedSize == 0) {
            descriptor = findDescriptor(file, in.position(), zip64);
            if (descriptor) sizes.size = descriptor->size;
        }
        ArchiveMember member = memberOf(std::string_view(name, nameLength), flags, readU16(header + kLocalDate),
                                        readU16(header + kLocalTime), sizes.size);
        member.dataOffset = headerStart;
        member.packedSize = descriptor ? descriptor->compressedSize : sizes.compressedSize;
        member.method = std::to_string(readU16(header + kLocalMethod));
        member.crc = descriptor ? descriptor->crc : readU32(header + kLocalCrc);
        sink(member);

        if (descriptor) {
            if (!in.skipTo(descriptor->next)) return;
        } else if (sizesFollow && sizes.compressedSize == 0) {
            return;
        } else if (!in.skip(sizes.compressedSize) || (sizesFollow && !skipDescriptor(in, zip64))) {
            return;
        }
    }
}

}  // namespace

void readZipMembers(platform::DriveFile& file, const MemberSink& sink) {
    if (readCentralDirectory(file, sink)) return;
    readLocalHeaders(file, sink);
}

}  // namespace mox::registration
