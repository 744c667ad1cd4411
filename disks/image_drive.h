// A disk image file as a drive, whatever holds the disk: a raw FAT image, a
// floppy or hard-disk container, a partition of a hard disk, a CD-ROM image.
//
// A partition is named by its number after the image's path and a '#'
// ("pc98.hdi#2"): the FAT partitions counted from 1 in table order (PC/AT:
// primary, then logical). Without a number, or with 1, the first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "disks/image_bytes.h"

namespace mox::disks {

// The drive of an image file; not ready when it cannot be read, holds no
// disk that we recognise, or has no such partition.
std::unique_ptr<platform::Drive> openImageDrive(const platform::HostPath& image, unsigned partition = 0);

// Writes the label of the FAT volume inside, as writeFatImageLabel does;
// ReadOnly for a container marked write-protected and for a CD-ROM image.
platform::LabelWrite writeImageLabel(const platform::HostPath& image, unsigned partition, std::string_view cp932Label);

// What keeps the image that a letter is assigned from being opened when it
// is a journal beside it that was not undone (imageJournalLeft): one
// line of CP932 text that names the journal, for driveNotReadyHint. Empty
// when no journal stands there.
std::string imageJournalHint(char letter, const platform::HostPath& image);

// The same over image bytes (the fuzz targets give it memory).
std::unique_ptr<platform::Drive> openImageDrive(std::shared_ptr<ImageBytes> file, unsigned partition = 0);

// "disk.hdi#2" as the path "disk.hdi" and partition 2: a '#' and one or two
// digits (1 to 99) at the end, after a path of its own. nullopt for any
// other path. The caller takes it only when the whole path names nothing.
template <class Path>
std::optional<std::pair<Path, unsigned>> splitPartitionSuffix(const Path& path) {
    std::size_t n = path.size();
    std::size_t digits = 0;
    while (digits < 2 && digits < n && path[n - 1 - digits] >= '0' && path[n - 1 - digits] <= '9') ++digits;
    if (digits == 0 || n < digits + 2 || path[n - 1 - digits] != '#') return std::nullopt;
    unsigned number = 0;
    for (std::size_t i = n - digits; i < n; ++i) number = number * 10 + static_cast<unsigned>(path[i] - '0');
    if (number == 0) return std::nullopt;
    return std::make_pair(Path(path.substr(0, n - 1 - digits)), number);
}

}  // namespace mox::disks
