/*
 * Two views that present part of a file, or scattered parts of it, as one continuous run of bytes.
 * A slice adds a fixed start to each offset. A sector map turns a logical offset into a sector
 * number, looks up where that sector lies in the base, and moves data piece by piece; with a track
 * reader, that lookup fills the table on demand, so reads and writes both go through offsetOf.
 */
#include "platform/images/image_bytes.h"

#include <algorithm>
#include <cstring>

namespace mox::platform::images {

SliceBytes::SliceBytes(std::shared_ptr<ImageBytes> base, std::uint64_t offset, std::uint64_t length)
    : base_(std::move(base)), offset_(offset), length_(0) {
    std::uint64_t whole = base_->size();
    // A start at or past the end of the base leaves the length 0, and the subtraction cannot wrap.
    if (offset_ < whole) length_ = std::min(length, whole - offset_);
}

std::size_t SliceBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    if (offset >= length_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    return base_->readSome(offset_ + offset, buffer, n);
}

bool SliceBytes::write(std::uint64_t offset, const void* data, std::size_t n) {
    // Compared by subtraction because offset + n could overflow. Unlike a read, a write past the
    // end is refused whole, not shortened.
    if (offset > length_ || n > length_ - offset) return false;
    return base_->write(offset_ + offset, data, n);
}

SectorMapBytes::SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize,
                               std::vector<std::uint64_t> offsets)
    : base_(std::move(base)), sectorSize_(sectorSize), offsets_(std::move(offsets)) {}

SectorMapBytes::SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize, std::size_t tracks,
                               std::uint32_t sectorsPerTrack, TrackReader readTrack)
    : base_(std::move(base)), sectorSize_(sectorSize), offsets_(tracks * sectorsPerTrack, kMissing),
      sectorsPerTrack_(sectorsPerTrack), readTrack_(std::move(readTrack)), trackRead_(tracks, false) {}

std::uint64_t SectorMapBytes::offsetOf(std::uint64_t sector) {
    if (sector >= offsets_.size()) return kMissing;
    if (readTrack_) {
        const std::size_t track = static_cast<std::size_t>(sector / sectorsPerTrack_);
        if (!trackRead_[track]) {
            // Marked before the reader runs, so each track is read once, even one that yields no
            // sectors and keeps kMissing.
            trackRead_[track] = true;
            readTrack_(track, offsets_.data() + track * sectorsPerTrack_);
        }
    }
    return offsets_[sector];
}

std::size_t SectorMapBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        std::uint64_t at = offset + done;
        const std::uint64_t stored = offsetOf(at / sectorSize_);
        if (stored == kMissing) break;
        std::uint32_t within = static_cast<std::uint32_t>(at % sectorSize_);
        // At most to the end of this sector, since the next may lie elsewhere: with 1024-byte
        // sectors, 1000 bytes from 1500 become 548 from sector 1, then 452 from sector 2.
        std::size_t chunk = std::min<std::size_t>(n - done, sectorSize_ - within);
        std::size_t got = base_->readSome(stored + within, out + done, chunk);
        done += got;
        if (got < chunk) break;
    }
    return done;
}

bool SectorMapBytes::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (offset > size() || n > size() - offset) return false;
    const auto* in = static_cast<const unsigned char*>(data);
    for (std::size_t done = 0; done < n;) {
        std::uint64_t at = offset + done;
        const std::uint64_t stored = offsetOf(at / sectorSize_);
        if (stored == kMissing) return false;
        std::uint32_t within = static_cast<std::uint32_t>(at % sectorSize_);
        std::size_t chunk = std::min<std::size_t>(n - done, sectorSize_ - within);
        if (!base_->write(stored + within, in + done, chunk)) return false;
        done += chunk;
    }
    return true;
}

}  // namespace mox::platform::images
