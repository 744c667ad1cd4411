#include "disks/partitions.h"

#include <algorithm>
#include <set>

#include "platform/little_endian.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

using mox::readU16;
using mox::readU32;

// A partition cut to the disk; nothing when it starts past its end.
bool addPartition(const std::shared_ptr<ImageBytes>& disk, std::uint64_t offset, std::uint64_t length,
                  VolumeTest holdsVolume, std::vector<Partition>& out) {
    const std::uint64_t size = disk->size();
    if (length == 0 || offset >= size) return false;
    length = std::min(length, size - offset);
    SliceBytes slice(disk, offset, length);
    if (!holdsVolume(slice)) return false;
    out.push_back({offset, length});
    return true;
}

// --- PC/AT ---------------------------------------------------------------

constexpr std::uint32_t kAtSector = 512;
constexpr std::size_t kAtTable = 446;
constexpr int kAtMaxLogical = 128;

bool isFatType(unsigned char type) {
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:   // FAT12, FAT16, FAT32
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:   // the same, hidden
        return true;
    default:
        return false;
    }
}
bool isExtendedType(unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool readSector(ImageBytes& disk, std::uint64_t offset, unsigned char* sector) {
    return disk.readSome(offset, sector, kAtSector) == kAtSector;
}

// A table whose four entries all carry a boot flag of 0 or 0x80 and the
// signature 0x55 0xAA.
bool plausibleAtTable(const unsigned char* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
    for (int i = 0; i < 4; ++i) {
        unsigned char flag = sector[kAtTable + i * 16];
        if (flag != 0x00 && flag != 0x80) return false;
    }
    return true;
}

std::vector<Partition> atPartitions(const std::shared_ptr<ImageBytes>& disk, VolumeTest holdsVolume) {
    std::vector<Partition> out;
    unsigned char mbr[kAtSector];
    if (!readSector(*disk, 0, mbr) || !plausibleAtTable(mbr)) return out;
    std::uint64_t extended = 0, extendedLength = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* e = mbr + kAtTable + i * 16;
        const std::uint64_t start = readU32(e + 8), count = readU32(e + 12);
        if (isFatType(e[4])) addPartition(disk, start * kAtSector, count * kAtSector, holdsVolume, out);
        else if (isExtendedType(e[4]) && extended == 0 && start != 0) {
            extended = start;
            extendedLength = count;
        }
    }
    // The chain of the extended partition: each table holds a logical
    // partition (from this table) and the next table (from the extended
    // partition's start). A chain that loops or leaves the extended
    // partition ends there.
    std::set<std::uint64_t> seen;
    std::uint64_t table = extended;
    for (int step = 0; table != 0 && step < kAtMaxLogical; ++step) {
        if (!seen.insert(table).second) break;
        unsigned char ebr[kAtSector];
        if (!readSector(*disk, table * kAtSector, ebr) || ebr[510] != 0x55 || ebr[511] != 0xAA) break;
        const unsigned char* logical = ebr + kAtTable;
        const unsigned char* next = ebr + kAtTable + 16;
        if (isFatType(logical[4]) && readU32(logical + 8) != 0)
            addPartition(disk, (table + readU32(logical + 8)) * kAtSector, readU32(logical + 12) * std::uint64_t{kAtSector},
                         holdsVolume, out);
        if (!isExtendedType(next[4]) || readU32(next + 8) == 0) break;
        std::uint64_t following = extended + readU32(next + 8);
        if (extendedLength != 0 && following >= extended + extendedLength) break;
        table = following;
    }
    return out;
}

// --- PC-98 ---------------------------------------------------------------
//
// The second sector holds 16 entries of 32 bytes: 0 boot mark and system
// (0: unused), 1 the type (bit 7: active), 2-3 reserved, 4-7 the IPL's
// sector, head and cylinder, 8 start sector, 9 start head, 10-11 start
// cylinder, 12 end sector, 13 end head, 14-15 end cylinder, 16-31 the name.
// Sectors count from 0; a partition ends with its end cylinder.

