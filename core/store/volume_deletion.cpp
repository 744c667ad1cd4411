#include "core/store/volume_deletion.h"

#include <memory>
#include <string>

#include "core/store/block_reader.h"
#include "core/store/records.h"
#include "core/store/store_reports.h"
#include "core/store/transaction.h"
#include "core/store/volume_table.h"

namespace mox::store {

bool markVolumeEntriesFree(IndexFile& index, WorkBuffer& work, int volume) {
    if (volume < 0 || volume >= kMaxVolumes) return true;
    // The entries of a volume lie anywhere in the index, and a new
    // registration refills free ones anywhere: the journal takes the whole
    // old index at once, not entry by entry.
    if (!Transaction::protectWhole(index.path())) return false;
    bool written = true;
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
                written = index.write(blocks.firstRecord() + static_cast<std::uint32_t>(runStart),
                                      block + runStart * kIndexEntrySize, i - runStart) &&
                          written;
            } else {
                ++i;
            }
        }
    }
    return index.flush() && written;
}

bool markVolumeEntriesFree(std::FILE* index, WorkBuffer& work, int volume) {
    bool written = false;
    {
        IndexFile borrowed(index);
        written = markVolumeEntriesFree(borrowed, work, volume);
    }
    std::fseek(index, 0, SEEK_SET);
    return written;
}

void deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui) {
    // Without a volume number there is nothing to delete; -1 would otherwise
    // make write volume record take the first free record.
    if (state.selectedVolume < 0 || state.selectedVolume >= kMaxVolumes) return;
    std::unique_ptr<Transaction> transaction = Transaction::begin(databaseName, ui);
    if (!transaction) return;
    if (deleteVolumeEntries(databaseName, work, state, ui) && !transaction->commit()) {
        ui.failure({FailureKind::Undone, std::string(databaseName)});
    }
}

bool deleteVolumeEntries(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui) {

    const std::string path = databaseFile(databaseName, ".IDX");
    IndexFile index;
    if (!index.open(path, IndexMode::Update)) {
        reportCannotOpen(ui, path);
        return false;
    }
    bool freed = markVolumeEntriesFree(index, work, state.selectedVolume);
    if (!index.close() || !freed) {
        reportCannotWrite(ui, path);
        Transaction::writeFailed();
        return true;  // the transaction undoes it
    }

    // The freed record is written as 38 NUL bytes: nothing reads the other
    // fields of a free record, and so nothing of the deleted disk stays in
    // the table.
    char drive = state.currentDisk.drive;
    state.currentDisk = CurrentDisk{};
    state.currentDisk.drive = drive;
    writeVolumeRecord(databaseName, work, state, ui);
    return true;
}

}  // namespace mox::store
