/*
 * Turns an image's bytes into a FAT volume and walks its directories. readGeometry settles the
 * layout from the boot sector or, failing that, from a list of early floppies; Volume keeps it,
 * loads one copy of the allocation table into memory and sends other reads through a BlockCache.
 * DirectoryCursor steps through slots, asking the Volume for the next cluster of a chain, and
 * findDirectory runs a cursor for each path part it has to search, passing on the clusters seen.
 * Writes update the image and then the cached blocks, but not the table in memory.
 */
#include "disks/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/cp932.h"

namespace mox::disks::fat {

using namespace mox::platform;

namespace {

// Offsets of the boot sector's parameter block.
constexpr std::size_t kBytesPerSector = 11;
constexpr std::size_t kSectorsPerCluster = 13;
constexpr std::size_t kReservedSectors = 14;
constexpr std::size_t kFatCount = 16;
constexpr std::size_t kRootEntries = 17;
constexpr std::size_t kTotalSectors16 = 19;
constexpr std::size_t kSectorsPerFat16 = 22;
constexpr std::size_t kTotalSectors32 = 32;
constexpr std::size_t kSectorsPerFat32 = 36;
constexpr std::size_t kFat32Flags = 40;
constexpr std::size_t kFat32RootCluster = 44;
constexpr std::size_t kFat32BackupSector = 50;
// The extended boot signature and the label field that it vouches for.
constexpr std::size_t kSignature16 = 38;
constexpr std::size_t kLabel16 = 43;
constexpr std::size_t kSignature32 = 66;
constexpr std::size_t kLabel32 = 71;
constexpr unsigned char kExtendedSignature = 0x29;

constexpr std::size_t kBootBytes = 512;

// DOS's own rule: the FAT type follows from the number of clusters alone.
FatType typeForClusterCount(std::uint64_t count) {
    // The limits are exclusive: 4084 clusters make FAT12, 4085 make FAT16.
    if (count < 4085) return FatType::Fat12;
    if (count < 65525) return FatType::Fat16;
    return FatType::Fat32;
}

// Bytes that the given number of entries takes, the two reserved ones included. FAT12 packs two
// entries into three bytes, and an odd count is rounded up so that the last entry has its second
// byte: 5 entries take 8 bytes.
std::uint64_t tableBytesFor(FatType type, std::uint64_t entries) {
    switch (type) {
    case FatType::Fat12:
        return (entries * 3 + 1) / 2;
    case FatType::Fat16:
        return entries * 2;
    case FatType::Fat32:
        break;
    }
    return entries * 4;
}

// Lays the regions out in disk order: reserved sectors, table copies, root region, clusters. A
// 1.44 MB floppy (512-byte sectors, 1 reserved, 2 tables of 9, 224 root entries, 2880 in all) has
// 14 root sectors and 33 before the data, so 2847 one-sector clusters, FAT12, with the root at
// byte 9728 and cluster 2 at 16896.
std::optional<Geometry> geometryFromParameterBlock(const unsigned char* boot) {
    std::uint32_t bytesPerSector = readU16(boot + kBytesPerSector);
    std::uint32_t sectorsPerCluster = boot[kSectorsPerCluster];
    std::uint32_t reserved = readU16(boot + kReservedSectors);
    std::uint32_t fatCount = boot[kFatCount];
    std::uint32_t rootEntries = readU16(boot + kRootEntries);
    std::uint64_t totalSectors = readU16(boot + kTotalSectors16);
    if (totalSectors == 0) totalSectors = readU32(boot + kTotalSectors32);
    std::uint64_t sectorsPerFat = readU16(boot + kSectorsPerFat16);
    // A zero 16-bit table length marks the FAT32 layout. The type itself still comes from the
    // cluster count, and the two are compared below.
    bool fat32Layout = sectorsPerFat == 0;
    if (fat32Layout) sectorsPerFat = readU32(boot + kSectorsPerFat32);

    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096)
        return std::nullopt;
    // A power of two has a single bit set, so n & (n - 1) is zero. With at most 128 sectors of
    // 4096 bytes, a cluster's length fits 32 bits easily.
    if (sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0) return std::nullopt;
    if (reserved == 0 || fatCount == 0 || sectorsPerFat == 0) return std::nullopt;

