// Where a file really is: the path with every symbolic link on the way
// resolved (on Windows every reparse point too), made absolute. What the
// program keeps beside a file (an image's journal) is kept beside this, so
// that two paths to one file find the same, and a link repointed since
// finds nothing of the file it pointed at before.
#pragma once

#include <optional>

#include "platform/encoding.h"

namespace mox::platform {

// nullopt when the path names nothing or cannot be resolved.
std::optional<HostPath> realHostPath(const HostPath& path);

}  // namespace mox::platform
