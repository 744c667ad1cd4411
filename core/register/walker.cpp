#include "core/register/walker.h"

#include <memory>
#include <new>
#include <optional>

#include "core/register/archive_listers.h"
#include "core/register/source_identity.h"
#include "core/store/file_index.h"
#include "platform/cp932.h"

namespace mox::registration {

namespace {

// Comment file columns, counted from 0.
constexpr std::size_t kNameColumns = 8;
constexpr std::size_t kExtensionColumn = 9;
constexpr std::size_t kExtensionColumns = 3;
constexpr std::size_t kCommentColumn = 13;

// DOS text mode ends a file at its first Ctrl-Z.
constexpr char kEndOfText = '\x1a';

class Walker {
public:
    explicit Walker(WalkContext& context) : c_(context) {}

    void walk() {
        walkPath_ = std::string(1, c_.driveLetter) + ":\\";
        // A drive that is not ready has nothing to read, and that is told
        // where the drive was chosen: none of it is a part not read.
        ready_ = c_.drive.ready();
        walkDirectory();
    }

private:
    // walkPath_ ends with a backslash; the drive sees it without the drive
    // letter and colon. The directory is read once: the comment files, the
    // file phase and the directory phase all take the one listing.
    void walkDirectory() {
        const bool counting = c_.insertion.indexFull;
        if (!counting) c_.ui.status({StatusKind::Position, "Scan to " + shownText(walkPath_)});
        currentDirectory_ = walkPath_;
        const std::string directory = walkPath_.substr(2);
        const platform::DirectoryListing listing = c_.drive.list(directory);
        if (c_.signature) c_.signature->add(directory, listing);
        // What was read before the failure is registered all the same.
        if (listing.status != platform::DriveStatus::Okay) unread(c_.unread.directories, walkPath_);

        CommentList comments;
        if (!counting) readCommentFiles(directory, listing, comments);
        filePhase(directory, listing, comments);
        // The comments belong to this directory's files only.
        comments.clear();
        directoryPhase(listing);
    }

    void readCommentFiles(const std::string& directory, const platform::DirectoryListing& listing,
                          CommentList& comments) {
        if (!c_.settings.commentFileName.empty())
            readCommentFile(directory, c_.settings.commentFileName, listing, comments);
        readCommentFile(directory, kStandardCommentFile, listing, comments);
    }

    // A comment file is a file of the directory, found in its listing as
    // the drive would find it; a -D name that holds a path of its own is
    // left to the drive.
    void readCommentFile(const std::string& directory, std::string_view name, const platform::DirectoryListing& listing,
                         CommentList& comments) {
        std::optional<std::string> text;
        std::string fileName(name);
        platform::DriveStatus status = platform::DriveStatus::Okay;
        if (isPlainName(name)) {
            const platform::DirectoryEntry* file = listing.findFile(name);
            if (!file) return;
            fileName = file->name;
        }
        text = c_.drive.readCommentFile(directory + fileName, status);
        // A directory without one is the rule; one that is there but could
        // not be read is not, and the lines read before the failure count.
        if (failed(status)) unread(c_.unread.commentFiles, currentDirectory_ + fileName);
        if (!text) return;
        if (!comments.addFileText(*text)) c_.ui.failure({FailureKind::OutOfMemory, {}});
    }

    static bool isPlainName(std::string_view name) {
        if (name.empty() || name == "." || name == "..") return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (isLeadByte(static_cast<unsigned char>(name[i]))) ++i;
            else if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return false;
        }
        return true;
    }

    // Normal, read-only, archive and hidden files; system files are not
    // registered.
    void filePhase(const std::string& directory, const platform::DirectoryListing& listing,
                   const CommentList& comments) {
        for (const platform::DirectoryEntry& entry : listing.entries) {
            if (!platform::searchFinds(entry.attributes, platform::kAttrHidden)) continue;
            if (entry.attributes & platform::kAttrDirectory) continue;
            registerFile(directory, entry, comments);
        }
    }

