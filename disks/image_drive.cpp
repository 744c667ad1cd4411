/*
 * Finds out what an image holds, in a fixed order: a CD-ROM image first, then a disk unwrapped by
 * openDisk, then the FAT volume in it that the partition number picks. Drives and label writes
 * both choose that volume through volumeBytes, so a number means the same volume to either. When a
 * step of opening a drive fails, the caller gets a NotReadyDrive, not a null pointer.
 */
#include "disks/image_drive.h"

#include "disks/fat_drive.h"
#include "disks/fat_volume.h"
#include "disks/image_change.h"
#include "disks/containers.h"
#include "disks/iso_drive.h"
#include "disks/partitions.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

bool holdsFatVolume(ImageBytes& bytes) { return fat::readGeometry(bytes).has_value(); }

// The bytes of the FAT volume that the partition number names.
std::shared_ptr<ImageBytes> volumeBytes(const Disk& disk, unsigned partition) {
    if (disk.floppy) return partition <= 1 ? disk.bytes : nullptr;
    // A disk that is one volume (a raw image, a hard disk formatted whole).
    if (fat::readGeometry(*disk.bytes)) return partition <= 1 ? disk.bytes : nullptr;
    std::vector<Partition> partitions = fatPartitions(disk, holdsFatVolume);
    // 0 and 1 both give index 0, and 2 gives index 1; without the test, 0 - 1 would wrap to a huge
    // unsigned number and find no partition.
    std::size_t index = partition == 0 ? 0 : partition - 1;
    if (index < partitions.size())
        return std::make_shared<SliceBytes>(disk.bytes, partitions[index].offset, partitions[index].length);
    return nullptr;
}

// Gives the FAT code a unique_ptr of its own over bytes that stay shared: a slice from 0 over
// their full length.
std::unique_ptr<ImageBytes> whole(std::shared_ptr<ImageBytes> bytes) {
    // Read before the move below, which leaves `bytes` null.
    std::uint64_t size = bytes->size();
    return std::make_unique<SliceBytes>(std::move(bytes), 0, size);
}

}  // namespace

std::unique_ptr<Drive> openImageDrive(std::shared_ptr<ImageBytes> file, unsigned partition) {
    if (!file) return std::make_unique<NotReadyDrive>();
    if (iso::isIsoImage(*file)) {
        if (partition > 1) return std::make_unique<NotReadyDrive>();
        return iso::openDrive(std::move(file));
    }
    std::shared_ptr<ImageBytes> volume = volumeBytes(openDisk(std::move(file)), partition);
    if (!volume) return std::make_unique<NotReadyDrive>();
    return fat::openDrive(whole(std::move(volume)));
}

std::unique_ptr<Drive> openImageDrive(const HostPath& image, unsigned partition) {
    std::unique_ptr<ImageBytes> file = openImageFile(image);
    if (!file) return std::make_unique<NotReadyDrive>();
    return openImageDrive(std::move(file), partition);
}

LabelWrite writeImageLabel(const HostPath& image, unsigned partition, std::string_view cp932Label) {
    std::shared_ptr<ImageBytes> file = openImageForChange(image);
    bool writable = file != nullptr;
    // An image that cannot be opened for a change is still opened for reading, so that a CD-ROM
    // image answers ReadOnly and a missing volume Damaged, not Failed; fat::writeLabel is then
    // told that it is not writable.
    if (!writable) file = openImageFile(image);
    if (!file) return LabelWrite::Failed;
    if (iso::isIsoImage(*file)) return LabelWrite::ReadOnly;
    Disk disk = openDisk(file);
    std::shared_ptr<ImageBytes> volume = volumeBytes(disk, partition);
    if (!volume) return LabelWrite::Damaged;
    return fat::writeLabel(whole(std::move(volume)), writable && !disk.writeProtected, cp932Label);
}

std::string imageJournalHint(char letter, const HostPath& image) {
    std::optional<HostPath> journal = imageJournalLeft(image);
    if (!journal) return {};
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return "ドライブ " + std::string(1, letter) + ": のディスクイメージは開きません，" + fromHostPath(*journal) +
           " は書きかけの変更を戻すための記録ですが，このイメージのものと確かめられないか，今は戻せません";
}

}  // namespace mox::disks
