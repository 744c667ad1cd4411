#include "platform/journal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/little_endian.h"

namespace mox::platform {

namespace {

constexpr char kMarkDatabase[8] = {'M', 'O', 'X', 'J', 'N', 'L', '0', '1'};
constexpr char kMarkOwned[8] = {'M', 'O', 'X', 'J', 'N', 'L', '0', '2'};
constexpr char kMarkImage[8] = {'M', 'O', 'X', 'I', 'M', 'G', '0', '1'};
constexpr std::size_t kMarkBytes = 8;
// Kind, name length, the two numbers, the checksum.
constexpr std::size_t kRecordFrame = 2 + 16 + 4;
// Records wait in memory until there are this many bytes of them (or a sync).
constexpr std::size_t kPendingBytes = 64 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;

// FNV-1a (32 bits), byte by byte as the first version of the journal has it:
// the records of the earlier version must still check.
std::uint32_t checksum(const unsigned char* bytes, std::size_t n, std::uint32_t hash = 2166136261u) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The checksum of a record of the owned journal: FNV-1a over little-endian
// 64-bit words (then the bytes after the last whole word), folded to 32
// bits. A deletion's journal holds every old entry it frees; one multiply a
// word instead of one a byte.
std::uint32_t recordChecksum(const unsigned char* bytes, std::size_t n) {
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) hash = (hash ^ readU64(bytes + i)) * 1099511628211ull;
    for (; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void put64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}


// One whole record at the end of `out`: head, data, checksum of both.
void putRecord(std::vector<unsigned char>& out, char kind, std::string_view name, std::uint64_t a, std::uint64_t b,
               const unsigned char* data = nullptr, std::size_t n = 0) {
    const std::size_t start = out.size();
    out.push_back(static_cast<unsigned char>(kind));
    out.push_back(static_cast<unsigned char>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put64(out, a);
    put64(out, b);
    if (n > 0) out.insert(out.end(), data, data + n);
    unsigned char sum[4];
    writeU32(sum, recordChecksum(out.data() + start, out.size() - start));
    out.insert(out.end(), sum, sum + 4);
}

bool isKind(unsigned char c) { return c == 'O' || c == 'L' || c == 'R' || c == 'K'; }

// The records from `at` on, up to the first that is cut short, does not
// check or is of a kind that the layout does not have there. Every length
// is measured against what is left before it is used.
std::vector<JournalRecord> parseRecords(const std::vector<unsigned char>& bytes, std::size_t at, bool ownerFirst,
                                        std::optional<std::string>& owner) {
    std::vector<JournalRecord> records;
    bool first = true;
    while (bytes.size() - at >= kRecordFrame) {
        const unsigned char* p = bytes.data() + at;
        const unsigned char kind = p[0];
        const std::size_t nameBytes = p[1];
        const bool wantOwner = ownerFirst && first;
        if (!isKind(kind) || (kind == 'O') != wantOwner) break;
        if (bytes.size() - at - kRecordFrame < nameBytes) break;
        const std::uint64_t a = readU64(p + 2 + nameBytes);
        const std::uint64_t b = readU64(p + 2 + nameBytes + 8);
        std::uint64_t dataBytes = kind == 'R' ? b : 0;
        if (dataBytes > bytes.size() - at - kRecordFrame - nameBytes) break;
        const std::size_t length = kRecordFrame + nameBytes + static_cast<std::size_t>(dataBytes);
        // The earlier version's records check byte by byte.
        const std::uint32_t sum = ownerFirst ? recordChecksum(p, length - 4) : checksum(p, length - 4);
        if (readU32(p + length - 4) != sum) break;
        std::string name(reinterpret_cast<const char*>(p + 2), nameBytes);
        at += length;
        if (kind == 'O') {
            owner = std::move(name);
            first = false;
            continue;
        }
        first = false;
        JournalRecord record;
        record.kind = static_cast<JournalRecord::Kind>(kind);
        record.name = std::move(name);
        record.a = a;
        record.b = b;
        const unsigned char* data = p + 2 + nameBytes + 16;
        record.data.assign(data, data + dataBytes);
        records.push_back(std::move(record));
    }
    return records;
}

// The image journal of the earlier version: its mark, the number of ranges
// (32 bits), per range its offset (64 bits), its length (32 bits) and its old
// bytes, last one checksum (32 bits) of everything after the mark. Written
// whole before the first byte of the image was: one that does not check
// was cut short, and nothing is undone.
std::vector<JournalRecord> parseImageRanges(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < kMarkBytes + 8) return {};
    const std::size_t end = bytes.size() - 4;
    if (readU32(bytes.data() + end) != checksum(bytes.data() + kMarkBytes, end - kMarkBytes)) return {};
    std::size_t at = kMarkBytes;
    const std::uint32_t count = readU32(bytes.data() + at);
    at += 4;
    if (count > (end - at) / 12) return {};
    std::vector<JournalRecord> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - at < 12) return {};
        JournalRecord record;
        record.kind = JournalRecord::Kind::Bytes;
        record.a = readU64(bytes.data() + at);
        record.b = readU32(bytes.data() + at + 8);
        at += 12;
        if (record.b > end - at) return {};
        record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + record.b));
        at += static_cast<std::size_t>(record.b);
        records.push_back(std::move(record));
    }
    return records;
}

