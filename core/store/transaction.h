// Every writing command is all or nothing, and one writer at a time.
//
// A writing command (a registration, a deletion, the rebuild) holds a
// Transaction: the database's lock file (name + ".LCK") locked exclusive,
// and a rollback journal (name + ".JNL") that records, before anything is
// changed, the length of every file of the database, and, before any byte
// that was there is written over or replaced, its old bytes. The journal is
// on the disk before the change it undoes is made; deleting it is the
// commit. A command that fails (a write refused, a disk full) is undone at
// once; a command whose process died leaves its journal, and the next
// program that opens the database undoes it before anything else. The
// files keep their format: a program that knows nothing of this reads and
// writes them as ever.
//
// Readers hold the lock shared for the length of one command (ReadHold), so
// that they never see a command half done.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "platform/file_lock.h"

namespace mox::store {

class Transaction {
public:
    // Takes the lock and starts the journal. Nothing (reported) when another
    // program holds the database, or the database cannot be written here.
    // A journal left by a command that died is undone first (reported).
    static std::unique_ptr<Transaction> begin(std::string_view databaseName, FailureReport& ui);
    // Undoes the command unless it was committed, then lets the lock go.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The transaction of this process, or nullptr.
    static Transaction* active();
    // The length a file of the active transaction's database had when it
    // began (0 for a file it did not have, and without a transaction): only
    // bytes below it need protecting.
    static std::uint64_t originalLength(std::string_view path);
    // Before bytes [offset, offset + length) of a database file are written
    // over, cut off or replaced: their old bytes go into the journal, which
    // is on the disk when this returns. True without a transaction and for
    // bytes already in the journal or past the file's old end. False (the
    // transaction failed) when the journal cannot take them.
    static bool protect(std::string_view path, std::uint64_t offset, std::uint64_t length);
    // The whole old files, put on the disk once for all of them.
    static bool protectWhole(const std::vector<std::string>& paths);
    static bool protectWhole(std::string_view path) { return protectWhole(std::vector<std::string>{std::string(path)}); }
    // Puts a file written anew (`temporary`) in the place of `path` and keeps
    // the old file beside it until the commit, so that an undo only renames
    // it back: nothing of the old file is copied. False (the transaction
    // failed) when that cannot be done.
    // All pairs (new file, its place) at once.
    static bool replaceKeepingOld(const std::vector<std::pair<std::string, std::string>>& replacements);
    // A database file is opened for writing: it is put on the disk at the
    // commit.
    static void willWrite(std::string_view path);
    // A write to the database went wrong: the command is undone at its end.
    static void writeFailed();

    bool failed() const { return failed_; }
    // Keeps the command's changes: every file of the database on the disk,
    // the journal deleted. False (nothing kept, reported) when the command
    // failed or the files could not be put on the disk.
    bool commit();

    const std::string& databaseName() const { return databaseName_; }

private:
    struct FileState {
        std::uint64_t originalLength = 0;
        bool existed = false;
        bool touched = false;  // opened for writing or protected: synced at the commit
        // Journaled byte ranges [first, second), ordered, not touching.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> saved;
    };

    Transaction(std::string databaseName, FailureReport& ui, std::unique_ptr<platform::FileLock> lock);
    bool start();
    bool save(const std::string& path, FileState& file, std::uint64_t offset, std::uint64_t length, bool sync = true);
    void fail() { failed_ = true; }

    std::string databaseName_;
    FailureReport& ui_;
    std::unique_ptr<platform::FileLock> lock_;
    std::string journalPath_;
    std::FILE* journal_ = nullptr;
    std::map<std::string, FileState> files_;  // by path
    std::vector<std::string> kept_;           // old files kept until the commit
    bool failed_ = false;
    bool committed_ = false;
};

// A reading command's hold on the database: the lock shared, after a journal
// left by a command that died has been undone. Inside a writing command of
// the same process it holds nothing more. `held()` is false (reported) when
// another program is writing the database; a database whose lock file
// cannot be made (a read-only medium) is read without one.
class ReadHold {
public:
    ReadHold(std::string_view databaseName, FailureReport& ui);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
    bool counted_ = false;
};

// Undoes a journal that a command left when its process died (reported in
// one line). Needs the lock exclusive: a journal of a command that is still
// running in another program is left alone. False when a journal is there
// and could not be undone now.
bool recoverDatabase(std::string_view databaseName, FailureReport& ui);

// Every file of a database that a command may write (its temporaries and
// the old files a rebuild keeps until its commit too).
std::vector<std::string> databaseFiles(std::string_view databaseName);
// Where the rebuild keeps a replaced file until its commit: ".VOL" is kept
// as ".=OL", ".FNA" as ".=NA" and so on.
std::string keptExtension(std::string_view extension);

}  // namespace mox::store
