// A host directory as the root of a disk (POSIX).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/host_directory_common.h"

namespace mox::platform {

namespace {

// Wine's place for a drive's label; it is no file of the disk.
constexpr const char* kLabelFile = ".windows-label";
using hostdir::kMaxFileSize;
using hostdir::kMaxShownBytes;
using Listed = hostdir::Listed<std::string>;
using ListedSearch = hostdir::ListedSearch<std::string>;

// Adds a slash only where one is missing: "/" and "a" give "/a", not "//a".
std::string childPath(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.back() != '/' ? directory + "/" + name : directory + name;
}

DosDateTime dosDateTimeOf(const struct timespec& modified) {
    struct tm local {};
    if (localtime_r(&modified.tv_sec, &local) == nullptr) {
        // A time that cannot be broken down gets a year just outside the range of a DOS date, 1980
        // to 2107, on the side where it lies.
        return modified.tv_sec < 0 ? packDosDateTime(1979, 1, 1, 0, 0, 0) : packDosDateTime(2108, 1, 1, 0, 0, 0);
    }
    // struct tm counts years from 1900 and months from 0.
    return packDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}

// A host name as the disk shows it. A backslash or a control character
// could not stand in a DOS path or a listing line: they become '_' like the
// characters that CP932 lacks.
std::string diskNameOf(const std::string& hostName) {
    std::string name = fromHostPath(hostName);
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A two-byte character is stepped over whole. Its second byte may be 0x5C, the value of a
        // backslash, and changing that would turn the character into another one. A lead byte at
        // the very end has no partner and stays as it is.
        if (isLeadByte(c) && i + 1 < name.size()) ++i;
        else if (c == '\\' || c < 0x20 || c == 0x7F) name[i] = '_';
    }
    return name;
}

// Why the host gave no directory or file: gone, or put out of the walk's
// reach by a link in its place (which is not followed), is not there; a
// refusal or an error of the host is a part of the disk that could not be
// read.
DriveStatus statusOfError(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP ? DriveStatus::NotFound : DriveStatus::Unreadable;
}

// A regular file opened for reading, and its stat; -1 with `status` saying
// why not. O_NONBLOCK, so a pipe put in the file's place cannot make the
// walk wait: anything else put there (a pipe, a device) is no file of the
// disk.
int openRegularFile(const std::string& path, struct stat& st, DriveStatus& status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = statusOfError(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0) status = DriveStatus::Unreadable;
    else status = S_ISREG(st.st_mode) ? DriveStatus::Okay : DriveStatus::NotFound;
    if (status != DriveStatus::Okay) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole of a regular file; nullopt for anything else (NotFound) or
// one that cannot be opened. A read that fails ends the text there, with
// `status` Unreadable.
std::optional<std::string> readRegularFile(const std::string& path, DriveStatus& status,
                                           std::size_t limit = SIZE_MAX) {
    struct stat st {};
    const int fd = openRegularFile(path, st, status);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    while (text.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = DriveStatus::Unreadable;
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// A directory that the walk has reached; a link put in its place since is
// not followed. nullptr with errno set when it cannot be opened.
DIR* openDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return dir;
}

// The next entry of a directory; nullptr at its end, or with `failed` set
// where the host could not read it on.
const dirent* nextEntry(DIR* dir, bool& failed) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (d == nullptr && errno != 0) failed = true;
    return d;
}

class HostFile : public DriveFile {
public:
    HostFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~HostFile() override { ::close(fd_); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    std::uint64_t size() const override { return size_; }
    DriveStatus status() const override { return status_; }

    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return 0;
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, n - done,
                                  static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) status_ = DriveStatus::Unreadable;
            // 0: the file ends here, shorter than when it was opened.
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_;
    DriveStatus status_ = DriveStatus::Okay;
};

class HostDirectoryDrive : public Drive {
public:
    HostDirectoryDrive(std::string root, dev_t device) : root_(std::move(root)), device_(device), paths_(root_) {}

    using Drive::open;
    using Drive::readCommentFile;

    bool ready() const override { return true; }

    std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        std::vector<std::string> components = hostdir::pathComponents(directory);
        DriveStatus status = DriveStatus::Okay;
        std::optional<std::string> host = resolveDirectory(components, status);
        if (!host) return std::make_unique<ListedSearch>(std::vector<Listed>{}, attributes, status);
        std::vector<Listed> entries = list(*host, components, attributes, status);
        return std::make_unique<ListedSearch>(std::move(entries), attributes, status);
    }

    FreeSpace freeSpace() override {
        struct statvfs fs {};
        if (statvfs(root_.c_str(), &fs) != 0) return {};
        auto shown = [](std::uint64_t blocks, std::uint64_t size) {
            // Compared by division, because blocks * size could overflow 64 bits before it was
            // checked. With a size of 4096 the product is formed only if blocks is at most
            // kMaxShownBytes / 4096.
            if (size != 0 && blocks > kMaxShownBytes / size) return static_cast<std::uint32_t>(kMaxShownBytes);
            return static_cast<std::uint32_t>(blocks * size);
        };
        // The block counts are in units of f_frsize; f_bsize serves where that is zero. The free
        // space is f_bavail, what an ordinary user may still fill, without the blocks reserved for
        // root.
        std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
        return {shown(fs.f_blocks, unit), shown(fs.f_bavail, unit)};
    }

    std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) override {
        std::optional<std::string> host = resolveFile(path, status);
        if (!host) return nullptr;
        struct stat st {};
        const int fd = openRegularFile(*host, st, status);
        if (fd < 0) return nullptr;
        return std::make_unique<HostFile>(fd, static_cast<std::uint64_t>(st.st_size));
    }

