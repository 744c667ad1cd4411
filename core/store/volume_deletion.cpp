#include "core/store/volume_deletion.h"

#include <string>

#include "core/store/records.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/host.h"

namespace mox::store {

namespace {

constexpr std::size_t kEntriesPerBlock = WorkBuffer::kSize / kIndexEntrySize;  // 819
constexpr std::size_t kBlockSize = kEntriesPerBlock * kIndexEntrySize;        // 16380

}  // namespace

void markVolumeEntriesFree(std::FILE* index, WorkBuffer& work, int volume) {
    unsigned char* block = work.data();
    long blockStart = 0;
    bool valid = volume >= 0 && volume < kMaxVolumes;
    while (valid && std::fseek(index, blockStart, SEEK_SET) == 0) {
        std::size_t got = std::fread(block, 1, kBlockSize, index);
        std::size_t whole = got / kIndexEntrySize;
        // Only the runs of changed entries go back, each in place.
        std::size_t i = 0;
        while (i < whole) {
            std::size_t runStart = i;
            while (i < whole) {
                unsigned char* entry = block + i * kIndexEntrySize;
                std::uint16_t first = readU16(entry);
                if (first == kNone || (first & 0x07FF) != volume) break;
                writeU16(entry, kNone);
                ++i;
            }
            if (i > runStart) {
                long at = blockStart + static_cast<long>(runStart * kIndexEntrySize);
                std::fseek(index, at, SEEK_SET);
                std::fwrite(block + runStart * kIndexEntrySize, kIndexEntrySize, i - runStart, index);
            } else {
                ++i;
            }
        }
        if (got < kBlockSize) break;
        blockStart += static_cast<long>(kBlockSize);
    }
    std::fseek(index, 0, SEEK_SET);
}

void deleteVolume(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui) {
    // Without a volume number there is nothing to delete; -1 would otherwise
    // make write volume record take the first free record.
    if (state.selectedVolume < 0 || state.selectedVolume >= kMaxVolumes) return;

    const std::string path = databaseFile(databaseName, ".IDX");
    std::FILE* index = platform::openFile(path, "r+b");
    if (!index) {
        ui.failure({FailureKind::CannotOpen, path});
        return;
    }
    markVolumeEntriesFree(index, work, state.selectedVolume);
    std::fclose(index);

    // The freed record is written as 38 NUL bytes: nothing reads the other
    // fields of a free record, and so nothing of the deleted disk stays in
    // the table.
    char drive = state.currentDisk.drive;
    state.currentDisk = CurrentDisk{};
    state.currentDisk.drive = drive;
    writeVolumeRecord(databaseName, work, state, ui);
}

}  // namespace mox::store
