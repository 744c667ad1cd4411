// The FAT partitions of a hard disk: the PC/AT partition table (primary
// partitions and the logical ones of an extended partition's chain) and the
// PC-98 table in the disk's second sector. A partition counts when it holds
// a volume that the caller's test recognises (the FAT reader's, for drives).
#pragma once

#include <cstdint>
#include <vector>

#include "disks/containers.h"

namespace mox::disks {

struct Partition {
    std::uint64_t offset = 0;  // bytes from the start of the disk
    std::uint64_t length = 0;
};

// Whether the bytes of a partition hold a volume.
using VolumeTest = bool (*)(ImageBytes& bytes);

// In table order: PC/AT primaries, then the logical partitions in chain
// order; else the PC-98 table's entries. Empty when the disk has neither.
std::vector<Partition> fatPartitions(const Disk& disk, VolumeTest holdsVolume);

}  // namespace mox::disks
