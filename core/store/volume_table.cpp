/*
 * Stores one fixed-size record per disk, found again by its position in the table. The listing,
 * the label lookup and the hunt for a free record share one scan through the work buffer, which a
 * visitor ends by returning false. Lookup and write meet in the store state: a lookup that misses
 * leaves -1 selected, and a write that finds -1 there picks a position itself. Functions that use
 * the table open and close it themselves, and only the write changes it, inside the journal's
 * protection.
 */
#include "core/store/volume_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/store/block_reader.h"
#include "core/store/store_reports.h"
#include "core/store/transaction.h"
#include "platform/files.h"
#include "platform/host.h"

namespace mox::store {

namespace {

std::string tablePath(std::string_view databaseName) { return databaseFile(databaseName, ".VOL"); }

// Calls visit(volumeNumber, recordBytes) for every whole record of a table
// just opened, read through the work buffer; a trailing partial record is
// not visited. Stops when visit returns false; returns false then.
template <typename Visit>
bool forEachRecord(std::FILE* table, WorkBuffer& work, Visit visit) {
    FileBlocks blocks(table, {work.data(), WorkBuffer::kSize});
    BlockReader reader(blocks);
    for (int number = 0;; ++number) {
        // The multiplication is done in 64 bits, so the offset cannot overflow an int however long
        // the file is.
        const unsigned char* record = reader.at(std::uint64_t(number) * kVolumeRecordSize, kVolumeRecordSize);
        if (!record) return true;
        if (!visit(number, record)) return false;
    }
}

}  // namespace

const VolumeNode* VolumeList::find(int volumeNumber) const {
    if (volumeNumber >= 0 && static_cast<std::size_t>(volumeNumber) < positions.size()) {
        const int at = positions[static_cast<std::size_t>(volumeNumber)];
        // The node must still carry the number asked for, since a caller may have reordered or
        // shortened the list after it was read.
        if (at >= 0 && static_cast<std::size_t>(at) < volumes.size() &&
            volumes[static_cast<std::size_t>(at)].volumeNumber == volumeNumber) {
            return &volumes[static_cast<std::size_t>(at)];
        }
    }
    for (const VolumeNode& node : volumes) {
        if (node.volumeNumber == volumeNumber) return &node;
    }
    return nullptr;
}

int readVolumeList(std::string_view databaseName, WorkBuffer& work, VolumeList& list) {
    list.volumes.clear();
    list.count = 0;
    list.total = 0;
    std::FILE* table = platform::openFile(tablePath(databaseName), "rb");
    // Positions from an earlier read may remain here; with no volumes left, find's bounds check
    // rejects them.
    if (!table) return -1;
    forEachRecord(table, work, [&](int number, const unsigned char* bytes) {
        if (!VolumeRecord::isFreeAt(bytes)) {
            VolumeNode node{number, VolumeRecord::fromBytes(bytes)};
            list.total += node.record.entryCount;
            ++list.count;
            list.volumes.push_back(node);
        }
        return true;
    });
    std::fclose(table);
    // Stable: records with equal labels keep their table order, as the
    // insertion before the first greater label does.
    std::stable_sort(list.volumes.begin(), list.volumes.end(), [](const VolumeNode& a, const VolumeNode& b) {
        return compareLabels(a.record.label.data(), b.record.label.data()) < 0;
    });
    list.positions.clear();
    // Positions can be filled in only after the sort. Volumes sorted as numbers 3, 0 give
    // positions {1, -1, -1, 0}; the gaps belong to free records.
    for (std::size_t i = 0; i < list.volumes.size(); ++i) {
        const auto number = static_cast<std::size_t>(list.volumes[i].volumeNumber);
        if (number >= list.positions.size()) list.positions.resize(number + 1, -1);
        list.positions[number] = static_cast<int>(i);
    }
    return list.count > 0 ? list.count : -1;
}

int volumeRecordCount(std::string_view databaseName) {
    std::string path = tablePath(databaseName);
    std::FILE* table = platform::openFile(path, "rb");
    // A table that exists but does not open must not pass for an empty one.
    if (!table) return platform::fileExists(path) ? -1 : 0;
    long length = -1;
    if (std::fseek(table, 0, SEEK_END) == 0) length = std::ftell(table);
    std::fclose(table);
    if (length < 0) return -1;
    // The division drops a partial record: 100 bytes count as 2 records.
    return static_cast<int>(length / static_cast<long>(kVolumeRecordSize));
}

int findVolumeByLabel(std::string_view databaseName, WorkBuffer& work, StoreState& state) {
    // Reset before the open, so that a missing table also leaves no earlier selection behind.
    state.selectedVolume = -1;
    std::FILE* table = platform::openFile(tablePath(databaseName), "rb");
    if (!table) return -1;
    VolumeRecord wanted;
    // The wanted label goes through setLabel, as it does when a record is written, so both sides
    // are compared in the stored form.
    wanted.setLabel(state.currentDisk.label);
    // The first match in table order wins; without one, currentVolume keeps its old contents.
    forEachRecord(table, work, [&](int number, const unsigned char* bytes) {
        if (compareLabels(wanted.label.data(), bytes + VolumeRecord::kLabelAt) != 0) return true;
        state.currentVolume = VolumeRecord::fromBytes(bytes);
        state.selectedVolume = number;
        return false;
    });
    std::fclose(table);
    return state.selectedVolume;
}

int writeVolumeRecord(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui) {
    const std::string path = tablePath(databaseName);
    auto refuse = [&] {
        reportVolumeTableFull(ui, databaseName);
        return -1;
    };
    // Tested before the open, so that a refused number does not create a table.
    if (state.selectedVolume >= kMaxVolumes) return refuse();

    std::FILE* table = platform::openFile(path, "r+b");
    // Created only when it does not exist: "w+b" would empty a table that is
    // merely not writable now.
    if (!table && !platform::fileExists(path)) table = platform::openFile(path, "w+b");
    if (!table) {
        reportCannotOpen(ui, path);
        return -1;
    }

    int number = state.selectedVolume;
    if (number < 0) {
        // A new disk takes the first free record, else the end of the whole
        // records: a trailing partial record is written over, never grown.
        int wholeRecords = 0;
        // The scan returns false exactly when the visitor stopped it at a free record. With three
        // used records and no free one, wholeRecords ends as 3, the next number.
        bool found = !forEachRecord(table, work, [&](int n, const unsigned char* bytes) {
            wholeRecords = n + 1;
            if (!VolumeRecord::isFreeAt(bytes)) return true;
            number = n;
            return false;
        });
        if (!found) number = wholeRecords;
    }
    if (number >= kMaxVolumes) {
        std::fclose(table);
        return refuse();
    }

    VolumeRecord record;
    record.setLabel(state.currentDisk.label);
    record.labelDate = state.currentDisk.labelDate;
    record.labelTime = state.currentDisk.labelTime;
    record.totalBytes = state.currentDisk.totalBytes;
    record.freeBytes = state.currentDisk.freeBytes;
    record.entryCount = state.currentDisk.entryCount;
    unsigned char bytes[kVolumeRecordSize];
    record.toBytes(bytes);

    // At most 2047 × 38 bytes: the offset fits every long.
    const long offset = static_cast<long>(number) * static_cast<long>(kVolumeRecordSize);
    // The old bytes must be in the journal before they are overwritten; if protect fails, the &&
    // below skips the write.
    Transaction::willWrite(path);
    bool written = Transaction::protect(path, static_cast<std::uint64_t>(offset), kVolumeRecordSize);
    platform::crashPoint();
    written = written && std::fseek(table, offset, SEEK_SET) == 0 &&
              std::fwrite(bytes, 1, kVolumeRecordSize, table) == kVolumeRecordSize;
    // The close stands first so that it runs even after a failure; buffered bytes may reach the
    // file only here, so its result counts too.
    written = (std::fclose(table) == 0) && written;
    if (!written) {
        Transaction::writeFailed();
        reportCannotWrite(ui, path);
        return -1;
    }
    // Selected only once the record is written: a failure leaves the caller's selection as it was.
    state.selectedVolume = number;
    return number;
}

}  // namespace mox::store