JournalRead refusedOrUnreadable(const HostPath& path) {
    switch (pathKind(path)) {
    case PathKind::Missing: return JournalRead::None;
    case PathKind::File:
    case PathKind::Unknown: return JournalRead::Unreadable;
    case PathKind::Directory:
    case PathKind::Link:
    case PathKind::Other: break;
    }
    return JournalRead::Refused;
}

}  // namespace

JournalWriter::JournalWriter(std::unique_ptr<File> file, HostPath path) : file_(std::move(file)), path_(std::move(path)) {}

JournalWriter::~JournalWriter() = default;

std::unique_ptr<JournalWriter> JournalWriter::create(const HostPath& path, std::string_view owner, int* error) {
    if (error) *error = 0;
    if (owner.size() > kMaxJournalName) return nullptr;
    std::unique_ptr<File> file = createOwnFile(path, error, true);
    if (!file) return nullptr;
    std::unique_ptr<JournalWriter> writer(new JournalWriter(std::move(file), path));
    writer->pending_.assign(kMarkOwned, kMarkOwned + kMarkBytes);
    putRecord(writer->pending_, 'O', owner, 0, 0);
    return writer;
}

bool JournalWriter::writePending() {
    if (failed_) return false;
    if (pending_.empty()) return true;
    if (!file_->writeAt(end_, pending_.data(), pending_.size())) return fail(file_->lastError());
    end_ += pending_.size();
    pending_.clear();
    return true;
}

bool JournalWriter::fail(int error) {
    failed_ = true;
    error_ = error;
    return false;
}

bool JournalWriter::addRecord(char kind, std::string_view name, std::uint64_t a, std::uint64_t b,
                              const unsigned char* data, std::size_t n) {
    if (failed_) return false;
    if (name.size() > kMaxJournalName) return fail(0);
    putRecord(pending_, kind, name, a, b, data, n);
    return pending_.size() < kPendingBytes || writePending();
}

bool JournalWriter::addLength(std::string_view name, std::optional<std::uint64_t> length) {
    return addRecord('L', name, length ? *length : kJournalMissing, 0);
}

bool JournalWriter::addBytes(std::string_view name, std::uint64_t offset, const unsigned char* data, std::size_t n) {
    return addRecord('R', name, offset, n, data, n);
}

bool JournalWriter::addKept(std::string_view name) { return addRecord('K', name, 0, 0); }

bool JournalWriter::sync() {
    if (!writePending()) return false;
    if (!file_->sync()) return fail(file_->lastError());
    // The first sync makes the journal's name last too: a journal whose
    // bytes are on the disk and whose entry is not would be lost with the
    // power, and the change it protects with it.
    if (!directorySynced_) {
        if (!syncHostDirectoryOf(path_)) return fail(0);
        directorySynced_ = true;
    }
    return true;
}

bool JournalWriter::close() {
    const bool written = writePending();
    if (!file_->close()) return fail(file_->lastError());
    return written;
}

JournalRead readJournal(const HostPath& path, JournalContents& contents, int* error) {
    contents = {};
    if (error) *error = 0;
    if (pathKind(path) != PathKind::File) return refusedOrUnreadable(path);
    int openError = 0;
    std::unique_ptr<File> file = File::open(path, FileOpen::Read, Links::Refuse, &openError);
    if (!file) {
        // Gone since, or a link put there since: it says which.
        JournalRead kind = refusedOrUnreadable(path);
        if (error && kind == JournalRead::Unreadable) *error = openError;
        if (openError == kRefusedLink) return JournalRead::Refused;
        return kind;
    }
    std::vector<unsigned char> bytes;
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(have + kReadPiece);
        std::optional<std::size_t> got = file->readAt(have, bytes.data() + have, kReadPiece);
        if (!got) {
            // Never taken for the end: a journal read half is one whose
            // change would be half undone.
            if (error) *error = file->lastError();
            return JournalRead::Unreadable;
        }
        bytes.resize(have + *got);
        if (*got == 0) break;
    }
    // Cut short inside its mark, or its bytes never reached the disk (a
    // file of zeros after a loss of power): the change had not begun.
    if (bytes.size() < kMarkBytes) return JournalRead::Read;
    const auto markIs = [&](const char* mark) { return std::memcmp(bytes.data(), mark, kMarkBytes) == 0; };
    if (markIs(kMarkOwned)) {
        contents.records = parseRecords(bytes, kMarkBytes, true, contents.owner);
    } else if (markIs(kMarkDatabase)) {
        contents.records = parseRecords(bytes, kMarkBytes, false, contents.owner);
    } else if (markIs(kMarkImage)) {
        contents.records = parseImageRanges(bytes);
    }
    return JournalRead::Read;
}

bool removeJournal(const HostPath& path) {
    switch (pathKind(path)) {
    case PathKind::Missing: return true;
    case PathKind::File: break;
    default: return false;  // not a journal of ours: left alone, as readJournal leaves it
    }
    if (crashPoint() != 0) return false;
    std::error_code error;
    if (!std::filesystem::remove(std::filesystem::path(path), error) && error) return false;
    return syncHostDirectoryOf(path);
}

}  // namespace mox::platform
