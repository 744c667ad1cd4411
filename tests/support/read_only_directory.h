// A directory that the test's process cannot write (POSIX test support): its
// mode 555, and where that does not stop this user (root writes regardless
// of modes), a read-only bind mount of it in a mount namespace of the test
// process's own, which the programs it starts inherit. Undone when the
// object goes, so the directory can be removed.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mox::testing {

class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(std::string path) : path_(std::move(path)) {
        if (::chmod(path_.c_str(), 0555) != 0) {
            reason_ = "chmod failed: " + std::string(std::strerror(errno));
            return;
        }
        if (!writable()) return;
        // Root: only the file system can refuse it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason_ = "this user writes into a mode-555 directory, and no mount namespace of its own could be "
                      "made for a read-only bind mount: " + std::string(std::strerror(errno));
            return;
        }
        if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason_ = "bind mount failed: " + std::string(std::strerror(errno));
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            reason_ = "read-only remount failed: " + std::string(std::strerror(errno));
            return;
        }
        if (writable()) reason_ = "the read-only bind mount can still be written";
    }
    ~ReadOnlyDirectory() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        ::chmod(path_.c_str(), 0755);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

    // Empty when the directory is read-only; otherwise why it is not.
    const std::string& reason() const { return reason_; }

private:
    // Tries to make a file in it, and leaves none.
    bool writable() {
        std::string probe = path_ + "/write-probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }

    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace mox::testing
