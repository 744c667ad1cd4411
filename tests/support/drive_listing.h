// Host files made for a drive to list, and what the drive lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"

namespace mox::testing {

// Replaces an existing file. Binary mode and the explicit length keep line ends and NUL bytes as
// given.
inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The stream buffer iterator takes raw bytes without skipping white space; a file that cannot be
// opened gives an empty string.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs one search to its end and keeps the order in which the drive delivers the entries.
inline std::vector<platform::DirectoryEntry> entries(platform::Drive& drive, std::string_view directory,
                                                     std::uint8_t attributes) {
    std::vector<platform::DirectoryEntry> found;
    auto search = drive.search(directory, attributes);
    // The same entry is filled again on each step, so a copy is stored.
    for (platform::DirectoryEntry entry; search->next(entry);) found.push_back(entry);
    return found;
}

inline std::vector<std::string> names(platform::Drive& drive, std::string_view directory, std::uint8_t attributes) {
    std::vector<std::string> found;
    for (const platform::DirectoryEntry& e : entries(drive, directory, attributes)) found.push_back(e.name);
    return found;
}

}  // namespace mox::testing
