/*
 * Resolves a path through realpath, which allocates its result; the text is copied and the buffer
 * freed.
 */
#include <cstdlib>

#include "platform/real_path.h"

namespace mox::platform {

std::optional<HostPath> realHostPath(const HostPath& path) {
    if (path.empty()) return std::nullopt;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    HostPath real = resolved;
    std::free(resolved);
    return real;
}

}  // namespace mox::platform
