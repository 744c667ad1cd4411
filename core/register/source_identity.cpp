#include "core/register/source_identity.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/store/source_table.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/path_source.h"

namespace mox::registration {

namespace {

// Eight tables, so that eight bytes are folded in at a time.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
        return t;
    }();
    return tables;
}

constexpr std::size_t kReadBlock = 1 << 20;

std::optional<std::uint32_t> crcOfFile(const platform::HostPath& path, std::uint64_t& size) {
    std::unique_ptr<platform::File> file = platform::File::open(path, platform::FileOpen::Read, platform::Links::Follow);
    if (!file) return std::nullopt;
    std::vector<unsigned char> block(kReadBlock);
    std::uint32_t crc = 0;
    size = 0;
    for (;;) {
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
        add(static_cast<unsigned char>(0));
    }
    void add(unsigned char c) { hash_ = (hash_ ^ c) * kFnvPrime; }
    void add(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) add(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = kFnvOffset;
};

// The listing of a folder's tree. A directory that cannot be read is
// signed as such (the walk says which): it is the same folder while it
// stays so, and another once it can be read.
void signFolder(platform::Drive& drive, const std::string& directory, Signature& signature, std::uint64_t& size) {
    platform::DirectoryListing listing = drive.list(directory);
    signature.add(directory);
    signature.add(static_cast<unsigned char>(listing.status));
    for (const platform::DirectoryEntry& entry : listing.entries) {
        if (entry.name == "." || entry.name == "..") continue;
        signature.add(directory);
        signature.add(entry.name);
        signature.add(entry.longName);
        signature.add(entry.attributes);
        signature.add(static_cast<std::uint32_t>(entry.date) << 16 | entry.time);
        signature.add(entry.size);
        if (entry.attributes & platform::kAttrDirectory) {
            signFolder(drive, directory + entry.name + "\\", signature, size);
        } else {
            size += entry.size;
        }
    }
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const CrcTables& t = crcTables();
    crc = ~crc;
    while (n >= 8) {
        const std::uint32_t a = crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                       static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

std::optional<store::SourceRecord> located(const std::optional<platform::PathSource>& source) {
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

std::optional<store::SourceRecord> identifySource(std::string_view cp932Path) {
    std::optional<platform::PathSource> source = platform::pathSourceOf(cp932Path);
    std::optional<store::SourceRecord> found = located(source);
    if (!found) return std::nullopt;
    store::SourceRecord record = std::move(*found);
    std::optional<std::int64_t> modified = platform::modifiedTime(source->path);
    if (!modified) return std::nullopt;
    record.modified = *modified;
    if (source->folder) {
        std::unique_ptr<platform::Drive> drive = platform::openHostDirectoryDrive(source->path);
        Signature signature;
        if (!drive || !drive->ready()) return std::nullopt;
        signFolder(*drive, "\\", signature, record.size);
        record.checksum = signature.value();
    } else {
        std::optional<std::uint32_t> crc = crcOfFile(source->path, record.size);
        if (!crc) return std::nullopt;
        record.checksum = *crc;
    }
    return record;
}

}  // namespace mox::registration
