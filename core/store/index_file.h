// The index file (".IDX") as the store reads and writes it: whole 20-byte
// entries by record number, read in blocks, written in place or appended.
// Nothing else in the program holds the index's stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/store/records.h"

namespace mox::store {

enum class IndexMode {
    ReadOnly,        // scans and reports: a catalogue on read-only storage still reads
    Update,          // "r+b"
    UpdateOrCreate,  // "r+b", then "w+b" when the file does not exist
    Create,          // "w+b": a new index (the rebuild's)
};

class IndexFile {
public:
    IndexFile() = default;
    // An index that the caller holds open for update: used, never closed.
    explicit IndexFile(std::FILE* borrowed);
    ~IndexFile();  // closes what open() opened; use close() to know it went well
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // Opens `path` (closing what was open). Only a missing index is
    // created. False when it cannot be opened; the caller reports it.
    bool open(const std::string& path, IndexMode mode);
    bool isOpen() const { return file_ != nullptr; }
    // False when what was written could not all be put in the file.
    bool close();
    const std::string& path() const { return path_; }

    // Whole entries (a trailing partial entry is not counted), kept by the
    // writes below, so that an append needs no seek to the end and no size
    // query.
    std::uint32_t entryCount() const { return entries_; }
    // The file's length in bytes, a trailing partial entry included.
    std::uint64_t byteLength() const { return bytes_; }

    // Up to `count` whole entries from record `first` into `out`; how many
    // were read, 0 at the end of the file or when it cannot be read.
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
    enum class Last { None, Read, Write };
    // Moves the stream to `offset` for the next operation, seeking only when
    // it is not there or the operation changes from reading to writing.
    bool position(long offset, Last next);
    // Before bytes [offset, offset + length) are written over.
    bool protect(std::uint64_t offset, std::uint64_t length);
    bool failWrite();

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool failed_ = false;  // a write went wrong since the open
    std::string path_;
    std::uint32_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    // The length the index had when the writing command began: bytes below
    // it are put in the command's journal before they are written over.
    std::uint64_t original_ = 0;
    long position_ = -1;  // of the stream, -1 when unknown
    Last last_ = Last::None;
};

}  // namespace mox::store
