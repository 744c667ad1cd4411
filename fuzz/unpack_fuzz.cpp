// Every member that a reader finds, unpacked: the first byte of the input
// chooses the format (LZH, ZIP, ARC), the rest is the archive. Whatever
// the headers claim, no more than a member's size comes out, and a member
// that comes out whole is exactly its size.
#include <string>
#include <vector>

#include "core/extract/member_decoding.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mox;
    if (size < 1) return 0;
    const auto kind = static_cast<registration::ArchiveKind>(data[0] % 3);
    fuzz::MemoryFile file(data + 1, size - 1);
    std::vector<registration::ArchiveMember> members;
    const registration::MemberSink take = [&members](const registration::ArchiveMember& member) {
        if (!member.name.empty() && members.size() < 16) members.push_back(member);
    };
    switch (kind) {
        case registration::ArchiveKind::Lzh: registration::readLzhMembers(file, 0, take); break;
        case registration::ArchiveKind::Zip: registration::readZipMembers(file, take); break;
        case registration::ArchiveKind::Arc: registration::readArcMembers(file, take); break;
    }
    for (const registration::ArchiveMember& member : members) {
        std::uint64_t out = 0;
        const extraction::BytesSink count = [&out, &member](std::string_view piece) {
            out += piece.size();
            if (out > member.size) std::abort();
            return true;
        };
        if (extraction::decodeMember(kind, file, member, count) == extraction::DecodeStatus::Okay &&
            out != member.size) {
            std::abort();
        }
    }
    return 0;
}
