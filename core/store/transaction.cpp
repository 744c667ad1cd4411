#include "core/store/transaction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "core/store/records.h"
#include "core/store/store_reports.h"
#include "platform/files.h"
#include "platform/host.h"

// The journal: an 8-byte header, then records one after the other, each
// closed by a checksum of its bytes:
//   'L' extension-length extension u64 length   a file's length at the start
//                                              (all ones: it did not exist)
//   'R' extension-length extension u64 offset u64 count bytes[count]
//                                              old bytes of that file
//   'K' extension-length extension u64 0 u64 0  the old file is kept under
//                                              its kept name (the rebuild)
// A record that is cut short or does not check ends the journal: it was
// being written when the process died, and no change it protects was made.

namespace mox::store {

namespace {

constexpr char kHeader[8] = {'M', 'O', 'X', 'J', 'N', 'L', '0', '1'};
constexpr std::uint64_t kMissing = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kCopyBlock = 16384;

Transaction* current = nullptr;

// Reading holds of this process: the database and how many.
std::string readDatabase;
int readHolds = 0;
std::unique_ptr<platform::FileLock> readLock;

std::string journalPathOf(std::string_view databaseName) { return databaseFile(databaseName, ".JNL"); }
std::string lockPathOf(std::string_view databaseName) { return databaseFile(databaseName, ".LCK"); }

std::uint32_t checksum(const unsigned char* bytes, std::size_t n, std::uint32_t hash = 2166136261u) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void put64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint64_t get64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The extension of a path of the database: what follows the database name.
std::string extensionOf(std::string_view databaseName, std::string_view path) {
    return std::string(path.substr(std::min(path.size(), databaseName.size())));
}

// One record's head: kind, extension, two numbers.
std::vector<unsigned char> recordHead(char kind, std::string_view extension, std::uint64_t a, std::uint64_t b) {
    std::vector<unsigned char> out;
    out.reserve(2 + extension.size() + 16);
    out.push_back(static_cast<unsigned char>(kind));
    out.push_back(static_cast<unsigned char>(extension.size()));
    for (char c : extension) out.push_back(static_cast<unsigned char>(c));
    put64(out, a);
    put64(out, b);
    return out;
}

bool writeAll(std::FILE* file, const void* bytes, std::size_t n) {
    platform::crashPoint();
    return std::fwrite(bytes, 1, n, file) == n;
}

bool writeRecord(std::FILE* journal, const std::vector<unsigned char>& head, const unsigned char* data,
                 std::size_t n) {
    std::uint32_t sum = checksum(head.data(), head.size());
    sum = checksum(data, n, sum);
    unsigned char tail[4] = {static_cast<unsigned char>(sum), static_cast<unsigned char>(sum >> 8),
                             static_cast<unsigned char>(sum >> 16), static_cast<unsigned char>(sum >> 24)};
    return writeAll(journal, head.data(), head.size()) && (n == 0 || writeAll(journal, data, n)) &&
           writeAll(journal, tail, sizeof tail);
}

struct JournalRecord {
    char kind;
    std::string extension;
    std::uint64_t a;
    std::uint64_t b;
    std::vector<unsigned char> data;
};

// The records of a journal up to the first that is cut short or does not
// check; nothing when it is not a journal at all.
std::optional<std::vector<JournalRecord>> readJournal(const std::string& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return std::nullopt;
    std::vector<JournalRecord> records;
    char header[sizeof kHeader];
    if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, kHeader, sizeof header) != 0) {
        std::fclose(file);
        return records;  // cut short before its first record: nothing was changed
    }
    for (;;) {
        unsigned char lead[2];
        if (std::fread(lead, 1, 2, file) != 2) break;
        JournalRecord record;
        record.kind = static_cast<char>(lead[0]);
        if (record.kind != 'L' && record.kind != 'R' && record.kind != 'K') break;
        record.extension.resize(lead[1]);
        unsigned char numbers[16];
        if (std::fread(record.extension.data(), 1, lead[1], file) != lead[1] ||
            std::fread(numbers, 1, sizeof numbers, file) != sizeof numbers) {
            break;
        }
        record.a = get64(numbers);
        record.b = get64(numbers + 8);
        if (record.kind == 'R') {
            if (record.b > (std::uint64_t{1} << 32)) break;
            record.data.resize(static_cast<std::size_t>(record.b));
            if (std::fread(record.data.data(), 1, record.data.size(), file) != record.data.size()) break;
        }
        unsigned char tail[4];
        if (std::fread(tail, 1, 4, file) != 4) break;
        std::vector<unsigned char> head = recordHead(record.kind, record.extension, record.a, record.b);
        std::uint32_t sum = checksum(record.data.data(), record.data.size(), checksum(head.data(), head.size()));
        std::uint32_t stored = static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
                               static_cast<std::uint32_t>(tail[2]) << 16 | static_cast<std::uint32_t>(tail[3]) << 24;
        if (sum != stored) break;
        records.push_back(std::move(record));
    }
    std::fclose(file);
    return records;
}

