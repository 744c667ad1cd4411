#include "core/store/database.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/store/records.h"
#include "platform/files.h"
#include "platform/host.h"

namespace mox::store {

std::string databaseFile(std::string_view databaseName, std::string_view extension) {
    std::string path(databaseName);
    path += extension;
    return path;
}

namespace {

// Writes that go on where the last ended are gathered up to this many bytes
// before they are made: an insertion appends 20 bytes to the index and a
// few to each dictionary, and a call of the host for each cost a
// registration more than its walk.
constexpr std::size_t kGatherBytes = 65536;
// A write at least this long, with nothing gathered before it, is made at
// once: a block of the rebuild's or a deletion's is not copied once more.
constexpr std::size_t kWriteAtOnce = 4096;
// Writes held in memory before they are made, at the most.
constexpr std::size_t kHeldBytes = 4 * 1024 * 1024;
// Old bytes are copied into the journal in pieces of at most this size.
constexpr std::size_t kCopyBlock = 65536;

const std::vector<std::string>& dataExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all = {".VOL", ".IDX", ".EXT", ".DSC", ".DIR", ".SRC"};
        for (int letter = 0; letter <= 26; ++letter) all.push_back(nameDictionaryExtension(letter));
        return all;
    }();
    return extensions;
}

const std::vector<std::string>& temporaryExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all = {".~VL", ".~IX", ".~EX", ".~DI", ".~DS", ".~SR"};
        for (int letter = 0; letter <= 26; ++letter) all.push_back(nameTemporaryExtension(letter));
        return all;
    }();
    return extensions;
}

// Every extension a command may write, in the journal's order: each data
// file, then its kept old file, then the temporaries.
const std::vector<std::string>& allExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const std::string& extension : dataExtensions()) {
            all.push_back(extension);
            all.push_back(keptExtension(extension));
        }
        for (const std::string& extension : temporaryExtensions()) all.push_back(extension);
        return all;
    }();
    return extensions;
}

// The database's paths are CP932: the host's own form of a path (a
// std::string on POSIX too) is never passed for one.
platform::PathKind kindOf(std::string_view cp932Path) { return platform::pathKind(platform::toHostPath(cp932Path)); }
std::unique_ptr<platform::File> openFile(std::string_view cp932Path, platform::FileOpen how, platform::Links links,
                                         int* error = nullptr) {
    return platform::File::open(platform::toHostPath(cp932Path), how, links, error);
}
std::unique_ptr<platform::File> createOwn(std::string_view cp932Path, int* error, bool privateMode) {
    return platform::createOwnFile(platform::toHostPath(cp932Path), error, privateMode);
}

std::string journalPathOf(std::string_view name) { return databaseFile(name, ".JNL"); }
std::string lockPathOf(std::string_view name) { return databaseFile(name, ".LCK"); }

// A link in the place of the lock file is no lock of ours: refused, named.
bool lockIsALink(std::string_view name, FailureReport& ui) {
    const std::string lockPath = lockPathOf(name);
    if (kindOf(lockPath) != platform::PathKind::Link) return false;
    ui.failure({FailureKind::LinkRefused, lockPath});
    return true;
}