    std::optional<std::string> readCommentFile(std::string_view path, DriveStatus& status) override {
        std::optional<std::string> host = resolveFile(path, status);
        if (!host) return std::nullopt;
        std::optional<std::string> bytes = readRegularFile(*host, status);
        if (!bytes) return std::nullopt;
        return hostdir::cp932TextOf(*bytes, '?');
    }

private:
    // The directory's entries in the order the disk shows them: "." and
    // ".." first (not in the root, as on DOS), then by CP932 bytes; and in
    // `status` whether they are all of them.
    std::vector<Listed> list(const std::string& host, const std::vector<std::string>& components,
                             std::uint8_t asked, DriveStatus& status) {
        status = DriveStatus::Okay;
        const bool root = components.empty();
        std::vector<Listed> entries;
        if (root && (asked & kAttrLabel)) {
            if (std::optional<Listed> label = labelEntry(status)) entries.push_back(std::move(*label));
        }
        // The label file is no entry of the directory: a search for the
        // label alone does not read it.
        if (root && searchFindsLabelOnly(asked)) return entries;
        if (!root) {
            entries.push_back(dotEntry(".", host));
            entries.push_back(dotEntry("..", childPath(host, "..")));
        }
        std::size_t firstNamed = entries.size();

        DIR* dir = openDirectory(host);
        if (dir == nullptr) {
            status = statusOfError(errno);
            return entries;
        }
        const int fd = dirfd(dir);
        std::string key = hostdir::cacheKey(components);
        bool failed = false;
        while (const dirent* d = nextEntry(dir, failed)) {
            std::string name = d->d_name;
            if (name == "." || name == ".." || (root && name == kLabelFile)) continue;
            struct stat st {};
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the directory was read; anything else is an
                // entry that could not be read.
                if (errno != ENOENT) failed = true;
                continue;
            }
            // A link to a file is that file; a link to a directory is not
            // followed, so that the walk cannot loop or leave the disk.
            if (S_ISLNK(st.st_mode) && (fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))) continue;
            const bool directory = S_ISDIR(st.st_mode);
            if (directory ? st.st_dev != device_ : !S_ISREG(st.st_mode)) continue;

