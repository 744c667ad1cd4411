// An archive member's bytes taken out of its archive: ZIP's stored and
// deflated members (zlib), ARC's stored ones, and LZH's as far as the
// build's LZH decoder goes (liblhasa where the build has it, else the
// stored methods only). The bytes are read and handed on in pieces, so
// that a large member never stands in memory whole. Every length comes
// from the archive: none is trusted past the bytes that are there, no
// more than the member's size is ever handed on, and the bytes must be
// the member's size and match the header's checksum.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/register/archive_listers.h"
#include "platform/drive.h"
#include "platform/new_file.h"

namespace mox::extraction {

enum class DecodeStatus {
    Okay,
    UnknownMethod,  // a method that this build cannot unpack
    Damaged,        // the packed bytes, their size or their checksum do not hold
    Unreadable,     // the archive could not be read where the member is
    OutOfMemory,
    NotWritten,     // the sink refused a piece
};

using platform::BytesSink;

// The member's unpacked bytes, in pieces into `out`. Bytes handed on before
// a failure are no member: the caller throws them away.
DecodeStatus decodeMember(registration::ArchiveKind kind, platform::DriveFile& archive,
                          const registration::ArchiveMember& member, const BytesSink& out);
// The same collected into `bytes`.
DecodeStatus decodeMember(registration::ArchiveKind kind, platform::DriveFile& archive,
                          const registration::ArchiveMember& member, std::string& bytes);

// A whole file of a disk in pieces into `out`: exactly `size` bytes
// (4294967295, the catalogue's largest size, stands for that or more).
DecodeStatus copyFile(platform::DriveFile& file, std::uint32_t size, const BytesSink& out);

// The packed bytes of an archive, read in order and never past their end.
class PackedReader {
public:
    PackedReader(platform::DriveFile& file, std::uint64_t offset, std::uint64_t size)
        : file_(file), at_(offset), left_(size) {}
    // Up to n bytes; 0 at their end or where the file could not be read
    // (then failed()).
    std::size_t read(void* buffer, std::size_t n);
    bool failed() const { return failed_; }

private:
    platform::DriveFile& file_;
    std::uint64_t at_;
    std::uint64_t left_;
    bool failed_ = false;
};

// The packed bytes of an LZH member of `method` ("-lh5-") unpacked to at
// most `size` bytes, in pieces into `out`; implemented by the build's LZH
// decoder. The caller checks the length and the checksum of what came.
DecodeStatus decodeLzh(std::string_view method, PackedReader& packed, std::uint32_t size, const BytesSink& out);

// The CRC-16 of LZH and ARC headers (polynomial 0xA001, from 0), over
// `bytes` after `crc`.
std::uint16_t crc16(std::uint16_t crc, std::string_view bytes);

}  // namespace mox::extraction
