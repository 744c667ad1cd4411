// Deleting a volume: its index entries become free entries and its volume
// record a free record; nothing shrinks until the rebuild.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/frontend.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::store {

// Marks every entry of `volume` in an index open for update free (first
// word 0xFFFF, the other 18 bytes kept) and positions it at its start. A
// trailing partial entry is left as it is.
void markVolumeEntriesFree(std::FILE* index, WorkBuffer& work, int volume);

// Deletes state.selectedVolume (already chosen by the caller; the current
// volume record and disk describe it). The index cannot be opened: reported,
// nothing changed.
void deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui);

}  // namespace mox::store