    // Rounded up to whole sectors: 112 entries are 3584 bytes, which is 7 sectors of 512 but 4 of
    // 1024.
    std::uint64_t rootSectors = (static_cast<std::uint64_t>(rootEntries) * kSlotSize + bytesPerSector - 1) / bytesPerSector;
    std::uint64_t metaSectors = reserved + fatCount * sectorsPerFat + rootSectors;
    // Must come before the subtraction, which is unsigned and would wrap to a huge cluster count.
    if (totalSectors <= metaSectors) return std::nullopt;
    std::uint64_t clusters = (totalSectors - metaSectors) / sectorsPerCluster;
    if (clusters == 0) return std::nullopt;

    Geometry g;
    g.bytesPerSector = bytesPerSector;
    g.sectorsPerCluster = sectorsPerCluster;
    g.bytesPerCluster = bytesPerSector * sectorsPerCluster;
    // The type is taken from the full count; only the stored count is capped.
    g.type = typeForClusterCount(clusters);
    g.clusterCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters, kMaxClusterCount));
    g.fatBytes = sectorsPerFat * bytesPerSector;
    g.fatOffset = static_cast<std::uint64_t>(reserved) * bytesPerSector;
    g.rootOffset = g.fatOffset + fatCount * g.fatBytes;
    g.dataOffset = g.rootOffset + rootSectors * bytesPerSector;
    if (g.type == FatType::Fat32) {
        if (rootEntries != 0 || !fat32Layout) return std::nullopt;
        g.rootCluster = readU32(boot + kFat32RootCluster) & 0x0FFFFFFF;
        if (!g.validCluster(g.rootCluster)) return std::nullopt;
        // Bit 7: only one copy of the table is kept up to date, the one
        // that bits 0-3 name.
        std::uint16_t flags = readU16(boot + kFat32Flags);
        // The root and data offsets were worked out above from the first copy's place, so
        // fatOffset may move only now. Flags of 0x81 select copy 1, one table length further on; a
        // copy number that the volume does not have leaves the first copy in use.
        if ((flags & 0x80) != 0 && (flags & 0x0F) < fatCount) g.fatOffset += (flags & 0x0F) * g.fatBytes;
        if (boot[kSignature32] == kExtendedSignature) g.bootLabelOffset = kLabel32;
    } else {
        if (rootEntries == 0) return std::nullopt;
        g.rootEntries = rootEntries;
        if (boot[kSignature16] == kExtendedSignature) g.bootLabelOffset = kLabel16;
    }
    return g;
}

// The floppies of DOS 1 and 2 carry no parameter block: DOS knew them by the
// media byte at the start of the table. So did the first DOS of the PC-98
// its 2HD floppies (1024-byte sectors, 8 to a track, 77 cylinders).
struct EarlyFloppy {
    std::uint64_t imageSize;
    unsigned char media;
    std::uint32_t bytesPerSector;
    std::uint32_t sectorsPerCluster;
    std::uint32_t rootEntries;
    std::uint32_t sectorsPerFat;
    std::uint32_t totalSectors;
};
// The reserved sector and the two tables are the same for all rows and are filled in below. The
// 360 KB row thus has 1 + 2 * 2 + 7 = 12 sectors before the data and (720 - 12) / 2 = 354
// clusters.
constexpr EarlyFloppy kEarlyFloppies[] = {
    {160 * 1024, 0xFE, 512, 1, 64, 1, 320},
    {180 * 1024, 0xFC, 512, 1, 64, 2, 360},
    {320 * 1024, 0xFF, 512, 2, 112, 1, 640},
    {360 * 1024, 0xFD, 512, 2, 112, 2, 720},
    {1232 * 1024, 0xFE, 1024, 1, 192, 2, 1232},
};

