/*
 * Opens an existing disk file for reading at offsets. open checks what the handle refers to and
 * notes its size, readAt passes each read to readAtFully, and the Handle closes itself with the
 * object.
 */
#include "platform/read_only_file.h"

#include <windows.h>

#include "platform/win32/read_at_win32.h"

namespace mox::platform {

struct ReadOnlyFile::Handle {
    HANDLE h;
    ~Handle() { ::CloseHandle(h); }
};

// size is the length at opening and is not refreshed here if another writer changes the file.
ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}

ReadOnlyFile::~ReadOnlyFile() = default;

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const HostPath& path) {
    // Others may go on writing the image (its label is written through a
    // handle of its own).
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // From here the Handle owns h, so each early return below closes it.
    std::unique_ptr<Handle> handle(new Handle{h});
    LARGE_INTEGER size;
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) return nullptr;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(h, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(std::move(handle), static_cast<std::uint64_t>(size.QuadPart)));
}

// Fewer than n bytes means the file ended; nullopt means an error.
std::optional<std::size_t> ReadOnlyFile::readAt(std::uint64_t offset, void* out, std::size_t n) {
    return readAtFully(handle_->h, offset, out, n);
}

}  // namespace mox::platform