// What a journal of this database says it belongs to: the database's own
// name, without its folder (a catalogue moved with its journal is still
// itself).
std::string ownerOf(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\:");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool isRegularFile(const std::string& path) { return kindOf(path) == platform::PathKind::File; }

// The length of a regular file standing at the path (a link is none).
std::optional<std::uint64_t> regularLength(const std::string& path) {
    if (!isRegularFile(path)) return std::nullopt;
    return platform::fileLength(path);
}

void removeKeptFiles(std::string_view name) {
    for (const std::string& extension : dataExtensions()) {
        const std::string kept = databaseFile(name, keptExtension(extension));
        if (isRegularFile(kept)) platform::removeFile(kept);
    }
}

// Why a journal cannot be undone, when it cannot.
enum class Undo { Done, Failed, Foreign, Link };

// A journal that names only this database's files, each of them a regular
// file or nothing: anything else is not undone at all.
Undo checkJournal(std::string_view name, const platform::JournalContents& contents, std::string* where) {
    if (contents.owner && *contents.owner != ownerOf(name)) return Undo::Foreign;
    using Kind = platform::JournalRecord::Kind;
    auto writable = [&](const std::string& path) {
        const platform::PathKind kind = kindOf(path);
        if (kind == platform::PathKind::Missing || kind == platform::PathKind::File) return true;
        *where = path;
        return false;
    };
    for (const platform::JournalRecord& record : contents.records) {
        if (!isDatabaseExtension(record.name)) return Undo::Foreign;
    }
    // Only what the undo writes into, renames or cuts must be a file of
    // its own; a file that did not exist is removed only where one stands.
    for (const platform::JournalRecord& record : contents.records) {
        const std::string path = databaseFile(name, record.name);
        switch (record.kind) {
            case Kind::Bytes:
                if (!writable(path)) return Undo::Link;
                break;
            case Kind::Length:
                if (record.a != platform::kJournalMissing && !writable(path)) return Undo::Link;
                break;
            case Kind::Kept:
                if (!writable(path) || !writable(databaseFile(name, keptExtension(record.name)))) return Undo::Link;
                break;
            case Kind::Owner: break;
        }
    }
    return Undo::Done;
}

// Puts every file back as the journal has it and deletes the journal.
Undo rollBack(std::string_view name, FailureReport& ui) {
    const std::string journalPath = journalPathOf(name);
    const platform::HostPath journal = platform::toHostPath(journalPath);
    platform::JournalContents contents;
    switch (platform::readJournal(journal, contents)) {
        case platform::JournalRead::None: return Undo::Done;
        case platform::JournalRead::Read: break;
        case platform::JournalRead::Unreadable:
            ui.failure({FailureKind::CannotRead, journalPath});
            return Undo::Failed;
        case platform::JournalRead::Refused: ui.failure({FailureKind::LinkRefused, journalPath}); return Undo::Link;
    }
    std::string where;
    switch (checkJournal(name, contents, &where)) {
        case Undo::Done: break;
        case Undo::Foreign: ui.failure({FailureKind::ForeignJournal, journalPath}); return Undo::Foreign;
        case Undo::Link: ui.failure({FailureKind::LinkRefused, where}); return Undo::Link;
        case Undo::Failed: return Undo::Failed;
    }
    using Kind = platform::JournalRecord::Kind;
    bool ok = true;
    // An old file that a new one replaced goes back first.
    for (const platform::JournalRecord& record : contents.records) {
        if (record.kind != Kind::Kept) continue;
        const std::string path = databaseFile(name, record.name);
        const std::string kept = databaseFile(name, keptExtension(record.name));
        if (isRegularFile(kept)) ok = platform::replaceFile(kept, path) && ok;
    }
    // Then the old bytes, each file opened once.
    std::map<std::string, std::unique_ptr<platform::File>, std::less<>> files;
    for (const platform::JournalRecord& record : contents.records) {
        if (record.kind != Kind::Bytes) continue;
        auto found = files.find(record.name);
        if (found == files.end()) {
            found = files
                        .emplace(record.name, openFile(databaseFile(name, record.name),
                                                                   platform::FileOpen::UpdateOrCreate,
                                                                   platform::Links::Refuse))
                        .first;
        }
        ok = found->second && found->second->writeAt(record.a, record.data.data(), record.data.size()) && ok;
    }
    for (auto& [extension, file] : files) {
        if (file) ok = file->sync() && file->close() && ok;
    }
    files.clear();
    for (const platform::JournalRecord& record : contents.records) {
        if (record.kind != Kind::Length) continue;
        const std::string path = databaseFile(name, record.name);
        if (record.a == platform::kJournalMissing) {
            if (isRegularFile(path)) ok = platform::removeFile(path) && ok;
            continue;
        }
        // A file that was there and is gone (the rebuild replaces files by
        // renaming) comes back empty, or from its saved bytes above.
        std::unique_ptr<platform::File> file =
            openFile(path, platform::FileOpen::UpdateOrCreate, platform::Links::Refuse);
        if (!file) {
            ok = false;
            continue;
        }
        std::optional<std::uint64_t> length = file->length();
        if (!length) ok = false;
        if (length && *length > record.a) ok = file->truncate(record.a) && ok;
        ok = file->sync() && file->close() && ok;
    }
    if (ok) ok = platform::syncDirectoryOf(journalPath);
    if (ok) ok = platform::removeJournal(journal);
    if (!ok) {
        ui.failure({FailureKind::CannotWrite, journalPath});
        return Undo::Failed;
    }
    return Undo::Done;
}


}  // namespace

