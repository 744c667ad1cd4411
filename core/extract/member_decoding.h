// An archive member's bytes taken out of its archive: ZIP's stored and
// deflated members (zlib), ARC's stored ones, and LZH's as far as the
// build's LZH decoder goes (liblhasa where the build has it, else the
// stored methods only). Every length comes from the archive: none is
// trusted past the bytes that are there, and the unpacked bytes must be
// the member's size and match the header's checksum.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/register/archive_listers.h"
#include "platform/drive.h"

namespace mox::extraction {

enum class DecodeStatus {
    Okay,
    UnknownMethod,  // a method that this build cannot unpack
    Damaged,        // the packed bytes, their size or their checksum do not hold
    Unreadable,     // the archive could not be read where the member is
    OutOfMemory,
};

// The member's unpacked bytes into `bytes`.
DecodeStatus decodeMember(registration::ArchiveKind kind, platform::DriveFile& archive,
                          const registration::ArchiveMember& member, std::string& bytes);

// The packed bytes of an LZH member of `method` ("-lh5-") unpacked to
// exactly `size` bytes; implemented by the build's LZH decoder.
DecodeStatus decodeLzh(std::string_view method, std::string_view packed, std::uint32_t size, std::string& bytes);

// The CRC-16 of LZH and ARC headers (polynomial 0xA001, from 0).
std::uint16_t crc16(std::string_view bytes);

}  // namespace mox::extraction
