// The ARC reader, for ARC and PAK archives alike: a marker byte and a
// header type before every member, type 0 after the last.
#include "core/register/archive_listers.h"
#include "core/store/records.h"

#include <string>

namespace mox::registration {

namespace {

constexpr unsigned char kMarker = 0x1A;
constexpr unsigned char kEndOfArchive = 0;
// Type 1, the oldest form, stores its members uncompressed and has no
// uncompressed-size field.
constexpr unsigned char kShortHeaderType = 1;
// After the marker and the type: name (13), compressed size (4), date (2),
// time (2), CRC-16 (2) and, except for type 1, the uncompressed size (4).
constexpr std::size_t kRestSize = 27;
constexpr std::size_t kShortRestSize = 23;
constexpr std::size_t kNameField = 13;

}  // namespace

void readArcMembers(platform::DriveFile& file, const MemberSink& sink) {
    ArchiveReader in(file, 0);
    for (;;) {
        unsigned char start[2];
        if (!in.read(start, sizeof start)) return;
        if (start[0] != kMarker || start[1] == kEndOfArchive) return;
        const bool shortHeader = start[1] == kShortHeaderType;
        unsigned char rest[kRestSize];
        if (!in.read(rest, shortHeader ? kShortRestSize : kRestSize)) return;

        ArchiveMember member;
        std::string_view name(reinterpret_cast<const char*>(rest), kNameField);
        member.name.assign(name.substr(0, name.find('\0')));
        const std::uint32_t compressedSize = store::readU32(rest + 13);
        member.date = store::readU16(rest + 17);
        member.time = store::readU16(rest + 19);
        // Stored without compression, so both sizes are the same.
        member.size = shortHeader ? compressedSize : store::readU32(rest + 23);
        member.crc = store::readU16(rest + 21);
        member.dataOffset = in.position();
        member.packedSize = compressedSize;
        member.method = std::to_string(start[1]);
        sink(member);

        if (!in.skip(compressedSize)) return;
    }
}

}  // namespace mox::registration