// Puts every file back as the journal has it and deletes the journal.
bool rollBack(std::string_view databaseName) {
    const std::string journal = journalPathOf(databaseName);
    std::optional<std::vector<JournalRecord>> records = readJournal(journal);
    if (!records) return !platform::fileExists(journal);
    bool ok = true;
    // An old file that a new one replaced goes back first.
    for (const JournalRecord& record : *records) {
        if (record.kind != 'K') continue;
        const std::string path = databaseFile(databaseName, record.extension);
        const std::string kept = databaseFile(databaseName, keptExtension(record.extension));
        if (platform::fileExists(kept)) ok = platform::replaceFile(kept, path) && ok;
    }
    for (const JournalRecord& record : *records) {
        if (record.kind != 'R') continue;
        const std::string path = databaseFile(databaseName, record.extension);
        std::FILE* file = platform::openFile(path, "r+b");
        if (!file) file = platform::openFile(path, "w+b");
        if (!file || std::fseek(file, static_cast<long>(record.a), SEEK_SET) != 0 ||
            !writeAll(file, record.data.data(), record.data.size())) {
            ok = false;
        }
        if (file) ok = platform::syncFile(file) && std::fclose(file) == 0 && ok;
    }
    for (const JournalRecord& record : *records) {
        if (record.kind != 'L') continue;
        const std::string path = databaseFile(databaseName, record.extension);
        if (record.a == kMissing) {
            if (platform::fileExists(path)) ok = platform::removeFile(path) && ok;
            continue;
        }
        std::optional<std::uint64_t> length = platform::fileLength(path);
        if (!length) {
            // A file that was there and is gone (the rebuild replaces files
            // by renaming): back as it was, from its saved bytes above, or
            // empty when it was.
            std::FILE* file = platform::openFile(path, "w+b");
            ok = file && std::fclose(file) == 0 && ok;
            length = 0;
        }
        if (*length > record.a) ok = platform::truncateFile(path, record.a) && ok;
        ok = platform::syncPath(path) && ok;
    }
    if (!ok) return false;
    ok = platform::syncDirectoryOf(journal);
    return platform::removeFile(journal) && platform::syncDirectoryOf(journal) && ok;
}

// The old files that a rebuild kept, of which a process that ended right
// after its commit left some behind: nobody's once there is no journal.
std::vector<std::string> keptFiles(std::string_view databaseName) {
    std::vector<std::string> kept;
    for (const char* extension : {".VOL", ".IDX", ".EXT", ".DSC", ".DIR"}) {
        const std::string path = databaseFile(databaseName, keptExtension(extension));
        if (platform::fileExists(path)) kept.push_back(path);
    }
    for (int letter = 0; letter <= 26; ++letter) {
        const std::string path = databaseFile(databaseName, keptExtension(nameDictionaryExtension(letter)));
        if (platform::fileExists(path)) kept.push_back(path);
    }
    return kept;
}

void removeKeptFiles(std::string_view databaseName) {
    for (const std::string& path : keptFiles(databaseName)) platform::removeFile(path);
}

}  // namespace

