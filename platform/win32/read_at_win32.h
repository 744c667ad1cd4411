// One positional read of a handle, for every file the program reads at
// offsets: whole, or shorter only where the file ends.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mox::platform {

// Up to n bytes from offset; nullopt on an error, GetLastError telling
// which.
inline std::optional<std::size_t> readAtFully(HANDLE h, std::uint64_t offset, void* out, std::size_t n) {
    // ReadFile counts in DWORDs: larger reads go in pieces.
    constexpr std::size_t kMaxRead = 1u << 30;
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxRead));
        DWORD got = 0;
        if (!::ReadFile(h, bytes + done, want, &got, &position)) {
            // A read that starts at or past the end says so by this error.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return std::nullopt;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace mox::platform