std::string keptExtension(std::string_view extension) {
    return "." + std::string(1, '=') + std::string(extension.substr(std::min<std::size_t>(2, extension.size())));
}

bool isDatabaseExtension(std::string_view extension) {
    const std::vector<std::string>& all = allExtensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

std::vector<std::string> databaseFiles(std::string_view databaseName) {
    std::vector<std::string> files;
    for (const std::string& extension : allExtensions()) files.push_back(databaseFile(databaseName, extension));
    return files;
}

bool recoverDatabase(std::string_view databaseName, FailureReport& ui) {
    const std::string journal = journalPathOf(databaseName);
    const bool hot = kindOf(journal) != platform::PathKind::Missing;
    // The index is the last file the rebuild switches and the last whose
    // kept old file its commit deletes: where none of it is left, none is.
    if (!hot && !isRegularFile(databaseFile(databaseName, keptExtension(".IDX")))) return true;
    if (lockIsALink(databaseName, ui)) return false;
    std::unique_ptr<platform::FileLock> lock;
    platform::FileLock::Result taken =
        platform::FileLock::acquire(lockPathOf(databaseName), platform::FileLock::Mode::Exclusive, lock);
    if (taken == platform::FileLock::Result::Busy) return true;  // its command still runs
    if (!hot || kindOf(journal) == platform::PathKind::Missing) {
        if (taken == platform::FileLock::Result::Taken) removeKeptFiles(databaseName);
        return true;
    }
    if (taken != platform::FileLock::Result::Taken) {
        ui.failure({FailureKind::CannotWrite, journal});
        return false;
    }
    if (rollBack(databaseName, ui) != Undo::Done) return false;
    ui.failure({FailureKind::RolledBack, std::string(databaseName)});
    return true;
}

// ---------------------------------------------------------------------------

DatabaseFile::DatabaseFile(Database& database, std::string extension, std::unique_ptr<platform::File> file,
                           bool writable, std::uint64_t length, std::uint64_t original)
    : database_(database), extension_(std::move(extension)), file_(std::move(file)), writable_(writable),
      length_(length), original_(original) {}

DatabaseFile::~DatabaseFile() = default;

bool DatabaseFile::pendingIn(std::uint64_t offset, std::size_t n) const {
    const std::uint64_t end = offset + n;
    if (!gathered_.empty() && offset < gatheredAt_ + gathered_.size() && gatheredAt_ < end) return true;
    if (held_.empty()) return false;
    auto after = held_.lower_bound(end);
    if (after == held_.begin()) return false;
    --after;
    return after->first + after->second.size() > offset;
}

std::optional<std::size_t> DatabaseFile::read(std::uint64_t offset, void* out, std::size_t n) {
    if (!file_ || (pendingIn(offset, n) && !flush())) return std::nullopt;
    std::optional<std::size_t> got = file_->readAt(offset, out, n);
    if (!got) database_.failCannotRead(database_.pathOf(extension_));
    return got;
}

bool DatabaseFile::writeThrough(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    if (!database_.beforeChange()) return false;
    if (file_ && file_->writeAt(offset, data, n)) return true;
    database_.failCannotWrite(database_.pathOf(extension_));
    return false;
}

void DatabaseFile::holdGathered() {
    if (gathered_.empty()) return;
    heldBytes_ += gathered_.size();
    held_.emplace(gatheredAt_, std::move(gathered_));
    gathered_ = {};
}

bool DatabaseFile::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (!writable_ || database_.failed()) return false;
    if (n == 0) return true;
    // Bytes the file had are journaled before they change; appends need
    // nothing of the journal.
    if (offset < original_ && !database_.protect(*this, offset, n)) return false;
    if (!changed_) {
        database_.willChange(extension_);
        changed_ = true;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // An append that goes on where the gathered run ends (the common case:
    // every insertion) overlaps nothing held unless something is held.
    const bool follows = !gathered_.empty() && offset == gatheredAt_ + gathered_.size() &&
                         gathered_.size() + n <= kGatherBytes && (held_.empty() || !pendingIn(offset, n));
    if (!follows) {
        // A write over one not yet made keeps their order by making the
        // earlier first.
        if (pendingIn(offset, n) || heldBytes_ + gathered_.size() + n > kHeldBytes) {
            if (!flush()) return false;
        } else {
            holdGathered();
        }
        if (n >= kWriteAtOnce) {
            if (!writeThrough(offset, bytes, n)) return false;
            length_ = std::max(length_, offset + n);
            return true;
        }
        gatheredAt_ = offset;
        if (gathered_.capacity() < kGatherBytes) gathered_.reserve(kGatherBytes);
    }
    gathered_.insert(gathered_.end(), bytes, bytes + n);
    length_ = std::max(length_, offset + n);
    return true;
}

bool DatabaseFile::flush() {
    holdGathered();
    bool ok = true;
    for (const auto& [offset, bytes] : held_) {
        if (!ok) break;
        ok = writeThrough(offset, bytes.data(), bytes.size());
    }
    held_.clear();
    heldBytes_ = 0;
    return ok;
}

bool DatabaseFile::closeFile() {
    bool ok = flush();
    if (file_ && !file_->close() && writable_) {
        database_.failCannotWrite(database_.pathOf(extension_));
        ok = false;
    }
    file_.reset();
    return ok;
}

// ---------------------------------------------------------------------------

Database::Database(std::string name, FailureReport& ui) : name_(std::move(name)), ui_(ui) {}

std::unique_ptr<Database> Database::openUnguarded(std::string_view name, FailureReport& ui) {
    return std::unique_ptr<Database>(new Database(std::string(name), ui));
}

std::optional<std::string> missingDatabaseFolder(std::string_view databaseName) {
    const std::size_t last = platform::databaseNameCaseStart(databaseName);
    if (last < 2) return std::nullopt;
    std::string folder(databaseName.substr(0, last - 1));
    if (platform::directoryExists(folder)) return std::nullopt;
    return folder;
}

namespace {

// A database whose folder is not there cannot be written, and a missing
// folder is what the user has to change: said as such.
Failure missingFolderOr(Failure otherwise, std::string_view name) {
    if (std::optional<std::string> folder = missingDatabaseFolder(name)) return {FailureKind::NoDatabaseFolder, *folder};
    return otherwise;
}

}  // namespace

std::unique_ptr<Database> Database::openForReading(std::string_view name, FailureReport& ui) {
    if (!recoverDatabase(name, ui)) return nullptr;
    std::unique_ptr<Database> database(new Database(std::string(name), ui));
    // A database that has no volume table yet has nothing to read: no lock
    // file is made for it.
    const std::string lockPath = lockPathOf(name);
    const platform::PathKind lockKind = kindOf(lockPath);
    if (lockKind == platform::PathKind::Missing && !isRegularFile(databaseFile(name, ".VOL"))) return database;
    if (lockIsALink(name, ui)) return nullptr;
    switch (platform::FileLock::acquire(lockPath, platform::FileLock::Mode::Shared, database->lock_)) {
        case platform::FileLock::Result::Busy: ui.failure({FailureKind::InUse, std::string(name)}); return nullptr;
        case platform::FileLock::Result::CannotOpen: break;  // a medium it cannot write: read without
        case platform::FileLock::Result::Taken: break;
    }
    return database;
}

std::unique_ptr<Database> Database::openForWriting(std::string_view name, FailureReport& ui) {
    if (lockIsALink(name, ui)) return nullptr;
    const std::string lockPath = lockPathOf(name);
    std::unique_ptr<platform::FileLock> lock;
    switch (platform::FileLock::acquire(lockPath, platform::FileLock::Mode::Exclusive, lock)) {
        case platform::FileLock::Result::Taken: break;
        case platform::FileLock::Result::Busy: ui.failure({FailureKind::InUse, std::string(name)}); return nullptr;
        case platform::FileLock::Result::CannotOpen:
            ui.failure(missingFolderOr({FailureKind::ReadOnlyDatabase, std::string(name)}, name));
            return nullptr;
    }
    if (kindOf(journalPathOf(name)) != platform::PathKind::Missing) {
        if (rollBack(name, ui) != Undo::Done) return nullptr;
        ui.failure({FailureKind::RolledBack, std::string(name)});
    }
    std::unique_ptr<Database> database(new Database(std::string(name), ui));
    database->lock_ = std::move(lock);
    if (!database->beginJournal()) return nullptr;
    return database;
}

bool Database::beginJournal() {
    const std::string journalPath = journalPathOf(name_);
    int error = 0;
    journal_ = platform::JournalWriter::create(platform::toHostPath(journalPath), ownerOf(name_), &error);
    if (!journal_) {
        if (error == platform::kRefusedLink && kindOf(journalPath) == platform::PathKind::Link) {
            ui_.failure({FailureKind::LinkRefused, journalPath});
        } else if (error == 0 || platform::isWriteRefusal(error)) {
            ui_.failure({FailureKind::ReadOnlyDatabase, name_});
        } else {
            ui_.failure({FailureKind::CannotWrite, journalPath});
        }
        committed_ = true;  // nothing to undo
        return false;
    }
    removeKeptFiles(name_);
    bool ok = true;
    for (const std::string& extension : allExtensions()) {
        FileState state;
        // Only regular files count: whatever else stands under a database
        // name (a directory in the way of a temporary, a link) is not the
        // command's to undo.
        if (std::optional<std::uint64_t> length = regularLength(databaseFile(name_, extension))) {
            state.existed = true;
            state.originalLength = *length;
        }
        ok = ok && journal_->addLength(extension, state.existed ? std::optional<std::uint64_t>(state.originalLength)
                                                                 : std::nullopt);
        states_.emplace(extension, std::move(state));
    }
    // On the disk before the first change (beforeChange), not before: a
    // command that changes nothing waits for nothing.
    journalWaiting_ = true;
    if (!ok) {
        journal_->close();
        journal_.reset();
        platform::removeJournal(platform::toHostPath(journalPath));
        committed_ = true;
        ui_.failure({FailureKind::CannotWrite, journalPath});
        return false;
    }
    return true;
}

Database::~Database() {
    for (auto& [extension, file] : open_) file->closeFile();
    open_.clear();
    if (!journal_ || committed_) return;
    if (failed_ && changed_) report(FailureKind::Undone, name_);
    undo();
}

void Database::undo() {
    if (journal_) journal_->close();
    journal_.reset();
    committed_ = true;  // nothing of the command is left to keep or undo
    if (rollBack(name_, ui_) != Undo::Done) ui_.failure({FailureKind::CannotWrite, journalPathOf(name_)});
}

std::string Database::pathOf(std::string_view extension) const { return databaseFile(name_, extension); }

bool Database::exists(std::string_view extension) const { return isRegularFile(pathOf(extension)); }

DatabaseFile* Database::file(std::string_view extension, FileAccess access) {
    auto found = open_.find(extension);
    if (found != open_.end()) {
        if (access == FileAccess::Read || (access == FileAccess::Write && found->second->writable())) {
            return found->second.get();
        }
        // A reader's handle becomes a writer's: the same object, so that
        // whoever holds it goes on with it.
        if (!found->second->closeFile()) return nullptr;
    }
    const std::string path = pathOf(extension);
    int error = 0;
    std::unique_ptr<platform::File> handle;
    const bool writable = access != FileAccess::Read;
    switch (access) {
        case FileAccess::Read:
            handle = openFile(path, platform::FileOpen::Read, platform::Links::Follow, &error);
            if (!handle && kindOf(path) == platform::PathKind::Missing) return nullptr;
            break;
        case FileAccess::Write:
            // A file made is a change: its length record is on the disk
            // first, so that an undo removes it.
            if (kindOf(path) == platform::PathKind::Missing) {
                if (!beforeChange()) return nullptr;
                madeFiles_ = true;
            }
            handle = openFile(path, platform::FileOpen::UpdateOrCreate, platform::Links::Refuse, &error);
            break;
        case FileAccess::Temporary:
            if (!beforeChange()) return nullptr;
            madeFiles_ = true;
            handle = createOwn(path, &error, false);
            if (handle) willChange(extension);
            break;
    }
    std::optional<std::uint64_t> length;
    if (handle) length = handle->length();
    if (!handle || !length) {
        // A handle given out before stays, closed: its holder reads and
        // writes nothing more through it.
        if (handle) {
            failCannotRead(path);
        } else if (error == platform::kRefusedLink && kindOf(path) == platform::PathKind::Link) {
            report(FailureKind::LinkRefused, path);
        } else {
            failCannotOpen(path);
        }
        return nullptr;
    }
    std::uint64_t original = 0;
    if (writable && journal_) {
        auto state = states_.find(extension);
        if (state != states_.end()) {
            // A temporary is made anew: nothing of it is the old file's.
            if (state->second.existed && access != FileAccess::Temporary) original = state->second.originalLength;
        }
    }
    if (found != open_.end()) {
        DatabaseFile& file = *found->second;
        file.file_ = std::move(handle);
        file.writable_ = writable;
        file.length_ = *length;
        file.original_ = original;
        return &file;
    }
    auto made = std::make_unique<DatabaseFile>(*this, std::string(extension), std::move(handle), writable, *length,
                                               original);
    DatabaseFile* file = made.get();
    open_.emplace(std::string(extension), std::move(made));
    return file;
}

bool Database::close(std::string_view extension) {
    auto found = open_.find(extension);
    if (found == open_.end()) return true;
    const bool ok = found->second->closeFile();
    open_.erase(found);
    return ok;
}

void Database::report(FailureKind kind, std::string_view subject) {
    failed_ = true;
    if (said_ && kind != FailureKind::Undone) return;
    if (kind != FailureKind::Undone) said_ = true;
    ui_.failure({kind, std::string(subject)});
}

void Database::failCannotOpen(std::string_view path) { report(FailureKind::CannotOpen, path); }
void Database::failCannotRead(std::string_view path) { report(FailureKind::CannotRead, path); }
void Database::failCannotWrite(std::string_view path) { report(FailureKind::CannotWrite, path); }
void Database::failCannotReplace(std::string_view path) { report(FailureKind::CannotReplace, path); }

bool Database::save(const std::string& extension, FileState& state, std::uint64_t offset, std::uint64_t length) {
    // The parts of [offset, offset + length) not saved yet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> missing;
    std::uint64_t at = offset;
    const std::uint64_t end = offset + length;
    for (const auto& [first, last] : state.saved) {
        if (last <= at) continue;
        if (first >= end) break;
        if (first > at) missing.emplace_back(at, first);
        at = std::max(at, last);
    }
    if (at < end) missing.emplace_back(at, end);
    if (missing.empty()) return true;

    // The old bytes are read from the file as it stands: nothing below its
    // old length has been written yet where the journal has no copy.
    DatabaseFile* source = nullptr;
    if (auto open = open_.find(extension); open != open_.end()) source = open->second.get();
    std::unique_ptr<platform::File> own;
    if (!source) {
        own = openFile(pathOf(extension), platform::FileOpen::Read, platform::Links::Refuse);
        if (!own) {
            failCannotRead(pathOf(extension));
            return false;
        }
    }
    std::vector<unsigned char> bytes;
    for (const auto& [first, last] : missing) {
        for (std::uint64_t piece = first; piece < last; piece += kCopyBlock) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, last - piece));
            bytes.resize(n);
            std::optional<std::size_t> got = source ? source->read(piece, bytes.data(), n) : own->readAt(piece, bytes.data(), n);
            if (!got || *got != n) {
                failCannotRead(pathOf(extension));
                return false;
            }
            if (!journal_->addBytes(extension, piece, bytes.data(), n)) {
                failCannotWrite(journalPathOf(name_));
                return false;
            }
            journalWaiting_ = true;
        }
    }
    state.saved.insert(state.saved.end(), missing.begin(), missing.end());
    std::sort(state.saved.begin(), state.saved.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : state.saved) {
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    state.saved = std::move(merged);
    return true;
}

