// The ZIP reader: the local file headers from the start of the archive, up
// to the first header that is not one (the central directory, usually).
#include "core/register/archive_listers.h"
#include "core/store/records.h"
#include "platform/encoding.h"

namespace mox::registration {

namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr unsigned char kLocalHeaderSignature[4] = {'P', 'K', 3, 4};
// Names longer than this do not fit the name buffer; such a member ends
// the listing.
constexpr std::size_t kNameMax = 255;
// General-purpose bit 11: the name is UTF-8 (today's archivers set it for
// names beyond ASCII); without it the name is the archive's own bytes,
// CP932 for archives made on DOS.
constexpr unsigned kUtf8NameFlag = 1u << 11;

}  // namespace

// The sizes are those of the local header: an archive written to a stream
// has them only in the data descriptor after the data, so its first
// member shows size 0 and the reader then stands in that member's data,
// which ends the listing.
void readZipMembers(platform::DriveFile& file, const MemberSink& sink) {
    ArchiveReader in(file, 0);
    for (;;) {
        unsigned char header[kLocalHeaderSize];
        if (!in.read(header, sizeof header)) return;
        for (std::size_t i = 0; i < sizeof kLocalHeaderSignature; ++i) {
            if (header[i] != kLocalHeaderSignature[i]) return;
        }
        const std::size_t nameLength = store::readU16(header + 26);
        if (nameLength > kNameMax) return;
        char name[kNameMax];
        if (!in.read(name, nameLength)) return;

        ArchiveMember member;
        std::string_view path(name, nameLength);
        path = path.substr(0, path.find('\0'));
        // Converted as a host name is: '_' for what CP932 lacks.
        std::string cp932;
        if (store::readU16(header + 6) & kUtf8NameFlag) {
            cp932 = platform::toCp932(path, platform::Charset::Utf8, '_');
            path = cp932;
        }
        splitMemberPath(path, member.name, member.directory);
        member.time = store::readU16(header + 10);
        member.date = store::readU16(header + 12);
        member.size = store::readU32(header + 22);
        sink(member);

        const std::uint64_t skipped =
            static_cast<std::uint64_t>(store::readU16(header + 28)) + store::readU32(header + 18);
        if (!in.skip(skipped)) return;
    }
}

}  // namespace mox::registration