    void registerFile(const std::string& directory, const platform::DirectoryEntry& entry,
                      const CommentList& comments) {
        // A full index takes nothing more: the rest is counted only.
        if (c_.insertion.indexFull) {
            ++c_.insertion.notStored;
            return;
        }
        std::string comment = comments.commentFor(entry.name);
        // A file without a comment line is found by its long name, as long
        // as a comment line holds.
        if (comment.empty() && !entry.longName.empty()) {
            comment = entry.longName.substr(0, characterBoundary(entry.longName, kCommentLineMax - kCommentColumn));
        }
        // Built in a text kept from one file to the next: a line for every
        // file of a disk.
        found_.assign("Found ");
        found_ += entry.name;
        found_ += " in ";
        found_ += currentDirectory_;
        // A disk's names and comments reach the screen without their
        // control bytes.
        makeShown(found_.data(), found_.size());
        c_.ui.logLine(found_);
        if (!comment.empty()) c_.ui.logLine("      " + shownText(comment));

        c_.insertion.parentEntry = -1;
        int record = store::insertIndexEntry(c_.files, c_.insertion, entry.name, entry.size, entry.date, entry.time,
                                             directory, comment);
        if (c_.insertion.indexFull) return;
        // Members of an archive whose own entry failed carry -1.
        c_.insertion.parentEntry = record;
        if (c_.openArchives) listArchiveMembers(directory, entry.name);
    }

    // An archive whose file cannot be opened or read whole is a part not
    // read; its members listed before the failure stay registered.
    void listArchiveMembers(const std::string& directory, const std::string& fileName) {
        std::optional<ArchiveChoice> choice = archiveChoiceOf(fileName);
        if (!choice) return;
        platform::DriveStatus status = platform::DriveStatus::Okay;
        std::unique_ptr<platform::DriveFile> file = c_.drive.open(directory + fileName, status);
        if (!file) {
            if (failed(status)) unread(c_.unread.archives, currentDirectory_ + fileName);
            return;
        }
        std::uint64_t offset = 0;
        if (choice->selfExtractor) offset = selfExtractorOffset(*file);
        if (!choice->selfExtractor || offset != 0) {
            ArchiveListingContext listing{c_.files, c_.insertion, c_.ui, currentDirectory_, fileName};
            listArchive(choice->kind, *file, offset, listing);
        }
        if (failed(file->status())) unread(c_.unread.archives, currentDirectory_ + fileName);
    }

    // A part that is there but could not be read; NotFound is a part that is
    // not there.
    static bool failed(platform::DriveStatus status) {
        return status == platform::DriveStatus::Damaged || status == platform::DriveStatus::Unreadable;
    }

    // Noted for the end of the registration; nothing is said here.
    void unread(std::vector<std::string>& parts, const std::string& path) {
        if (ready_) parts.push_back(path);
    }

    void directoryPhase(const platform::DirectoryListing& listing) {
        for (const platform::DirectoryEntry& entry : listing.entries) {
            if (!walksInto(entry)) continue;
            std::size_t length = walkPath_.size();
            walkPath_ += entry.name;
            walkPath_ += '\\';
            walkDirectory();
            walkPath_.resize(length);
            currentDirectory_ = walkPath_;
        }
    }

    WalkContext& c_;
    bool ready_ = true;
    std::string walkPath_;
    // Shared with the archive listers: the directory being walked, with
    // drive.
    std::string currentDirectory_;
    std::string found_;  // the line of the file found last
};

}  // namespace

bool walksInto(const platform::DirectoryEntry& entry) {
    return platform::searchFinds(entry.attributes, platform::kAttrDirectory | platform::kAttrHidden) &&
           (entry.attributes & platform::kAttrDirectory) && !entry.name.empty() && entry.name != "." &&
           entry.name != "..";
}

bool CommentList::addFileText(std::string_view text) {
    text = text.substr(0, text.find(kEndOfText));
    try {
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A longer line goes on as the next line; the cut never falls
            // inside a double-byte character.
            while (!line.empty()) {
                std::size_t piece = characterBoundary(line, kCommentLineMax);
                lines_.emplace_back(line.substr(0, piece));
                line.remove_prefix(piece);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CommentList::clear() { std::vector<std::string>().swap(lines_); }

std::string CommentList::commentFor(std::string_view fileName) const {
    if (lines_.empty()) return {};  // most directories have no comment file
    std::string name, extension;
    store::splitFileName(fileName, store::SplitMode::Padded, name, extension);
    // A name part longer than 8 characters matches no line.
    if (name.size() != kNameColumns) return {};
    for (const std::string& line : lines_) {
        if (line.size() < kExtensionColumn + kExtensionColumns) continue;
        if (line.compare(0, kNameColumns, name) != 0) continue;
        if (line.compare(kExtensionColumn, kExtensionColumns, extension) != 0) continue;
        return line.size() > kCommentColumn ? line.substr(kCommentColumn) : std::string();
    }
    return {};
}

void walkDrive(WalkContext& context) {
    Walker(context).walk();
    reportIndexFull(context.insertion, context.ui);
}

void reportIndexFull(const store::Insertion& insertion, FrontEnd& ui) {
    if (!insertion.indexFull) return;
    ui.failure({FailureKind::IndexFull, std::to_string(insertion.notStored)});
}

}  // namespace mox::registration
