#include "disks/fat_drive.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "disks/fat_volume.h"
#include "disks/image_change.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

using fat::DirectoryCursor;
using fat::DirectoryStart;
using fat::Slot;
using fat::Volume;

// DOS's find-first rule over a slot; long-name slots are never found.
bool searchMatches(const Slot& slot, std::uint8_t asked) {
    return !slot.isLongName() && searchFinds(slot.attributes(), asked);
}

// A name that no path can reach (empty, or holding a backslash of its own)
// is damage; a walk that appended it would come back to where it was.
bool reachableName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(name[i]))) ++i;
        else if (name[i] == '\\') return false;
    }
    return true;
}

class FatSearch final : public DirectorySearch {
public:
    // A search of a directory that could not be reached.
    explicit FatSearch(DriveStatus status) : status_(status) {}
    FatSearch(std::shared_ptr<Volume> volume, DirectoryStart start, std::uint8_t attributes)
        : cursor_(std::in_place, std::move(volume), std::move(start)), attributes_(attributes) {}

    DriveStatus status() const override { return status_; }

    bool next(DirectoryEntry& entry) override {
        if (!cursor_) return false;
        Slot slot;
        while (cursor_->next(slot)) {
            if (slot.isEnd()) break;
            if (slot.bytes[0] == fat::kSlotDeleted) {
                longName_.forget();
                continue;
            }
            if (slot.isLongName()) {
                longName_.add(slot.bytes);
                continue;
            }
            std::optional<std::string> longName = longName_.take(slot.bytes);
            if (!searchMatches(slot, attributes_)) continue;
            entry.name = slot.name();
            if (slot.isLabel()) {
                replaceControlBytes(entry.name);
            } else if (!reachableName(entry.name)) {
                // An entry of the directory that no walk can take.
                status_ = DriveStatus::Damaged;
                continue;
            }
            // A long name that only writes the short one in another case
            // says nothing more.
            entry.longName.clear();
            if (longName && !slot.isLabel() && !equalsIgnoreCase(*longName, entry.name)) entry.longName = *longName;
            entry.attributes = slot.attributes();
            entry.date = slot.date();
            entry.time = slot.time();
            entry.size = slot.size();
            return true;
        }
        if (cursor_->status() != DriveStatus::Okay) status_ = cursor_->status();
        cursor_.reset();
        return false;
    }

private:
    std::optional<DirectoryCursor> cursor_;
    std::uint8_t attributes_ = 0;
    LongNameSlots longName_;
    DriveStatus status_ = DriveStatus::Okay;
};

// A file read through its cluster chain. The chain is followed only as far
// as the reads need it, and no further than the stored size asks for.
class FatFile final : public DriveFile {
public:
    FatFile(std::shared_ptr<Volume> volume, std::uint32_t firstCluster, std::uint32_t size)
        : volume_(std::move(volume)), first_(firstCluster), size_(size) {}

    std::uint64_t size() const override { return size_; }
    DriveStatus status() const override { return status_; }

    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        const std::uint32_t clusterBytes = volume_->geometry().bytesPerCluster;
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        while (done < n) {
            std::uint64_t at = offset + done;
            auto cluster = clusterAt(static_cast<std::size_t>(at / clusterBytes));
            // The chain ends before the size that the entry gives.
            if (!cluster) {
                status_ = chainStatus_;
                break;
            }
            std::size_t within = static_cast<std::size_t>(at % clusterBytes);
            std::size_t chunk = std::min<std::size_t>(n - done, clusterBytes - within);
            std::size_t got = volume_->read(volume_->geometry().clusterOffset(*cluster) + within, out + done, chunk);
            done += got;
            if (got < chunk) {
                status_ = volume_->shortReadStatus();
                break;
            }
        }
        return done;
    }