std::optional<Geometry> geometryOfEarlyFloppy(ImageBytes& image) {
    for (const EarlyFloppy& f : kEarlyFloppies) {
        // The table starts after the boot sector.
        unsigned char head[3];
        // The size has to match as well as the media byte, since 0xFE stands in two rows. The two
        // 0xFF bytes complete the table's reserved entries: FE FF FF reads as 0xFFE and 0xFFF.
        if (image.size() != f.imageSize || image.readSome(f.bytesPerSector, head, sizeof head) != sizeof head ||
            head[0] != f.media || head[1] != 0xFF || head[2] != 0xFF)
            continue;
        // A parameter block is made up in memory so that these floppies pass through the same
        // checks and arithmetic as the others. Its signature byte stays zero, so bootLabelOffset
        // stays 0 and a label write leaves their boot sector alone.
        unsigned char boot[kBootBytes] = {};
        writeU16(boot + kBytesPerSector, static_cast<std::uint16_t>(f.bytesPerSector));
        boot[kSectorsPerCluster] = static_cast<unsigned char>(f.sectorsPerCluster);
        writeU16(boot + kReservedSectors, 1);
        boot[kFatCount] = 2;
        writeU16(boot + kRootEntries, static_cast<std::uint16_t>(f.rootEntries));
        writeU16(boot + kTotalSectors16, static_cast<std::uint16_t>(f.totalSectors));
        writeU16(boot + kSectorsPerFat16, static_cast<std::uint16_t>(f.sectorsPerFat));
        return geometryFromParameterBlock(boot);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Geometry> readGeometry(ImageBytes& image) {
    unsigned char boot[kBootBytes];
    if (image.readSome(0, boot, sizeof boot) != sizeof boot) return std::nullopt;
    if (auto g = geometryFromParameterBlock(boot)) {
        std::uint32_t backup = readU16(boot + kFat32BackupSector);
        // The backup has to lie inside the reserved sectors, and sector 0 is the boot sector
        // itself. Backup sector 6 of 512 bytes starts at 3072, which puts its label at 3143,
        // provided that the backup carries the signature too.
        if (g->type == FatType::Fat32 && backup != 0 && backup < readU16(boot + kReservedSectors)) {
            std::uint64_t at = static_cast<std::uint64_t>(backup) * g->bytesPerSector;
            unsigned char signature = 0;
            if (image.readSome(at + kSignature32, &signature, 1) == 1 && signature == kExtendedSignature)
                g->backupLabelOffset = at + kLabel32;
        }
        return g;
    }
    return geometryOfEarlyFloppy(image);
}

std::shared_ptr<Volume> Volume::open(std::unique_ptr<ImageBytes> image) {
    if (!image) return nullptr;
    auto geometry = readGeometry(*image);
    if (!geometry) return nullptr;
    // The geometry is read before the image is moved away. The constructor is private, which rules
    // out make_shared. A table cut short does not stop the opening; it shows later, when a chain
    // needs the missing part.
    return std::shared_ptr<Volume>(new Volume(std::move(image), *geometry));
}

namespace {

// A block: a cluster, or as many clusters as make 4 KiB, the least that a
// read from the host costs.
std::size_t blockBytesFor(const Geometry& g) {
    const std::size_t cluster = g.bytesPerCluster;
    // Rounds up to whole clusters: 512-byte clusters give 8 to a block, 4096 bytes.
    return cluster >= 4096 ? cluster : cluster * ((4096 + cluster - 1) / cluster);
}

// Room for a megabyte's worth of blocks, and 16 blocks at least.
constexpr std::size_t kCacheBytes = 1024 * 1024;

}  // namespace

// The padding shifts block boundaries onto the origin. With the data at 16896 and 4096-byte blocks
// it is 3584: block 0 is short, holding bytes 0 to 511, and block 5 starts at 5 * 4096 - 3584 =
// 16896. The outer remainder makes it 0 when the origin is aligned already. directLimit_ is worked
// out from capacityBlocks_, so that member has to stay declared first. The image must outlive the
// cache.
BlockCache::BlockCache(ImageBytes& image, std::uint64_t origin, std::size_t blockBytes, std::size_t capacityBytes)
    : image_(image),
      blockBytes_(blockBytes),
      pad_((blockBytes - origin % blockBytes) % blockBytes),
      capacityBlocks_(std::max<std::size_t>(16, capacityBytes / blockBytes)),
      directLimit_(capacityBlocks_ * blockBytes / 4) {}

// Tries the block used last, then the map, and only then reads the image. The reference holds
// until the next fetch, which may grow blocks_ or reuse this place for another block.
BlockCache::Block& BlockCache::fetch(std::uint64_t index) {
    ++uses_;
    if (last_ < blocks_.size() && blocks_[last_].index == index) {
        blocks_[last_].lastUse = uses_;
        return blocks_[last_];
    }
    if (auto found = where_.find(index); found != where_.end()) {
        last_ = found->second;
        blocks_[last_].lastUse = uses_;
        return blocks_[last_];
    }
    std::size_t place = blocks_.size();
    if (place < capacityBlocks_) {
        blocks_.emplace_back();
    } else {
        place = 0;
        for (std::size_t i = 1; i < blocks_.size(); ++i)
            if (blocks_[i].lastUse < blocks_[place].lastUse) place = i;
        // Has to go before the place gets its new index, or the map would still lead the old index
        // to the new block's bytes.
        where_.erase(blocks_[place].index);
    }
    Block& block = blocks_[place];
    block.index = index;
    block.lastUse = uses_;
    block.start = startOf(index);
    const std::uint64_t end = startOf(index + 1);
    const std::uint64_t size = image_.size();
    const std::size_t length =
        block.start >= size ? 0 : static_cast<std::size_t>(std::min(end, size) - block.start);
    block.bytes.resize(static_cast<std::size_t>(end - block.start));
    // A short or failed read is kept like a full one, with got saying how much is there, so the
    // image is not asked again until the block is evicted.
    block.got = length == 0 ? 0 : image_.readSome(block.start, block.bytes.data(), length);
    block.whole = block.got == static_cast<std::size_t>(end - block.start);
    where_[index] = place;
    last_ = place;
    return block;
}

std::size_t BlockCache::read(std::uint64_t offset, void* buffer, std::size_t n) {
    if (n == 0) return 0;
    // Going past the cache is sound because written bytes reach the image as well as the blocks.
    // It also keeps one long read from pushing out the directory blocks.
    if (n > directLimit_) return image_.readSome(offset, buffer, n);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        const Block& block = fetch(indexOf(at));
        const auto within = static_cast<std::size_t>(at - block.start);
        if (within >= block.got) break;
        const std::size_t chunk = std::min(n - done, block.got - within);
        std::memcpy(out + done, block.bytes.data() + within, chunk);
        done += chunk;
        // A block cut short: the image ends there, or cannot be read on.
        if (!block.whole) break;
    }
    return done;
}

// Patches the overlap with each cached block, up to the bytes that the block really got. Ranges
// that are not cached need nothing, as a later fetch reads them from the image.
void BlockCache::written(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    for (Block& block : blocks_) {
        const std::uint64_t first = std::max(offset, block.start);
        const std::uint64_t last = std::min(offset + n, block.start + block.got);
        if (first >= last) continue;
        std::memcpy(block.bytes.data() + (first - block.start), in + (first - offset), static_cast<std::size_t>(last - first));
    }
}

bool Volume::write(std::uint64_t offset, const void* data, std::size_t n) {
    // Image first: when it refuses the write, the cache keeps what it had.
    if (!image_->write(offset, data, n)) return false;
    cache_.written(offset, data, n);
    return true;
}

// The members are set up in the order they are declared: the cache refers to *image_ and uses
// geometry_, so both have to stay declared before it.
Volume::Volume(std::unique_ptr<ImageBytes> image, const Geometry& geometry)
    : image_(std::move(image)),
      geometry_(geometry),
      cache_(*image_, geometry_.dataOffset, blockBytesFor(geometry_), kCacheBytes) {
    // Only the entries of real clusters are wanted; a table cut short by the
    // end of the image ends every chain that runs into the missing part.
    const std::uint64_t whole =
        std::min(geometry_.fatBytes, tableBytesFor(geometry_.type, geometry_.clusterCount + 2ull));
    // Limited to what the image holds past fatOffset, so that a boot sector claiming a huge table
    // cannot force a huge allocation. The comparison comes first because the subtraction is
    // unsigned. For 2847 FAT12 clusters, 2849 entries need 4274 bytes of a 4608-byte copy.
    std::uint64_t wanted = whole;
    if (geometry_.fatOffset < image_->size()) wanted = std::min(wanted, image_->size() - geometry_.fatOffset);
    else wanted = 0;
    table_.resize(static_cast<std::size_t>(wanted));
    // The table shrinks to the bytes that were really read; tableEntry relies on its size to tell
    // which entries exist.
    table_.resize(image_->readSome(geometry_.fatOffset, table_.data(), table_.size()));
    if (table_.size() < whole) tableStatus_ = image_->readFailed() ? DriveStatus::Unreadable : DriveStatus::Damaged;
}

std::optional<std::uint32_t> Volume::tableEntry(std::uint32_t c) const {
    std::uint64_t at;
    switch (geometry_.type) {
    case FatType::Fat12: {
        // Entry c starts at byte c * 3 / 2. Cluster 2 is the low 12 bits of the word at byte 3,
        // cluster 3 the high 12 bits of the word at byte 4.
        at = c + static_cast<std::uint64_t>(c / 2);
        if (at + 2 > table_.size()) return std::nullopt;
        std::uint32_t pair = readU16(table_.data() + at);
        return (c & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    case FatType::Fat16:
        at = static_cast<std::uint64_t>(c) * 2;
        if (at + 2 > table_.size()) return std::nullopt;
        return readU16(table_.data() + at);
    case FatType::Fat32:
        break;
    }
    at = static_cast<std::uint64_t>(c) * 4;
    if (at + 4 > table_.size()) return std::nullopt;
    // A FAT32 entry is 28 bits wide; the top four are not part of the cluster number.
    return readU32(table_.data() + at) & 0x0FFFFFFF;
}

Volume::Link Volume::nextCluster(std::uint32_t c) const {
    auto entry = tableEntry(c);
    // An entry can also be missing from a whole table, when c lies beyond the volume; that counts
    // as damage.
    if (!entry) return {0, tableStatus_ == DriveStatus::Okay ? DriveStatus::Damaged : tableStatus_};
    std::uint32_t endOfChain = geometry_.type == FatType::Fat12   ? 0x0FF8
                               : geometry_.type == FatType::Fat16 ? 0xFFF8
                                                                  : 0x0FFFFFF8;
    // Tested before validCluster, which would take an end mark for damage. What is left to fail
    // there is a free entry (0), the reserved 1, the bad-cluster mark and numbers beyond the
    // volume.
    if (*entry >= endOfChain) return {0, DriveStatus::Okay};
    if (!geometry_.validCluster(*entry)) return {0, DriveStatus::Damaged};
    return {*entry, DriveStatus::Okay};
}

// Counts the zero entries. Where the table is cut short the count stops, so the clusters after
// that point pass for used.
FreeSpace Volume::freeSpace() const {
    std::uint64_t freeClusters = 0;
    for (std::uint32_t i = 0; i < geometry_.clusterCount; ++i) {
        auto entry = tableEntry(kFirstCluster + i);
        if (!entry) break;
        if (*entry == 0) ++freeClusters;
    }
    // Both figures are held to the largest signed 32-bit number, so a 4 GiB volume reports
    // 2147483647 bytes rather than wrapping to 0.
    constexpr std::uint64_t kLargest = 2147483647;
    FreeSpace space;
    space.totalBytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(geometry_.bytesPerCluster) * geometry_.clusterCount, kLargest));
    space.freeBytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(geometry_.bytesPerCluster) * freeClusters, kLargest));
    return space;
}

