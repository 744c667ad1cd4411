// Disks given by their path (batch registration): the same drives that the
// drive map reaches, without a letter.
#include <memory>
#include <string_view>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/fat/fat_drive.h"
#include "platform/files.h"

namespace mox::platform {

std::unique_ptr<Drive> openPathDrive(std::string_view cp932Path) {
    if (directoryExists(cp932Path)) return openHostDirectoryDrive(toHostPath(cp932Path));
    if (fileExists(cp932Path)) return openFatImageDrive(toHostPath(cp932Path));
    return std::make_unique<NotReadyDrive>();
}

LabelWrite writePathDriveLabel(std::string_view cp932Path, std::string_view cp932Label) {
    if (directoryExists(cp932Path)) return writeHostDirectoryLabel(toHostPath(cp932Path), cp932Label);
    if (fileExists(cp932Path)) return writeFatImageLabel(toHostPath(cp932Path), cp932Label);
    return LabelWrite::NotMapped;
}

}  // namespace mox::platform
