// The open database: the one owner of its files.
//
// Nothing else in the program opens, reads or writes a file of a database.
// The volume table, the dictionaries, the index, the deletion and the
// rebuild ask the open database for a file by its extension and read and
// write its bytes through it; the database journals a range inside its own
// write before the range is changed, keeps the command's lock, and knows
// whether the command has failed.
//
// A writing command (a registration, a deletion, the rebuild) opens the
// database for writing: the lock file (name + ".LCK") exclusive and a
// rollback journal (name + ".JNL", platform/journal.h) that records, before
// anything is changed, the length of every file of the database, and, before
// any byte that was there is written over or replaced, its old bytes.
// Deleting the journal is the commit. Any open, read, write, sync, rename,
// truncation or close that fails marks the command failed where it happens:
// the file and the error are said once, and the command is undone when the
// database is closed. A command whose process died leaves its journal, and
// the next program that opens the database undoes it before anything else.
// A reading command holds the lock shared, so that it never sees a command
// half done; a file it cannot read is said and fails the command too.
//
// The files keep their format: a program that knows nothing of this reads
// and writes them as ever. A journal names only files of its database (its
// fixed extensions and the rebuild's temporaries and kept files); one that
// names anything else is refused whole, and nothing is touched. The
// database's files are written only where a regular file stands: a link
// in their place is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frontend.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/journal.h"

namespace mox::store {

class Database;

// One file of an open database, as the database gives it out. Writes are
// held in memory and made together: those that go on where the last one
// ended are gathered into one, the others held by their place, until the
// file is read where they lie, closed or flushed, or they grow large. So a
// deletion that frees entries all over the index puts its journal on the
// disk once, before the first of them reaches the file.
class DatabaseFile {
public:
    const std::string& extension() const { return extension_; }
    bool writable() const { return writable_; }
    // The file's length with what this command has written.
    std::uint64_t length() const { return length_; }
    // Up to n bytes from offset: fewer only where the file ends. nullopt
    // when it cannot be read (said; the command has failed).
    std::optional<std::size_t> read(std::uint64_t offset, void* out, std::size_t n);
    // All n bytes at offset, the old bytes journaled first. False (said;
    // the command has failed) when they could not be written.
    bool write(std::uint64_t offset, const void* data, std::size_t n);
    // What was gathered, written into the file. False (said) on an error.
    bool flush();

    DatabaseFile(Database& database, std::string extension, std::unique_ptr<platform::File> file, bool writable,
                 std::uint64_t length, std::uint64_t original);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

private:
    friend class Database;
    bool writeThrough(std::uint64_t offset, const unsigned char* data, std::size_t n);
    bool closeFile();
    // Whether a write not yet made lies in [offset, offset + n).
    bool pendingIn(std::uint64_t offset, std::size_t n) const;
    // The gathered run becomes a held one.
    void holdGathered();

    Database& database_;
    std::string extension_;
    std::unique_ptr<platform::File> file_;
    bool writable_;
    std::uint64_t length_;
    std::uint64_t original_;  // the length when the writing command began: bytes below it are journaled
    std::vector<unsigned char> gathered_;
    std::uint64_t gatheredAt_ = 0;
    std::map<std::uint64_t, std::vector<unsigned char>> held_;  // by offset, never overlapping
    std::size_t heldBytes_ = 0;
    bool changed_ = false;  // written by this command: told to the database once
};

enum class FileAccess {
    Read,       // a missing file is an empty one: nullptr without a word
    Write,      // for update; made when missing
    Temporary,  // made anew (the rebuild's): a stale one of ours removed first
};

class Database {
public:
    // A reading command's database: a journal left by a command that died
    // undone first, the lock shared. nullptr (said) when another program
    // writes it or its journal cannot be undone now. A database whose lock
    // file cannot be made (a read-only medium) is read without one.
    static std::unique_ptr<Database> openForReading(std::string_view name, FailureReport& ui);
    // A writing command's: the lock exclusive, the journal begun. nullptr
    // (said) when another program holds the database, or it cannot be
    // written here.
    static std::unique_ptr<Database> openForWriting(std::string_view name, FailureReport& ui);
    // Neither lock nor journal: for the tools and tests that make a
    // catalogue outside any command. Its writes are made as they come.
    static std::unique_ptr<Database> openUnguarded(std::string_view name, FailureReport& ui);

    // Closes every file; a writing command that was not committed is undone
    // (said when it cannot be).
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& name() const { return name_; }
    FailureReport& ui() { return ui_; }
    bool journaled() const { return journal_ != nullptr; }

