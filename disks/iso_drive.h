// CD-ROM images: ISO 9660, with the Joliet tree where the disc has one (its
// names converted to CP932), else the plain records, whose names are taken
// as their bytes (Japanese discs put Shift-JIS there). Either way a name is
// shown as DOS would show it: an 8.3 name upper-cased and without its
// version, any other name (a file's or a directory's) by an alias unique in
// its directory, as Windows makes them ("LONG-J~1.TEX"), with the name as
// its long name. Read-only: the label is the volume identifier dated by the
// volume's creation date; total bytes the volume's size, free bytes 0.
#pragma once

#include <memory>

#include "platform/drive.h"
#include "disks/image_bytes.h"

namespace mox::disks::iso {

// A primary volume descriptor at sector 16 or after.
bool isIsoImage(ImageBytes& file);

std::unique_ptr<platform::Drive> openDrive(std::shared_ptr<ImageBytes> file);

}  // namespace mox::disks::iso
