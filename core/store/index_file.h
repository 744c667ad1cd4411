// The index file (".IDX") as the store reads and writes it: whole 20-byte
// entries by record number, read in blocks, written in place or appended,
// through the open database that owns it.
#pragma once

#include <cstdint>
#include <string>

#include "core/store/database.h"
#include "core/store/records.h"

namespace mox::store {

enum class IndexMode {
    ReadOnly,        // scans and reports: a catalogue on read-only storage still reads
    Update,          // an index that must exist
    UpdateOrCreate,  // made when it does not exist
    Create,          // a new index (the rebuild's temporary)
};

class IndexFile {
public:
    IndexFile() = default;
    ~IndexFile();  // closes what open() opened; use close() to know it went well
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // Opens the database's index (".IDX", or `extension`), closing what was
    // open. Only a missing index is created. False when it cannot be opened
    // (said by the database, but for a missing one: the caller tells).
    bool open(Database& database, IndexMode mode, std::string_view extension = ".IDX");
    bool isOpen() const { return file_ != nullptr; }
    // False when what was written could not all be put in the file.
    bool close();
    Database* database() const { return database_; }
    // For messages.
    std::string path() const { return database_ ? database_->pathOf(extension_) : std::string(); }

    // Whole entries (a trailing partial entry is not counted), kept by the
    // writes below, so that an append needs no size query.
    std::uint32_t entryCount() const { return entries_; }
    // The file's length in bytes, a trailing partial entry included.
    std::uint64_t byteLength() const { return bytes_; }

    // Up to `count` whole entries from record `first` into `out`; how many
    // were read, 0 at the end of the file or when it cannot be read (then
    // said, and the command has failed).
    std::size_t read(std::uint32_t first, unsigned char* out, std::size_t count);

    // Writes `count` entries over records `first` on; the first of them
    // may be the one past the last (an append). False when the index is
    // not open for writing there or the write fails.
    bool write(std::uint32_t first, const unsigned char* entries, std::size_t count = 1);
    bool append(const unsigned char* entry) { return write(entries_, entry); }
    // Makes record `record` a free entry: its first word 0xFFFF, the other
    // 18 bytes kept.
    bool markFree(std::uint32_t record);
    // Puts what was written into the file.
    bool flush();

private:
    Database* database_ = nullptr;
    DatabaseFile* file_ = nullptr;
    std::string extension_ = ".IDX";
    std::uint32_t entries_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace mox::store