std::uint32_t Slot::firstCluster(FatType type) const {
    std::uint32_t low = readU16(bytes + 26);
    // FAT12 and FAT16 kept other things in the high word.
    if (type != FatType::Fat32) return low;
    return (static_cast<std::uint32_t>(readU16(bytes + 20)) << 16 | low) & 0x0FFFFFFF;
}

// Only trailing blanks go; those inside a part stay. "README  TXT" gives n = 6 and e = 3, so
// "README.TXT". The buffer's 12 bytes are the most that can be needed: 8, the dot and 3.
std::string Slot::name() const {
    std::size_t n = 8;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    std::size_t e = 3;
    while (e > 0 && bytes[8 + e - 1] == ' ') --e;
    char text[12];
    std::memcpy(text, bytes, n);
    if (n > 0 && static_cast<unsigned char>(text[0]) == kSlotE5Stand) text[0] = static_cast<char>(0xE5);
    std::size_t length = n;
    if (e > 0) {
        text[length++] = '.';
        std::memcpy(text + length, bytes + 8, e);
        length += e;
    }
    return std::string(text, length);
}

DirectoryCursor::DirectoryCursor(std::shared_ptr<Volume> volume, DirectoryStart start)
    : volume_(std::move(volume)), start_(std::move(start)) {}

