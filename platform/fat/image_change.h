// A change to a disk image made all at once.
//
// Writing a label is a few small writes to an image: the label's directory
// entry and its copies in the boot sector (and the backup boot sector of a
// FAT32 volume). A program that dies between them, or a machine that loses
// power, must leave the disk with its old label or its new one, never a mix.
// The writes of a change wait in memory until flush(), which puts the old
// bytes into a journal beside the image (its name + ".mox-journal") and on
// the disk, then makes the writes, puts the image on the disk and deletes
// the journal. A journal left behind is undone by the next opening of the
// image (openImageFile), before anything of it is read.
#pragma once

#include <memory>

#include "platform/encoding.h"
#include "platform/fat/fat_volume.h"

namespace mox::platform::fat {

// The image file open for a change: reads see the writes not yet made;
// flush() makes them all or none (false, and the image as it was, when it
// could not). nullptr when the file cannot be opened for writing.
std::unique_ptr<ImageBytes> openImageForChange(const HostPath& path);

// Puts an image back as it was before a change that a process left half
// made; nothing when there is no journal. False when there is one and it
// could not be undone now (an image that cannot be written here).
bool recoverImage(const HostPath& path);

// Where the journal of an image's change is kept.
HostPath imageJournalPath(const HostPath& path);

}  // namespace mox::platform::fat