std::string keptExtension(std::string_view extension) {
    return "." + std::string(1, '=') + std::string(extension.substr(std::min<std::size_t>(2, extension.size())));
}

std::vector<std::string> databaseFiles(std::string_view databaseName) {
    std::vector<std::string> files;
    for (const char* extension : {".VOL", ".IDX", ".EXT", ".DSC", ".DIR"}) {
        files.push_back(databaseFile(databaseName, extension));
        files.push_back(databaseFile(databaseName, keptExtension(extension)));
    }
    for (const char* extension : {".~VL", ".~IX", ".~EX", ".~DI", ".~DS"}) {
        files.push_back(databaseFile(databaseName, extension));
    }
    for (int letter = 0; letter <= 26; ++letter) {
        const std::string extension = nameDictionaryExtension(letter);
        files.push_back(databaseFile(databaseName, extension));
        files.push_back(databaseFile(databaseName, keptExtension(extension)));
        files.push_back(databaseFile(databaseName, nameTemporaryExtension(letter)));
    }
    return files;
}

bool recoverDatabase(std::string_view databaseName, FailureReport& ui) {
    const std::string journal = journalPathOf(databaseName);
    const bool hot = platform::fileExists(journal);
    // The index is the last file the rebuild switches and the last whose
    // kept old file its commit deletes: where none of it is left, none is.
    if (!hot && !platform::fileExists(databaseFile(databaseName, keptExtension(".IDX")))) return true;
    std::unique_ptr<platform::FileLock> lock;
    platform::FileLock::Result taken =
        platform::FileLock::acquire(lockPathOf(databaseName), platform::FileLock::Mode::Exclusive, lock);
    if (taken == platform::FileLock::Result::Busy) return true;  // its command still runs
    if (!hot || !platform::fileExists(journal)) {
        if (taken == platform::FileLock::Result::Taken) removeKeptFiles(databaseName);
        return true;
    }
    if (taken != platform::FileLock::Result::Taken || !rollBack(databaseName)) {
        reportCannotWrite(ui, journal);
        return false;
    }
    ui.failure({FailureKind::RolledBack, std::string(databaseName)});
    return true;
}

Transaction::Transaction(std::string databaseName, FailureReport& ui, std::unique_ptr<platform::FileLock> lock)
    : databaseName_(std::move(databaseName)), ui_(ui), lock_(std::move(lock)),
      journalPath_(journalPathOf(databaseName_)) {}

std::unique_ptr<Transaction> Transaction::begin(std::string_view databaseName, FailureReport& ui) {
    std::unique_ptr<platform::FileLock> lock;
    switch (platform::FileLock::acquire(lockPathOf(databaseName), platform::FileLock::Mode::Exclusive, lock)) {
        case platform::FileLock::Result::Taken: break;
        case platform::FileLock::Result::Busy: ui.failure({FailureKind::InUse, std::string(databaseName)}); return {};
        case platform::FileLock::Result::CannotOpen:
            ui.failure({FailureKind::ReadOnlyDatabase, std::string(databaseName)});
            return {};
    }
    if (platform::fileExists(journalPathOf(databaseName))) {
        if (!rollBack(databaseName)) {
            reportCannotWrite(ui, journalPathOf(databaseName));
            return {};
        }
        ui.failure({FailureKind::RolledBack, std::string(databaseName)});
    }
    std::unique_ptr<Transaction> transaction(new Transaction(std::string(databaseName), ui, std::move(lock)));
    if (!transaction->start()) {
        // Nothing of the database was changed; the journal goes.
        const bool made = transaction->journal_ != nullptr;
        if (transaction->journal_) std::fclose(transaction->journal_);
        transaction->journal_ = nullptr;
        platform::removeFile(transaction->journalPath_);
        transaction->committed_ = true;
        if (made) {
            reportCannotWrite(ui, transaction->journalPath_);
        } else {
            ui.failure({FailureKind::ReadOnlyDatabase, std::string(databaseName)});
        }
        return {};
    }
    current = transaction.get();
    return transaction;
}

