// The FAT volume inside an image: geometry, the allocation table, cluster
// chains and directory slots. Everything here trusts nothing it reads: every
// offset is checked against the image, every chain is bounded by the cluster
// count and stops at the first cluster it has seen before, and a directory's
// chain stops where it runs into a cluster of another directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/little_endian.h"
#include "disks/image_bytes.h"

namespace mox::disks::fat {

using mox::readU16;
using mox::readU32;
using mox::writeU16;

enum class FatType { Fat12, Fat16, Fat32 };

// Clusters are numbered from 2; the table's first two entries are reserved.
constexpr std::uint32_t kFirstCluster = 2;
// The largest cluster count whose numbers stay clear of FAT32's reserved and
// end-of-chain values.
constexpr std::uint32_t kMaxClusterCount = 0x0FFFFFF5;

struct Geometry {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerCluster = 0;
    std::uint32_t rootEntries = 0;  // FAT12/16: the fixed root region's slots
    std::uint32_t rootCluster = 0;  // FAT32: the first cluster of the root
    std::uint32_t clusterCount = 0;
    FatType type = FatType::Fat12;
    std::uint64_t fatOffset = 0;    // of the table copy that is read
    std::uint64_t fatBytes = 0;     // one copy's length
    std::uint64_t rootOffset = 0;   // FAT12/16
    std::uint64_t dataOffset = 0;   // cluster 2
    // Where the boot sector keeps a copy of the label (0: it keeps none), and
    // FAT32's backup of the boot sector its own.
    std::uint32_t bootLabelOffset = 0;
    std::uint64_t backupLabelOffset = 0;

    bool validCluster(std::uint32_t c) const { return c >= kFirstCluster && c - kFirstCluster < clusterCount; }
    std::uint64_t clusterOffset(std::uint32_t c) const {
        return dataOffset + static_cast<std::uint64_t>(c - kFirstCluster) * bytesPerCluster;
    }
};

// The geometry of a boot sector's parameter block, or of a DOS 1 floppy
// recognised by its size and media byte; nullopt for anything else.
std::optional<Geometry> readGeometry(ImageBytes& image);

// Whole blocks of an image, each read once and kept while there is room,
// the least recently used going first: a walk comes back to a directory's
// ancestors for every path it opens, and the archive listers read a file's
// clusters piece by piece. Block boundaries fall on cluster boundaries, so
// that the data area's clusters never straddle two blocks; a block holds one
// cluster, or a few small ones. A read larger than a quarter of the cache
// goes to the image directly.
class BlockCache {
public:
    BlockCache(ImageBytes& image, std::uint64_t origin, std::size_t blockBytes, std::size_t capacityBytes);

    // As ImageBytes::readSome: up to n bytes, fewer where the image ends or
    // a read fails.
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t n);
    // Bytes written into the image: the blocks that hold them take them too.
    void written(std::uint64_t offset, const void* data, std::size_t n);

private:
    struct Block {
        std::uint64_t index = 0;
        std::uint64_t lastUse = 0;
        std::uint64_t start = 0;
        std::size_t got = 0;   // bytes the image had for it
        bool whole = false;    // got is the block's full length
        std::vector<unsigned char> bytes;
    };
    Block& fetch(std::uint64_t index);
    std::uint64_t indexOf(std::uint64_t offset) const { return (offset + pad_) / blockBytes_; }
    std::uint64_t startOf(std::uint64_t index) const {
        const std::uint64_t virtualStart = index * blockBytes_;
        return virtualStart < pad_ ? 0 : virtualStart - pad_;
    }

    ImageBytes& image_;
    std::size_t blockBytes_;
    std::uint64_t pad_;  // offsets move by this much so that the origin is a block boundary
    std::size_t capacityBlocks_;
    std::size_t directLimit_;
    std::vector<Block> blocks_;
    std::unordered_map<std::uint64_t, std::size_t> where_;  // block index -> place in blocks_
    std::size_t last_ = static_cast<std::size_t>(-1);       // the place of the block used last
    std::uint64_t uses_ = 0;
};

class Volume {
public:
    // nullptr when the image holds no volume that we recognise.
    static std::shared_ptr<Volume> open(std::unique_ptr<ImageBytes> image);

    const Geometry& geometry() const { return geometry_; }

    // The image's bytes through the volume's block cache (as
    // ImageBytes::readSome), and written through it (as ImageBytes::write).
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t n) { return cache_.read(offset, buffer, n); }
    bool write(std::uint64_t offset, const void* data, std::size_t n);
    bool flush() { return image_->flush(); }

    // Why a read of the volume came short: the host failed it
    // (Unreadable), or the image ends or lacks the sector there, which is
    // the disk's damage (a structure that points outside it).
    platform::DriveStatus shortReadStatus() const {
        return image_->readFailed() ? platform::DriveStatus::Unreadable : platform::DriveStatus::Damaged;
    }

    // The cluster after c in its chain.
    struct Link {
        std::uint32_t cluster = 0;  // 0: the chain ends here
        // Okay at the chain's end mark; else it ends by breaking: by
        // leaving the volume (Damaged), or where the table could not be
        // read (the table's own status).
        platform::DriveStatus status = platform::DriveStatus::Okay;
        bool broken() const { return status != platform::DriveStatus::Okay; }
    };
    Link nextCluster(std::uint32_t c) const;

    platform::FreeSpace freeSpace() const;

