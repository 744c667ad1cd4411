// The figures of a registration's source that the source table keeps: its
// path, partition, size, time and checksum, read from the host.
//
// An image's checksum is the CRC-32 of all its bytes (the one of zip and
// gzip, so a user can compare it with any tool's). A folder has no bytes of
// its own, and reading every file of a tree to see whether it changed
// would cost as much as registering it again; its signature is a 64-bit
// FNV-1a over its listing as the catalogue sees it (every directory's
// entries: the directory, name, attributes, date, time and size), so that
// whatever the catalogue would show differently changes it. Its size is the
// sum of its files' sizes, its time the folder's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/store/records.h"

namespace mox::registration {

// The path, partition and kind alone, for a look-up: nothing read but
// what the path names.
std::optional<store::SourceRecord> locateSource(std::string_view cp932Path);

// The record for the volume to come (its volume number and registration
// time are the caller's); nothing when the path names no image or folder,
// or an image cannot be read to its end.
std::optional<store::SourceRecord> identifySource(std::string_view cp932Path);

// The CRC-32 of bytes, continued from an earlier value (0 to begin).
std::uint32_t crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t n);

}  // namespace mox::registration
