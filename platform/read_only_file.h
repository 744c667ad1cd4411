// A file of the user's that the program only reads (a disk image), read at
// offsets by one call of the host each: no stream between (a seek and a
// read a call, and a buffer that would copy each block once more), and no
// crash point, since it is none of the catalogue's files (file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/encoding.h"

namespace mox::platform {

class ReadOnlyFile {
public:
    // The regular file at the path (a link is followed), or nullptr when it
    // cannot be opened or is something else.
    static std::unique_ptr<ReadOnlyFile> open(const HostPath& path);

    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Its length when it was opened.
    std::uint64_t size() const { return size_; }
    // Up to n bytes from offset: fewer only where the file ends; nullopt on
    // an error.
    std::optional<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n);

private:
    struct Handle;
    ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size);
    std::unique_ptr<Handle> handle_;
    std::uint64_t size_;
};

}  // namespace mox::platform
