/*
 * Serves a disk image's bytes through one interface, from a host file or from memory, and stacks
 * views on top that shift or scatter the offsets. A slice adds a fixed start to each offset; a
 * sector map splits a request at sector borders and looks up where each piece lies in its base.
 * Reads pass down through the views and come back short at an end, a missing sector or a host
 * failure. The two sources refuse writes, so a write through a view succeeds only over a base that
 * accepts it. Views share ownership of their base, which therefore lives as long as they do.
 */
#include "disks/image_bytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>


namespace mox::disks {

using namespace mox::platform;

namespace {

// An image file for reading; its changes go through the image change
// (image_change.h), which journals them.
class ImageFile final : public ImageBytes {
public:
    ImageFile(std::ifstream file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= size_ || n == 0) return 0;
        // The minimum is taken in 64 bits, and the result is no larger than the old n, so the cast
        // loses nothing.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        // Error bits left on the stream would make the seek fail, so each read starts with a clean
        // state.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        if (!file_) {
            failed_ = true;
            return 0;
        }
        file_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
        std::size_t got = static_cast<std::size_t>(file_.gcount());
        file_.clear();
        // Bytes inside the size the file had when it was opened: the host
        // failed them, or the file was cut since.
        if (got < n) failed_ = true;
        return got;
    }
    bool readFailed() const override { return failed_; }

    bool write(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

private:
    std::ifstream file_;
    std::uint64_t size_;
    // Sticky: no later read that succeeds resets it.
    bool failed_ = false;
};

class ImageInMemory final : public ImageBytes {
public:
    explicit ImageInMemory(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Nothing to copy is no copy: a read of 0 bytes may come without a buffer.
        if (n == 0 || offset >= bytes_.size()) return 0;
        n = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }
    bool write(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ImageBytes> openImageBytes(const HostPath& path) {
    std::filesystem::path host(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(host, error)) return nullptr;
    std::uint64_t size = std::filesystem::file_size(host, error);
    if (error) return nullptr;
    // Unbuffered: the volume reads whole blocks into its cache, and a buffer
    // of the stream's own would only copy them once more. (It also sees at
    // once what an image change writes through its own file.)
    std::ifstream file;
    // Set before open(), since a library may ignore the request once the file is open.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(host, std::ios::binary);
    if (!file.is_open()) return nullptr;
    return std::make_unique<ImageFile>(std::move(file), size);
}

std::unique_ptr<ImageBytes> imageInMemory(std::string bytes) { return std::make_unique<ImageInMemory>(std::move(bytes)); }

// The length stays 0 when the slice starts at or past the end of base. With a base of 1000 bytes,
// offset 900 and length 200 give 100 bytes. The cut is made once, from the size base has now.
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
    // Unlike a read, a write that does not fit is refused whole, not cut. Subtracting after the
    // first test avoids a sum that could wrap.
    if (offset > length_ || n > length_ - offset) return false;
    return base_->write(offset_ + offset, data, n);
}

SectorMapBytes::SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize,
                               std::vector<std::uint64_t> offsets)
    : base_(std::move(base)), sectorSize_(sectorSize), offsets_(std::move(offsets)) {}

// Every slot starts as kMissing, and the table has its full length at once, so size() is right
// before any track has been read.
SectorMapBytes::SectorMapBytes(std::shared_ptr<ImageBytes> base, std::uint32_t sectorSize, std::size_t tracks,
                               std::uint32_t sectorsPerTrack, TrackReader readTrack)
    : base_(std::move(base)), sectorSize_(sectorSize), offsets_(tracks * sectorsPerTrack, kMissing),
      sectorsPerTrack_(sectorsPerTrack), readTrack_(std::move(readTrack)), trackRead_(tracks, false) {}

// Returns where the sector starts in base, or kMissing, also for a sector past the table. With 18
// sectors per track, sector 40 lies in track 2, whose reader fills slots 36 to 53.
std::uint64_t SectorMapBytes::offsetOf(std::uint64_t sector) {
    if (sector >= offsets_.size()) return kMissing;
    if (readTrack_) {
        const std::size_t track = static_cast<std::size_t>(sector / sectorsPerTrack_);
        if (!trackRead_[track]) {
            // Marked before the reader runs, so a track is asked for once, even when its slots
            // stay kMissing.
            trackRead_[track] = true;
            readTrack_(track, offsets_.data() + track * sectorsPerTrack_);
        }
    }
    return offsets_[sector];
}

// With sectors of 512 bytes, 1000 bytes from offset 700 are read as 324 from sector 1 (starting
// 188 bytes in), 512 from sector 2 and 164 from sector 3. Neighbouring sectors may lie far apart
// in base, hence a lookup for each piece.
std::size_t SectorMapBytes::readSome(std::uint64_t offset, void* buffer, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        std::uint64_t at = offset + done;
        const std::uint64_t stored = offsetOf(at / sectorSize_);
        if (stored == kMissing) break;
        std::uint32_t within = static_cast<std::uint32_t>(at % sectorSize_);
        std::size_t chunk = std::min<std::size_t>(n - done, sectorSize_ - within);
        std::size_t got = base_->readSome(stored + within, out + done, chunk);
        done += got;
        // Going on after a short piece would leave a gap inside the bytes counted as read.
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

}  // namespace mox::disks
