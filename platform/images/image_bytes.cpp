#include "platform/images/image_bytes.h"

#include <algorithm>
#include <cstring>

namespace mox::platform::images {

SliceBytes::SliceBytes(std::shared_ptr<ImageBytes> base, std::uint64_t offset, std::uint64_t length)
    : base_(std::move(base)), offset_(offset), length_(0) {
    std::uint64_t whole = base_->size();
    if (offset_ < whole) length_ = std::min(length, whole - offset_);
}

std::size_t SliceBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    if (offset >= length_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    return base_->readSome(offset_ + offset, buffer, n);
}

bool SliceBytes::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (offset > length_ || n > length_ - offset) return false;
    return base_->write(offset_ + offset, data, n);
}

SectorMapBytes::SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize,
                               std::vector<std::uint64_t> offsets)
    : base_(std::move(base)), sectorSize_(sectorSize), offsets_(std::move(offsets)) {}

std::size_t SectorMapBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        std::uint64_t at = offset + done;
        std::uint64_t sector = at / sectorSize_;
        if (sector >= offsets_.size() || offsets_[sector] == kMissing) break;
        std::uint32_t within = static_cast<std::uint32_t>(at % sectorSize_);
        std::size_t chunk = std::min<std::size_t>(n - done, sectorSize_ - within);
        std::size_t got = base_->readSome(offsets_[sector] + within, out + done, chunk);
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
        std::uint64_t sector = at / sectorSize_;
        if (offsets_[sector] == kMissing) return false;
        std::uint32_t within = static_cast<std::uint32_t>(at % sectorSize_);
        std::size_t chunk = std::min<std::size_t>(n - done, sectorSize_ - within);
        if (!base_->write(offsets_[sector] + within, in + done, chunk)) return false;
        done += chunk;
    }
    return true;
}

std::shared_ptr<ImageBytes> WholeFileBytes::over(std::shared_ptr<ImageBytes> base) {
    if (base->size() > kLargest) return base;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(base->size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
        std::size_t n = base->readSome(got, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    // What could not be read stays unread: the copy ends there.
    bytes.resize(got);
    return std::shared_ptr<ImageBytes>(new WholeFileBytes(std::move(base), std::move(bytes)));
}

std::size_t WholeFileBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    if (offset >= bytes_.size() || n == 0) return 0;
    n = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
}

bool WholeFileBytes::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (!base_->write(offset, data, n)) return false;
    if (n != 0) std::memcpy(bytes_.data() + offset, data, n);
    return true;
}

}  // namespace mox::platform::images
