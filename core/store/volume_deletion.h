// Deleting a volume: its index entries become free entries and its volume
// record a free record; nothing shrinks until the rebuild.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/frontend.h"
#include "core/store/index_file.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::store {

// Marks every entry of `volume` in an index open for update free (first
// word 0xFFFF, the other 18 bytes kept). A trailing partial entry is left
// as it is. False when the freed entries could not all be written.
bool markVolumeEntriesFree(IndexFile& index, WorkBuffer& work, int volume);
// The same on an index stream the caller holds, which is left at its start.
bool markVolumeEntriesFree(std::FILE* index, WorkBuffer& work, int volume);

// Deletes state.selectedVolume (already chosen by the caller; the current
// volume record and disk describe it). The index cannot be opened or its
// entries cannot be freed: reported, and the volume record is kept, so
// that no later disk takes over the entries of this one.
// The command, all or nothing: a failed write undoes it (reported).
void deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui);
// Its work inside a writing command that holds the database; false when
// nothing was changed (the index cannot be opened: reported).
bool deleteVolumeEntries(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui);

}  // namespace mox::store
