// The FAT partitions of a hard disk: the PC/AT partition table (primary
// partitions and the logical ones of an extended partition's chain) and the
// PC-98 table in the disk's second sector. A partition counts when it holds
// a FAT volume that we recognise.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/images/containers.h"

namespace mox::platform::images {

struct Partition {
    std::uint64_t offset = 0;  // bytes from the start of the disk
    std::uint64_t length = 0;
};

// In table order: PC/AT primaries, then the logical partitions in chain
// order; else the PC-98 table's entries. Empty when the disk has neither.
std::vector<Partition> fatPartitions(const Disk& disk);

}  // namespace mox::platform::images
