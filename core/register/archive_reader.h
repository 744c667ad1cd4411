// The reader that every archive lister reads its headers through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"

namespace mox::registration {

// Bytes of an archive read in order: every read and every skip is checked
// against the bytes that are there, so that no length read from the file
// can take the reader past its end. Small headers come from a block read
// ahead, so that an archive of many small members is not read in pieces
// of twenty bytes.
class ArchiveReader {
public:
    ArchiveReader(platform::DriveFile& file, std::uint64_t position);

    // Exactly n bytes at the position, which then moves past them; false
    // (and nothing moved) when fewer are there.
    bool read(void* buffer, std::size_t n);
    // Moves the position forward by n; false when that passes the end.
    bool skip(std::uint64_t n);
    // Moves the position to `to`, which must lie between here and the end.
    bool skipTo(std::uint64_t to);

    std::uint64_t position() const { return position_; }

private:
    static constexpr std::size_t kBlockSize = 4096;

    platform::DriveFile& file_;
    std::uint64_t size_;
    std::uint64_t position_;
    unsigned char block_[kBlockSize];
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};

}  // namespace mox::registration