struct Geometry98 {
    std::uint32_t sectorSize, heads, sectorsPerTrack;
};
// The geometries of the hard disks the machines shipped with, tried where
// no header says it; a boot sector that says the same confirms one.
constexpr Geometry98 kGeometries98[] = {
    {512, 8, 17}, {512, 16, 63}, {512, 8, 32}, {512, 15, 17}, {512, 4, 17}, {512, 6, 17},
    {512, 16, 17}, {512, 8, 63}, {256, 8, 33}, {256, 4, 33}, {256, 8, 32}, {512, 255, 63},
};

struct Entry98 {
    std::uint32_t startCylinder, startHead, startSector, endCylinder;
};

std::vector<Entry98> table98(ImageBytes& disk, std::uint32_t sectorSize) {
    std::vector<Entry98> entries;
    unsigned char table[16 * 32];
    if (disk.readSome(sectorSize, table, sizeof table) != sizeof table) return entries;
    for (int i = 0; i < 16; ++i) {
        const unsigned char* e = table + i * 32;
        if (e[0] == 0 || e[1] == 0) continue;
        Entry98 entry{readU16(e + 10), e[9], e[8], readU16(e + 14)};
        if (entry.endCylinder < entry.startCylinder) continue;
        entries.push_back(entry);
    }
    return entries;
}

std::uint64_t startOf(const Entry98& e, const Geometry98& g) {
    return ((static_cast<std::uint64_t>(e.startCylinder) * g.heads + e.startHead) * g.sectorsPerTrack + e.startSector) *
           g.sectorSize;
}
std::uint64_t endOf(const Entry98& e, const Geometry98& g) {
    return (static_cast<std::uint64_t>(e.endCylinder) + 1) * g.heads * g.sectorsPerTrack * g.sectorSize;
}

// The boot sector at the entry's start for this geometry names the same
// heads and sectors per track.
bool confirms(ImageBytes& disk, const Entry98& e, const Geometry98& g) {
    unsigned char boot[32];
    if (disk.readSome(startOf(e, g), boot, sizeof boot) != sizeof boot) return false;
    return readU16(boot + 11) != 0 && readU16(boot + 24) == g.sectorsPerTrack && readU16(boot + 26) == g.heads;
}

std::vector<Partition> pc98Partitions(const Disk& disk, VolumeTest holdsVolume) {
    std::vector<Partition> out;
    std::vector<Geometry98> candidates;
    if (disk.heads != 0 && disk.sectorsPerTrack != 0 && disk.sectorSize != 0)
        candidates.push_back({disk.sectorSize, disk.heads, disk.sectorsPerTrack});
    for (const Geometry98& g : kGeometries98) candidates.push_back(g);
    for (const Geometry98& g : candidates) {
        std::vector<Entry98> entries = table98(*disk.bytes, g.sectorSize);
        if (entries.empty()) continue;
        // The header's geometry is taken as it is; a guessed one only when
        // the first partition's boot sector agrees.
        const bool given = &g == &candidates.front() && disk.heads != 0;
        if (!given && !confirms(*disk.bytes, entries.front(), g)) continue;
        for (const Entry98& e : entries) {
            std::uint64_t start = startOf(e, g), end = endOf(e, g);
            if (end > start) addPartition(disk.bytes, start, end - start, holdsVolume, out);
        }
        if (!out.empty()) return out;
    }
    return out;
}

}  // namespace

std::vector<Partition> fatPartitions(const Disk& disk, VolumeTest holdsVolume) {
    if (disk.floppy) return {};
    std::vector<Partition> at = atPartitions(disk.bytes, holdsVolume);
    if (!at.empty()) return at;
    return pc98Partitions(disk, holdsVolume);
}

}  // namespace mox::disks
