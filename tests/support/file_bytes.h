// Whole files as byte strings, for tests that compare what the program
// wrote with bytes laid out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"

namespace mox::testing {

// Records laid out by hand, little-endian field by field.
using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

inline void put32(Bytes& b, unsigned long v) {
    put16(b, static_cast<unsigned>(v & 0xFFFF));
    put16(b, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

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
