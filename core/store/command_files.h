// The open-file table and the dictionary cache of one command: the index in
// slot 0 and a slot for every dictionary file, each opened on its first use
// and all closed when the command ends.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/store/records.h"
#include "core/work_buffer.h"

namespace mox::store {

enum class DictionaryKind { Names = 0, Extensions = 1, Comments = 2, Directories = 3 };

enum class IndexMode {
    ReadOnly,        // scans and reports: a catalogue on read-only storage still reads
    Update,          // "r+b"
    UpdateOrCreate,  // "r+b", then "w+b" when the file does not exist
};

class CommandFiles {
public:
    CommandFiles(std::string databaseName, WorkBuffer& work, FailureReport& ui);
    ~CommandFiles();
    CommandFiles(const CommandFiles&) = delete;
    CommandFiles& operator=(const CommandFiles&) = delete;

    const std::string& databaseName() const { return databaseName_; }
    WorkBuffer& work() { return work_; }
    FailureReport& ui() { return ui_; }

    // Slot 0. False when the index cannot be opened (the caller reports it).
    bool openIndex(IndexMode mode);
    // The open index for reading and for writing in place. Whatever is done
    // through it must not change the file's length (the count below).
    std::FILE* index() {
        indexPosition_ = -1;
        return index_;
    }
    bool indexOpen() const { return index_ != nullptr; }
    void closeIndex();
    // The index path, for messages.
    std::string indexPath() const;

    // Whole entries in the index (a trailing partial entry is not counted),
    // kept by the two writes below, so that an append needs no seek to the
    // end and no size query.
    std::uint32_t indexEntryCount() const { return indexEntries_; }
    // Writes one 20-byte entry at the end of the whole entries. False when
    // the index is not open or the write fails.
    bool appendIndexEntry(const unsigned char* entry);
    // Writes one 20-byte entry over record `recordNumber` of the whole entries.
    bool writeIndexEntry(std::uint32_t recordNumber, const unsigned char* entry);

    // The dictionary cache: prepared before the first dictionary operation,
    // released at the end of the command.
    void prepareCache();
    void releaseCache();

    // The text number of the record equal to key (8 or 3 bytes; an 80-byte
    // buffer of text and NULs for comments and directories), found or
    // appended. -1 when the file can be neither opened nor created (with the
    // message), or when it is full: a number above 0xFFFE is never made, and
    // *full (when given) tells that case apart, without a message.
    int addDictionaryText(DictionaryKind kind, int letterCode, const unsigned char* key, bool* full = nullptr);

    // The text of a number through the cache (read-only open): names and
    // extensions their 8 or 3 bytes, comments and directories the text and a
    // NUL. -1 for number -1, an unopenable file or a number past the end.
    int readDictionaryText(DictionaryKind kind, int letterCode, int number, unsigned char* out);

    // The same without the cache, for the pre-scan's walk; also gives the
    // record length (8, 3, or the length byte; a damaged length byte below 15
    // is given as 15 so that a walk by paragraphs always moves on). A missing
    // file gives -1 without a message.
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
    std::string databaseName_;
    WorkBuffer& work_;
    FailureReport& ui_;
    std::FILE* index_ = nullptr;
    std::uint32_t indexEntries_ = 0;
    long indexPosition_ = -1;  // where the next write lands, -1 when unknown
    std::unique_ptr<Impl> impl_;
};

}  // namespace mox::store
