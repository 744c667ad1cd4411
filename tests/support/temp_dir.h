// A scratch directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/environment.h"

namespace mox::testing {

class ScratchDirectory {
public:
    ScratchDirectory() : path_(platform::makeTemporaryDirectory()) {}
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // UTF-8; empty when no directory could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace mox::testing