bool Database::protect(DatabaseFile& file, std::uint64_t offset, std::uint64_t length) {
    if (!journal_) return true;
    if (failed_) return false;
    auto found = states_.find(file.extension());
    if (found == states_.end()) return true;
    FileState& state = found->second;
    state.touched = true;
    if (!state.existed || offset >= file.original_ || length == 0) return true;
    return save(found->first, state, offset, std::min(length, file.original_ - offset));
}

// The order of the syncs, and why each is needed (a loss of power may keep
// any write that was not waited for, in any order):
// 1. The journal (its length records and the old bytes saved so far) and
//    its directory entry, before the first byte of a database file changes:
//    otherwise a change could stand on the disk with nothing to undo it.
//    Old bytes saved later are synced again before their changes are made.
// 2. At the commit, every file that was written, all started together,
//    then the directory where a file was made or renamed: the changes
//    stand before the journal goes.
// 3. The journal's deletion and its directory: the commit itself.
// Nothing else is waited for: a command that changed nothing syncs nothing,
// and the removal of the rebuild's kept files after the commit is made
// again at the next start if it is lost.
bool Database::beforeChange() {
    if (!journal_ || !journalWaiting_) return true;
    if (!journal_->sync()) {
        failCannotWrite(journalPathOf(name_));
        return false;
    }
    journalWaiting_ = false;
    return true;
}

