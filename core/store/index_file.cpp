/*
 * Turns record numbers into byte offsets on one stdio stream and keeps the entry count, byte
 * length and stream position in step with each transfer. Reads, writes and free marks go through
 * position(), which skips the seek while a run continues in the same direction. Both write paths
 * first pass protect(), so old bytes reach the transaction before they are overwritten. A failed
 * transfer is remembered until close(), whose result therefore covers the whole time since the
 * open.
 */
#include "core/store/index_file.h"

#include <algorithm>
#include <cstring>

#include "core/store/transaction.h"
#include "platform/files.h"
#include "platform/host.h"

namespace mox::store {

namespace {

// The length of an open file, the stream left at its start.
std::uint64_t lengthOf(std::FILE* file) {
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
    std::fseek(file, 0, SEEK_SET);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// Record 3 starts at byte 60.
long offsetOf(std::uint32_t record) { return static_cast<long>(record) * static_cast<long>(kIndexEntrySize); }

}  // namespace

IndexFile::IndexFile(std::FILE* borrowed) : file_(borrowed) {
    if (!file_) return;
    bytes_ = lengthOf(file_);
    // The division drops a trailing partial entry: 45 bytes give 2 entries, while bytes_ stays 45.
    entries_ = static_cast<std::uint32_t>(bytes_ / kIndexEntrySize);
    position_ = 0;
}

IndexFile::~IndexFile() { close(); }

bool IndexFile::open(const std::string& path, IndexMode mode) {
    close();
    path_ = path;
    switch (mode) {
        case IndexMode::ReadOnly: file_ = platform::openFile(path, "rb"); break;
        case IndexMode::Update: file_ = platform::openFile(path, "r+b"); break;
        case IndexMode::UpdateOrCreate:
            file_ = platform::openFile(path, "r+b");
            // Only a missing index is created: "w+b" would empty one that
            // merely refused the update mode.
            if (!file_ && !platform::fileExists(path)) file_ = platform::openFile(path, "w+b");
            break;
        case IndexMode::Create: file_ = platform::openFile(path, "w+b"); break;
    }
    if (!file_) return false;
    owned_ = true;
    original_ = mode == IndexMode::ReadOnly ? 0 : Transaction::originalLength(path);
    if (mode != IndexMode::ReadOnly) Transaction::willWrite(path);
    bytes_ = lengthOf(file_);
    entries_ = static_cast<std::uint32_t>(bytes_ / kIndexEntrySize);
    position_ = 0;
    return true;
}

bool IndexFile::close() {
    if (!file_) return true;
    // A failed write earlier on makes the result false even if closing the stream succeeds.
    bool ok = !failed_;
    if (owned_) {
        platform::crashPoint();
        ok = std::fclose(file_) == 0 && ok;
    } else {
        // A borrowed stream stays open for its owner, so its buffered bytes are only flushed.
        ok = std::fflush(file_) == 0 && ok;
    }
    if (!ok) Transaction::writeFailed();
    file_ = nullptr;
    owned_ = false;
    failed_ = false;
    entries_ = 0;
    bytes_ = 0;
    position_ = -1;
    last_ = Last::None;
    return ok;
}

bool IndexFile::position(long offset, Last next) {
    // Last::None means that the stream was just opened or positioned, so either a read or a write
    // may follow without another seek.
    if (position_ == offset && (last_ == next || last_ == Last::None)) return true;
    // A stream open for update must be positioned between a write and a
    // read, in either order.
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        position_ = -1;
        last_ = Last::None;
        return false;
    }
    position_ = offset;
    last_ = Last::None;
    return true;
}

std::size_t IndexFile::read(std::uint32_t first, unsigned char* out, std::size_t count) {
    if (!file_ || count == 0 || !position(offsetOf(first), Last::Read)) return 0;
    std::size_t got = std::fread(out, kIndexEntrySize, count, file_);
    last_ = Last::Read;
    if (got == count) {
        position_ += static_cast<long>(got * kIndexEntrySize);
    } else {
        // The end of the file, or a trailing partial entry read past.
        std::clearerr(file_);
        // The unknown position forces the next operation to seek, since a partial entry may have
        // left the stream between two records.
        position_ = -1;
    }
    return got;
}

bool IndexFile::protect(std::uint64_t offset, std::uint64_t length) {
    // Bytes from the original length on were not there when the command began, so there is nothing
    // old to keep.
    if (offset >= original_) return true;
    return Transaction::protect(path_, offset, length);
}

bool IndexFile::failWrite() {
    // The position becomes unknown as well, because part of the data may have been written.
    failed_ = true;
    position_ = -1;
    Transaction::writeFailed();
    return false;
}

bool IndexFile::write(std::uint32_t first, const unsigned char* entries, std::size_t count) {
    // A record number equal to entries_ appends; a higher one would leave a gap of undefined
    // entries.
    if (!file_ || first > entries_) return false;
    // An append can still touch old bytes: in an index of 45 bytes, record 2 covers bytes 40 to
    // 59, and the first 5 are old.
    if (!protect(static_cast<std::uint64_t>(offsetOf(first)), count * kIndexEntrySize)) return failWrite();
    if (!position(offsetOf(first), Last::Write)) return false;
    platform::crashPoint();
    bool written = std::fwrite(entries, kIndexEntrySize, count, file_) == count;
    last_ = Last::Write;
    if (!written) return failWrite();
    position_ += static_cast<long>(count * kIndexEntrySize);
    std::uint32_t end = first + static_cast<std::uint32_t>(count);
    if (end > entries_) {
        entries_ = end;
        bytes_ = std::max<std::uint64_t>(bytes_, std::uint64_t{end} * kIndexEntrySize);
    }
    return true;
}

bool IndexFile::markFree(std::uint32_t record) {
    if (!file_ || record >= entries_) return false;
    if (!protect(static_cast<std::uint64_t>(offsetOf(record)), 2)) return failWrite();
    if (!position(offsetOf(record), Last::Write)) return false;
    const unsigned char freeMark[2] = {0xFF, 0xFF};
    platform::crashPoint();
    bool written = std::fwrite(freeMark, 1, sizeof freeMark, file_) == sizeof freeMark;
    last_ = Last::Write;
    if (!written) return failWrite();
    // The stream now stands inside the entry: after freeing record 3 it is at byte 62, so going on
    // to record 4 at byte 80 seeks.
    position_ += static_cast<long>(sizeof freeMark);
    return true;
}

bool IndexFile::flush() {
    if (!file_) return false;
    platform::crashPoint();
    // Buffered writes may fail only here, so a failure is recorded like that of a write.
    if (std::fflush(file_) == 0) return true;
    return failWrite();
}

}  // namespace mox::store
