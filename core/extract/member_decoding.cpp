/*
 * Takes a member's bytes out of an archive in pieces and settles at the end whether they were the
 * right ones. The sink form of decodeMember picks the path: decodeZip looks for the data behind a
 * local header, while other kinds start right at dataOffset. Packed bytes come from a PackedReader
 * limited to the member's range, pass through copyStored, inflateRaw or decodeLzh, and reach
 * CheckedOutput, which counts and sums them before the sink. copyStored and inflateRaw stop when a
 * put returns false and leave the reason in CheckedOutput, so finish must run after them. copyFile
 * takes none of this path: it reads a plain file and checks only its size.
 */
#include "core/extract/member_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>

#include "core/register/archive_reader.h"
#include "core/store/records.h"

namespace mox::extraction {

namespace {

using registration::ArchiveKind;
using registration::ArchiveMember;

// ZIP's local header: the name and extra field follow its 30 bytes.
constexpr std::string_view kLocalHeaderSignature = "PK\x03\x04";
constexpr std::size_t kLocalHeaderSize = 30;
// Offsets within that header of the two 16-bit lengths that decodeZip adds up to find where the
// data starts.
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;
// A member's method is kept as text, so ZIP's method numbers are compared as strings.
constexpr std::string_view kZipStored = "0";
constexpr std::string_view kZipDeflated = "8";
// ARC's header types 1 and 2 store a member as it is.
constexpr std::string_view kArcOldStored = "1";
constexpr std::string_view kArcStored = "2";
// The catalogue's sizes stop at 32 bits: a member of this size may be
// larger, and is not taken out.
constexpr std::uint32_t kCappedSize = 0xFFFFFFFF;
// The pieces read and handed on.
constexpr std::size_t kPiece = 65536;

// Which sum the member's header carries: decodeMember takes Crc32 for ZIP and Crc16 for the other
// kinds.
enum class Checksum { Crc16, Crc32 };

// What goes to the sink, counted and summed on the way: never more than
// the member's size.
class CheckedOutput {
public:
    CheckedOutput(std::uint32_t size, Checksum kind, const BytesSink& out) : size_(size), kind_(kind), out_(out) {
        // With Z_NULL zlib gives the start value of its CRC-32, which put then carries on from
        // piece to piece.
        crc32_ = ::crc32(0L, Z_NULL, 0);
    }

