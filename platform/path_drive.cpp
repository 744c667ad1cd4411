// Disks given by their path (batch registration): the same drives that the
// drive map reaches, without a letter.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <string_view>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "disks/image_drive.h"
#include "platform/host.h"
#include "platform/path_source.h"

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

namespace {

bool readable(std::string_view cp932Path) {
    std::FILE* file = openFile(cp932Path, "rb");
    if (!file) return false;
    char byte = 0;
    const bool read = std::fread(&byte, 1, 1, file) == 1 || std::feof(file);
    std::fclose(file);
    return read;
}

HostPath absoluteOf(const HostPath& path) {
    std::error_code error;
    std::filesystem::path made = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return path;
    return made.lexically_normal().native();
}

}  // namespace

PathTrouble pathDriveTrouble(std::string_view cp932Path) {
    PathTrouble trouble;
    if (openPathDrive(cp932Path)->ready()) return trouble;
    if (directoryExists(cp932Path)) {
        trouble.kind = PathTrouble::Unreadable;
    } else if (fileExists(cp932Path)) {
        trouble.kind = readable(cp932Path) ? PathTrouble::NotADisk : PathTrouble::Unreadable;
    } else if (auto partition = disks::splitPartitionSuffix(cp932Path); partition && fileExists(partition->first)) {
        // The image holds a disk, only not the one asked for.
        if (disks::openImageDrive(toHostPath(partition->first))->ready() && partition->second > 1) {
            trouble.kind = PathTrouble::NoSuchPartition;
            trouble.image = partition->first;
            trouble.partition = partition->second;
        } else {
            trouble.kind = readable(partition->first) ? PathTrouble::NotADisk : PathTrouble::Unreadable;
        }
    } else {
        trouble.kind = PathTrouble::Missing;
    }
    return trouble;
}

std::optional<PathSource> pathSourceOf(std::string_view cp932Path) {
    if (directoryExists(cp932Path)) return PathSource{absoluteOf(toHostPath(cp932Path)), 0, true};
    if (fileExists(cp932Path)) return PathSource{absoluteOf(toHostPath(cp932Path)), 0, false};
    if (auto partition = disks::splitPartitionSuffix(cp932Path); partition && fileExists(partition->first))
        return PathSource{absoluteOf(toHostPath(partition->first)), partition->second, false};
    return std::nullopt;
}

std::optional<std::int64_t> modifiedTime(const HostPath& path) {
    std::error_code error;
    const std::filesystem::file_time_type when = std::filesystem::last_write_time(std::filesystem::path(path), error);
    if (error) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(when);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

}  // namespace mox::platform
