// Drives as the catalogue sees them: a letter A to Z naming a native drive
// (Windows), a host directory treated as the root of a disk, or a FAT disk
// image read by our own code. The core reaches every disk through this one
// interface and never learns which kind it has.
//
// Paths given to a drive are CP932 DOS paths from its root, with
// backslashes: "\\" is the root, "\\DOCS\\SUB\\" a subdirectory, and a file
// is "\\DOCS\\README.TXT". The drive letter and colon are not part of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "platform/encoding.h"

namespace mox::platform {

// What a drive says of a directory, a file or a read that did not give all
// that was asked of it, as the host's disk interface of a build tool does:
// the core tells a part of a disk that could not be read from one that is
// not there, and never takes it for an empty one.
enum class DriveStatus {
    Okay,
    NotFound,    // no such directory or file
    Damaged,     // the disk's own structures are broken there (a cluster chain, a directory record)
    Unreadable,  // the host refused or failed the read (a permission, an I/O error)
};

// One entry of a directory search, as DOS's find-first/find-next give it.
struct DirectoryEntry {
    std::string name;  // CP932; 8.3 names as "NAME.EXT"; long host names stay long
    std::uint8_t attributes = 0;
    std::uint16_t date = 0;  // DOS packed
    std::uint16_t time = 0;
    std::uint32_t size = 0;  // above 4294967295 stored as 4294967295
    // A label entry's label as it is, where the drive has it beyond its
    // file-name form (a host directory's label file, a Windows volume's
    // name: "V1.0" is no 8.3 name). Empty for a FAT disk, whose label the
    // core rebuilds from `name`.
    std::string wholeLabel;
    // The file's long name (CP932) where the disk keeps one beside `name`
    // (VFAT slots of an image, a host name that is no 8.3 name: `name` is
    // then the alias), else empty.
    std::string longName;
};

// The state of one search (one per nesting level of a walk); it closes
// itself when destroyed.
class DirectorySearch {
public:
    virtual ~DirectorySearch() = default;
    // The next matching entry; false at the end, or where the directory
    // could not be read further.
    virtual bool next(DirectoryEntry& entry) = 0;
    // Why the search ended (or could not start): Okay at the directory's
    // true end.
    virtual DriveStatus status() const { return DriveStatus::Okay; }
};

// One directory as one read of it gives it: every entry that a search for
// everything but the label finds (hidden, system and directory entries
// included, "." and ".." where DOS has them), in the search's order. A
// search for fewer attributes finds those of them for which
// searchFinds(attributes, asked) holds, in the same order.
struct DirectoryListing {
    std::vector<DirectoryEntry> entries;
    // Okay when the whole directory was read; else the entries are those
    // read before the failure.
    DriveStatus status = DriveStatus::Okay;

    // The attributes that every listing asks for.
    static constexpr std::uint8_t kAsked = kAttrHidden | kAttrSystem | kAttrDirectory;

    // The entry of the file (no directory) that a name stands for, as DOS
    // opens a file: the name exactly as listed first, then the first listed
    // that equals it without regard to the case of single-byte letters;
    // nullptr when none does.
    const DirectoryEntry* findFile(std::string_view name) const {
        return findAsDosOpens(entries, name, [](const DirectoryEntry& entry) {
            return (entry.attributes & (kAttrDirectory | kAttrLabel)) == 0;
        });
    }
};

// A file opened on a drive for reading (the archive listers, comment files).
class DriveFile {
public:
    virtual ~DriveFile() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes from offset; fewer at the end, 0 past it or on an error.
    virtual std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
    // Okay unless a read could not give bytes that the file holds (then
    // status() tells why, and a short read is no end of the file).
    virtual DriveStatus status() const { return DriveStatus::Okay; }
};

// Everything a file holds, read in pieces up to where the reads end: a
// damaged entry can claim a size that no disk holds.
inline std::string readWhole(DriveFile& file) {
    std::string text;
    char piece[16384];
    while (std::size_t got = file.readAt(text.size(), piece, sizeof piece)) text.append(piece, got);
    return text;
}

struct FreeSpace {
    std::uint32_t totalBytes = 0;  // above 2147483647 stored as 2147483647
    std::uint32_t freeBytes = 0;
};

class Drive {
public:
    virtual ~Drive() = default;

    // False for a letter that names nothing (no label, 0 bytes, nothing to
    // walk).
    virtual bool ready() const = 0;

    // Searches a directory for "*.*" with DOS attribute rules: normal files
    // always; hidden, system and directory entries only when asked for; the
    // volume label only with kAttrLabel, and alone when the label is all
    // that is asked (its name then in file-name form: up to 8 characters, a
    // dot and the other 3 when there are more, "DISK01BA.CKU"). "." and ".."
    // are there as on DOS. An unreadable or damaged directory ends early,
    // and the search's status() says why; a directory that is not there
    // ends at once with NotFound.
    virtual std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) = 0;

