// The open-file table of one command: the index and a slot for every
// dictionary file, each opened on its first use and all closed when the
// command ends, with the lookups and the cache that its adds and reads go
// through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/store/block_reader.h"
#include "core/store/database.h"
#include "core/store/index_file.h"
#include "core/store/records.h"
#include "core/work_buffer.h"

namespace mox::store {

class OpenFileTable {
public:
    // The files of a command's open database.
    OpenFileTable(Database& database, WorkBuffer& work);
    // A database of its own, without lock or journal: for the tools and
    // tests that make or read a catalogue outside any command.
    OpenFileTable(std::string_view databaseName, WorkBuffer& work, FailureReport& ui);
    ~OpenFileTable();
    OpenFileTable(const OpenFileTable&) = delete;
    OpenFileTable& operator=(const OpenFileTable&) = delete;

    const std::string& databaseName() const { return database_.name(); }
    Database& database() { return database_; }
    WorkBuffer& work() { return work_; }
    FailureReport& ui() { return database_.ui(); }

    // The index. False when it cannot be opened (the caller reports it).
    bool openIndex(IndexMode mode) { return index_.open(database_, mode); }
    IndexFile& indexFile() { return index_; }
    bool indexOpen() const { return index_.isOpen(); }
    // False when what was written to the index did not all reach the file.
    bool closeIndex() { return index_.close(); }
    // The index path, for messages.
    std::string indexPath() const;

    // Whole entries in the index (see IndexFile::entryCount).
    std::uint32_t indexEntryCount() const { return index_.entryCount(); }
    // Writes one 20-byte entry at the end of the whole entries. False when
    // the index is not open or the write fails.
    bool appendIndexEntry(const unsigned char* entry) { return index_.append(entry); }
    // Writes one 20-byte entry over record `recordNumber` of the whole
    // entries (or the one after them).
    bool writeIndexEntry(std::uint32_t recordNumber, const unsigned char* entry) {
        return index_.write(recordNumber, entry);
    }

    // The dictionary cache: prepared before the first dictionary operation,
    // released at the end of the command.
    void prepareCache();
    void releaseCache();

    // The text number of the record equal to key (8 or 3 bytes; an 80-byte
    // buffer of text and NULs for comments and directories), found or
    // appended. -1 when the file can be neither opened nor created or the
    // new record cannot be written (with the message), or when it is full:
    // a number above 0xFFFE is never made, and *full (when given) tells
    // that case apart, without a message.
    int addDictionaryText(DictionaryKind kind, int letterCode, const unsigned char* key, bool* full = nullptr);

    // The text of a number through the cache (read-only open): names and
    // extensions their 8 or 3 bytes, comments and directories the text and a
    // NUL. -1 for number -1, an unopenable file or a number past the end.
    int readDictionaryText(DictionaryKind kind, int letterCode, int number, unsigned char* out);

    // The same without the cache; also gives the record length: 8, 3, or
    // for a text record the length byte of a record over the same
    // paragraphs (TextRecord::writtenLength), so that (length + 1) / 16 is
    // the step to the next record of every walk. A missing file gives -1
    // without a message.
    int readDictionaryRecord(DictionaryKind kind, int letterCode, std::size_t size, int number,
                             unsigned char* out, int* recordLength);

    // A dictionary file read from start to end, as a search's pre-scan
    // walks it: the bytes from `offset` to the end of their block (at most
    // 16 KB), read through the file's read-only slot and its block cache,
    // so that the texts the search then resolves by number come from
    // memory. Valid until the next read of the same file. Empty at the end
    // of the file and for a missing file (no message); a file that exists
    // but cannot be opened is reported and empty too.
    std::span<const unsigned char> dictionaryBytes(DictionaryKind kind, int letterCode, std::uint64_t offset);

    struct Impl;

private:
    // An add whose record could not be written: reported, -1.
    int refuseWrite(DictionaryKind kind, int letterCode);

    std::unique_ptr<Database> own_;
    Database& database_;
    WorkBuffer& work_;
    IndexFile index_;
    std::unique_ptr<Impl> impl_;
};

// A dictionary file from its start as a BlockReader reads it: through the
// command's read-only slot and its block cache (OpenFileTable::dictionaryBytes).
class DictionaryBlocks final : public BlockSource {
public:
    DictionaryBlocks(OpenFileTable& files, DictionaryKind kind, int letterCode)
        : files_(files), kind_(kind), letterCode_(letterCode) {}
    std::span<const unsigned char> bytesFrom(std::uint64_t offset) override {
        return files_.dictionaryBytes(kind_, letterCode_, offset);
    }

private:
    OpenFileTable& files_;
    DictionaryKind kind_;
    int letterCode_;
};

}  // namespace mox::store
