// Deleting a volume: its index entries become free entries and its volume
// record a free record; nothing shrinks until the rebuild.
#pragma once

#include <string_view>

#include "core/frontend.h"
#include "core/store/command.h"
#include "core/store/database.h"
#include "core/store/index_file.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::store {

// Marks every entry of `volume` in an index open for update free (first
// word 0xFFFF, the other 18 bytes kept). A trailing partial entry is left
// as it is. False (said by the database) when the index could not all be
// read or the freed entries could not all be written.
bool markVolumeEntriesFree(IndexFile& index, WorkBuffer& work, int volume);

// Deletes state.selectedVolume (already chosen by the caller; the current
// volume record and disk describe it), as a command of its own: all or
// nothing. The index cannot be opened or its entries cannot be freed: said,
// and nothing is changed, so that no later disk takes over the entries of
// this one. True when the volume is gone.
bool deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FrontEnd& ui);
// Its work inside a writing command; false when it failed (said).
bool deleteVolumeEntries(CommandContext& command);

}  // namespace mox::store
