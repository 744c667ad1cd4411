// Disks given by their path (batch registration): the same drives that the
// drive map reaches, without a letter.
#include <memory>
#include <string_view>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "disks/image_drive.h"

namespace mox::platform {

std::unique_ptr<Drive> openPathDrive(std::string_view cp932Path) {
    if (directoryExists(cp932Path)) return openHostDirectoryDrive(toHostPath(cp932Path));
    if (fileExists(cp932Path)) return disks::openImageDrive(toHostPath(cp932Path));
    // "disk.hdi#2": a partition of an image.
    if (auto partition = disks::splitPartitionSuffix(cp932Path); partition && fileExists(partition->first))
        return disks::openImageDrive(toHostPath(partition->first), partition->second);
    return std::make_unique<NotReadyDrive>();
}

LabelWrite writePathDriveLabel(std::string_view cp932Path, std::string_view cp932Label) {
    if (directoryExists(cp932Path)) return writeHostDirectoryLabel(toHostPath(cp932Path), cp932Label);
    if (fileExists(cp932Path)) return disks::writeImageLabel(toHostPath(cp932Path), 0, cp932Label);
    if (auto partition = disks::splitPartitionSuffix(cp932Path); partition && fileExists(partition->first))
        return disks::writeImageLabel(toHostPath(partition->first), partition->second, cp932Label);
    return LabelWrite::NotMapped;
}

}  // namespace mox::platform
