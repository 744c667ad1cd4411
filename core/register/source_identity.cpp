/*
 * Turns a disk's path into a source record: where the source lies, when it was modified, and a
 * size and checksum of its content. Both entry points resolve the path through the same helper,
 * which refuses what the record cannot hold; one stops there, the other goes on to read the
 * source. An image is summed by CRC-32 over its bytes, a folder by hashing its directory listings
 * without opening the files. A failed step gives no record rather than a partly filled one.
 */
#include "core/register/source_identity.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/register/walker.h"
#include "core/store/source_table.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/path_source.h"

namespace mox::registration {

namespace {

// Reads of 64 KiB: a floppy in a few, and no large buffer to fault in for
// a program that lives a few milliseconds.
constexpr std::size_t kReadBlock = 64 * 1024;

// The CRC-32 of an image and its size; 0 for the CRC of an image too large
// to be read whole for it (store::SourceRecord::kChecksummedImageMax).
std::optional<std::uint32_t> crcOfFile(const platform::HostPath& path, std::uint64_t& size) {
    std::unique_ptr<platform::File> file = platform::File::open(path, platform::FileOpen::Read, platform::Links::Follow);
    if (!file) return std::nullopt;
    std::optional<std::uint64_t> length = file->length();
    if (!length) return std::nullopt;
    if (*length > store::SourceRecord::kChecksummedImageMax) {
        size = *length;
        if (!file->close()) return std::nullopt;
        return 0;
    }
    std::vector<unsigned char> block(kReadBlock);
    std::uint32_t crc = 0;
    size = 0;
    for (;;) {
        // `size` is both the read offset and the running total, so the size returned is the bytes
        // actually summed, not the length asked for earlier.
        std::optional<std::size_t> got = file->readAt(size, block.data(), block.size());
        if (!got) return std::nullopt;
        if (*got == 0) break;
        crc = crc32(crc, block.data(), *got);
        size += *got;
    }
    if (!file->close()) return std::nullopt;
    return crc;
}

constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

class Signature {
public:
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) add(c);
        // The closing zero keeps neighbouring strings apart: without it "AB" then "C" would hash
        // the same as "A" then "BC".
        add(static_cast<unsigned char>(0));
    }
    void add(unsigned char c) { hash_ = (hash_ ^ c) * kFnvPrime; }
    // Fed low byte first by shifting, so the value does not depend on the host's byte order.
    void add(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) add(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = kFnvOffset;
};

// The folder's tree as the registration walks it.
void signFolder(platform::Drive& drive, const std::string& directory, FolderSignature& signature) {
    const platform::DirectoryListing listing = drive.list(directory);
    signature.add(directory, listing);
    for (const platform::DirectoryEntry& entry : listing.entries) {
        if (walksInto(entry)) signFolder(drive, directory + entry.name + "\\", signature);
    }
}

}  // namespace

// Each directory is hashed on its own, path included, and the hashes are added up. The order in
// which directories arrive therefore does not matter, but the order of entries within a listing
// does.
void FolderSignature::add(std::string_view directory, const platform::DirectoryListing& listing) {
    Signature signature;
    signature.add(directory);
    signature.add(static_cast<unsigned char>(listing.status));
    for (const platform::DirectoryEntry& entry : listing.entries) {
        if (entry.name == "." || entry.name == "..") continue;
        signature.add(entry.name);
        signature.add(entry.longName);
        signature.add(entry.attributes);
        // Date in the high half, time in the low: date 0x5A21 and time 0x6000 give 0x5A216000.
        signature.add(static_cast<std::uint32_t>(entry.date) << 16 | entry.time);
        signature.add(entry.size);
        if (!(entry.attributes & platform::kAttrDirectory)) size_ += entry.size;
    }
    sum_ += signature.value();
    ++directories_;
}

std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    // zlib's: the same CRC as gzip's and zip's, at several bytes a cycle
    // (an image is read whole for it at every registration).
    uLong value = crc;
    // zlib takes its length as a uInt, which can be narrower than size_t, so 2.5 GiB goes in as 1,
    // 1 and 0.5 GiB with the CRC carried along. With n at 0 the CRC comes back unchanged.
    while (n > 0) {
        const uInt part = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        value = ::crc32(value, p, part);
        p += part;
        n -= part;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

std::optional<store::SourceRecord> located(const std::optional<platform::PathSource>& source) {
    // The record keeps 16 bits of the partition; without this check 65537 would be stored as 1 and
    // taken for another partition.
    if (!source || source->partition > 0xFFFF) return std::nullopt;
    store::SourceRecord record;
    store::setSourcePath(record, source->path);
    if (record.path.size() > store::SourceRecord::kMaxPath) return std::nullopt;
    record.partition = static_cast<std::uint16_t>(source->partition);
    record.kind = source->folder ? store::SourceKind::Folder : store::SourceKind::Image;
    return record;
}

}  // namespace

std::optional<store::SourceRecord> locateSource(std::string_view cp932Path) {
    return located(platform::pathSourceOf(cp932Path));
}

std::optional<store::SourceRecord> identifySource(std::string_view cp932Path, bool signFolders) {
    std::optional<platform::PathSource> source = platform::pathSourceOf(cp932Path);
    std::optional<store::SourceRecord> found = located(source);
    if (!found) return std::nullopt;
    store::SourceRecord record = std::move(*found);
    // Taken before the content is read, so a change made during the reading leaves an older time
    // in the record than the source then has.
    std::optional<std::int64_t> modified = platform::modifiedTime(source->path);
    if (!modified) return std::nullopt;
    record.modified = *modified;
    if (source->folder) {
        // Without signing, the record carries only the location and time; size and checksum keep
        // their defaults and say nothing of the folder's content.
        if (!signFolders) return record;
        std::unique_ptr<platform::Drive> drive = platform::openHostDirectoryDrive(source->path);
        if (!drive || !drive->ready()) return std::nullopt;
        FolderSignature signature;
        signFolder(*drive, "\\", signature);
        record.size = signature.size();
        record.checksum = signature.value();
    } else {
        std::optional<std::uint32_t> crc = crcOfFile(source->path, record.size);
        if (!crc) return std::nullopt;
        record.checksum = *crc;
    }
    return record;
}

}  // namespace mox::registration
