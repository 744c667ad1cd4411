#include "core/extract/member_decoding.h"

#include <zlib.h>

#include <new>

#include "core/register/archive_reader.h"
#include "core/store/records.h"

namespace mox::extraction {

namespace {

using registration::ArchiveKind;
using registration::ArchiveMember;

// ZIP's local header: the name and extra field follow its 30 bytes.
constexpr unsigned char kLocalHeaderSignature[4] = {'P', 'K', 3, 4};
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;
constexpr std::string_view kZipStored = "0";
constexpr std::string_view kZipDeflated = "8";
// ARC's header types 1 and 2 store a member as it is.
constexpr std::string_view kArcOldStored = "1";
constexpr std::string_view kArcStored = "2";
// The catalogue's sizes stop at 32 bits; such a member's size is unknown.
constexpr std::uint32_t kCappedSize = 0xFFFFFFFF;

DecodeStatus readPacked(platform::DriveFile& archive, std::uint64_t offset, std::uint64_t size, std::string& packed) {
    if (offset > archive.size() || size > archive.size() - offset) return DecodeStatus::Damaged;
    try {
        packed.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    }
    registration::ArchiveReader in(archive, offset);
    if (!in.read(packed.data(), packed.size())) {
        return archive.status() == platform::DriveStatus::Okay ? DecodeStatus::Damaged : DecodeStatus::Unreadable;
    }
    return DecodeStatus::Okay;
}

DecodeStatus inflateRaw(std::string_view packed, std::uint32_t size, std::string& bytes) {
    try {
        bytes.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    }
    z_stream stream{};
    // Negative window bits: the raw deflate stream of ZIP, no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return DecodeStatus::OutOfMemory;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    int status = inflate(&stream, Z_FINISH);
    // A stream that would go on past the member's size is not the member.
    if (status == Z_BUF_ERROR && stream.avail_out == 0) {
        unsigned char extra;
        stream.next_out = &extra;
        stream.avail_out = 1;
        status = inflate(&stream, Z_FINISH);
        if (stream.avail_out == 0) status = Z_DATA_ERROR;
    }
    const bool whole = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole ? DecodeStatus::Okay : DecodeStatus::Damaged;
}

DecodeStatus decodeZip(platform::DriveFile& archive, const ArchiveMember& member, std::string& bytes) {
    if (member.method != kZipStored && member.method != kZipDeflated) return DecodeStatus::UnknownMethod;
    unsigned char header[kLocalHeaderSize];
    registration::ArchiveReader in(archive, member.dataOffset);
    if (!in.read(header, sizeof header) || std::string_view(reinterpret_cast<char*>(header), 4) !=
                                               std::string_view(reinterpret_cast<const char*>(kLocalHeaderSignature), 4)) {
        return DecodeStatus::Damaged;
    }
    const std::uint64_t dataAt = member.dataOffset + kLocalHeaderSize + store::readU16(header + kLocalNameLength) +
                                 store::readU16(header + kLocalExtraLength);
    std::string packed;
    if (DecodeStatus read = readPacked(archive, dataAt, member.packedSize, packed); read != DecodeStatus::Okay) {
        return read;
    }
    if (member.method == kZipStored) {
        bytes = std::move(packed);
    } else if (DecodeStatus inflated = inflateRaw(packed, member.size, bytes); inflated != DecodeStatus::Okay) {
        return inflated;
    }
    if (bytes.size() != member.size) return DecodeStatus::Damaged;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    return crc == member.crc ? DecodeStatus::Okay : DecodeStatus::Damaged;
}

}  // namespace

std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

DecodeStatus decodeMember(ArchiveKind kind, platform::DriveFile& archive, const ArchiveMember& member,
                          std::string& bytes) {
    bytes.clear();
    if (member.size == kCappedSize) return DecodeStatus::UnknownMethod;
    switch (kind) {
        case ArchiveKind::Zip: return decodeZip(archive, member, bytes);
        case ArchiveKind::Arc: {
            if (member.method != kArcStored && member.method != kArcOldStored) return DecodeStatus::UnknownMethod;
            if (DecodeStatus read = readPacked(archive, member.dataOffset, member.packedSize, bytes);
                read != DecodeStatus::Okay) {
                return read;
            }
            if (bytes.size() != member.size || crc16(bytes) != member.crc) return DecodeStatus::Damaged;
            return DecodeStatus::Okay;
        }
        case ArchiveKind::Lzh: {
            std::string packed;
            if (DecodeStatus read = readPacked(archive, member.dataOffset, member.packedSize, packed);
                read != DecodeStatus::Okay) {
                return read;
            }
            if (DecodeStatus decoded = decodeLzh(member.method, packed, member.size, bytes);
                decoded != DecodeStatus::Okay) {
                return decoded;
            }
            if (bytes.size() != member.size || crc16(bytes) != member.crc) return DecodeStatus::Damaged;
            return DecodeStatus::Okay;
        }
    }
    return DecodeStatus::UnknownMethod;
}

}  // namespace mox::extraction
