#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/posix/read_at_posix.h"

namespace mox::platform {

struct File::Handle {
    int fd = -1;
};

namespace {

int accessFlags(FileOpen how) { return how == FileOpen::Read ? O_RDONLY : O_RDWR; }

int openDescriptor(const HostPath& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The one open of File::open; -1 with errno set.
int openAt(const HostPath& path, FileOpen how, Links links, mode_t mode) {
    int flags = accessFlags(how) | O_CLOEXEC;
    // O_NONBLOCK: a FIFO planted in a file's place must not hold the open
    // until a writer comes; what is opened is looked at below.
    if (links == Links::Refuse) flags |= O_NOFOLLOW | O_NONBLOCK;
    switch (how) {
        case FileOpen::Read:
        case FileOpen::Update: return openDescriptor(path, flags, 0);
        case FileOpen::CreateNew: return openDescriptor(path, flags | O_CREAT | O_EXCL, mode);
        case FileOpen::UpdateOrCreate: {
            // Never O_CREAT without O_EXCL: the file is made only where
            // nothing stands, and an existing one that cannot be opened is
            // an error, not a file to empty or to make again.
            int fd = openDescriptor(path, flags, 0);
            if (fd >= 0 || errno != ENOENT) return fd;
            fd = openDescriptor(path, flags | O_CREAT | O_EXCL, mode);
            // Made by someone else meanwhile: theirs is opened as it is.
            if (fd < 0 && errno == EEXIST) fd = openDescriptor(path, flags, 0);
            return fd;
        }
    }
    errno = EINVAL;
    return -1;
}

}  // namespace

File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

File::~File() { close(); }

std::unique_ptr<File> File::open(const HostPath& path, FileOpen how, Links links, int* error, bool privateMode) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return std::unique_ptr<File>();
    };
    if (int e = crashPoint()) return fail(e);
    int fd = openAt(path, how, links, privateMode ? 0600 : 0666);
    // FreeBSD tells a link that O_NOFOLLOW met by EMLINK.
    if (fd < 0) return fail(links == Links::Refuse && (errno == ELOOP || errno == EMLINK) ? kRefusedLink : errno);
    if (links == Links::Refuse) {
        // O_NOFOLLOW stops a link; a device, a FIFO or a directory in the
        // place of one of our files is refused as well.
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(kRefusedLink);
        }
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            int e = errno;
            ::close(fd);
            return fail(e);
        }
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    if (error) *error = 0;
    return std::unique_ptr<File>(new File(std::move(handle)));
}

bool File::isOpen() const { return handle_ && handle_->fd >= 0; }

std::optional<std::size_t> File::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (!beginCall(true)) return std::nullopt;
    std::optional<std::size_t> got = readAtFully(handle_->fd, offset, out, n);
    if (!got) error_ = errno;
    return got;
}

bool File::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    if (!beginCall(true)) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(handle_->fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (put == 0) {
            // A write of nothing that reports no error would loop for ever.
            error_ = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::uint64_t> File::length() {
    if (!beginCall(false)) return std::nullopt;
    struct stat st;
    if (::fstat(handle_->fd, &st) != 0) {
        error_ = errno;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::truncate(std::uint64_t length) {
    if (!beginCall(true)) return false;
    int result;
    do {
        result = ::ftruncate(handle_->fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) error_ = errno;
    return result == 0;
}

bool File::sync() {
    if (!beginCall(true)) return false;
    int result;
    do {
#ifdef __linux__
        // The data and the length; the times are not ours to keep.
        result = ::fdatasync(handle_->fd);
#else
        result = ::fsync(handle_->fd);
#endif
    } while (result != 0 && errno == EINTR);
    if (result != 0) error_ = errno;
    return result == 0;
}

bool File::close() {
    if (!isOpen()) return true;
    const int fd = handle_->fd;
    handle_.reset();
    // A failed close still gives the descriptor back (and an injected
    // failure does the same, so that a sweep of faults leaks nothing); it is
    // never retried, since the number may already be another file's.
    if (int e = crashPoint()) {
        ::close(fd);
        error_ = e;
        return false;
    }
    if (::close(fd) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

PathKind pathKind(const HostPath& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    }
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

std::unique_ptr<File> createOwnFile(const HostPath& path, int* error, bool privateMode) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return std::unique_ptr<File>();
    };
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail(kRefusedLink);
        if (int e = crashPoint()) return fail(e);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errno);
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    // O_EXCL: whatever was put in the place meanwhile (a link too) is
    // refused, never opened.
    return File::open(path, FileOpen::CreateNew, Links::Refuse, error, privateMode);
}

bool isWriteRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace mox::platform
