/*
 * Keeps the table that ties volumes to the sources they were registered from. Lookups read the
 * whole table into memory and search it record by record; changes work on the file itself, marking
 * old records free in place and adding the new one at the end. Freed records therefore pile up
 * until a rebuild copies the live ones, renumbered, into a temporary file. The last two functions
 * turn a host path into the bytes a record stores and back.
 */
#include "core/store/source_table.h"

#include <cstring>
#include <memory>
#include <string>

namespace mox::store {

namespace {

constexpr std::string_view kExtension = ".SRC";

using Placed = PlacedSource;

// Missing covers both no file and an empty one, so a new table can be started there. Foreign
// covers a failed read as well as a layout that does not parse; callers tell these apart with
// database.failed().
enum class TableState { Missing, Ours, Foreign };

// The whole table, read at once: it holds a record of at most a few
// hundred bytes per volume.
TableState readTable(DatabaseFile* file, std::vector<Placed>& records) {
    records.clear();
    if (!file || file->length() == 0) return TableState::Missing;
    std::string bytes(static_cast<std::size_t>(file->length()), '\0');
    std::optional<std::size_t> got = file->read(0, bytes.data(), bytes.size());
    if (!got) return TableState::Foreign;  // said by the database
    // The read may give fewer bytes than the length promised; the padding zeros must not be parsed
    // as table content.
    bytes.resize(*got);
    return readSourceTable(bytes, records) ? TableState::Ours : TableState::Foreign;
}

TableState readTable(Database& database, std::vector<Placed>& records) {
    return readTable(database.file(kExtension, FileAccess::Read), records);
}

// Overwrites only the first two bytes of the record, so its size and the offsets of all later
// records stay as they were.
bool freeAt(DatabaseFile& file, std::uint64_t offset) {
    unsigned char none[2];
    writeU16(none, kNone);
    return file.write(offset, none, sizeof none);
}

// The end of the last whole record: where the next one goes.
std::uint64_t endOf(const std::vector<Placed>& records) {
    // Free records count too: readTable keeps them in the list, and the last one still takes up
    // its space.
    if (records.empty()) return SourceRecord::kHeaderSize;
    return records.back().offset + records.back().record.byteSize();
}

}  // namespace

std::vector<SourceRecord> readSources(Database& database) {
    std::vector<Placed> placed;
    std::vector<SourceRecord> records;
    if (readTable(database, placed) != TableState::Ours) return records;
    for (Placed& p : placed) {
        if (!p.record.isFree()) records.push_back(std::move(p.record));
    }
    return records;
}

std::optional<SourceRecord> sourceOfVolume(Database& database, int volume) {
    if (volume < 0 || volume >= kMaxVolumes) return std::nullopt;
    for (SourceRecord& record : readSources(database)) {
        // The loop's vector is about to go, so the record is moved out; returning the reference
        // plainly would copy it.
        if (record.volume == volume) return std::move(record);
    }
    return std::nullopt;
}

std::optional<SourceRecord> sourceOfVolume(std::string_view databaseName, int volume, FailureReport& ui) {
    std::unique_ptr<Database> database = Database::openForReading(databaseName, ui);
    if (!database) return std::nullopt;
    return sourceOfVolume(*database, volume);
}

std::optional<SourceRecord> storedSource(Database& database, const SourceRecord& source) {
    for (SourceRecord& record : readSources(database)) {
        if (record.sameSource(source)) return std::move(record);
    }
    return std::nullopt;
}

std::optional<int> volumeOfSource(Database& database, const SourceRecord& source) {
    std::optional<SourceRecord> record = storedSource(database, source);
    if (!record) return std::nullopt;
    return static_cast<int>(record->volume);
}

bool writeSource(Database& database, const SourceRecord& source) {
    // Checked before the file is opened for writing. The path limit is in bytes, and a UTF-16 path
    // takes two for each unit.
    if (source.volume >= kMaxVolumes || source.path.size() > SourceRecord::kMaxPath) {
        database.failCannotWrite(database.pathOf(kExtension));
        return false;
    }
    DatabaseFile* file = database.file(kExtension, FileAccess::Write);
    if (!file) return false;
    std::vector<Placed> records;
    TableState state = readTable(file, records);
    // A failed read also comes back as Foreign, but has been reported already; leaving here avoids
    // a second message.
    if (database.failed()) return false;
    // A table of another layout (a later program's, or damaged) is not
    // ours to write over.
    if (state == TableState::Foreign) {
        database.failCannotWrite(database.pathOf(kExtension));
        return false;
    }
    for (const Placed& placed : records) {
        if (placed.record.isFree()) continue;
        // Either match frees the record. Storing volume 3 with the source that volume 5 had frees
        // the old records of both 3 and 5.
        if (placed.record.volume != source.volume && !placed.record.sameSource(source)) continue;
        if (!freeAt(*file, placed.offset)) return false;
    }
    const std::uint64_t at = endOf(records);
    const std::string bytes = source.toBytes();
    // The header holds the end as 32 bits: a record of 95 bytes at 4294967200 still fits, one of
    // 96 does not.
    if (at + bytes.size() > 0xFFFFFFFFu) {
        database.failCannotWrite(database.pathOf(kExtension));
        return false;
    }
    // The record, then the end that takes it in: nothing past the old end
    // is read as a record before it is one.
    const std::string head = sourceTableHeader(static_cast<std::uint32_t>(at + bytes.size()));
    return file->write(at, bytes.data(), bytes.size()) && file->write(0, head.data(), head.size());
}

bool freeSource(Database& database, int volume) {
    if (!database.exists(kExtension)) return true;
    std::vector<Placed> records;
    // A missing or foreign table has no record to free, so deleting the volume may go on; only a
    // database failure counts as false.
    if (readTable(database, records) != TableState::Ours) return !database.failed();
    DatabaseFile* file = nullptr;
    for (const Placed& placed : records) {
        if (placed.record.isFree() || placed.record.volume != volume) continue;
        // Opened for writing at the first match only, so a volume without a record leaves the file
        // unwritten.
        if (!file) file = database.file(kExtension, FileAccess::Write);
        if (!file || !freeAt(*file, placed.offset)) return false;
    }
    return true;
}

bool writeSourcesTo(Database& database, std::string_view extension, const std::vector<SourceRecord>& records) {
    DatabaseFile* file = database.file(extension, FileAccess::Temporary);
    if (!file) return false;
    std::string bytes;
    for (const SourceRecord& record : records) bytes += record.toBytes();
    // The end counts the header itself and is known only once all records are joined, hence the
    // insertion in front. An empty list gives a header alone.
    bytes.insert(0, sourceTableHeader(static_cast<std::uint32_t>(SourceRecord::kHeaderSize + bytes.size())));
    return file->write(0, bytes.data(), bytes.size()) && file->flush();
}

bool compactSources(Database& database, std::string_view temporary,
                    const std::function<std::optional<int>(int)>& newNumber) {
    std::vector<Placed> placed;
    // Nothing to rebuild: no table, or one this program does not know,
    // which stays as it is.
    if (readTable(database, placed) != TableState::Ours) return false;
    std::vector<SourceRecord> kept;
    for (Placed& p : placed) {
        if (p.record.isFree()) continue;
        std::optional<int> to = newNumber(static_cast<int>(p.record.volume));
        if (!to) continue;
        // The new number must fit 16 bits, as the cast would cut it silently.
        p.record.volume = static_cast<std::uint16_t>(*to);
        kept.push_back(std::move(p.record));
    }
    return writeSourcesTo(database, temporary, kept);
}

void setSourcePath(SourceRecord& record, const platform::HostPath& path) {
    using Unit = platform::HostPath::value_type;
    record.path.clear();
    if constexpr (sizeof(Unit) == 1) {
        record.form = PathForm::Bytes;
        record.path.assign(path.begin(), path.end());
    } else {
        record.form = PathForm::Utf16;
        for (Unit unit : path) {
            // Stored low byte first whatever the machine's own order: 0x3042 becomes 0x42, 0x30.
            const auto u = static_cast<std::uint16_t>(unit);
            record.path.push_back(static_cast<char>(u & 0xFF));
            record.path.push_back(static_cast<char>(u >> 8));
        }
    }
}

// A path stored in the other form than this host uses is not converted: the result is empty.
platform::HostPath sourcePathOf(const SourceRecord& record) {
    using Unit = platform::HostPath::value_type;
    platform::HostPath path;
    if constexpr (sizeof(Unit) == 1) {
        if (record.form == PathForm::Bytes) path.assign(record.path.begin(), record.path.end());
    } else {
        if (record.form == PathForm::Utf16) {
            // Stops before an odd last byte, which makes no whole unit.
            for (std::size_t i = 0; i + 1 < record.path.size(); i += 2) {
                // Through unsigned char, since a plain char from 0x80 up may be negative and would
                // spoil the other byte in the OR.
                const auto lo = static_cast<unsigned char>(record.path[i]);
                const auto hi = static_cast<unsigned char>(record.path[i + 1]);
                path.push_back(static_cast<Unit>(lo | (hi << 8)));
            }
        }
    }
    return path;
}

}  // namespace mox::store
