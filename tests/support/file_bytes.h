// Whole files as byte strings, for tests that compare what the program
// wrote with bytes laid out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/host.h"

namespace mox::testing {

// "<missing>" for a file that is not there, so that a comparison says so.
inline std::string readAll(const std::string& path) {
    std::FILE* f = platform::openFile(path, "rb");
    if (!f) return "<missing>";
    std::string bytes;
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, got);
    std::fclose(f);
    return bytes;
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::FILE* f = platform::openFile(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace mox::testing
