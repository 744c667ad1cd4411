#include "platform/read_only_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/read_at_posix.h"

namespace mox::platform {

struct ReadOnlyFile::Handle {
    int fd;
    ~Handle() { ::close(fd); }
};

ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}

ReadOnlyFile::~ReadOnlyFile() = default;

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const HostPath& path) {
    // Opened without waiting: a FIFO at the path would hold an open for
    // reading until a writer came. It is refused below, as anything that
    // is no regular file.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    std::unique_ptr<Handle> handle(new Handle{fd});
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(std::move(handle), static_cast<std::uint64_t>(st.st_size)));
}

std::optional<std::size_t> ReadOnlyFile::readAt(std::uint64_t offset, void* out, std::size_t n) {
    return readAtFully(handle_->fd, offset, out, n);
}

}  // namespace mox::platform
