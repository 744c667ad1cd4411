// Program-wide values of the catalogue store. They keep their contents
// between commands; each command sets what it uses before it reads it.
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
};

// Registration kinds.
constexpr int kReRegistration = 0;  // insertions first refill free entries
constexpr int kNewRegistration = 1;  // insertions append

struct StoreState {
    VolumeRecord currentVolume;
    int selectedVolume = -1;  // -1: none, or all volumes for the readers
    CurrentDisk currentDisk;

    // Index insertion.
    int parentEntry = -1;  // stored by the next insertion
    int registrationKind = kNewRegistration;
    int freeEntryHint = -1;  // where the next free-entry search starts
    unsigned entryCounter = 0;  // successful insertions of the current disk
};

}  // namespace mox::store