bool Transaction::start() {
    journal_ = platform::openFile(journalPath_, "wb");
    if (!journal_) return false;
    removeKeptFiles(databaseName_);
    bool ok = writeAll(journal_, kHeader, sizeof kHeader);
    for (const std::string& path : databaseFiles(databaseName_)) {
        FileState state;
        // Only files count: whatever else stands under a database name (a
        // directory in the way of a temporary) is not the command's to undo.
        // (Plain values, not the optional itself: GCC 12 at -Os takes its
        // value_or for a read of an unset value.)
        state.existed = false;
        state.originalLength = 0;
        if (std::optional<std::uint64_t> length = platform::fileLength(path)) {
            state.existed = true;
            state.originalLength = *length;
        }
        ok = ok && writeRecord(journal_,
                               recordHead('L', extensionOf(databaseName_, path),
                                          state.existed ? state.originalLength : kMissing, 0),
                               nullptr, 0);
        files_.emplace(path, std::move(state));
    }
    return ok && platform::syncFile(journal_) && platform::syncDirectoryOf(journalPath_);
}

Transaction::~Transaction() {
    if (current == this) current = nullptr;
    if (journal_) std::fclose(journal_);
    journal_ = nullptr;
    if (!committed_ && !rollBack(databaseName_)) reportCannotWrite(ui_, journalPath_);
}

Transaction* Transaction::active() { return current; }

std::uint64_t Transaction::originalLength(std::string_view path) {
    if (!current) return 0;
    auto found = current->files_.find(std::string(path));
    return found == current->files_.end() ? 0 : found->second.originalLength;
}

bool Transaction::protect(std::string_view path, std::uint64_t offset, std::uint64_t length) {
    if (!current) return true;
    auto found = current->files_.find(std::string(path));
    if (found == current->files_.end()) return true;  // not a file of the database
    FileState& file = found->second;
    file.touched = true;
    if (!file.existed || offset >= file.originalLength || length == 0) return true;
    if (!current->save(found->first, file, offset, std::min(length, file.originalLength - offset))) {
        current->fail();
        return false;
    }
    return true;
}

bool Transaction::protectWhole(const std::vector<std::string>& paths) {
    if (!current) return true;
    bool ok = true;
    for (const std::string& path : paths) {
        auto found = current->files_.find(path);
        if (found == current->files_.end()) continue;
        FileState& file = found->second;
        file.touched = true;
        if (file.existed && file.originalLength > 0) {
            ok = ok && current->save(found->first, file, 0, file.originalLength, false);
        }
    }
    ok = ok && platform::syncFile(current->journal_);
    if (!ok) current->fail();
    return ok;
}

bool Transaction::replaceKeepingOld(const std::vector<std::pair<std::string, std::string>>& replacements) {
    bool ok = true;
    if (!current) {
        for (const auto& [temporary, path] : replacements) ok = platform::replaceFile(temporary, path) && ok;
        return ok;
    }
    // The journal says which old files are kept, once for all, before the
    // first of them is moved aside; the new files are put on the disk at
    // the commit, with every other file the command wrote.
    for (const auto& [temporary, path] : replacements) {
        auto found = current->files_.find(path);
        if (found == current->files_.end() || !found->second.existed) continue;
        found->second.touched = true;
        ok = ok && writeRecord(current->journal_, recordHead('K', extensionOf(current->databaseName_, path), 0, 0),
                               nullptr, 0);
    }
    ok = ok && platform::syncFile(current->journal_);
    for (const auto& [temporary, path] : replacements) {
        if (!ok) break;
        auto found = current->files_.find(path);
        if (found != current->files_.end()) found->second.touched = true;
        if (found != current->files_.end() && found->second.existed) {
            const std::string kept =
                databaseFile(current->databaseName_, keptExtension(extensionOf(current->databaseName_, path)));
            ok = platform::replaceFile(path, kept);
            if (ok) current->kept_.push_back(kept);
        }
        ok = ok && platform::replaceFile(temporary, path);
    }
    if (!ok) current->fail();
    return ok;
}