    // The whole directory, read once: a walk takes its files, its
    // subdirectories and its comment files from one listing. Every drive
    // reads a directory once per search, so one search for everything is
    // the listing, and the search's status is the listing's.
    virtual DirectoryListing list(std::string_view directory) {
        DirectoryListing listing;
        std::unique_ptr<DirectorySearch> found = search(directory, DirectoryListing::kAsked);
        if (!found) {
            listing.status = DriveStatus::NotFound;
            return listing;
        }
        DirectoryEntry entry;
        while (found->next(entry)) listing.entries.push_back(entry);
        listing.status = found->status();
        return listing;
    }

    virtual FreeSpace freeSpace() = 0;

    // The file a path names, for reading; nullptr when it cannot be opened,
    // and `status` says why: NotFound when there is no such file (nothing
    // of the disk is lost), Damaged or Unreadable when the disk could not
    // be read where the file or its directory is. Okay with a file. Opened
    // by the name that the directory's listing gave it, a file is found
    // without a new read of the directory's host listing (a host directory
    // remembers the listing it made last; an image reads the directory from
    // its block cache).
    virtual std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) = 0;
    // The same where why does not matter.
    std::unique_ptr<DriveFile> open(std::string_view path) {
        DriveStatus status = DriveStatus::Okay;
        return open(path, status);
    }

    // A comment file's text in CP932 (a host directory converts a file that
    // is valid UTF-8 and not plain ASCII); nullopt when it cannot be opened.
    // `status` as for open(); after a read that failed it is that read's,
    // and the text is what came before the failure. Found as open() finds a
    // file; an image's bytes are its text as they stand.
    virtual std::optional<std::string> readCommentFile(std::string_view path, DriveStatus& status) {
        std::unique_ptr<DriveFile> file = open(path, status);
        if (!file) return std::nullopt;
        std::string text = readWhole(*file);
        status = file->status();
        return text;
    }
    std::optional<std::string> readCommentFile(std::string_view path) {
        DriveStatus status = DriveStatus::Okay;
        return readCommentFile(path, status);
    }
};

// What a letter that names nothing is, and what a drive is whose disk cannot
// be read: no label, 0 bytes, nothing to walk or open. Nothing is there
// (NotFound): that the drive is not ready is told where it is chosen, and a
// registration refuses it before anything is read, so nothing of it counts
// as a part of a disk that could not be read.
class NotReadyDrive : public Drive {
    class NoEntries : public DirectorySearch {
    public:
        bool next(DirectoryEntry&) override { return false; }
        DriveStatus status() const override { return DriveStatus::NotFound; }
    };

public:
    using Drive::open;
    bool ready() const override { return false; }
    std::unique_ptr<DirectorySearch> search(std::string_view, std::uint8_t) override {
        return std::make_unique<NoEntries>();
    }
    FreeSpace freeSpace() override { return {}; }
    std::unique_ptr<DriveFile> open(std::string_view, DriveStatus& status) override {
        status = DriveStatus::NotFound;
        return nullptr;
    }
};

enum class LabelWrite { Written, NotMapped, ReadOnly, RootFull, Damaged, Failed };

// A host directory as the root of a disk: its names converted to CP932,
// hidden for a dot name, sorted by their CP932 bytes; the label from its
// file .windows-label. Not ready when the directory cannot be read.
std::unique_ptr<Drive> openHostDirectoryDrive(const HostPath& root);

// Writes a host directory's label: the first line of its .windows-label.
LabelWrite writeHostDirectoryLabel(const HostPath& root, std::string_view cp932Label);

// A disk given by its path, without the drive map: a directory as a host
// directory drive, a file as a disk image. Not ready when the path names
// neither.
std::unique_ptr<Drive> openPathDrive(std::string_view cp932Path);
// Writes the label of such a disk (the label file of a directory, the
// label of an image).
LabelWrite writePathDriveLabel(std::string_view cp932Path, std::string_view cp932Label);

// Why such a path gives no ready drive, for a message that says so.
struct PathTrouble {
    enum Kind { None, Missing, Unreadable, NotADisk, NoSuchPartition } kind = None;
    std::string image;       // NoSuchPartition: the image's path without "#n"
    unsigned partition = 0;  // NoSuchPartition: the number asked for
};
PathTrouble pathDriveTrouble(std::string_view cp932Path);

// Whether a letter names anything at all (a drive map entry, on Windows
// also a drive of the system), ready or not.
bool driveAssigned(char letter);

// The drive a letter names: the drive map first (POSIX:
// $XDG_CONFIG_HOME/mox/dosdevices/x: links to a directory or an image file;
// Windows: dosdevices\x.txt beside the program), then on Windows the native
// drive. A letter that names nothing gives a drive that is not ready.
std::unique_ptr<Drive> openDrive(char letter);

// What the user is told once when a drive is not ready: how to assign it.
// One line of CP932 text, without a marker and without a line break.
std::string driveNotReadyHint(char letter);

// The command line (for the command interpreter) that writes a label onto a
// drive: Windows' own LABEL for a native drive, our label tool for a mapped
// one. The label is quoted.
std::string labelCommand(char letter, std::string_view cp932Label);

// Writes a label into the image or host directory that the drive map gives
// the letter (the label tool's work).
LabelWrite writeMappedDriveLabel(char letter, std::string_view cp932Label);

}  // namespace mox::platform
