// The disk inside an image file: the containers that emulators and imaging
// tools of Japanese machines write, recognised by their content (never by
// the file's extension), or the file itself as a raw dump.
//
// Floppies: D88 (D77, D68, D98), FDI, DIM, NFD r0 and r1; raw images (HDM,
// XDF, IMG) are their own disk. Hard disks: HDI, NHD and raw dumps, whose
// partitions partitions.h finds.
#pragma once

#include <cstdint>
#include <memory>

#include "disks/image_bytes.h"

namespace mox::disks {

enum class ContainerKind { Raw, D88, Fdi, Dim, Nfd, Hdi, Nhd };

struct Disk {
    std::shared_ptr<ImageBytes> bytes;  // the disk's sectors from its first
    ContainerKind kind = ContainerKind::Raw;
    bool floppy = false;          // one volume and no partition table
    bool writeProtected = false;  // the container's own write-protect mark
    // The geometry that the container gives, by its header or by the ids
    // of its sectors; 0 where it says nothing.
    std::uint32_t sectorSize = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
};

// Never fails: what no container claims is a raw disk.
Disk openDisk(std::shared_ptr<ImageBytes> file);

}  // namespace mox::disks
