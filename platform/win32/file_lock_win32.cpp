/*
 * Holds a lock on one byte, at offset 0, of a lock file. acquire opens or makes the file, refuses
 * anything but a plain disk file and asks for the byte without waiting. On success the open handle
 * passes to a WindowsLock, whose destructor unlocks that same byte and closes the handle, so the
 * lock lasts as long as the object.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

class WindowsLock : public FileLock {
public:
    explicit WindowsLock(HANDLE file) : file_(file) {}
    ~WindowsLock() override {
        OVERLAPPED at{};
        ::UnlockFileEx(file_, 0, 1, 0, &at);
        ::CloseHandle(file_);
    }

private:
    HANDLE file_;
};

}  // namespace

FileLock::Result FileLock::acquire(std::string_view cp932Path, Mode mode, std::unique_ptr<FileLock>& lock) {
    // An old lock in the caller's pointer is let go first, or taking the same path again could
    // come back Busy against itself. Every failure below leaves the pointer empty.
    lock.reset();
    const std::wstring path = toHostPath(cp932Path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The reparse point itself is opened, never what it points to: a link
    // planted there (a dangling one too) is refused below, and no file is
    // made where it points.
    const DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, attributes, nullptr);
    // A shared lock needs no write access, so a read-only file can still be locked if it exists
    // already.
    if (file == INVALID_HANDLE_VALUE && mode == Mode::Shared) {
        file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return Result::CannotOpen;
    BY_HANDLE_FILE_INFORMATION information;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(file);
        return Result::CannotOpen;
    }
    OVERLAPPED at{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!::LockFileEx(file, flags, 0, 1, 0, &at)) {
        // Taken before CloseHandle, which may change the last error.
        DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::Busy : Result::CannotOpen;
    }
    lock = std::make_unique<WindowsLock>(file);
    return Result::Taken;
}

}  // namespace mox::platform
