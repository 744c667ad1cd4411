// The rollback journal, for every change the programs make all at once: a
// command that writes a database, a label written into a disk image.
//
// Before a byte that a file had is written over, cut off or replaced, its old
// value goes into the journal, and the journal is on the disk before the
// change it undoes is made; deleting the journal is the commit. A journal
// found at the next start is undone before anything else reads the files.
//
// The journal: an 8-byte mark, then records one after the other, each closed
// by a checksum of its bytes:
//   'O' name-length name u64 0 u64 0     what the journal belongs to (first)
//   'L' name-length name u64 length      a file's length at the start (all
//                                        ones: it did not exist)
//   'R' name-length name u64 offset u64 count bytes[count]
//                                        old bytes of that file
//   'K' name-length name u64 0 u64 0     the old file is kept under another
//                                        name until the commit (the rebuild)
// A name is what the owner calls one of its files (a database's extension,
// ".IDX"; empty for an image itself). A record that is cut short or does not
// check ends the journal: it was being written when the process died, and no
// change it protects had been made.
//
// Journals of the earlier version are read too: "MOXJNL01" (a database's,
// without an owner record) and "MOXIMG01" (an image's: its ranges, read as
// 'R' records with an empty name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"

namespace mox::platform {

struct JournalRecord {
    enum class Kind : char { Owner = 'O', Length = 'L', Bytes = 'R', Kept = 'K' };
    Kind kind = Kind::Bytes;
    std::string name;
    std::uint64_t a = 0;  // Length: the length; Bytes: the offset
    std::uint64_t b = 0;  // Bytes: the count
    std::vector<unsigned char> data;
};

// The length of a file that did not exist, in a Length record.
constexpr std::uint64_t kJournalMissing = ~std::uint64_t{0};
// A name (and the owner) is at most this long: its length is one byte.
constexpr std::size_t kMaxJournalName = 255;

class JournalWriter {
public:
    // Makes the journal at `path` (createOwnFile: a stale file of ours is
    // removed, a link refused, mode 0600) with its mark and the owner
    // record. nullptr when it cannot be made (*error the host's error; 0
    // for an owner longer than kMaxJournalName).
    static std::unique_ptr<JournalWriter> create(const HostPath& path, std::string_view owner, int* error = nullptr);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Each appends one record; false (and every later call false too) when
    // it could not be written, or for a name longer than kMaxJournalName.
    // Records wait in memory until enough of them have come, or sync().
    bool addLength(std::string_view name, std::optional<std::uint64_t> length);
    bool addBytes(std::string_view name, std::uint64_t offset, const unsigned char* data, std::size_t n);
    bool addKept(std::string_view name);
    // The journal as written so far on the disk, and its directory entry
    // too at the first sync.
    bool sync();
    // Writes what waits and closes it, without a sync (it stays on the
    // disk until removeJournal).
    bool close();
    bool failed() const { return failed_; }
    int lastError() const { return error_; }
    const HostPath& path() const { return path_; }

private:
    JournalWriter(std::unique_ptr<File> file, HostPath path);
    bool addRecord(char kind, std::string_view name, std::uint64_t a, std::uint64_t b,
                   const unsigned char* data = nullptr, std::size_t n = 0);
    bool writePending();
    bool fail(int error);

    std::unique_ptr<File> file_;
    HostPath path_;
    std::uint64_t end_ = 0;
    bool failed_ = false;
    bool directorySynced_ = false;
    int error_ = 0;
    std::vector<unsigned char> pending_;
};

struct JournalContents {
    // The owner record's name; nullopt for a journal of the earlier version
    // (and for one cut short before its owner record, which has no records).
    std::optional<std::string> owner;
    // The records after the owner, up to the first that is cut short or
    // does not check.
    std::vector<JournalRecord> records;
};

enum class JournalRead {
    None,        // no journal at the path
    Read,        // contents filled (no records at all for one cut short before its first, and
                 // for a file that does not begin with a mark of ours: its bytes never
                 // reached the disk, as a file of zeros after a loss of power)
    Unreadable,  // there, but it cannot be read now (an I/O error): nothing may be undone
    Refused,     // a link or something else than a regular file stands there: left alone
};

// Reads a journal without following a link at the path.
JournalRead readJournal(const HostPath& path, JournalContents& contents, int* error = nullptr);

// Deletes the journal (the commit, or the end of an undo) and puts its
// directory on the disk. True when there was none; false, and nothing
// deleted, where a link or anything else but a file stands there.
bool removeJournal(const HostPath& path);

}  // namespace mox::platform