    // The file of an extension, opened at its first use and kept open to the
    // end of the command (a reader's handle is reopened for writing when a
    // writer asks). nullptr when it cannot be opened (said; the command has
    // failed), and for Read when it does not exist (no word).
    DatabaseFile* file(std::string_view extension, FileAccess access);
    // Whether a file of the database exists (a regular file).
    bool exists(std::string_view extension) const;
    // Closes a file now (the rebuild, before the files change places).
    // False (said) when what was written did not all reach it.
    bool close(std::string_view extension);
    // The path of a file of the database, for messages.
    std::string pathOf(std::string_view extension) const;

    // Before bytes [offset, offset + length) of a file are written over:
    // their old bytes go into the journal, which is put on the disk before
    // any change reaches a file (beforeChange). Nothing for bytes past the
    // file's old end or already saved.
    bool protect(DatabaseFile& file, std::uint64_t offset, std::uint64_t length);
    // Before a byte of the database's files changes on the disk (a write
    // made, a file made or renamed): the journal, as far as it is written,
    // on the disk. False (said) when it cannot be.
    bool beforeChange();
    // The rebuild: each new file (a temporary) takes the place of its file,
    // whose old file is kept beside it until the commit, so that an undo
    // only renames it back. Pairs of extensions (temporary, file).
    bool replaceKeepingOld(const std::vector<std::pair<std::string, std::string>>& replacements);

    // The command failed: the first failure is said, later ones are not.
    bool failed() const { return failed_; }
    void failCannotOpen(std::string_view path);
    void failCannotRead(std::string_view path);
    void failCannotWrite(std::string_view path);
    void failCannotReplace(std::string_view path);
    // A failure already said by the caller (or one that needs no words).
    void fail() { failed_ = true; }
    // A file is about to change: it is synced at the commit.
    void willChange(std::string_view extension);

    // Keeps a writing command's changes: every file it wrote on the disk,
    // the journal deleted. False (said, and the command undone when the
    // database is closed) when the command failed or the files could not be
    // put on the disk.
    bool commit();

private:
    struct FileState {
        std::uint64_t originalLength = 0;
        bool existed = false;
        bool touched = false;  // written or protected: synced at the commit
        // Journaled byte ranges [first, second), ordered, not touching.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> saved;
    };

    Database(std::string name, FailureReport& ui);
    bool beginJournal();
    bool save(const std::string& extension, FileState& state, std::uint64_t offset, std::uint64_t length);
    void report(FailureKind kind, std::string_view subject);
    // Puts every file back as the journal has it (said when it cannot be).
    void undo();

    std::string name_;
    FailureReport& ui_;
    std::unique_ptr<platform::FileLock> lock_;
    std::unique_ptr<platform::JournalWriter> journal_;
    std::map<std::string, std::unique_ptr<DatabaseFile>, std::less<>> open_;
    std::map<std::string, FileState, std::less<>> states_;  // by extension; a writing command's
    std::vector<std::string> kept_;                           // old files kept until the commit
    bool failed_ = false;
    bool said_ = false;
    bool changed_ = false;  // something was written: a failure is undone, and that is said
    bool journalWaiting_ = false;  // journal records not yet on the disk
    bool madeFiles_ = false;       // a file was made or renamed: the directory is synced at the commit
    bool committed_ = false;
};

// Undoes a journal that a command left when its process died (said in one
// line). Needs the lock exclusive: a journal of a command that is still
// running in another program is left alone. False (said) when a journal is
// there and could not be undone now, or was refused.
bool recoverDatabase(std::string_view databaseName, FailureReport& ui);

// The folder a database lies in, when it does not exist (nothing of the
// database can be written there).
std::optional<std::string> missingDatabaseFolder(std::string_view databaseName);

// The files of a database, and the program's own beside them (the result
// file ".DB$"): its name followed by a fixed extension.
std::string databaseFile(std::string_view databaseName, std::string_view extension);

// Every file of a database that a command may write, its temporaries and
// the old files a rebuild keeps until its commit too (paths).
std::vector<std::string> databaseFiles(std::string_view databaseName);
// Whether an extension names one of them.
bool isDatabaseExtension(std::string_view extension);
// Where the rebuild keeps a replaced file until its commit: ".VOL" is kept
// as ".=OL", ".FNA" as ".=NA" and so on.
std::string keptExtension(std::string_view extension);

}  // namespace mox::store
