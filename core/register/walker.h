// The directory walker: every directory of a disk, every file in it as one
// index entry with the comment that the directory's comment files give it,
// and, when archives are opened, the members of archives and
// self-extractors right after the archive's own entry. Directories get no
// entry of their own: each entry records the directory it lives in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "platform/drive.h"

namespace mox::registration {

class FolderSignature;

// A comment file's lines are read in pieces of at most this many bytes; the
// rest of a longer line is a line of its own.
constexpr std::size_t kCommentLineMax = 127;

// The fixed name of the comment file that every directory may hold, beside
// the one named by option -D.
constexpr const char* kStandardCommentFile = "_.hi";

// The comment lines of one directory. Lines are laid out as a DOS directory
// listing: columns 1-8 the name part, 10-12 the extension (both padded with
// spaces), the comment from column 14 on.
class CommentList {
public:
    // Adds the lines of one comment file's text, read as a DOS text file:
    // CR LF ends a line as LF does, Ctrl-Z ends the text, empty lines are
    // skipped. False when memory ran out (the lines before it stay).
    bool addFileText(std::string_view text);
    // Empties the list and gives its memory back.
    void clear();
    bool empty() const { return lines_.empty(); }

    // The comment of a file: the text from column 14 of the earliest line
    // read whose name and extension columns match, empty when none does.
    // Files read first win over files read after them.
    std::string commentFor(std::string_view fileName) const;

private:
    std::vector<std::string> lines_;  // in reading order
};

// The parts of a disk that a registration could not read: told once at its
// end, and a re-registration asks before they replace what the catalogue
// knew.
struct UnreadParts {
    std::vector<std::string> directories;   // DOS paths from the drive letter ("A:\\DOCS\\")
    std::vector<std::string> archives;      // archives whose members could not all be read
    std::vector<std::string> commentFiles;  // comment files that exist but could not be read
    bool label = false;                     // the label could not be read (not: the disk has none)
    bool any() const { return label || !directories.empty() || !archives.empty() || !commentFiles.empty(); }
    std::size_t count() const { return directories.size() + archives.size() + commentFiles.size() + (label ? 1 : 0); }
};

struct WalkContext {
    platform::Drive& drive;
    char driveLetter;
    store::OpenFileTable& files;  // the index open for update, the cache prepared
    store::Insertion& insertion;  // the disk's
    const Settings& settings;    // the -D comment file
    FrontEnd& ui;
    bool openArchives;  // the archive answer
    UnreadParts& unread;  // what could not be read, filled by the walk
    // When given, every directory's listing as the walk reads it (a
    // folder's signature made from the registration's own walk).
    FolderSignature* signature = nullptr;
};

// Whether the walk goes into this entry of a listing. Hidden directories
// are walked too, and on a host directory a name that begins with a dot is
// one of them; only "." and ".." are not.
bool walksInto(const platform::DirectoryEntry& entry);

// Walks the whole disk from its root ("A:\\"), inserting one entry per file
// and archive member; the insertion's entry counter counts them. Once the
// index is full the walk only counts the files it would have registered,
// without a line for them, and tells that count once at its end.
void walkDrive(WalkContext& context);

// Once the index is full: how many entries it could not take (nothing when
// it is not full).
void reportIndexFull(const store::Insertion& insertion, FrontEnd& ui);

}  // namespace mox::registration
