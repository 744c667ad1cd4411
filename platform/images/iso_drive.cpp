/*
 * Reads a CD image in the ISO 9660 layout, with Joliet names where the disc has them, as a
 * read-only drive with CP932 names. openDrive() has readVolume() pick the root directory and label
 * out of the volume descriptors, and an IsoDrive then answers searches and opens from that Volume.
 * Both go through recordsOf(), which walks from the root and parses directories afresh with
 * readDirectory(). The image bytes are shared by the drive and the files it opens. Damage is
 * reported through a DriveStatus beside whatever could still be read. The drive remembers which
 * path first reached each directory, so earlier calls can influence later ones.
 */
#include "platform/images/iso_drive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/little_endian.h"

namespace mox::platform::images::iso {

namespace {

using mox::readU16;
using mox::readU32;

constexpr std::uint64_t kSectorBytes = 2048;
// Descriptors are counted in sectors of 2048 bytes whatever the volume's block size: the first
// lies at byte 16 * 2048 = 32768.
constexpr std::uint64_t kFirstDescriptor = 16;
// Bounds the scan on an image whose descriptor list has no end mark.
constexpr int kMostDescriptors = 64;
// The fixed bytes of a directory record; byte 32, the last of them, holds the length of the name
// that follows.
constexpr std::size_t kRecordHead = 33;
constexpr std::uint32_t kLargest = 2147483647;

struct Extent {
    std::uint64_t offset = 0;  // bytes
    std::uint64_t length = 0;
};

// What the descriptors tell of a disc. Extents in it are already turned from blocks into bytes, so
// only readDirectory(), which meets block numbers in records, still needs blockBytes.
struct Volume {
    std::shared_ptr<fat::ImageBytes> file;
    std::uint64_t blockBytes = kSectorBytes;
    std::uint64_t end = 0;  // of the volume, within the file
    std::uint64_t totalBytes = 0;
    bool joliet = false;
    Extent root;
    std::string label;  // CP932
    DosDateTime labelDate;
};

// The units are big-endian pairs; an odd last byte is dropped. The text goes through UTF-8 because
// toCp932() takes that: 0x30 0x42 becomes the unit 0x3042 and then E3 81 82.
std::string ucs2ToCp932(const unsigned char* p, std::size_t n) {
    std::string utf8;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        std::uint32_t c = static_cast<std::uint32_t>(p[i]) << 8 | p[i + 1];
        // A lone half of a pair that UCS-2 cannot hold.
        if (c >= 0xD800 && c <= 0xDFFF) c = '_';
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes are enough for the largest unit, 0xFFFF, so there is no four-byte case.
            utf8 += static_cast<char>(0xE0 | c >> 12);
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return toCp932(utf8, Charset::Utf8, '_');
}

// A text field of a descriptor without its padding (blanks, or NULs).
std::string fieldText(const unsigned char* p, std::size_t n, bool joliet) {
    // Converted before it is trimmed, so that a two-byte Joliet blank is one byte by the time the
    // loop looks for it. Neither a blank nor a NUL can be a CP932 trail byte, so trimming cuts no
    // character in half.
    std::string text = joliet ? ucs2ToCp932(p, n) : std::string(reinterpret_cast<const char*>(p), n);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// A field with anything but digits gives -1, which the caller's range checks then refuse.
int digits(const unsigned char* p, int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// "YYYYMMDDHHMMSScc" and a zone: the time as the disc gives it.
DosDateTime descriptorDate(const unsigned char* p) {
    int year = digits(p, 4), month = digits(p + 4, 2), day = digits(p + 6, 2);
    int hour = digits(p + 8, 2), minute = digits(p + 10, 2), second = digits(p + 12, 2);
    // A date left unset as zeros has the year 0 and gives the empty DosDateTime, as a malformed
    // one does.
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return {};
    return packDosDateTime(year, month, day, hour, minute, second);
}

// Record dates are binary bytes, not digits, with the year counted from 1900: 99 is 1999 and 124
// is 2024. The bytes are unsigned, so hour, minute and second need only an upper limit.
DosDateTime recordDate(const unsigned char* p) {
    int year = 1900 + p[0], month = p[1], day = p[2], hour = p[3], minute = p[4], second = p[5];
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
    return packDosDateTime(year, month, day, hour, minute, second);
}

// The three escape sequences by which a supplementary descriptor declares UCS-2 names, one for
// each Joliet level.
bool isJolietEscape(const unsigned char* p) {
    return p[0] == '%' && p[1] == '/' && (p[2] == '@' || p[2] == 'C' || p[2] == 'E');
}

// Takes the first usable primary descriptor and the first usable Joliet one. The Joliet root and
// label win in either order, while the total size and the label's date come from the primary.
std::optional<Volume> readVolume(std::shared_ptr<fat::ImageBytes> file) {
    Volume v;
    bool primary = false;
    unsigned char d[kSectorBytes];
    for (int i = 0; i < kMostDescriptors; ++i) {
        if (file->readSome((kFirstDescriptor + i) * kSectorBytes, d, sizeof d) != sizeof d) break;
        // Type 255 ends the descriptor list; what was found before it, or before a short read,
        // still counts.
        if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) break;
        const bool isPrimary = d[0] == 1 && !primary;
        const bool isJoliet = d[0] == 2 && isJolietEscape(d + 88) && !v.joliet;
        if (!isPrimary && !isJoliet) continue;
        std::uint64_t block = readU16(d + 128);
        // A descriptor with another block size is passed over without setting `primary`, so a
        // later one can still serve.
        if (block != 512 && block != 1024 && block != 2048) continue;
        const unsigned char* root = d + 156;
        // The descriptor holds the root's directory record itself: its first block is at byte 2
        // and its length in bytes at byte 10.
        Extent extent{readU32(root + 2) * block, readU32(root + 10)};
        if (isPrimary) {
            primary = true;
            v.blockBytes = block;
            v.totalBytes = static_cast<std::uint64_t>(readU32(d + 80)) * block;
            v.labelDate = descriptorDate(d + 813);
            if (!v.joliet) {
                v.root = extent;
                v.label = fieldText(d + 40, 32, false);
            }
        } else {
            v.joliet = true;
            v.blockBytes = block;
            v.root = extent;
            v.label = fieldText(d + 40, 32, true);
        }
    }
    // A Joliet descriptor alone does not make a volume.
    if (!primary) return std::nullopt;
    v.end = file->size();
    v.file = std::move(file);
    return v;
}

struct Record {
    DirectoryEntry entry;
    Extent extent;
};

// Why a read of the image came short: the host failed it, or the image
// ends (or lacks the sector) where the disc's records point.
DriveStatus shortReadStatus(const Volume& v) {
    return v.file->readFailed() ? DriveStatus::Unreadable : DriveStatus::Damaged;
}

// Every record of a directory's extent, "." and ".." among them, up to the
// first one that does not fit: a record that runs past the extent or the
// image ends the directory there, and `status` says that it ended early.
std::vector<Record> readDirectory(const Volume& v, const Extent& where, bool isRoot, DriveStatus& status) {
    std::vector<Record> out;
    status = DriveStatus::Okay;
    if (where.length == 0) return out;
    // Must come before the subtraction below, which would wrap round for an offset past the end.
    if (where.offset >= v.end) {
        status = DriveStatus::Damaged;
        return out;
    }
    // The length comes from the disc and may be anything up to 4 GB; cutting it to what the image
    // holds also bounds the buffer.
    const std::uint64_t length = std::min(where.length, v.end - where.offset);
    if (length < where.length) status = DriveStatus::Damaged;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    // Shrunk to what was really read, so that the loop's limits hold for the bytes present. A
    // short read then replaces the status, since a host failure matters more than a bad length.
    bytes.resize(v.file->readSome(where.offset, bytes.data(), bytes.size()));
    if (bytes.size() < length) status = shortReadStatus(v);
    std::size_t at = 0;
    bool continuing = false;  // the records after one of a multi-extent file
    while (at < bytes.size()) {
        const std::size_t length8 = bytes[at];
        // Records do not cross sectors, so a zero length sends the walk to the next one: from 2010
        // to (0 + 1) * 2048 = 2048. This moves forward each time, so the loop ends.
        if (length8 == 0) {
            // The rest of this sector is padding.
            at = (at / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        // The smallest record has the head and one byte of name, 34 bytes; anything less would let
        // the reads of the head below run past the record.
        if (length8 < kRecordHead + 1 || at + length8 > bytes.size()) {
            if (status == DriveStatus::Okay) status = DriveStatus::Damaged;
            break;
        }
        const unsigned char* r = bytes.data() + at;
        // Advanced before the checks, so that each `continue` below goes on with the next record.
        at += length8;
        const std::size_t nameLength = r[32];
        if (kRecordHead + nameLength > length8 || nameLength == 0) {
            if (status == DriveStatus::Okay) status = DriveStatus::Damaged;
            break;
        }
        const std::uint8_t flags = r[25];
        const bool directory = (flags & 0x02) != 0;
        const std::uint32_t size = readU32(r + 10);
        // There is a last entry here because `continuing` is set only just before a record is
        // pushed. The later extents only add to its size and its offset stays the first one's, so
        // IsoFile reads the whole as one run.
        if (continuing) {
            Record& last = out.back();
            // Summed in 64 bits and capped, as the entry's size has 32: 4294965248 + 2048 would
            // otherwise become 0.
            last.entry.size = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(last.entry.size) + size, 4294967295u));
            continuing = (flags & 0x80) != 0;
            continue;
        }
        Record record;
        // Byte 1 counts the blocks of an extended attribute record that stands before the data.
        // With 2048-byte blocks, block 20 and a count of 1 give 21 * 2048 = 43008.
        record.extent = {static_cast<std::uint64_t>(readU32(r + 2) + r[1]) * v.blockBytes, size};
        DosDateTime when = recordDate(r + 18);
        record.entry.date = when.date;
        record.entry.time = when.time;
        record.entry.attributes = static_cast<std::uint8_t>((directory ? kAttrDirectory : kAttrReadOnly) |
                                                            ((flags & 0x01) ? kAttrHidden : 0));
        record.entry.size = directory ? 0 : size;
        const unsigned char* name = r + kRecordHead;
        // The one-byte names 0 and 1 stand for the directory itself and its parent.
        if (nameLength == 1 && (name[0] == 0 || name[0] == 1)) {
            if (isRoot) continue;  // DOS's root has neither "." nor ".."
            record.entry.name = name[0] == 0 ? "." : "..";
            record.entry.attributes = kAttrDirectory;
        } else {
            std::string text = v.joliet ? ucs2ToCp932(name, nameLength)
                                        : std::string(reinterpret_cast<const char*>(name), nameLength);
            // "README.;1" becomes "README." and then "README". A directory's name has no version
            // and is kept as it is.
            if (!directory) {
                // The version, and the dot of a name without extension.
                std::size_t semicolon = text.rfind(';');
                if (semicolon != std::string::npos) text.resize(semicolon);
                if (!text.empty() && text.back() == '.') text.pop_back();
            }
            // A name that no path reaches: empty, or holding a separator.
            bool reachable = !text.empty() && text != "." && text != "..";
            for (std::size_t i = 0; i < text.size() && reachable; ++i) {
                unsigned char c = static_cast<unsigned char>(text[i]);
                // A trail byte may be 0x5C, as in 0x83 0x5C, and is no separator there.
                if (isLeadByte(c)) ++i;
                else if (c == '\\' || c == '/' || c == 0) reachable = false;
            }
            if (!reachable) {
                // A record of the directory that no walk can take.
                if (status == DriveStatus::Okay) status = DriveStatus::Damaged;
                continue;
            }
            record.entry.name = std::move(text);
        }
        // Set only for a record that is kept: the `continue` for an unreachable name comes
        // earlier, so no later extent is added to the wrong file.
        continuing = (flags & 0x80) != 0 && !directory;
        out.push_back(std::move(record));
    }
    return out;
}

// Hands out entries that search() has already filtered. The status is settled before the first
// next(), so a listing can hold entries and still report damage.
class ListSearch final : public DirectorySearch {
public:
    ListSearch(std::vector<DirectoryEntry> entries, DriveStatus status)
        : entries_(std::move(entries)), status_(status) {}
    bool next(DirectoryEntry& entry) override {
        if (at_ >= entries_.size()) return false;
        entry = entries_[at_++];
        return true;
    }
    DriveStatus status() const override { return status_; }

private:
    std::vector<DirectoryEntry> entries_;
    DriveStatus status_;
    std::size_t at_ = 0;
};

// A file as one run of bytes in the image. It shares ownership of the image, so it can outlive the
// drive that opened it.
class IsoFile final : public DriveFile {
public:
    IsoFile(std::shared_ptr<fat::ImageBytes> file, std::uint64_t offset, std::uint64_t size)
        : file_(std::move(file)), offset_(offset), size_(size) {}
    std::uint64_t size() const override { return size_; }
    DriveStatus status() const override { return status_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Reading at or past the end is no error and leaves the status alone; the check also keeps
        // the subtraction below from wrapping.
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        const std::size_t got = file_->readSome(offset_ + offset, buffer, n);
        // The extent runs past the image, or the host failed the read.
        if (got < n) status_ = file_->readFailed() ? DriveStatus::Unreadable : DriveStatus::Damaged;
        return got;
    }

private:
    std::shared_ptr<fat::ImageBytes> file_;
    std::uint64_t offset_;
    std::uint64_t size_;
    // Set by a short read and not cleared by a later whole one.
    DriveStatus status_ = DriveStatus::Okay;
};

class IsoDrive final : public Drive {
public:
    explicit IsoDrive(Volume volume) : v_(std::move(volume)) {}

    using Drive::open;

    // openDrive() makes this class only when a volume was found, and gives a NotReadyDrive
    // otherwise.
    bool ready() const override { return true; }

    // The label, which only the root has, comes before the records. When the walk to the directory
    // fails, the search is still returned, with no records and the reason in its status.
    std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        std::vector<DirectoryEntry> found;
        std::vector<std::string> parts = fat::splitPath(directory);
        DriveStatus status = DriveStatus::Okay;
        if (parts.empty() && !v_.label.empty()) {
            DirectoryEntry label;
            label.name = labelInFileNameForm(v_.label);
            label.wholeLabel = v_.label;
            label.attributes = kAttrLabel;
            label.date = v_.labelDate.date;
            label.time = v_.labelDate.time;
            if (searchFinds(label.attributes, attributes)) found.push_back(label);
        }
        // The label is the volume descriptor's, read when the disc was
        // opened: a search for it alone reads no directory.
        if (parts.empty() && searchFindsLabelOnly(attributes))
            return std::make_unique<ListSearch>(std::move(found), status);
        if (auto records = recordsOf(parts, status)) {
            for (Record& r : *records)
                if (searchFinds(r.entry.attributes, attributes)) found.push_back(std::move(r.entry));
        }
        return std::make_unique<ListSearch>(std::move(found), status);
    }

    FreeSpace freeSpace() override {
        // Sizes are capped at 2147483647, so a volume of 4700000000 bytes shows that number;
        // nothing is free on a read-only disc.
        return {static_cast<std::uint32_t>(std::min<std::uint64_t>(v_.totalBytes, kLargest)), 0};
    }

    std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) override {
        status = DriveStatus::NotFound;
        std::vector<std::string> parts = fat::splitPath(path);
        // A path that ends in a backslash names a directory, not a file, unless that 0x5C is the
        // second half of a double-byte character.
        if (parts.empty() || (!path.empty() && path.back() == '\\' && !endsInTrailByte(path))) return nullptr;
        std::string name = parts.back();
        parts.pop_back();
        DriveStatus directory = DriveStatus::Okay;
        auto records = recordsOf(parts, directory);
        if (!records) {
            status = directory;
            return nullptr;
        }
        for (const Record& r : *records) {
            if ((r.entry.attributes & kAttrDirectory) || !fat::sameName(r.entry.name, name)) continue;
            // A file that was found opens with Okay even if the rest of its directory was damaged.
            status = DriveStatus::Okay;
            return std::make_unique<IsoFile>(v_.file, r.extent.offset, r.entry.size);
        }
        // The file may stand in the part of the directory that could not
        // be read.
        if (directory != DriveStatus::Okay) status = directory;
        return nullptr;
    }

private:
    // Whether a byte is a trail byte shows only when the path is read from its start: 0x83 0x5C
    // gives true, "A\" gives false. A lead byte at the very end has no partner and does not count.
    static bool endsInTrailByte(std::string_view path) {
        bool trail = false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            trail = false;
            if (isLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
                ++i;
                trail = true;
            }
        }
        return trail;
    }

