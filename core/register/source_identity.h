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
#include "platform/drive.h"

namespace mox::registration {

// The path, partition and kind alone, for a look-up: nothing read but
// what the path names.
std::optional<store::SourceRecord> locateSource(std::string_view cp932Path);

// The record for the volume to come (its volume number and registration
// time are the caller's); nothing when the path names no image or folder,
// or an image cannot be read to its end. A folder's size and signature
// come from a walk of its own, or, without signFolder, from the
// registration's walk (FolderSignature), which reads the same listings.
std::optional<store::SourceRecord> identifySource(std::string_view cp932Path, bool signFolder = true);

// A folder's signature and size from the listings of its directories, in
// whatever order they come: each directory's listing is signed on its own
// and the signatures are added, so that the registration's walk and a walk
// of the folder give the same. A directory that cannot be read is signed
// as such: it is the same folder while it stays so.
class FolderSignature {
public:
    void add(std::string_view directory, const platform::DirectoryListing& listing);
    std::uint64_t value() const { return sum_; }
    std::uint64_t size() const { return size_; }
    bool any() const { return directories_ > 0; }

private:
    std::uint64_t sum_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t directories_ = 0;
};

// The CRC-32 of bytes, continued from an earlier value (0 to begin).
std::uint32_t crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t n);

}  // namespace mox::registration