void Transaction::willWrite(std::string_view path) {
    if (!current) return;
    auto found = current->files_.find(std::string(path));
    if (found != current->files_.end()) found->second.touched = true;
}

void Transaction::writeFailed() {
    if (current) current->fail();
}

bool Transaction::save(const std::string& path, FileState& file, std::uint64_t offset, std::uint64_t length,
                       bool sync) {
    // The parts of [offset, offset + length) not saved yet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> missing;
    std::uint64_t at = offset;
    const std::uint64_t end = offset + length;
    for (const auto& [first, last] : file.saved) {
        if (last <= at) continue;
        if (first >= end) break;
        if (first > at) missing.emplace_back(at, first);
        at = std::max(at, last);
    }
    if (at < end) missing.emplace_back(at, end);
    if (missing.empty()) return true;

    std::FILE* in = platform::openFile(path, "rb");
    if (!in) return false;
    bool ok = true;
    std::vector<unsigned char> bytes;
    const std::string extension = extensionOf(databaseName_, path);
    for (const auto& [first, last] : missing) {
        for (std::uint64_t piece = first; ok && piece < last; piece += kCopyBlock) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, last - piece));
            bytes.resize(n);
            ok = std::fseek(in, static_cast<long>(piece), SEEK_SET) == 0 && std::fread(bytes.data(), 1, n, in) == n &&
                 writeRecord(journal_, recordHead('R', extension, piece, n), bytes.data(), n);
        }
    }
    std::fclose(in);
    if (!ok || (sync && !platform::syncFile(journal_))) return false;
    // The ranges saved, merged.
    file.saved.insert(file.saved.end(), missing.begin(), missing.end());
    std::sort(file.saved.begin(), file.saved.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : file.saved) {
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    file.saved = std::move(merged);
    return true;
}

bool Transaction::commit() {
    if (failed_) return false;
    std::vector<std::string> touched;
    for (const auto& [path, file] : files_)
        if (file.touched) touched.push_back(path);
    bool ok = platform::syncPaths(touched) && platform::syncDirectoryOf(journalPath_);
    if (!ok) {
        reportCannotWrite(ui_, databaseName_);
        fail();
        return false;
    }
    std::fclose(journal_);
    journal_ = nullptr;
    // The commit: from here on the command's changes stand.
    if (!platform::removeFile(journalPath_)) {
        reportCannotWrite(ui_, journalPath_);
        fail();
        return false;
    }
    committed_ = true;
    // The old files that new ones replaced are of no use any more (the
    // index's last: a reader looks for that one alone).
    for (const std::string& kept : kept_) platform::removeFile(kept);
    platform::syncDirectoryOf(journalPath_);
    return true;
}

ReadHold::ReadHold(std::string_view databaseName, FailureReport& ui) {
    if (Transaction* writer = Transaction::active(); writer && writer->databaseName() == databaseName) {
        held_ = true;
        return;
    }
    if (readHolds > 0 && readDatabase == databaseName) {
        ++readHolds;
        held_ = counted_ = true;
        return;
    }
    if (!recoverDatabase(databaseName, ui)) return;
    // A database that has no volume table yet has nothing to read: no lock
    // file is made for it.
    if (!platform::fileExists(databaseFile(databaseName, ".VOL")) &&
        !platform::fileExists(lockPathOf(databaseName))) {
        held_ = true;
        return;
    }
    std::unique_ptr<platform::FileLock> lock;
    switch (platform::FileLock::acquire(lockPathOf(databaseName), platform::FileLock::Mode::Shared, lock)) {
        case platform::FileLock::Result::Busy: ui.failure({FailureKind::InUse, std::string(databaseName)}); return;
        case platform::FileLock::Result::CannotOpen: break;  // a medium it cannot write: read without
        case platform::FileLock::Result::Taken: break;
    }
    readLock = std::move(lock);
    readDatabase = std::string(databaseName);
    readHolds = 1;
    held_ = counted_ = true;
}

ReadHold::~ReadHold() {
    if (!counted_) return;
    if (--readHolds == 0) {
        readLock.reset();
        readDatabase.clear();
    }
}

}  // namespace mox::store
