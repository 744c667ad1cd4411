/*
 * Keeps the drive last opened by path and gives out small handles that share it, so repeated opens
 * of one path reach the platform once, until another path or forget() intervenes.
 */
#include "console/reused_drive.h"

#include <utility>

namespace mox::console {

namespace {

// One of the handles of a drive kept open.
class SharedDrive final : public platform::Drive {
public:
    // Each handle owns a share of the drive, so one still in use keeps working after forget() or
    // after ReusedDrive has moved to another path.
    explicit SharedDrive(std::shared_ptr<platform::Drive> drive) : drive_(std::move(drive)) {}

    bool ready() const override { return drive_->ready(); }
    std::unique_ptr<platform::DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        return drive_->search(directory, attributes);
    }
    platform::DirectoryListing list(std::string_view directory) override { return drive_->list(directory); }
    platform::FreeSpace freeSpace() override { return drive_->freeSpace(); }
    std::unique_ptr<platform::DriveFile> open(std::string_view path, platform::DriveStatus& status) override {
        return drive_->open(path, status);
    }
    std::optional<std::string> readCommentFile(std::string_view path, platform::DriveStatus& status) override {
        return drive_->readCommentFile(path, status);
    }

private:
    std::shared_ptr<platform::Drive> drive_;
};

}  // namespace

std::unique_ptr<platform::Drive> ReusedDrive::open(std::string_view cp932Path) {
    // Paths are compared byte for byte: another spelling of the same path opens the drive anew.
    if (!drive_ || path_ != cp932Path) {
        drive_ = platform::openPathDrive(cp932Path);
        path_ = cp932Path;
    }
    return std::make_unique<SharedDrive>(drive_);
}

void ReusedDrive::forget() {
    drive_.reset();
    path_.clear();
}

}  // namespace mox::console
