// The scratch setting of an end-to-end run of `mox`: the drive map in
// config/mox/dosdevices, the databases in work/ (the default one through
// data/mox/), disks beside them, and the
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
    // The default database (data/mox/USER) is work/USER.
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directory_symlink(dir / "work", dir / "data/mox");
    const char* path = std::getenv("PATH");
    return {"XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8",
            "TZ=UTC",
            "MTOOLS_SKIP_CHECK=1",
            "PATH=" + labelToolDirectory + ":" + (path ? path : "/usr/bin:/bin")};
}

}  // namespace mox::testing
