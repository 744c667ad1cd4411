#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

class PosixLock : public FileLock {
public:
    explicit PosixLock(int fd) : fd_(fd) {}
    // Closing the descriptor releases the process's record locks on the
    // file; nothing else in the program opens the lock file.
    ~PosixLock() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

FileLock::Result FileLock::acquire(std::string_view cp932Path, Mode mode, std::unique_ptr<FileLock>& lock) {
    lock.reset();
    const std::string path = toHostPath(cp932Path);
    // Only what stands at the path itself: a link planted there (a dangling
    // one too) would have the file made or opened where it points.
    // O_NONBLOCK, so that a FIFO there does not hold the open; the lock file
    // holds nothing, so it is made for every user who shares the database.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    // A reader on a medium it cannot write still takes its shared lock.
    if (fd < 0 && mode == Mode::Shared) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return Result::CannotOpen;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::CannotOpen;
    }
    struct flock request {};
    request.l_type = mode == Mode::Exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 1;
    if (::fcntl(fd, F_SETLK, &request) != 0) {
        int error = errno;
        ::close(fd);
        return error == EACCES || error == EAGAIN ? Result::Busy : Result::CannotOpen;
    }
    lock = std::make_unique<PosixLock>(fd);
    return Result::Taken;
}

}  // namespace mox::platform