    // The records of the directory that the parts name, and in `status`
    // whether they are all of them; nullopt when a part is missing
    // (NotFound, unless its directory could not be read whole), leads back
    // to a directory on the way, or reaches a directory that another path
    // read first (Damaged: a directory shared by two is walked once).
    std::optional<std::vector<Record>> recordsOf(const std::vector<std::string>& parts, DriveStatus& status) {
        Extent current = v_.root;
        // Starts with the root, so that a subdirectory that points back to it is caught as well.
        std::unordered_set<std::uint64_t> onTheWay{current.offset};
        std::string path = "\\";
        for (const std::string& part : parts) {
            // Each step sets `status` anew, so damage in a parent does not count once the wanted
            // part was found in it.
            std::vector<Record> records = readDirectory(v_, current, path == "\\", status);
            const Record* next = nullptr;
            for (const Record& r : records)
                if ((r.entry.attributes & kAttrDirectory) && r.entry.name != "." && r.entry.name != ".." &&
                    fat::sameName(r.entry.name, part)) {
                    next = &r;
                    break;
                }
            if (!next) {
                if (status == DriveStatus::Okay) status = DriveStatus::NotFound;
                return std::nullopt;
            }
            if (!onTheWay.insert(next->extent.offset).second) {
                status = DriveStatus::Damaged;
                return std::nullopt;
            }
            current = next->extent;
            path += part + "\\";
            // Makes one spelling of the path, so that asking for "docs" and later "DOCS" is not
            // taken for two paths to one directory.
            upperCaseOutsideDoubleByte(path);
        }
        // Only the directory at the end of the walk is claimed, not those passed on the way. On a
        // second visit try_emplace() leaves the first path in place, and the comparison tells
        // whether this is the same one.
        auto [owner, added] = owners_.try_emplace(current.offset, path);
        if (!added && owner->second != path) {
            status = DriveStatus::Damaged;
            return std::nullopt;
        }
        return readDirectory(v_, current, parts.empty(), status);
    }

    Volume v_;
    // Byte offsets of directories and the upper-cased paths that first read them. It lasts as long
    // as the drive, so the first path to a shared directory keeps it.
    std::unordered_map<std::uint64_t, std::string> owners_;
};

}  // namespace

// Looks for a primary descriptor by its type and mark alone. The block size is not examined, so
// openDrive() can still answer with a NotReadyDrive for an image accepted here.
bool isIsoImage(fat::ImageBytes& file) {
    unsigned char d[8];
    for (int i = 0; i < kMostDescriptors; ++i) {
        if (file.readSome((kFirstDescriptor + i) * kSectorBytes, d, sizeof d) != sizeof d) return false;
        if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) return false;
        if (d[0] == 1) return true;
    }
    return false;
}

// Gives a drive in either case, never null; a caller learns from the drive itself that there is no
// volume.
std::unique_ptr<Drive> openDrive(std::shared_ptr<fat::ImageBytes> file) {
    std::optional<Volume> volume = readVolume(std::move(file));
    if (!volume) return std::make_unique<NotReadyDrive>();
    return std::make_unique<IsoDrive>(std::move(*volume));
}

}  // namespace mox::platform::images::iso
