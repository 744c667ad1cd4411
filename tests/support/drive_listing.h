// Host files made for a drive to list, and what the drive lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"
#include "support/host_files.h"

namespace mox::testing {

// Collects what a drive lists into vectors that a test can compare. One path drains a search with
// an attribute mask, and its names-only form keeps the same order. The other walks the tree from
// the root through whole-directory listings, noting each directory whose status is not Okay. Only
// this walk reports a status; the search path just stops when next returns false.
inline std::vector<platform::DirectoryEntry> entries(platform::Drive& drive, std::string_view directory,
                                                     std::uint8_t attributes) {
    std::vector<platform::DirectoryEntry> found;
    auto search = drive.search(directory, attributes);
    for (platform::DirectoryEntry entry; search->next(entry);) found.push_back(entry);
    return found;
}

inline std::vector<std::string> names(platform::Drive& drive, std::string_view directory, std::uint8_t attributes) {
    std::vector<std::string> found;
    for (const platform::DirectoryEntry& e : entries(drive, directory, attributes)) found.push_back(e.name);
    return found;
}

// A drive's status as a test names it.
inline const char* statusName(platform::DriveStatus status) {
    switch (status) {
        case platform::DriveStatus::Okay: return "Okay";
        case platform::DriveStatus::NotFound: return "NotFound";
        case platform::DriveStatus::Damaged: return "Damaged";
        case platform::DriveStatus::Unreadable: return "Unreadable";
    }
    return "?";
}

// The directories whose listing ended before their end, as a registration
// walks the drive, with why: "\\SUB\\ Damaged".
inline void unreadDirectories(platform::Drive& drive, const std::string& directory, std::vector<std::string>& out,
                              int depth = 0) {
    // The root is depth 0, so a directory 41 levels down is noted but not listed. This ends the
    // descent if a directory leads back to its own ancestor.
    if (depth > 40) {
        out.push_back(directory + " too deep");
        return;
    }
    const platform::DirectoryListing listing = drive.list(directory);
    if (listing.status != platform::DriveStatus::Okay) out.push_back(directory + " " + statusName(listing.status));
    // Entries are followed even after a bad status, so a parent's line precedes those of its
    // subdirectories.
    for (const platform::DirectoryEntry& e : listing.entries) {
        // Following "." or ".." would walk the same directories again.
        if ((e.attributes & platform::kAttrDirectory) && e.name[0] != '.') {
            // The trailing backslash lets the next level append directly: "\" and "SUB" give
            // "\SUB\".
            unreadDirectories(drive, directory + e.name + "\\", out, depth + 1);
        }
    }
}
inline std::vector<std::string> unreadDirectories(platform::Drive& drive) {
    std::vector<std::string> out;
    unreadDirectories(drive, "\\", out);
    return out;
}

}  // namespace mox::testing