private:
    Volume(std::unique_ptr<ImageBytes> image, const Geometry& geometry);
    // The raw entry, or nullopt when the table is cut short there.
    std::optional<std::uint32_t> tableEntry(std::uint32_t c) const;

    std::unique_ptr<ImageBytes> image_;
    Geometry geometry_;
    std::vector<unsigned char> table_;
    // Okay when the table is there whole; else why it was cut short.
    platform::DriveStatus tableStatus_ = platform::DriveStatus::Okay;
    BlockCache cache_;
};

constexpr std::size_t kSlotSize = 32;
constexpr unsigned char kSlotEnd = 0x00;
constexpr unsigned char kSlotDeleted = 0xE5;
// A name whose first byte is 0xE5 (a Shift-JIS lead byte) keeps 0x05 there.
constexpr unsigned char kSlotE5Stand = 0x05;
constexpr std::uint8_t kAttrLongName = 0x0F;

// One 32-byte directory slot and where it is in the image.
struct Slot {
    unsigned char bytes[kSlotSize];
    std::uint64_t offset;

    bool isEnd() const { return bytes[0] == kSlotEnd; }
    bool isFree() const { return bytes[0] == kSlotEnd || bytes[0] == kSlotDeleted; }
    std::uint8_t attributes() const { return bytes[11]; }
    bool isLongName() const { return (bytes[11] & 0x3F) == kAttrLongName; }
    bool isLabel() const { return !isLongName() && (bytes[11] & platform::kAttrLabel) != 0; }
    bool isDirectory() const { return !isLongName() && !isLabel() && (bytes[11] & platform::kAttrDirectory) != 0; }
    std::uint16_t time() const { return readU16(bytes + 22); }
    std::uint16_t date() const { return readU16(bytes + 24); }
    std::uint32_t size() const { return readU32(bytes + 28); }
    std::uint32_t firstCluster(FatType type) const;
    // "NAME.EXT": each part without its trailing blanks, no dot when the
    // extension is blank.
    std::string name() const;
};

// The directory that each directory cluster was first read for, by its
// path ("DOCS\\SUB\\", upper-cased). One cluster in two directories is a
// cross-link: the directory that comes to it second ends there, so that a
// walk reads every cluster once however the directories share them.
using ClusterOwners = std::unordered_map<std::uint32_t, std::string>;

// Where a directory's slots are: FAT12/16's fixed root region, or a chain.
struct DirectoryStart {
    bool rootRegion = false;
    std::uint32_t cluster = 0;
    // Clusters of the directories on the way here; the directory's own chain
    // ends when it reaches one of them.
    std::unordered_set<std::uint32_t> seen;
    std::string path;
    std::shared_ptr<ClusterOwners> owners;  // none: no cross-link check
};

// Every slot of one directory in order, up to the end of its region or
// chain, or up to the damage that ends it.
class DirectoryCursor {
public:
    DirectoryCursor(std::shared_ptr<Volume> volume, DirectoryStart start);
    bool next(Slot& slot);
    // Okay when the directory ended at its end; else why it ended before:
    // Damaged at a broken chain, a loop or a cross-link, or where the
    // image ends; Unreadable where the host failed a read.
    platform::DriveStatus status() const { return status_; }
    bool damaged() const { return status_ != platform::DriveStatus::Okay; }
    // The clusters seen so far, the directory's own included.
    std::unordered_set<std::uint32_t>& seen() { return start_.seen; }
    const std::string& path() const { return start_.path; }

private:
    bool loadBlock();

    std::shared_ptr<Volume> volume_;
    DirectoryStart start_;
    std::vector<unsigned char> block_;
    std::size_t used_ = 0;      // bytes of block_ that were read
    std::size_t position_ = 0;  // next slot in block_
    std::uint64_t blockOffset_ = 0;
    std::uint64_t rootRead_ = 0;  // bytes of the root region taken so far
    std::uint32_t cluster_ = 0;   // chain: the cluster in block_
    std::uint32_t steps_ = 0;
    bool started_ = false;
    bool finished_ = false;
    platform::DriveStatus status_ = platform::DriveStatus::Okay;
};

DirectoryStart rootDirectory(const Volume& volume, std::shared_ptr<ClusterOwners> owners = nullptr);

// The directories a drive has found, by their paths as DirectoryStart
// keeps them ("DOCS\\SUB\\", upper-cased): a walk finds every directory
// below one it has found before.
using FoundDirectories = std::unordered_map<std::string, DirectoryStart>;

// The directory that a path names; nullopt when a part is missing or is no
// directory (`status` NotFound), leads back into a directory on the way (a
// directory that contains itself or an ancestor) or outside the volume
// (Damaged), or when a directory on the way could not be read to the end
// before the part was found (its cursor's status). With `found`, the part
// of the path found before is not searched again (what a search of it
// would find again), and what is found is kept there.
std::optional<DirectoryStart> findDirectory(const std::shared_ptr<Volume>& volume, const std::vector<std::string>& parts,
                                            std::shared_ptr<ClusterOwners> owners = nullptr,
                                            FoundDirectories* found = nullptr, platform::DriveStatus* status = nullptr);

// The drive over any image bytes (openFatImageDrive over a host file; the
// fuzz target over memory).
std::unique_ptr<platform::Drive> openDrive(std::unique_ptr<ImageBytes> image);

}  // namespace mox::disks::fat