// Brings in the next piece of the directory: a sector of the root region, or a cluster of the
// chain. False means no more slots, and status_ tells a proper end (Okay) from damage.
bool DirectoryCursor::loadBlock() {
    const Geometry& g = volume_->geometry();
    position_ = 0;
    used_ = 0;
    if (start_.rootRegion) {
        std::uint64_t regionBytes = static_cast<std::uint64_t>(g.rootEntries) * kSlotSize;
        if (rootRead_ >= regionBytes) return false;
        // The last piece may be smaller than a sector: 112 slots in 1024-byte sectors come as
        // three full pieces and one of 512 bytes.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(g.bytesPerSector, regionBytes - rootRead_));
        block_.resize(n);
        blockOffset_ = g.rootOffset + rootRead_;
        rootRead_ += n;
    } else {
        std::uint32_t c;
        if (!started_) {
            c = start_.cluster;
            // The first cluster comes straight from a directory slot or the boot sector, so it is
            // checked before an offset is worked out from it.
            if (!g.validCluster(c)) {
                status_ = DriveStatus::Damaged;
                return false;
            }
        } else {
            Volume::Link link = volume_->nextCluster(cluster_);
            if (link.cluster == 0) {
                status_ = link.status;
                return false;
            }
            c = link.cluster;
        }
        // A chain that comes back to a cluster already seen (its own or one
        // of a directory on the way here) loops.
        if (++steps_ > g.clusterCount || !start_.seen.insert(c).second) {
            status_ = DriveStatus::Damaged;
            return false;
        }
        // The first directory to reach a cluster becomes its owner. Reading the same directory
        // again finds its own path there and goes on; any other path is a cross-link.
        if (start_.owners) {
            auto [owner, added] = start_.owners->try_emplace(c, start_.path);
            if (!added && owner->second != start_.path) {
                status_ = DriveStatus::Damaged;
                return false;
            }
        }
        cluster_ = c;
        block_.resize(g.bytesPerCluster);
        blockOffset_ = g.clusterOffset(c);
    }
    started_ = true;
    used_ = volume_->read(blockOffset_, block_.data(), block_.size());
    // The image ends inside the directory, or the host failed the read.
    if (used_ < block_.size()) status_ = volume_->shortReadStatus();
    // After a short read the slots that did arrive are still handed out. The status set above then
    // makes next() stop instead of following the chain further.
    return used_ >= kSlotSize;
}