    bool put(std::string_view piece) {
        // done_ never exceeds size_, so the subtraction cannot wrap. With size_ 100 and done_ 90,
        // a piece of 20 bytes is more than the 10 left: it is dropped whole, and nothing of it
        // reaches the sink.
        if (piece.size() > size_ - done_) {
            overrun_ = true;
            return false;
        }
        done_ += static_cast<std::uint32_t>(piece.size());
        if (kind_ == Checksum::Crc16) {
            crc16_ = crc16(crc16_, piece);
        } else {
            crc32_ = ::crc32(crc32_, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        }
        if (!out_(piece)) {
            refused_ = true;
            return false;
        }
        return true;
    }

    // How the member ended, its header's checksum compared.
    DecodeStatus finish(DecodeStatus status, std::uint32_t expectedCrc) const {
        // These flags come before the status because copyStored and inflateRaw return Okay when
        // put stopped them. Testing the status first would miss why the output ended.
        if (refused_) return DecodeStatus::NotWritten;
        if (overrun_) return DecodeStatus::Damaged;
        if (status != DecodeStatus::Okay) return status;
        // Too many bytes were caught in put, so this finds a member that ended short.
        if (done_ != size_) return DecodeStatus::Damaged;
        const std::uint32_t crc = kind_ == Checksum::Crc16 ? crc16_ : static_cast<std::uint32_t>(crc32_);
        return crc == expectedCrc ? DecodeStatus::Okay : DecodeStatus::Damaged;
    }

private:
    std::uint32_t size_;
    Checksum kind_;
    // Held by reference: the sink must outlive this object.
    const BytesSink& out_;
    // Bytes accepted so far, at most size_.
    std::uint32_t done_ = 0;
    std::uint16_t crc16_ = 0;
    uLong crc32_ = 0;
    bool overrun_ = false;
    bool refused_ = false;
};

DecodeStatus readFailure(const PackedReader& packed) {
    return packed.failed() ? DecodeStatus::Unreadable : DecodeStatus::Damaged;
}

// Stored bytes as they are, up to their end.
DecodeStatus copyStored(PackedReader& packed, const BytesSink& put) {
    std::array<char, kPiece> piece;
    while (std::size_t n = packed.read(piece.data(), piece.size())) {
        if (!put(std::string_view(piece.data(), n))) return DecodeStatus::Okay;  // the output says why
    }
    return packed.failed() ? DecodeStatus::Unreadable : DecodeStatus::Okay;
}

DecodeStatus inflateRaw(PackedReader& packed, const BytesSink& put) {
    // The zeroed structure leaves zlib's allocator pointers null, which selects its default
    // allocators, and avail_in at 0, so that the first round of the loop reads input.
    z_stream stream{};
    // Negative window bits: the raw deflate stream of ZIP, no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return DecodeStatus::OutOfMemory;
    std::array<unsigned char, kPiece> in, out;
    DecodeStatus status = DecodeStatus::Okay;
    for (bool end = false; !end;) {
        if (stream.avail_in == 0) {
            stream.avail_in = static_cast<uInt>(packed.read(in.data(), in.size()));
            stream.next_in = in.data();
            if (stream.avail_in == 0) {
                status = readFailure(packed);  // the stream ended before its end mark
                break;
            }
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that inflate could make no progress with the buffers it had, so
        // the loop goes on.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            status = result == Z_MEM_ERROR ? DecodeStatus::OutOfMemory : DecodeStatus::Damaged;
            break;
        }
        // The end is noted before the output is handed on, so the last piece still goes to put
        // before the loop stops.
        end = result == Z_STREAM_END;
        // inflate lowers avail_out by what it wrote: 65000 left of 65536 means 536 bytes to hand
        // on.
        const std::size_t got = out.size() - stream.avail_out;
        // A refused piece leaves the status at Okay; CheckedOutput has recorded the reason and
        // finish reports it.
        if (got > 0 && !put(std::string_view(reinterpret_cast<const char*>(out.data()), got))) break;
    }
    inflateEnd(&stream);
    return status;
}

// For ZIP, dataOffset is where the local header starts, not the data. The result is provisional
// until finish has seen it.
DecodeStatus decodeZip(platform::DriveFile& archive, const ArchiveMember& member, CheckedOutput& output) {
    if (member.method != kZipStored && member.method != kZipDeflated) return DecodeStatus::UnknownMethod;
    unsigned char header[kLocalHeaderSize];
    registration::ArchiveReader in(archive, member.dataOffset);
    if (!in.read(header, sizeof header) ||
        std::string_view(reinterpret_cast<const char*>(header), kLocalHeaderSignature.size()) !=
            kLocalHeaderSignature) {
        // A short read and a wrong signature both come here; the file's status tells an error of
        // the host from an archive whose bytes do not fit.
        return archive.status() == platform::DriveStatus::Okay ? DecodeStatus::Damaged : DecodeStatus::Unreadable;
    }
    // The lengths are read from the local header itself, since its extra field may differ from the
    // one in ZIP's central directory. With dataOffset 1000, a name of 8 bytes and no extra field,
    // the data starts at 1000 + 30 + 8 = 1038.
    const std::uint64_t dataAt = member.dataOffset + kLocalHeaderSize + store::readU16(header + kLocalNameLength) +
                                 store::readU16(header + kLocalExtraLength);
    // The start is tested first, so that the subtraction after it cannot wrap below zero. The same
    // order is kept in decodeMember.
    if (dataAt > archive.size() || member.packedSize > archive.size() - dataAt) return DecodeStatus::Damaged;
    PackedReader packed(archive, dataAt, member.packedSize);
    const BytesSink put = [&](std::string_view piece) { return output.put(piece); };
    return member.method == kZipStored ? copyStored(packed, put) : inflateRaw(packed, put);
}

}  // namespace

std::size_t PackedReader::read(void* buffer, std::size_t n) {
    // The minimum is taken in 64 bits and is at most n, so the cast back to size_t loses nothing.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (wanted == 0) return 0;
    const std::size_t got = file_.readAt(at_, buffer, wanted);
    if (got == 0) {
        // Nothing read is a failure only if the file's status says so; otherwise the file ended
        // before the range did. Either way left_ becomes 0, so later calls return 0 and failed_
        // keeps its value.
        failed_ = file_.status() != platform::DriveStatus::Okay;
        left_ = 0;
        return 0;
    }
    // A read may bring less than wanted; the position moves by what came, and the caller asks
    // again.
    at_ += got;
    left_ -= got;
    return got;
}

// Works from the lowest bit up, so the polynomial is applied as bits are shifted out on the right.
// From 0, the single byte 0x01 gives 0xC0C1. Passing the result back in as `crc` makes the pieces
// sum as if they were one.
std::uint16_t crc16(std::uint16_t crc, std::string_view bytes) {
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

DecodeStatus decodeMember(ArchiveKind kind, platform::DriveFile& archive, const ArchiveMember& member,
                          const BytesSink& out) {
    if (member.size == kCappedSize) return DecodeStatus::UnknownMethod;
    CheckedOutput output(member.size, kind == ArchiveKind::Zip ? Checksum::Crc32 : Checksum::Crc16, out);
    // decodeZip is an argument here, so it has run to its end before finish looks at what output
    // recorded.
    if (kind == ArchiveKind::Zip) return output.finish(decodeZip(archive, member, output), member.crc);
    if (kind == ArchiveKind::Arc && member.method != kArcStored && member.method != kArcOldStored) {
        return DecodeStatus::UnknownMethod;
    }
    if (member.dataOffset > archive.size() || member.packedSize > archive.size() - member.dataOffset) {
        return DecodeStatus::Damaged;
    }
    PackedReader packed(archive, member.dataOffset, member.packedSize);
    const BytesSink put = [&](std::string_view piece) { return output.put(piece); };
    // Arc members left at this point are stored ones; any kind other than Zip and Arc goes to
    // decodeLzh with its method text.
    const DecodeStatus status =
        kind == ArchiveKind::Arc ? copyStored(packed, put) : decodeLzh(member.method, packed, member.size, put);
    if (status == DecodeStatus::UnknownMethod) return status;
    return output.finish(status, member.crc);
}

DecodeStatus decodeMember(ArchiveKind kind, platform::DriveFile& archive, const ArchiveMember& member,
                          std::string& bytes) {
    // Emptied first, so that old content never precedes the member. After a failure the string may
    // hold part of one.
    bytes.clear();
    try {
        return decodeMember(kind, archive, member, [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    }
}

DecodeStatus copyFile(platform::DriveFile& file, std::uint32_t size, const BytesSink& out) {
    std::array<char, kPiece> piece;
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t n = file.readAt(done, piece.data(), piece.size());
        // readAt gives 0 at the end and on an error alike; the status after the loop tells them
        // apart.
        if (n == 0) break;
        done += n;
        // A file that grew past its catalogued size is not the catalogued one.
        if (size != kCappedSize && done > size) return DecodeStatus::Damaged;
        if (!out(std::string_view(piece.data(), n))) return DecodeStatus::NotWritten;
    }
    if (file.status() != platform::DriveStatus::Okay) return DecodeStatus::Unreadable;
    // The capped size is a lower bound, any other size must match exactly. An empty file with size
    // 0 passes without the sink being called.
    if (size == kCappedSize ? done < size : done != size) return DecodeStatus::Damaged;
    return DecodeStatus::Okay;
}

}  // namespace mox::extraction
