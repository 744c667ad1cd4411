// The scratch setting of an end-to-end run of `mox`: the drive map in
// config/mox/dosdevices, the database in work/, disks beside them, and the
// environment that makes the run's output and dates the same everywhere
// (UTF-8, UTC, our label tool first in PATH).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mox::testing {

inline std::vector<std::string> prepareMoxScratch(const std::filesystem::path& dir,
                                                  const std::string& labelToolDirectory) {
    std::filesystem::create_directories(dir / "config/mox/dosdevices");
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "files");
    const char* path = std::getenv("PATH");
    return {"XDG_CONFIG_HOME=" + (dir / "config").string(),
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8",
            "TZ=UTC",
            "MTOOLS_SKIP_CHECK=1",
            "PATH=" + labelToolDirectory + ":" + (path ? path : "/usr/bin:/bin")};
}

}  // namespace mox::testing
