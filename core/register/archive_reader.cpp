/*
 * Serves reads from a 4096-byte block that is refilled at the current position when a request
 * leaves it; larger reads bypass it, and the position advances only on success.
 */
#include "core/register/archive_reader.h"

#include <algorithm>
#include <cstring>

namespace mox::registration {

ArchiveReader::ArchiveReader(platform::DriveFile& file, std::uint64_t position)
    : file_(file), size_(file.size()), position_(position) {}

bool ArchiveReader::read(void* buffer, std::size_t n) {
    // Comparing with the remainder avoids overflow in position_ + n; the first test keeps the
    // subtraction from wrapping when the start lies past the end.
    if (position_ > size_ || n > size_ - position_) return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    bool inBlock = position_ >= blockStart_ && position_ - blockStart_ + n <= blockLength_;
    // With the block at 0, 21 bytes at 4090 reach 4111, so the block restarts at 4090.
    if (!inBlock && n <= kBlockSize) {
        blockStart_ = position_;
        blockLength_ = file_.readAt(position_, block_, kBlockSize);
        inBlock = n <= blockLength_;
    }
    if (inBlock) {
        if (n > 0) std::memcpy(out, block_ + (position_ - blockStart_), n);
    } else if (file_.readAt(position_, out, n) != n) {
        return false;
    }
    position_ += n;
    return true;
}

bool ArchiveReader::skip(std::uint64_t n) {
    if (position_ > size_ || n > size_ - position_) return false;
    position_ += n;
    return true;
}

bool ArchiveReader::skipTo(std::uint64_t to) { return to >= position_ && skip(to - position_); }

}  // namespace mox::registration
