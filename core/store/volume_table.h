// The volume table (".VOL"): one 38-byte record per registered disk, its
// position the volume number.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/store/database.h"
#include "core/store/records.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::store {

struct VolumeNode {
    int volumeNumber;
    VolumeRecord record;
};

// The used records in ascending label order (equal labels in table order),
// their number and the sum of their entry counts.
struct VolumeList {
    std::vector<VolumeNode> volumes;
    int count = 0;
    std::uint32_t total = 0;
    // Where each volume number's node is in `volumes` (-1: none), made by
    // readVolumeList: every line of a search's report looks its label up,
    // and a catalogue holds up to 2,047 volumes. A position that no longer
    // holds its number is not trusted: find then looks through the list.
    std::vector<int> positions;

    // The node of a volume number, or nullptr.
    const VolumeNode* find(int volumeNumber) const;
};

// Reads the table (read-only). The volume count, or -1 when the table is
// missing or holds no used record (the list is then empty), or cannot be
// read (said by the database: the command has failed).
int readVolumeList(Database& database, WorkBuffer& work, VolumeList& list);
// The same outside any command, without the lock (the lists that a front
// end shows between commands). No message.
int readVolumeList(std::string_view databaseName, WorkBuffer& work, VolumeList& list);

// The number of used records, as readVolumeList counts them, without the
// list: -1 when there is none or the table is missing or cannot be read.
int usedVolumeCount(Database& database, WorkBuffer& work);
int usedVolumeCount(std::string_view databaseName, WorkBuffer& work);

// The number of records in the table, used and free (file size / 38, whole
// records only); 0 when the table does not exist. -1 when it exists but
// cannot be read.
int volumeRecordCount(Database& database);
int volumeRecordCount(std::string_view databaseName);

// Looks up state.currentDisk.label over all records, free ones included
// (read-only). On a hit copies the record into state.currentVolume, sets
// state.selectedVolume and returns it; else sets it to -1 and returns -1.
int findVolumeByLabel(Database& database, WorkBuffer& work, StoreState& state);
int findVolumeByLabel(std::string_view databaseName, WorkBuffer& work, StoreState& state);

// Writes state.currentDisk as a record: in place at state.selectedVolume, or
// into the first free record, or at the end of the whole records. Sets and
// returns the volume number; -1 (said) when the table can be neither opened
// nor created or written, or when the number would not fit the index (2048
// or above: nothing is written).
int writeVolumeRecord(Database& database, WorkBuffer& work, StoreState& state);
// The same as a command of its own (the tests' and tools' catalogues).
int writeVolumeRecord(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui);

}  // namespace mox::store
