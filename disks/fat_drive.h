// FAT12, FAT16 and FAT32 disk images, read (and, for the label, written) by
// our own code with DOS semantics.
#pragma once

#include <memory>
#include <string_view>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "disks/image_bytes.h"

namespace mox::disks {

// A drive over an image file; a drive that is not ready when the file
// cannot be read or holds no volume that we recognise.
std::unique_ptr<platform::Drive> openFatImageDrive(const platform::HostPath& image);

// Writes the volume label as DOS's LABEL does (at most 11 bytes, single-byte
// letters upper-cased): the root directory's label entry, dated now (a free
// entry when there is none), and the boot sector's label field when the
// boot sector has one (and that of FAT32's backup boot sector, which check
// tools compare); nothing else. An empty label removes the entry.
// Failed when the file cannot be opened, ReadOnly when it cannot be written,
// Damaged when it holds no volume that we recognise.
platform::LabelWrite writeFatImageLabel(const platform::HostPath& image, std::string_view cp932Label);

namespace fat {
// The same over image bytes (a volume inside a container or a partition);
// ReadOnly when they are not to be written.
platform::LabelWrite writeLabel(std::unique_ptr<ImageBytes> image, bool writable, std::string_view cp932Label);
}  // namespace fat

}  // namespace mox::disks
