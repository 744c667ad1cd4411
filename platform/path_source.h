// What a path given for registration names on the host, as the source
// table keeps it: the image file or folder, made absolute, and the
// partition a "disk.hdi#2" suffix asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace mox::platform {

struct PathSource {
    HostPath path;  // absolute, in the host's own form; links are not followed
    unsigned partition = 0;
    bool folder = false;
};

// Nothing when the path names neither an image file nor a folder.
std::optional<PathSource> pathSourceOf(std::string_view cp932Path);

// The image or folder that the drive map assigns to a letter, as the CP932
// path a registration names it by (links resolved; a partition as "#2");
// nothing for a letter the map does not assign, or a path that CP932
// cannot hold.
std::optional<std::string> mappedSourcePath(char letter);

// A file's or folder's modification time in nanoseconds since 1970-01-01
// UTC; nothing when the host cannot tell it.
std::optional<std::int64_t> modifiedTime(const HostPath& path);

}  // namespace mox::platform