void Database::willChange(std::string_view extension) {
    changed_ = true;
    if (auto state = states_.find(extension); state != states_.end()) state->second.touched = true;
}

bool Database::replaceKeepingOld(const std::vector<std::pair<std::string, std::string>>& replacements) {
    if (failed_) return false;
    madeFiles_ = true;
    for (const auto& [temporary, extension] : replacements) {
        if (!close(temporary) || !close(extension)) return false;
    }
    if (!journal_) {
        for (const auto& [temporary, extension] : replacements) {
            if (!platform::replaceFile(pathOf(temporary), pathOf(extension))) {
                failCannotReplace(pathOf(extension));
                return false;
            }
        }
        return true;
    }
    // The journal says which old files are kept, once for all, before the
    // first of them is moved aside; the new files are put on the disk at
    // the commit, with every other file the command wrote.
    bool ok = true;
    for (const auto& [temporary, extension] : replacements) {
        auto found = states_.find(extension);
        if (found == states_.end() || !found->second.existed) continue;
        found->second.touched = true;
        ok = ok && journal_->addKept(extension);
    }
    if (!ok || !journal_->sync()) {
        failCannotWrite(journalPathOf(name_));
        return false;
    }
    for (const auto& [temporary, extension] : replacements) {
        auto found = states_.find(extension);
        if (found != states_.end()) found->second.touched = true;
        if (auto temp = states_.find(temporary); temp != states_.end()) temp->second.touched = true;
        if (found != states_.end() && found->second.existed) {
            const std::string kept = pathOf(keptExtension(extension));
            if (!platform::replaceFile(pathOf(extension), kept)) {
                failCannotReplace(pathOf(extension));
                return false;
            }
            kept_.push_back(kept);
        }
        if (!platform::replaceFile(pathOf(temporary), pathOf(extension))) {
            failCannotReplace(pathOf(extension));
            return false;
        }
    }
    return true;
}

