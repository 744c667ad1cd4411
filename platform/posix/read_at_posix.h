// One positional read of a descriptor, for every file the program reads at
// offsets: whole, or shorter only where the file ends.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mox::platform {

// Up to n bytes from offset; nullopt on an error, errno telling which.
inline std::optional<std::size_t> readAtFully(int fd, std::uint64_t offset, void* out, std::size_t n) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;  // the end of the file
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace mox::platform