private:
    std::optional<std::uint32_t> clusterAt(std::size_t index) {
        const fat::Geometry& g = volume_->geometry();
        while (clusters_.size() <= index && !chainEnded_) {
            std::uint32_t c = first_;
            if (!clusters_.empty()) {
                Volume::Link link = volume_->nextCluster(clusters_.back());
                c = link.cluster;
                if (link.broken()) chainStatus_ = link.status;
            }
            // A chain that loops or leaves the volume ends the file there.
            if (c == 0 || !g.validCluster(c) || !seen_.insert(c).second) {
                chainEnded_ = true;
                break;
            }
            clusters_.push_back(c);
        }
        if (index < clusters_.size()) return clusters_[index];
        return std::nullopt;
    }

    std::shared_ptr<Volume> volume_;
    std::uint32_t first_;
    std::uint32_t size_;
    std::vector<std::uint32_t> clusters_;
    std::unordered_set<std::uint32_t> seen_;
    bool chainEnded_ = false;
    // Why a read that needs more of the chain cannot have it: an end mark
    // inside the size, a loop or a cluster outside the volume is damage; a
    // table that the host could not read is Unreadable.
    DriveStatus chainStatus_ = DriveStatus::Damaged;
    DriveStatus status_ = DriveStatus::Okay;
};

// The directory part and the file name of a path; no name when the path
// ends with a backslash (which may also be the trail byte of a character).
std::pair<std::vector<std::string>, std::string> splitFilePath(std::string_view path) {
    std::vector<std::string> parts = splitDosPath(path);
    bool endsWithSeparator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
            endsWithSeparator = false;
        } else {
            endsWithSeparator = path[i] == '\\';
        }
    }
    if (parts.empty() || endsWithSeparator) return {std::move(parts), std::string()};
    std::string name = std::move(parts.back());
    parts.pop_back();
    return {std::move(parts), std::move(name)};
}

class FatImageDrive final : public Drive {
public:
    explicit FatImageDrive(std::shared_ptr<Volume> volume) : volume_(std::move(volume)) {}

    using Drive::open;

    bool ready() const override { return volume_ != nullptr; }

    std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        if (!volume_) return std::make_unique<FatSearch>(DriveStatus::NotFound);
        DriveStatus status = DriveStatus::Okay;
        auto start = fat::findDirectory(volume_, splitDosPath(directory), owners_, &found_, &status);
        if (!start) return std::make_unique<FatSearch>(status);
        return std::make_unique<FatSearch>(volume_, std::move(*start), attributes);
    }

    FreeSpace freeSpace() override { return volume_ ? volume_->freeSpace() : FreeSpace{}; }

    std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) override {
        status = DriveStatus::NotFound;
        if (!volume_) return nullptr;
        auto [directoryParts, name] = splitFilePath(path);
        if (name.empty()) return nullptr;
        auto start = fat::findDirectory(volume_, directoryParts, owners_, &found_, &status);
        if (!start) return nullptr;
        DirectoryCursor cursor(volume_, std::move(*start));
        Slot slot;
        while (cursor.next(slot)) {
            if (slot.isEnd()) return nullptr;
            if (slot.bytes[0] == fat::kSlotDeleted || slot.isLongName() || slot.isLabel() || slot.isDirectory())
                continue;
            if (sameDosName(slot.name(), name)) {
                status = DriveStatus::Okay;
                return std::make_unique<FatFile>(volume_, slot.firstCluster(volume_->geometry().type), slot.size());
            }
        }
        // The file may stand in the part of the directory that could not
        // be read.
        if (cursor.status() != DriveStatus::Okay) status = cursor.status();
        return nullptr;
    }

private:
    std::shared_ptr<Volume> volume_;
    std::shared_ptr<fat::ClusterOwners> owners_ = std::make_shared<fat::ClusterOwners>();
    fat::FoundDirectories found_;
};

}  // namespace

std::unique_ptr<Drive> fat::openDrive(std::unique_ptr<ImageBytes> image) {
    return std::make_unique<FatImageDrive>(Volume::open(std::move(image)));
}

std::unique_ptr<Drive> openFatImageDrive(const HostPath& image) { return fat::openDrive(openImageFile(image)); }

}  // namespace mox::disks