bool Database::commit() {
    if (!journal_) {
        bool ok = !failed_;
        for (auto& [extension, file] : open_) ok = file->closeFile() && ok;
        open_.clear();
        return ok;
    }
    if (committed_) return true;
    for (auto& [extension, file] : open_) file->closeFile();
    open_.clear();
    if (failed_) {
        if (changed_) report(FailureKind::Undone, name_);
        undo();
        return false;
    }
    std::vector<std::string> touched;
    for (const auto& [extension, state] : states_) {
        if (state.touched) touched.push_back(pathOf(extension));
    }
    const std::string journalPath = journalPathOf(name_);
    // The directory only where the command made or renamed a file in it:
    // the changes of files that were there all along need no entry of it.
    bool ok = platform::syncPaths(touched) && (!madeFiles_ || platform::syncDirectoryOf(journalPath)) &&
              journal_->close();
    if (!ok) {
        failCannotWrite(name_);
        return commit();
    }
    journal_.reset();
    // The commit: from here on the command's changes stand. A journal that
    // is gone has committed them, even where the directory could not be
    // synced after it.
    if (!platform::removeJournal(platform::toHostPath(journalPath)) &&
        kindOf(journalPath) != platform::PathKind::Missing) {
        failCannotWrite(journalPath);
        report(FailureKind::Undone, name_);
        undo();
        return false;
    }
    committed_ = true;
    // The old files that new ones replaced are of no use any more (the
    // index's last: a reader looks for that one alone). Where one cannot
    // be removed now, or the removals are lost with the power, the index's
    // stays too, and the next start removes them all: nothing waits for
    // the disk here.
    for (const std::string& kept : kept_) {
        if (!platform::removeFile(kept)) break;
    }
    return true;
}

}  // namespace mox::store
