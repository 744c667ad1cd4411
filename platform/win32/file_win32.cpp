/*
 * Carries File over to Win32 handles and adds the path checks that go with it. File::open turns a
 * FileOpen into access and disposition flags, and can refuse links and devices once the handle
 * shows what was opened. Reads and writes carry their own offsets, so they do not depend on a
 * shared file position. The methods keep a failed call's system error in error_, and close gives
 * the handle back, at the latest from the destructor. createOwnFile clears an old file away before
 * it opens a new one.
 */
#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/win32/read_at_win32.h"

namespace mox::platform {

struct File::Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {

// ReadFile and WriteFile count in DWORDs: larger transfers go in pieces.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE createHandle(const HostPath& path, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The one open of File::open; INVALID_HANDLE_VALUE with the last error set.
HANDLE openAt(const HostPath& path, FileOpen how, Links links) {
    const DWORD access = how == FileOpen::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // The reparse point itself is opened, so that it can be seen and refused.
    const DWORD flags = links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    switch (how) {
        case FileOpen::Read:
        case FileOpen::Update: return createHandle(path, access, OPEN_EXISTING, flags);
        case FileOpen::CreateNew: return createHandle(path, access, CREATE_NEW, flags);
        case FileOpen::UpdateOrCreate: {
            // Not OPEN_ALWAYS alone: an existing file that cannot be opened
            // stays an error, and only a missing one is made.
            HANDLE h = createHandle(path, access, OPEN_EXISTING, flags);
            if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_NOT_FOUND) return h;
            h = createHandle(path, access, CREATE_NEW, flags);
            // Someone else made the file between the two calls: it exists now, so it is opened
            // like any other. This is tried once; if the file is gone again, the caller gets the
            // error.
            if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
                h = createHandle(path, access, OPEN_EXISTING, flags);
            }
            return h;
        }
    }
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

// Splits a 64-bit offset into the two halves Win32 wants: 0x100000005 gives Offset 5 and
// OffsetHigh 1. On a handle opened without FILE_FLAG_OVERLAPPED the call still waits, and the
// structure just sets the position.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

}  // namespace

File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

File::~File() { close(); }

std::unique_ptr<File> File::open(const HostPath& path, FileOpen how, Links links, int* error, bool) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return std::unique_ptr<File>();
    };
    if (int e = crashPoint()) return fail(e);
    HANDLE h = openAt(path, how, links);
    // The last error is read at once, before another system call can replace it.
    if (h == INVALID_HANDLE_VALUE) return fail(static_cast<int>(::GetLastError()));
    if (links == Links::Refuse) {
        // A link, a junction or any other reparse point, a device (CON,
        // NUL, a pipe) in the place of one of our files is refused.
        BY_HANDLE_FILE_INFORMATION information;
        if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &information) ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            ::CloseHandle(h);
            // This check comes after the open and looks at the handle, not the path, so the object
            // checked is the one that will be used. A directory gets the same error as a link.
            return fail(kRefusedLink);
        }
    }
    auto handle = std::make_unique<Handle>();
    handle->h = h;
    if (error) *error = 0;
    return std::unique_ptr<File>(new File(std::move(handle)));
}

// False after close, which empties handle_, as well as for a handle that was never valid.
bool File::isOpen() const { return handle_ && handle_->h != INVALID_HANDLE_VALUE; }

// A count below n means the file ended there, and 0 that offset is at or past the end; neither is
// an error. nullopt is kept for a call that failed.
std::optional<std::size_t> File::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (!beginCall(true)) return std::nullopt;
    std::optional<std::size_t> got = readAtFully(handle_->h, offset, out, n);
    if (!got) error_ = static_cast<int>(::GetLastError());
    return got;
}

bool File::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    if (!beginCall(true)) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from what was really put. With
    // n of 0 nothing is written and the result is true. After a failure, earlier pieces may
    // already be in the file.
    while (done < n) {
        OVERLAPPED position = at(offset + done);
        DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
        DWORD put = 0;
        if (!::WriteFile(handle_->h, bytes + done, want, &put, &position)) {
            error_ = static_cast<int>(::GetLastError());
            return false;
        }
        // Success with no bytes written would repeat this loop forever, so it is reported as a
        // full disk.
        if (put == 0) {
            error_ = ERROR_DISK_FULL;
            return false;
        }
        done += put;
    }
    return true;
}

std::optional<std::uint64_t> File::length() {
    if (!beginCall(false)) return std::nullopt;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_->h, &size)) {
        error_ = static_cast<int>(::GetLastError());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Sets the length either way: a larger value extends the file. It moves the handle's file
// position, which readAt and writeAt do not use.
bool File::truncate(std::uint64_t length) {
    if (!beginCall(true)) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFilePointerEx(handle_->h, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_->h)) {
        error_ = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

bool File::sync() {
    if (!beginCall(true)) return false;
    if (!::FlushFileBuffers(handle_->h)) {
        error_ = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

bool File::close() {
    if (!isOpen()) return true;
    const HANDLE h = handle_->h;
    // The handle leaves the object before anything can fail, so a second close, or the destructor
    // after a failed one, finds nothing open and returns true.
    handle_.reset();
    // An injected failure still gives the handle back, so that a sweep of
    // faults leaks nothing.
    if (int e = crashPoint()) {
        ::CloseHandle(h);
        error_ = e;
        return false;
    }
    if (!::CloseHandle(h)) {
        error_ = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

// The attributes are those of the path itself, not of a link's target. Links are tested before
// directories because a junction carries both attributes and must count as a link.
PathKind pathKind(const HostPath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Unknown;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

// Makes an empty file of the program's own at path, in place of an ordinary file left there.
// Links, directories and devices are refused and stay untouched.
std::unique_ptr<File> createOwnFile(const HostPath& path, int* error, bool privateMode) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return std::unique_ptr<File>();
    };
    switch (pathKind(path)) {
        case PathKind::Missing: break;
        case PathKind::File: {
            if (int e = crashPoint()) return fail(e);
            // A file that vanished since pathKind looked is as good as deleted.
            if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                return fail(static_cast<int>(::GetLastError()));
            }
            break;
        }
        // Still the error of GetFileAttributesW inside pathKind: no other system call has come
        // between.
        case PathKind::Unknown: return fail(static_cast<int>(::GetLastError()));
        case PathKind::Link:
        case PathKind::Directory:
        case PathKind::Other: return fail(kRefusedLink);
    }
    // CREATE_NEW: whatever was put in the place meanwhile is refused.
    return File::open(path, FileOpen::CreateNew, Links::Refuse, error, privateMode);
}

bool isWriteRefusal(int error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_SHARING_VIOLATION;
}

}  // namespace mox::platform
