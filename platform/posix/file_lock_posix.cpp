#include "platform/file_lock.h"

#include <fcntl.h>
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
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A reader on a medium it cannot write still takes its shared lock.
    if (fd < 0 && mode == Mode::Shared) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result::CannotOpen;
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