// Hands out slots as they are, deleted ones and the end mark included; stopping at the end mark is
// up to the caller. Once it has returned false it keeps doing so.
bool DirectoryCursor::next(Slot& slot) {
    if (finished_) return false;
    // An incomplete slot at the end of a short read is passed over, never handed out.
    if (!started_ || position_ + kSlotSize > used_) {
        if (status_ != DriveStatus::Okay || !loadBlock()) {
            finished_ = true;
            return false;
        }
    }
    std::memcpy(slot.bytes, block_.data() + position_, kSlotSize);
    slot.offset = blockOffset_ + position_;
    position_ += kSlotSize;
    return true;
}

// The path and the seen set start empty. A fixed root region has no cluster number, so it adds
// nothing to the seen set.
DirectoryStart rootDirectory(const Volume& volume, std::shared_ptr<ClusterOwners> owners) {
    DirectoryStart start;
    start.owners = std::move(owners);
    if (volume.geometry().type == FatType::Fat32) {
        start.cluster = volume.geometry().rootCluster;
    } else {
        start.rootRegion = true;
    }
    return start;
}


// Goes down one part at a time. current holds the directory reached so far, with its path and the
// clusters passed on the way; an empty list of parts gives the root.
std::optional<DirectoryStart> findDirectory(const std::shared_ptr<Volume>& volume, const std::vector<std::string>& parts,
                                            std::shared_ptr<ClusterOwners> owners, FoundDirectories* known,
                                            DriveStatus* status) {
    DriveStatus ignored;
    DriveStatus& why = status ? *status : ignored;
    why = DriveStatus::Okay;
    DirectoryStart current = rootDirectory(*volume, owners);
    const FatType type = volume->geometry().type;
    for (const std::string& part : parts) {
        if (known) {
            std::string path = current.path + part + "\\";
            upperCaseOutsideDoubleByte(path, current.path.size());
            if (auto it = known->find(path); it != known->end()) {
                // A copy, since the kept entry must stay intact for later searches while this one
                // is moved into a cursor.
                current = it->second;
                continue;
            }
        }
        // current is empty from here until it is set again below, so the path and the seen
        // clusters are taken from the cursor.
        DirectoryCursor cursor(volume, std::move(current));
        Slot slot;
        std::optional<std::uint32_t> found;
        bool ended = false;
        while (cursor.next(slot)) {
            if (slot.isEnd()) {
                ended = true;
                break;
            }
            if (slot.bytes[0] == kSlotDeleted || !slot.isDirectory()) continue;
            if (sameDosName(slot.name(), part)) {
                found = slot.firstCluster(type);
                break;
            }
        }
        if (!found) {
            // Not there, unless the directory ended before its end.
            why = ended ? DriveStatus::NotFound : cursor.status() == DriveStatus::Okay ? DriveStatus::NotFound
                                                                                        : cursor.status();
            return std::nullopt;
        }
        // Cluster 0 stands for the root: reached from below, it is an
        // ancestor like any other cluster already seen.
        if (!volume->geometry().validCluster(*found) || cursor.seen().count(*found) != 0) {
            why = DriveStatus::Damaged;
            return std::nullopt;
        }
        // Built while the cursor still has its parent path. The prefix is in upper case already,
        // so conversion starts at the new part: "DOCS\" and "sub" give "DOCS\SUB\", the form used
        // as the key in known and in the owners check.
        std::string path = cursor.path() + part + "\\";
        upperCaseOutsideDoubleByte(path, cursor.path().size());
        // The child inherits the clusters read up to the one that held its slot, which lets its
        // own chain be stopped if it runs back into them.
        current = DirectoryStart{false, *found, std::move(cursor.seen()), std::move(path), owners};
        if (known) known->emplace(current.path, current);
    }
    return current;
}

}  // namespace mox::disks::fat
