// Program-wide values of the catalogue store: the volume record last read or
// written, the selected volume and the figures of the disk being
// registered. They keep their contents between commands; each command sets
// what it uses before it reads it. What only the insertions of one
// registration use lives in store::Insertion (file_index.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/store/records.h"

namespace mox::store {

// The figures of the disk being registered, as write volume record stores
// them.
struct CurrentDisk {
    std::string label;  // CP932, at most 24 bytes are stored
    std::uint16_t labelDate = 0;
    std::uint16_t labelTime = 0;
    std::uint32_t totalBytes = 0;
    std::uint32_t freeBytes = 0;
    std::uint16_t entryCount = 0;
    char drive = 0;
    // The label is the catalogue's alone: generated for a disk without one
    // and not written onto it.
    bool labelOfCatalogue = false;
};

struct StoreState {
    VolumeRecord currentVolume;
    int selectedVolume = -1;  // -1: none, or all volumes for the readers
    CurrentDisk currentDisk;
};

}  // namespace mox::store
