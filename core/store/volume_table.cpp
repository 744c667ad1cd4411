/*
 * Reads and writes the table that gives each registered disk a fixed-size record, with the
 * record's position serving as the volume number. Listing, counting and label lookup share one
 * forward walk over the records, and so does the search for a free record before a new disk is
 * written. The walk ends the same way at the end of the table and on a read error, so callers ask
 * database.failed() before they trust a result. Lookup and writing pass the chosen number on
 * through state.selectedVolume.
 */
#include "core/store/volume_table.h"

#include <algorithm>
#include <string>

#include "core/store/block_reader.h"
#include "core/store/store_reports.h"

namespace mox::store {

namespace {

constexpr std::string_view kTable = ".VOL";

// Swallows failures for the overloads that take only a database name and have no one to report to.
// It is declared before the database in each of them, so it is destroyed after it.
class Quiet final : public FailureReport {
public:
    void failure(const Failure&) override {}
};

// Calls visit(volumeNumber, recordBytes) for every whole record of a table
// just opened, read through the work buffer; a trailing partial record is
// not visited. Stops when visit returns false; returns false then.
template <typename Visit>
bool forEachRecord(DatabaseFile* table, WorkBuffer& work, Visit visit) {
    FileBlocks blocks(table, {work.data(), WorkBuffer::kSize});
    BlockReader reader(blocks);
    for (int number = 0;; ++number) {
        // The offset is computed in 64 bits; record 3 starts at byte 3 * 38 = 114.
        const unsigned char* record = reader.at(std::uint64_t(number) * kVolumeRecordSize, kVolumeRecordSize);
        if (!record) return true;
        if (!visit(number, record)) return false;
    }
}

}  // namespace

const VolumeNode* VolumeList::find(int volumeNumber) const {
    if (volumeNumber >= 0 && static_cast<std::size_t>(volumeNumber) < positions.size()) {
        const int at = positions[static_cast<std::size_t>(volumeNumber)];
        // The node must still carry the number asked for, since volumes is public and may have
        // been reordered or edited after positions was built.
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

int readVolumeList(Database& database, WorkBuffer& work, VolumeList& list) {
    list.volumes.clear();
    list.count = 0;
    list.total = 0;
    list.positions.clear();
    DatabaseFile* table = database.file(kTable, FileAccess::Read);
    if (!table) return -1;
    forEachRecord(table, work, [&](int number, const unsigned char* bytes) {
        if (!VolumeRecord::isFreeAt(bytes)) {
            // The number is kept beside the record because the bytes do not hold it and the sort
            // below loses the table order.
            VolumeNode node{number, VolumeRecord::fromBytes(bytes)};
            list.total += node.record.entryCount;
            ++list.count;
            list.volumes.push_back(node);
        }
        return true;
    });
    // A read that failed partway leaves a partial list, which is dropped whole.
    if (database.failed()) {
        list = VolumeList{};
        return -1;
    }
    // Stable: records with equal labels keep their table order, as the
    // insertion before the first greater label does.
    std::stable_sort(list.volumes.begin(), list.volumes.end(), [](const VolumeNode& a, const VolumeNode& b) {
        return compareLabels(a.record.label.data(), b.record.label.data()) < 0;
    });
    // Built after the sort, which moves the nodes. If volume 2 sorts before volume 0 and record 1
    // is free, positions becomes {1, -1, 0}.
    for (std::size_t i = 0; i < list.volumes.size(); ++i) {
        const auto number = static_cast<std::size_t>(list.volumes[i].volumeNumber);
        if (number >= list.positions.size()) list.positions.resize(number + 1, -1);
        list.positions[number] = static_cast<int>(i);
    }
    return list.count > 0 ? list.count : -1;
}

int readVolumeList(std::string_view databaseName, WorkBuffer& work, VolumeList& list) {
    Quiet quiet;
    std::unique_ptr<Database> database = Database::openUnguarded(databaseName, quiet);
    return readVolumeList(*database, work, list);
}

int usedVolumeCount(Database& database, WorkBuffer& work) {
    DatabaseFile* table = database.file(kTable, FileAccess::Read);
    if (!table) return -1;
    int count = 0;
    forEachRecord(table, work, [&](int, const unsigned char* bytes) {
        if (!VolumeRecord::isFreeAt(bytes)) ++count;
        return true;
    });
    return database.failed() || count == 0 ? -1 : count;
}

int usedVolumeCount(std::string_view databaseName, WorkBuffer& work) {
    Quiet quiet;
    std::unique_ptr<Database> database = Database::openUnguarded(databaseName, quiet);
    return usedVolumeCount(*database, work);
}

int volumeRecordCount(Database& database) {
    DatabaseFile* table = database.file(kTable, FileAccess::Read);
    // A missing table counts as 0 records, but one that could not be opened gives -1.
    if (!table) return database.failed() ? -1 : 0;
    // The division drops a partial record: 100 bytes give 2. The cap keeps the cast to int in
    // range.
    return static_cast<int>(std::min<std::uint64_t>(table->length() / kVolumeRecordSize, 0x7FFFFFFF));
}

int volumeRecordCount(std::string_view databaseName) {
    Quiet quiet;
    std::unique_ptr<Database> database = Database::openUnguarded(databaseName, quiet);
    return volumeRecordCount(*database);
}

int findVolumeByLabel(Database& database, WorkBuffer& work, StoreState& state) {
    state.selectedVolume = -1;
    DatabaseFile* table = database.file(kTable, FileAccess::Read);
    if (!table) return -1;
    VolumeRecord wanted;
    // Goes through the same setLabel as a record being written, so both sides of the comparison
    // have the stored form.
    wanted.setLabel(state.currentDisk.label);
    forEachRecord(table, work, [&](int number, const unsigned char* bytes) {
        if (compareLabels(wanted.label.data(), bytes + VolumeRecord::kLabelAt) != 0) return true;
        state.currentVolume = VolumeRecord::fromBytes(bytes);
        state.selectedVolume = number;
        // Stops at the first hit, so among equal labels the lowest volume number wins.
        return false;
    });
    if (database.failed()) state.selectedVolume = -1;
    return state.selectedVolume;
}

int findVolumeByLabel(std::string_view databaseName, WorkBuffer& work, StoreState& state) {
    Quiet quiet;
    std::unique_ptr<Database> database = Database::openUnguarded(databaseName, quiet);
    return findVolumeByLabel(*database, work, state);
}

int writeVolumeRecord(Database& database, WorkBuffer& work, StoreState& state) {
    auto refuse = [&] {
        reportVolumeTableFull(database.ui(), database.name());
        return -1;
    };
    // Checked before the table is opened for writing, so a refused number does not touch the file.
    if (state.selectedVolume >= kMaxVolumes) return refuse();
    if (database.failed()) return -1;

    DatabaseFile* table = database.file(kTable, FileAccess::Write);
    if (!table) return -1;

    int number = state.selectedVolume;
    if (number < 0) {
        // A new disk takes the first free record, else the end of the whole
        // records: a trailing partial record is written over, never grown.
        int wholeRecords = 0;
        // forEachRecord returns false only when the visitor stopped it, which here means a free
        // record was found.
        bool found = !forEachRecord(table, work, [&](int n, const unsigned char* bytes) {
            wholeRecords = n + 1;
            if (!VolumeRecord::isFreeAt(bytes)) return true;
            number = n;
            return false;
        });
        // Without this check, a walk cut short by a read error would pass for the end of the
        // table, and the new record could land on a used one.
        if (database.failed()) return -1;
        // With three used records in a 120-byte file, number becomes 3 and the write covers bytes
        // 114 to 151, taking in the 6 stray bytes.
        if (!found) number = wholeRecords;
    }
    // Checked again because a number picked by the walk has not been through the first test.
    if (number >= kMaxVolumes) return refuse();

    VolumeRecord record;
    record.setLabel(state.currentDisk.label);
    record.labelDate = state.currentDisk.labelDate;
    record.labelTime = state.currentDisk.labelTime;
    record.totalBytes = state.currentDisk.totalBytes;
    record.freeBytes = state.currentDisk.freeBytes;
    record.entryCount = state.currentDisk.entryCount;
    unsigned char bytes[kVolumeRecordSize];
    record.toBytes(bytes);

    if (!table->write(static_cast<std::uint64_t>(number) * kVolumeRecordSize, bytes, kVolumeRecordSize)) return -1;
    // Set only after the write succeeded, so a failed one leaves the caller's selection as it was.
    state.selectedVolume = number;
    return number;
}

int writeVolumeRecord(std::string_view databaseName, WorkBuffer& work, StoreState& state, FailureReport& ui) {
    std::unique_ptr<Database> database = Database::openUnguarded(databaseName, ui);
    const int number = writeVolumeRecord(*database, work, state);
    return database->commit() ? number : -1;
}

}  // namespace mox::store