            Listed listed;
            listed.hostName = name;
            listed.entry.name = directory ? diskNameOf(name) : hostdir::fileNameForm(diskNameOf(name));
            listed.entry.attributes = directory ? kAttrDirectory : kAttrArchive;
            if (name[0] == '.') listed.entry.attributes |= kAttrHidden;
            if (!directory && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) listed.entry.attributes |= kAttrReadOnly;
            DosDateTime stamp = dosDateTimeOf(st.st_mtim);
            listed.entry.date = stamp.date;
            listed.entry.time = stamp.time;
            if (!directory) {
                std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
                listed.entry.size = static_cast<std::uint32_t>(std::min(size, kMaxFileSize));
            }
            entries.push_back(std::move(listed));
        }
        closedir(dir);
        if (failed) status = DriveStatus::Unreadable;

        hostdir::sortByDiskName(entries, firstNamed);
        hostdir::giveAliases(entries, firstNamed);
        paths_.rememberListing(key, host, entries, firstNamed, childPath);
        return entries;
    }

    Listed dotEntry(const char* name, const std::string& host) const {
        Listed listed;
        listed.hostName = name;
        listed.entry.name = name;
        listed.entry.attributes = kAttrDirectory;
        struct stat st {};
        // The path serves only for the time stamp; if stat fails, the entry is listed without one
        // being set.
        if (::stat(host.c_str(), &st) == 0) {
            DosDateTime stamp = dosDateTimeOf(st.st_mtim);
            listed.entry.date = stamp.date;
            listed.entry.time = stamp.time;
        }
        return listed;
    }

    // Read afresh on every search: a label command may just have written it.
    // No label file is no label; one that cannot be read leaves `status`
    // Unreadable.
    std::optional<Listed> labelEntry(DriveStatus& status) const {
        std::string path = childPath(root_, kLabelFile);
        DriveStatus read = DriveStatus::Okay;
        std::optional<std::string> bytes = readRegularFile(path, read, 4096);
        if (read == DriveStatus::Unreadable) {
            status = read;
            return std::nullopt;
        }
        if (!bytes) return std::nullopt;
        std::string label = hostdir::labelOfLabelFile(*bytes);
        if (label.empty()) return std::nullopt;
        Listed listed;
        listed.entry.name = labelInFileNameForm(label);
        listed.entry.wholeLabel = label;
        listed.entry.attributes = kAttrLabel;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            DosDateTime stamp = dosDateTimeOf(st.st_mtim);
            listed.entry.date = stamp.date;
            listed.entry.time = stamp.time;
        }
        return listed;
    }

    // The host name in `host` of the entry that a CP932 name stands for: the
    // name exactly as listed first, then without regard to case as DOS
    // matches. "." and ".." are no names here, so no path leaves the root.
    std::optional<std::string> findEntry(const std::string& host, const std::string& want, bool wantDirectory,
                                         bool root, DriveStatus& status) const {
        status = DriveStatus::NotFound;
        if (want == "." || want == "..") return std::nullopt;
        DIR* dir = openDirectory(host);
        if (dir == nullptr) {
            status = statusOfError(errno);
            return std::nullopt;
        }
        const int fd = dirfd(dir);
        // (exact?, CP932 name, host name): the order in which they are tried.
        std::vector<std::tuple<bool, std::string, std::string>> candidates;
        bool failed = false;
        while (const dirent* d = nextEntry(dir, failed)) {
            std::string name = d->d_name;
            if (name == "." || name == ".." || (root && name == kLabelFile)) continue;
            std::string disk = wantDirectory ? diskNameOf(name) : hostdir::fileNameForm(diskNameOf(name));
            if (hostdir::sameDiskName(disk, want)) candidates.emplace_back(disk != want, std::move(disk), name);
        }
        std::sort(candidates.begin(), candidates.end());
        std::optional<std::string> found;
        for (const auto& [inexact, disk, name] : candidates) {
            struct stat st {};
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) failed = true;
                continue;
            }
            if (wantDirectory ? S_ISDIR(st.st_mode) && st.st_dev == device_
                              : S_ISREG(st.st_mode) ||
                                    (S_ISLNK(st.st_mode) && fstatat(fd, name.c_str(), &st, 0) == 0 &&
                                     S_ISREG(st.st_mode))) {
                found = childPath(host, name);
                break;
            }
        }
        closedir(dir);
        if (found) status = DriveStatus::Okay;
        // The entry may be in the part that could not be read.
        else if (failed) status = DriveStatus::Unreadable;
        return found;
    }

    auto finder() const {
        return [this](const std::string& host, const std::string& want, bool wantDirectory, bool root,
                      DriveStatus& status) { return findEntry(host, want, wantDirectory, root, status); };
    }
    std::optional<std::string> resolveDirectory(const std::vector<std::string>& components, DriveStatus& status) {
        return paths_.resolveDirectory(components, finder(), status);
    }
    std::optional<std::string> resolveFile(std::string_view path, DriveStatus& status) {
        return paths_.resolveFile(path, finder(), status);
    }

    // Must stay declared before paths_: members are initialised in order of declaration, and
    // paths_ is constructed from root_.
    std::string root_;
    dev_t device_;
    hostdir::HostPaths<std::string> paths_;
};

}  // namespace

std::unique_ptr<Drive> openHostDirectoryDrive(const HostPath& root) {
    // The directory the link points at now: repointing the link later is
    // the next disk, not a change of this one.
    char* resolved = realpath(root.c_str(), nullptr);
    // A root that is missing or unusable gives a drive that is not ready, so the caller receives
    // an object in either case.
    if (resolved == nullptr) return std::make_unique<NotReadyDrive>();
    std::string path = resolved;
    std::free(resolved);
    struct stat st {};
    // Listing the directory needs read permission, reaching the files in it needs search
    // permission.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(path.c_str(), R_OK | X_OK) != 0)
        return std::make_unique<NotReadyDrive>();
    return std::make_unique<HostDirectoryDrive>(path, st.st_dev);
}

LabelWrite writeHostDirectoryLabel(const HostPath& root, std::string_view cp932Label) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return LabelWrite::NotMapped;
    std::string text = hostdir::labelFileText(cp932Label);
    // A new file put in place in one step: a reader never sees half a label.
    std::string path = childPath(root, kLabelFile);
    std::string temporary = path + "." + std::to_string(getpid()) + ".new";
    // Made new: a file left in its place (a hard link to another file too)
    // is removed, not emptied, and a symbolic link is refused.
    int error = 0;
    std::unique_ptr<File> file = createOwnFile(temporary, &error, false);
    if (!file) return error == EACCES || error == EROFS || error == EPERM ? LabelWrite::ReadOnly : LabelWrite::Failed;
    bool written = file->writeAt(0, text.data(), text.size());
    written = file->close() && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return LabelWrite::Failed;
    }
    return LabelWrite::Written;
}

}  // namespace mox::platform
