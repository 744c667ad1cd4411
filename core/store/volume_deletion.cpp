#include "core/store/volume_deletion.h"

#include <memory>
#include <string>

#include "core/store/block_reader.h"
#include "core/store/records.h"
#include "core/store/source_table.h"
#include "core/store/store_reports.h"
#include "core/store/volume_table.h"

namespace mox::store {

bool markVolumeEntriesFree(IndexFile& index, WorkBuffer& work, int volume) {
    if (volume < 0 || volume >= kMaxVolumes) return true;
    Database* database = index.database();
    if (!database) return false;
    // Each run of freed entries saves its old bytes in the journal as it is
    // written; the writes are held until the index is flushed, so the
    // journal goes to the disk once, before the first of them.
    IndexBlocks blocks(index, {work.data(), WorkBuffer::kSize});
    while (std::size_t count = blocks.refill()) {
        unsigned char* block = blocks.block();
        // Only the runs of changed entries go back, each in place.
        std::size_t i = 0;
        while (i < count) {
            std::size_t runStart = i;
            while (i < count) {
                unsigned char* entry = block + i * kIndexEntrySize;
                if (IndexEntry::isFreeAt(entry) || IndexEntry::volumeAt(entry) != volume) break;
                IndexEntry::markFreeAt(entry);
                ++i;
            }
            if (i > runStart) {
                if (!index.write(blocks.firstRecord() + static_cast<std::uint32_t>(runStart),
                                 block + runStart * kIndexEntrySize, i - runStart)) {
                    return false;
                }
            } else {
                ++i;
            }
        }
    }
    return index.flush() && !database->failed();
}

bool deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FrontEnd& ui) {
    // Without a volume number there is nothing to delete; -1 would otherwise
    // make write volume record take the first free record.
    if (state.selectedVolume < 0 || state.selectedVolume >= kMaxVolumes) return false;
    std::unique_ptr<Database> database = Database::openForWriting(databaseName, ui);
    if (!database) return false;
    CommandContext command{*database, work, state, ui};
    return deleteVolumeEntries(command) && database->commit();
}

bool deleteVolumeEntries(CommandContext& command) {
    Database& database = command.database;
    StoreState& state = command.state;
    IndexFile index;
    if (!index.open(database, IndexMode::Update)) {
        if (!database.failed()) database.failCannotOpen(database.pathOf(".IDX"));
        return false;
    }
    if (!markVolumeEntriesFree(index, command.work, state.selectedVolume) || !index.close()) return false;
    if (!freeSource(database, state.selectedVolume)) return false;

    // The freed record is written as 38 NUL bytes: nothing reads the other
    // fields of a free record, and so nothing of the deleted disk stays in
    // the table.
    char drive = state.currentDisk.drive;
    state.currentDisk = CurrentDisk{};
    state.currentDisk.drive = drive;
    return writeVolumeRecord(database, command.work, state) >= 0;
}

}  // namespace mox::store
