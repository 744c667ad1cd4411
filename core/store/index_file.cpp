/*
 * Turns record numbers into byte offsets of a file that the database owns, and keeps the entry
 * count and byte length in memory. A successful open() sets both, write() raises them when it
 * passes the end, and close() zeroes them. The other calls fail or return 0 while no file is held.
 */
#include "core/store/index_file.h"

#include <algorithm>

namespace mox::store {

namespace {

// Widened before multiplying, so the product cannot wrap at 32 bits; record 3 starts at byte 60.
std::uint64_t offsetOf(std::uint32_t record) { return std::uint64_t{record} * kIndexEntrySize; }

}  // namespace

IndexFile::~IndexFile() { close(); }

bool IndexFile::open(Database& database, IndexMode mode, std::string_view extension) {
    close();
    database_ = &database;
    extension_ = std::string(extension);
    switch (mode) {
        case IndexMode::ReadOnly: file_ = database.file(extension_, FileAccess::Read); break;
        case IndexMode::Update:
            // Write access would create a missing file, as UpdateOrCreate relies on.
            if (!database.exists(extension_)) return false;
            file_ = database.file(extension_, FileAccess::Write);
            break;
        case IndexMode::UpdateOrCreate: file_ = database.file(extension_, FileAccess::Write); break;
        case IndexMode::Create: file_ = database.file(extension_, FileAccess::Temporary); break;
    }
    if (!file_) return false;
    bytes_ = file_->length();
    // Rounds down: 50 bytes give 2 entries.
    entries_ = static_cast<std::uint32_t>(bytes_ / kIndexEntrySize);
    return true;
}

bool IndexFile::close() {
    if (!file_) return true;
    file_ = nullptr;
    entries_ = 0;
    bytes_ = 0;
    return database_->close(extension_) && !database_->failed();
}

std::size_t IndexFile::read(std::uint32_t first, unsigned char* out, std::size_t count) {
    if (!file_ || count == 0) return 0;
    std::optional<std::size_t> got = file_->read(offsetOf(first), out, count * kIndexEntrySize);
    return got ? *got / kIndexEntrySize : 0;
}

bool IndexFile::write(std::uint32_t first, const unsigned char* entries, std::size_t count) {
    // A start beyond entries_ would leave a gap of undefined entries.
    if (!file_ || first > entries_) return false;
    if (!file_->write(offsetOf(first), entries, count * kIndexEntrySize)) return false;
    const std::uint32_t end = first + static_cast<std::uint32_t>(count);
    // Appending to a 50-byte file writes at byte 40, over the partial tail, and the length becomes
    // 60.
    if (end > entries_) {
        entries_ = end;
        bytes_ = std::max<std::uint64_t>(bytes_, std::uint64_t{end} * kIndexEntrySize);
    }
    return true;
}

bool IndexFile::markFree(std::uint32_t record) {
    // Marking never lengthens the file, so the counts stay valid.
    if (!file_ || record >= entries_) return false;
    const unsigned char freeMark[2] = {0xFF, 0xFF};
    return file_->write(offsetOf(record), freeMark, sizeof freeMark);
}

bool IndexFile::flush() { return file_ && file_->flush(); }

}  // namespace mox::store
