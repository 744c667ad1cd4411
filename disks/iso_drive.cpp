#include "disks/iso_drive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "platform/encoding.h"
#include "platform/little_endian.h"

namespace mox::disks::iso {

using namespace mox::platform;

namespace {

using mox::readU16;
using mox::readU32;

constexpr std::uint64_t kSectorBytes = 2048;
constexpr std::uint64_t kFirstDescriptor = 16;
constexpr int kMostDescriptors = 64;
constexpr std::size_t kRecordHead = 33;
constexpr std::uint32_t kLargest = 2147483647;

struct Extent {
    std::uint64_t offset = 0;  // bytes
    std::uint64_t length = 0;
};

struct Volume {
    std::shared_ptr<ImageBytes> file;
    std::uint64_t blockBytes = kSectorBytes;
    std::uint64_t end = 0;  // of the volume, within the file
    std::uint64_t totalBytes = 0;
    bool joliet = false;
    Extent root;
    std::string label;  // CP932
    DosDateTime labelDate;
};

std::string ucs2ToCp932(const unsigned char* p, std::size_t n) {
    std::string utf8;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        std::uint32_t c = static_cast<std::uint32_t>(p[i]) << 8 | p[i + 1];
        // A lone half of a pair that UCS-2 cannot hold.
        if (c >= 0xD800 && c <= 0xDFFF) c = '_';
        appendUtf8(utf8, c);
    }
    return toCp932(utf8, Charset::Utf8, '_');
}

// A text field of a descriptor without its padding (blanks, or NULs).
std::string fieldText(const unsigned char* p, std::size_t n, bool joliet) {
    std::string text = joliet ? ucs2ToCp932(p, n) : std::string(reinterpret_cast<const char*>(p), n);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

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
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return {};
    return packDosDateTime(year, month, day, hour, minute, second);
}

DosDateTime recordDate(const unsigned char* p) {
    int year = 1900 + p[0], month = p[1], day = p[2], hour = p[3], minute = p[4], second = p[5];
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
    return packDosDateTime(year, month, day, hour, minute, second);
}

bool isJolietEscape(const unsigned char* p) {
    return p[0] == '%' && p[1] == '/' && (p[2] == '@' || p[2] == 'C' || p[2] == 'E');
}

std::optional<Volume> readVolume(std::shared_ptr<ImageBytes> file) {
    Volume v;
    bool primary = false;
    unsigned char d[kSectorBytes];
    for (int i = 0; i < kMostDescriptors; ++i) {
        if (file->readSome((kFirstDescriptor + i) * kSectorBytes, d, sizeof d) != sizeof d) break;
        if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) break;
        const bool isPrimary = d[0] == 1 && !primary;
        const bool isJoliet = d[0] == 2 && isJolietEscape(d + 88) && !v.joliet;
        if (!isPrimary && !isJoliet) continue;
        std::uint64_t block = readU16(d + 128);
        if (block != 512 && block != 1024 && block != 2048) continue;
        const unsigned char* root = d + 156;
        Extent extent{(static_cast<std::uint64_t>(readU32(root + 2)) + root[1]) * block, readU32(root + 10)};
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
    if (!primary) return std::nullopt;
    v.end = file->size();
    v.file = std::move(file);
    return v;
}

struct Record {
    DirectoryEntry entry;
    // A directory's extent; a file's extents in the order its bytes run
    // (more than one only for a multi-extent file).
    std::vector<Extent> extents;
    std::uint64_t bytes = 0;  // of a file, over all its extents
};

// Why a read of the image came short: the host failed it, or the image
// ends (or lacks the sector) where the disc's records point.
DriveStatus shortReadStatus(const Volume& v) {
    return v.file->readFailed() ? DriveStatus::Unreadable : DriveStatus::Damaged;
}

// Where a record's data starts: its extended attribute record (of the
// length in its second byte, in blocks) comes first.
std::uint64_t dataOffset(const Volume& v, const unsigned char* r) {
    return (static_cast<std::uint64_t>(readU32(r + 2)) + r[1]) * v.blockBytes;
}

// A file's name without its version (";1") and without the dot that ISO
// 9660 writes after a name without extension ("README.;1").
std::string recordName(const Volume& v, const unsigned char* name, std::size_t n, bool directory) {
    std::string text = v.joliet ? ucs2ToCp932(name, n) : std::string(reinterpret_cast<const char*>(name), n);
    if (directory) return text;
    const std::size_t semicolon = text.rfind(';');
    if (semicolon != std::string::npos &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, text.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        text.resize(semicolon);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// DOS shows a disc by 8.3 names, as Windows shows a VFAT disk to DOS: a name
// that is one already is kept, upper-cased; every other name (Joliet's long
// names, ISO names past 8.3) becomes its long name beside an alias unique in
// its directory, and a directory's files are reached by its alias, so that
// the paths of different directories differ. Two names that upper-case
// alike are told apart by an alias for the later one.
void giveDosNames(std::vector<Record>& records) {
    ShortAliases aliases;
    std::unordered_set<std::string> shortNames;
    std::vector<std::size_t> longNamed;
    for (std::size_t i = 0; i < records.size(); ++i) {
        DirectoryEntry& e = records[i].entry;
        if (e.name == "." || e.name == "..") continue;
        if (isShortName(e.name)) {
            std::string upper = e.name;
            upperCaseOutsideDoubleByte(upper);
            if (shortNames.insert(upper).second) {
                aliases.add(upper);
                e.name = std::move(upper);
                continue;
            }
        }
        longNamed.push_back(i);
    }
    for (std::size_t i : longNamed) {
        DirectoryEntry& e = records[i].entry;
        e.longName = std::move(e.name);
        e.name = aliases.aliasFor(e.longName);
    }
}

// Every record of a directory's extent, "." and ".." among them, up to the
// first one that does not fit: a record that runs past the extent or the
// image ends the directory there, and `status` says that it ended early.
// The names are those DOS shows (giveDosNames).
std::vector<Record> readDirectory(const Volume& v, const Extent& where, bool isRoot, DriveStatus& status) {
    std::vector<Record> out;
    status = DriveStatus::Okay;
    auto damaged = [&status] {
        if (status == DriveStatus::Okay) status = DriveStatus::Damaged;
    };
    if (where.length == 0) return out;
    if (where.offset >= v.end) {
        status = DriveStatus::Damaged;
        return out;
    }
    const std::uint64_t length = std::min(where.length, v.end - where.offset);
    if (length < where.length) status = DriveStatus::Damaged;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    bytes.resize(v.file->readSome(where.offset, bytes.data(), bytes.size()));
    if (bytes.size() < length) status = shortReadStatus(v);
    std::size_t at = 0;
    // The name of a multi-extent file whose next record is still to come:
    // the records of its other extents follow it, each with its name.
    std::optional<std::string> continuing;
    while (at < bytes.size()) {
        const std::size_t length8 = bytes[at];
        if (length8 == 0) {
            // The rest of this sector is padding.
            at = (at / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        if (length8 < kRecordHead + 1 || at + length8 > bytes.size()) {
            damaged();
            break;
        }
        const unsigned char* r = bytes.data() + at;
        at += length8;
        const std::size_t nameLength = r[32];
        if (kRecordHead + nameLength > length8 || nameLength == 0) {
            damaged();
            break;
        }
        const std::uint8_t flags = r[25];
        const bool directory = (flags & 0x02) != 0;
        const bool moreExtents = (flags & 0x80) != 0 && !directory;
        const std::uint32_t size = readU32(r + 10);
        const unsigned char* name = r + kRecordHead;
        const std::string rawName(reinterpret_cast<const char*>(name), nameLength);
        if (continuing) {
            if (!directory && rawName == *continuing) {
                Record& last = out.back();
                last.extents.push_back({dataOffset(v, r), size});
                last.bytes += size;
                last.entry.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(last.bytes, 4294967295u));
                if (!moreExtents) continuing.reset();
                continue;
            }
            // The file's other extents are missing: it has the bytes of
            // those found, and the record here stands on its own.
            damaged();
            continuing.reset();
        }
        Record record;
        record.extents.push_back({dataOffset(v, r), size});
        DosDateTime when = recordDate(r + 18);
        record.entry.date = when.date;
        record.entry.time = when.time;
        record.entry.attributes = static_cast<std::uint8_t>((directory ? kAttrDirectory : kAttrReadOnly) |
                                                            ((flags & 0x01) ? kAttrHidden : 0));
        record.bytes = directory ? 0 : size;
        record.entry.size = static_cast<std::uint32_t>(record.bytes);
        if (nameLength == 1 && (name[0] == 0 || name[0] == 1)) {
            if (isRoot) continue;  // DOS's root has neither "." nor ".."
            record.entry.name = name[0] == 0 ? "." : "..";
            record.entry.attributes = kAttrDirectory;
        } else {
            std::string text = recordName(v, name, nameLength, directory);
            // A name that no path reaches: empty, or holding a separator.
            bool reachable = !text.empty() && text != "." && text != "..";
            for (std::size_t i = 0; i < text.size() && reachable; ++i) {
                unsigned char c = static_cast<unsigned char>(text[i]);
                if (isLeadByte(c)) ++i;
                else if (c == '\\' || c == '/' || c == 0) reachable = false;
            }
            if (!reachable) {
                // A record of the directory that no walk can take.
                damaged();
                continue;
            }
            record.entry.name = std::move(text);
        }
        if (moreExtents) continuing = rawName;
        out.push_back(std::move(record));
    }
    // The directory ends before the last extent of its last file.
    if (continuing) damaged();
    giveDosNames(out);
    return out;
}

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

// A file's bytes: its extents one after the other.
class IsoFile final : public DriveFile {
public:
    IsoFile(std::shared_ptr<ImageBytes> file, std::vector<Extent> extents, std::uint64_t size)
        : file_(std::move(file)), extents_(std::move(extents)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    DriveStatus status() const override { return status_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        std::uint64_t start = 0;  // of the extent, within the file
        for (const Extent& e : extents_) {
            if (done == n) break;
            const std::uint64_t at = offset + done;
            if (at >= start + e.length) {
                start += e.length;
                continue;
            }
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, start + e.length - at));
            const std::size_t got = file_->readSome(e.offset + (at - start), out + done, want);
            done += got;
            if (got < want) {
                // The extent runs past the image, or the host failed the
                // read.
                status_ = file_->readFailed() ? DriveStatus::Unreadable : DriveStatus::Damaged;
                return done;
            }
            start += e.length;
        }
        return done;
    }

private:
    std::shared_ptr<ImageBytes> file_;
    std::vector<Extent> extents_;
    std::uint64_t size_;
    DriveStatus status_ = DriveStatus::Okay;
};

class IsoDrive final : public Drive {
public:
    explicit IsoDrive(Volume volume) : v_(std::move(volume)) {}

    using Drive::open;

    bool ready() const override { return true; }

    std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        std::vector<DirectoryEntry> found;
        std::vector<std::string> parts = splitDosPath(directory);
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
        if (parts.empty() && searchFindsLabelOnly(attributes)) return std::make_unique<ListSearch>(std::move(found), status);
        if (const std::vector<Record>* records = recordsOf(parts, status)) {
            for (const Record& r : *records)
                if (searchFinds(r.entry.attributes, attributes)) found.push_back(r.entry);
        }
        return std::make_unique<ListSearch>(std::move(found), status);
    }

    FreeSpace freeSpace() override {
        return {static_cast<std::uint32_t>(std::min<std::uint64_t>(v_.totalBytes, kLargest)), 0};
    }

    std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) override {
        status = DriveStatus::NotFound;
        std::vector<std::string> parts = splitDosPath(path);
        if (parts.empty() || (!path.empty() && path.back() == '\\' && !endsInTrailByte(path))) return nullptr;
        std::string name = parts.back();
        parts.pop_back();
        DriveStatus directory = DriveStatus::Okay;
        const std::vector<Record>* records = recordsOf(parts, directory);
        if (!records) {
            status = directory;
            return nullptr;
        }
        for (const Record& r : *records) {
            if ((r.entry.attributes & kAttrDirectory) || !sameDosName(r.entry.name, name)) continue;
            status = DriveStatus::Okay;
            return std::make_unique<IsoFile>(v_.file, r.extents, r.bytes);
        }
        // The file may stand in the part of the directory that could not
        // be read.
        if (directory != DriveStatus::Okay) status = directory;
        return nullptr;
    }

private:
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

    // A directory found on the way to another, with the directories that
    // lead to it (the root first).
    struct Found {
        Extent extent;
        std::vector<std::uint64_t> onTheWay;
    };

    // The records of one directory. A walk lists a directory and then
    // opens its comment files and archives, each a look at the same
    // records: the last directory read is kept.
    const std::vector<Record>& directoryAt(const Extent& where, bool isRoot, DriveStatus& status) {
        if (!last_ || last_->where.offset != where.offset || last_->where.length != where.length ||
            last_->isRoot != isRoot) {
            last_.reset();
            Read read{where, isRoot, DriveStatus::Okay, {}};
            read.records = readDirectory(v_, where, isRoot, read.status);
            last_ = std::move(read);
        }
        status = last_->status;
        return last_->records;
    }

    // The records of the directory that the parts name, and in `status`
    // whether they are all of them; nullptr when a part is missing
    // (NotFound, unless its directory could not be read whole), leads back
    // to a directory on the way, or reaches a directory that another path
    // read first (Damaged: a directory shared by two is walked once). The
    // records stay until the next call. A path found before is not
    // searched again.
    const std::vector<Record>* recordsOf(const std::vector<std::string>& parts, DriveStatus& status) {
        status = DriveStatus::Okay;
        Extent current = v_.root;
        std::vector<std::uint64_t> onTheWay{current.offset};
        std::string path = "\\";
        for (const std::string& part : parts) {
            std::string next = path + part + "\\";
            upperCaseOutsideDoubleByte(next, path.size());
            if (auto known = found_.find(next); known != found_.end()) {
                current = known->second.extent;
                onTheWay = known->second.onTheWay;
                path = std::move(next);
                continue;
            }
            const std::vector<Record>& records = directoryAt(current, path == "\\", status);
            const Record* child = nullptr;
            for (const Record& r : records)
                if ((r.entry.attributes & kAttrDirectory) && r.entry.name != "." && r.entry.name != ".." &&
                    sameDosName(r.entry.name, part)) {
                    child = &r;
                    break;
                }
            if (!child) {
                if (status == DriveStatus::Okay) status = DriveStatus::NotFound;
                return nullptr;
            }
            const Extent extent = child->extents.front();
            if (std::find(onTheWay.begin(), onTheWay.end(), extent.offset) != onTheWay.end()) {
                status = DriveStatus::Damaged;
                return nullptr;
            }
            onTheWay.push_back(extent.offset);
            current = extent;
            path = std::move(next);
            found_.emplace(path, Found{current, onTheWay});
        }
        auto [owner, added] = owners_.try_emplace(current.offset, path);
        if (!added && owner->second != path) {
            status = DriveStatus::Damaged;
            return nullptr;
        }
        return &directoryAt(current, parts.empty(), status);
    }

    struct Read {
        Extent where;
        bool isRoot = false;
        DriveStatus status = DriveStatus::Okay;
        std::vector<Record> records;
    };

    Volume v_;
    // The directory that owns an extent: the first path that reached it.
    std::unordered_map<std::uint64_t, std::string> owners_;
    std::unordered_map<std::string, Found> found_;  // by path, "\\DOCS\\" upper-cased
    std::optional<Read> last_;
};

}  // namespace

bool isIsoImage(ImageBytes& file) {
    unsigned char d[8];
    for (int i = 0; i < kMostDescriptors; ++i) {
        if (file.readSome((kFirstDescriptor + i) * kSectorBytes, d, sizeof d) != sizeof d) return false;
        if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) return false;
        if (d[0] == 1) return true;
    }
    return false;
}

std::unique_ptr<Drive> openDrive(std::shared_ptr<ImageBytes> file) {
    std::optional<Volume> volume = readVolume(std::move(file));
    if (!volume) return std::make_unique<NotReadyDrive>();
    return std::make_unique<IsoDrive>(std::move(*volume));
}

}  // namespace mox::disks::iso
