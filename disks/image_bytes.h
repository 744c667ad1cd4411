// Views of an image file as the disk inside it: a run of its bytes (the
// data after a header, a partition), and sectors gathered from wherever a
// container keeps them. Reads never leave the file; a sector that the
// container does not hold reads as an error of that sector alone.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/encoding.h"

namespace mox::disks {

// The bytes of an image: a host file, or memory (the fuzz target).
class ImageBytes {
public:
    virtual ~ImageBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes from offset; fewer at the end of the image or on an
    // error, 0 past the end.
    virtual std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) = 0;
    // True once the host has failed a read of the image (an I/O error, a
    // file cut short since it was opened). A read that comes short without
    // it ended at the image's end or at a sector that a container lacks:
    // the disk's own damage, not the host's.
    virtual bool readFailed() const { return false; }
    // All n bytes at offset, or false. Images opened for reading refuse.
    virtual bool write(std::uint64_t offset, const void* data, std::size_t n) = 0;
    virtual bool flush() = 0;
};

// The bytes of an image file as they stand, for reading; nullptr when it
// cannot be opened. Drives open an image with openImageFile
// (image_change.h), which first undoes a change left half made.
std::unique_ptr<ImageBytes> openImageBytes(const platform::HostPath& path);
std::unique_ptr<ImageBytes> imageInMemory(std::string bytes);

// length bytes of base from offset, cut where base ends.
class SliceBytes final : public ImageBytes {
public:
    SliceBytes(std::shared_ptr<ImageBytes> base, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const override { return length_; }
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override;
    bool readFailed() const override { return base_->readFailed(); }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override { return base_->flush(); }

private:
    std::shared_ptr<ImageBytes> base_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// Logical sectors of one size, each at its own offset in base or missing.
// A read stops at the first missing sector; a write covering one fails.
// With a track reader, the offsets of a track are found the first time one
// of its sectors is reached: a floppy container's sector headers are read
// for the tracks a walk touches, not for the whole disk.
class SectorMapBytes final : public ImageBytes {
public:
    static constexpr std::uint64_t kMissing = std::numeric_limits<std::uint64_t>::max();
    // Fills the sectorsPerTrack offsets of one track (kMissing where the
    // container holds no such sector).
    using TrackReader = std::function<void(std::size_t track, std::uint64_t* offsets)>;
    SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize, std::vector<std::uint64_t> offsets);
    SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize, std::size_t tracks,
                   std::uint32_t sectorsPerTrack, TrackReader readTrack);
    std::uint64_t size() const override { return static_cast<std::uint64_t>(offsets_.size()) * sectorSize_; }
    // A missing sector reads short without it: the disk's own damage.
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override;
    bool readFailed() const override { return base_->readFailed(); }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override { return base_->flush(); }

private:
    std::uint64_t offsetOf(std::uint64_t sector);

    std::shared_ptr<ImageBytes> base_;
    std::uint32_t sectorSize_;
    std::vector<std::uint64_t> offsets_;
    std::uint32_t sectorsPerTrack_ = 0;
    TrackReader readTrack_;
    std::vector<bool> trackRead_;
};

}  // namespace mox::disks
