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

namespace {

// What a path given for registration names: a folder, an image file, or
// ("disk.hdi#2") a partition of an image when the whole path names nothing.
struct Named {
    // Holds a folder's path as well as an image's. It is a view into the caller's string, or part
    // of it, so a Named must not outlive the path it was made from.
    std::string_view image;  // CP932
    // 0 when the path was taken whole, without a partition suffix.
    unsigned partition = 0;
    bool folder = false;
};

// The whole path is tried before any suffix is split off, so a file really called "disk.hdi#2" is
// opened as itself; only when there is none does it mean partition 2 of "disk.hdi".
std::optional<Named> named(std::string_view cp932Path) {
    if (directoryExists(cp932Path)) return Named{cp932Path, 0, true};
    if (fileExists(cp932Path)) return Named{cp932Path, 0, false};
    if (auto partition = disks::splitPartitionSuffix(cp932Path); partition && fileExists(partition->first))
        return Named{partition->first, partition->second, false};
    return std::nullopt;
}

// Opening is not enough: one byte must be read, or the end reached. An empty file therefore counts
// as readable, and pathDriveTrouble reports it as NotADisk.
bool readable(std::string_view cp932Path) {
    std::FILE* file = openFile(cp932Path, "rb");
    if (!file) return false;
    char byte = 0;
    const bool read = std::fread(&byte, 1, 1, file) == 1 || std::feof(file);
    std::fclose(file);
    return read;
}

// Normalising works on the text alone: "a/../b" becomes "b" without asking the disk, even where
// "a" is a link. If the path cannot be made absolute, it comes back as given.
HostPath absoluteOf(const HostPath& path) {
    std::error_code error;
    std::filesystem::path made = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return path;
    return made.lexically_normal().native();
}

}  // namespace

std::unique_ptr<Drive> openPathDrive(std::string_view cp932Path) {
    const std::optional<Named> n = named(cp932Path);
    if (!n) return std::make_unique<NotReadyDrive>();
    if (n->folder) return openHostDirectoryDrive(toHostPath(n->image));
    return disks::openImageDrive(toHostPath(n->image), n->partition);
}

LabelWrite writePathDriveLabel(std::string_view cp932Path, std::string_view cp932Label) {
    const std::optional<Named> n = named(cp932Path);
    if (!n) return LabelWrite::NotMapped;
    if (n->folder) return writeHostDirectoryLabel(toHostPath(n->image), cp932Label);
    return disks::writeImageLabel(toHostPath(n->image), n->partition, cp932Label);
}

// The drive is tried first, and a ready one returns the default PathTrouble. Only after a failure
// is the path looked up again to find the reason.
PathTrouble pathDriveTrouble(std::string_view cp932Path) {
    PathTrouble trouble;
    if (openPathDrive(cp932Path)->ready()) return trouble;
    const std::optional<Named> n = named(cp932Path);
    if (!n) {
        trouble.kind = PathTrouble::Missing;
    } else if (n->folder) {
        trouble.kind = PathTrouble::Unreadable;
    } else if (n->partition > 1 && disks::openImageDrive(toHostPath(n->image))->ready()) {
        // The image holds a disk, only not the one asked for.
        trouble.kind = PathTrouble::NoSuchPartition;
        // Only partitions from 2 up get here; a failing "disk.hdi#1" is judged by the readable()
        // test below.
        trouble.image = n->image;
        trouble.partition = n->partition;
    } else {
        trouble.kind = readable(n->image) ? PathTrouble::NotADisk : PathTrouble::Unreadable;
    }
    return trouble;
}

std::optional<PathSource> pathSourceOf(std::string_view cp932Path) {
    const std::optional<Named> n = named(cp932Path);
    if (!n) return std::nullopt;
    return PathSource{absoluteOf(toHostPath(n->image)), n->partition, n->folder};
}

// Nanoseconds since 1970 in UTC. The file clock's own epoch is left to the library, hence the
// conversion to system time before counting.
std::optional<std::int64_t> modifiedTime(const HostPath& path) {
    std::error_code error;
    const std::filesystem::file_time_type when = std::filesystem::last_write_time(std::filesystem::path(path), error);
    if (error) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(when);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

}  // namespace mox::platform
