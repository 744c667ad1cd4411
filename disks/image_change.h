// A change to a disk image made all at once.
//
// Writing a label is a few small writes to an image: the label's directory
// entry and its copies in the boot sector (and the backup boot sector of a
// FAT32 volume). A program that dies between them, or a machine that loses
// power, must leave the disk with its old label or its new one, never a mix.
// The writes of a change wait in memory until flush(), which puts the old
// bytes into a journal (platform/journal.h) and on the disk, then makes the
// writes, puts the image on the disk and deletes the journal. A journal left
// behind is undone by the next opening of the image (openImageFile), before
// anything of it is read.
//
// The journal lies beside the image file itself, wherever the path that the
// change was given leads (the link of the drive map, a link to a hard disk
// whose partition is written): the real path of the file and ".mox-journal".
// So every path to the image finds it, and a link that is pointed at another
// image afterwards finds nothing there that is not that image's. The journal
// names the image it was made for, and is undone only into that image.
#pragma once

#include <memory>
#include <optional>

#include "platform/encoding.h"
#include "disks/image_bytes.h"

namespace mox::disks {

// An image file for reading (openImageForChange opens one for a
// change), after a change that a process left half made in it is undone.
// nullptr when the file cannot be opened, or is not to be read
// (recoverImage).
std::unique_ptr<ImageBytes> openImageFile(const platform::HostPath& path);

// The image file open for a change: reads see the writes not yet made;
// flush() makes them all or none (false, and the image as it was, when it
// could not). nullptr when the file cannot be opened for writing, or when a
// journal stands beside it that is not undone (recoverImage).
std::unique_ptr<ImageBytes> openImageForChange(const platform::HostPath& path);

enum class ImageRecovery {
    Clean,      // no journal: nothing to undo
    Undone,     // a change that a process left half made was put back
    LeftAlone,  // a journal stands there that is not known to be this image's: neither undone nor deleted
    Failed,     // the image's journal cannot be read, or the image cannot be written, now
};

// Puts an image back as it was before a change that a process left half
// made. The image is not to be read after LeftAlone or Failed: what it
// holds may be half changed.
ImageRecovery recoverImage(const platform::HostPath& path);

// Where the journal of an image's change is kept: beside the real file.
platform::HostPath imageJournalPath(const platform::HostPath& path);

// The journal that keeps an image from being opened (after LeftAlone or
// Failed), for the message that says so; nullopt when none stands there.
std::optional<platform::HostPath> imageJournalLeft(const platform::HostPath& path);

}  // namespace mox::disks
