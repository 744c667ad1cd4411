#include "disks/image_change.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/real_path.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

constexpr std::uint32_t kLargestRange = 1u << 20;
constexpr std::uint32_t kMostRanges = 64;
// The owner's fingerprint reads the image in blocks of this size around
// each range.
constexpr std::uint64_t kFingerprintBlock = 4096;

struct Range {
    std::uint64_t offset;
    std::vector<unsigned char> bytes;
};

HostPath withSuffix(HostPath path) {
    for (char c : std::string_view(".mox-journal")) path.push_back(static_cast<HostPath::value_type>(c));
    return path;
}

std::uint32_t fnv1a(const unsigned char* bytes, std::size_t n, std::uint32_t hash) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The blocks of the image around every range, as they are with the ranges'
// old bytes in them: what the image holds there before the change, and
// after the change is undone. nullopt when the image cannot be read.
std::optional<std::uint32_t> fingerprint(File& image, std::uint64_t length, const std::vector<Range>& old) {
    std::uint32_t hash = 2166136261u;
    std::vector<unsigned char> block;
    for (const Range& range : old) {
        const std::uint64_t first = range.offset / kFingerprintBlock * kFingerprintBlock;
        const std::uint64_t last =
            std::min(length, (range.offset + range.bytes.size() + kFingerprintBlock - 1) / kFingerprintBlock *
                                 kFingerprintBlock);
        block.resize(static_cast<std::size_t>(last - first));
        std::optional<std::size_t> got = image.readAt(first, block.data(), block.size());
        if (!got || *got != block.size()) return std::nullopt;
        for (const Range& other : old) {
            const std::uint64_t from = std::max(first, other.offset);
            const std::uint64_t to = std::min(last, other.offset + other.bytes.size());
            if (from < to)
                std::memcpy(block.data() + (from - first), other.bytes.data() + (from - other.offset), to - from);
        }
        hash = fnv1a(block.data(), block.size(), hash);
    }
    return hash;
}

// What the journal names as its owner: the image's file name, its length,
// and the fingerprint of the blocks that the change writes into, as they are
// before it. The name alone would not do: the journal lies under the image's
// name, and follows that name onto another file put in the image's place
// (another image copied over it, or moved there; floppy images are all of
// one size, so the length would not either). The blocks hold what tells
// one disk from another (the boot sector with the volume's serial number,
// the root directory's entries), and a change cut short leaves them as they
// were outside the bytes it wrote, whose old values the journal has.
std::optional<std::string> ownerOf(File& image, const HostPath& realPath, std::uint64_t length,
                                   const std::vector<Range>& old) {
    std::optional<std::uint32_t> hash = fingerprint(image, length, old);
    if (!hash) return std::nullopt;
    char digits[9];
    for (int i = 0; i < 8; ++i) digits[i] = "0123456789abcdef"[(*hash >> (28 - 4 * i)) & 0xF];
    digits[8] = '\0';
    std::string owner = std::to_string(length) + " " + digits + " " +
                        fromHostPath(std::filesystem::path(realPath).filename().native());
    if (owner.size() > kMaxJournalName) owner.resize(kMaxJournalName);
    return owner;
}

bool writeJournal(const HostPath& journal, const std::string& owner, const std::vector<Range>& old) {
    std::unique_ptr<JournalWriter> writer = JournalWriter::create(journal, owner);
    if (!writer) return false;
    for (const Range& range : old)
        if (!writer->addBytes("", range.offset, range.bytes.data(), range.bytes.size())) return false;
    return writer->sync() && writer->close();
}

// The old bytes back into the image, on the disk, then the journal gone.
// False when any of it failed: the journal then stays for the next opening.
bool putBack(File& image, const HostPath& journal, const std::vector<Range>& old) {
    for (const Range& range : old)
        if (!image.writeAt(range.offset, range.bytes.data(), range.bytes.size())) return false;
    return image.sync() && removeJournal(journal);
}

// The writes of one change, held until flush(). Reads of the volume go
// through the image's plain view; the journal's old bytes, the writes and
// the sync through a file of its own, whose every call passes a crash point.
class ImageChange final : public ImageBytes {
public:
    ImageChange(std::unique_ptr<ImageBytes> view, std::unique_ptr<File> file, HostPath realPath)
        : view_(std::move(view)), file_(std::move(file)), realPath_(std::move(realPath)) {}

    std::uint64_t size() const override { return view_->size(); }

    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        const std::size_t got = view_->readSome(offset, buffer, n);
        auto* out = static_cast<unsigned char*>(buffer);
        for (const Range& write : pending_) {
            const std::uint64_t first = std::max(offset, write.offset);
            const std::uint64_t last = std::min<std::uint64_t>(offset + got, write.offset + write.bytes.size());
            if (first < last)
                std::memcpy(out + (first - offset), write.bytes.data() + (first - write.offset), last - first);
        }
        return got;
    }

    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        if (offset > size() || n > size() - offset || n > kLargestRange || pending_.size() >= kMostRanges) return false;
        const auto* in = static_cast<const unsigned char*>(data);
        pending_.push_back({offset, std::vector<unsigned char>(in, in + n)});
        return true;
    }

    bool flush() override {
        if (pending_.empty()) return true;
        std::vector<Range> writes = std::move(pending_);
        pending_.clear();
        const HostPath journal = withSuffix(realPath_);

        std::vector<Range> old;
        for (const Range& write : writes) {
            Range range{write.offset, std::vector<unsigned char>(write.bytes.size())};
            std::optional<std::size_t> got = file_->readAt(range.offset, range.bytes.data(), range.bytes.size());
            if (!got || *got != range.bytes.size()) return false;
            old.push_back(std::move(range));
        }
        std::optional<std::string> owner = ownerOf(*file_, realPath_, size(), old);
        if (!owner) return false;
        if (!writeJournal(journal, *owner, old)) {
            // Not a byte of the image written. Whatever of the journal stays
            // (its deletion failed too) would put back the bytes it has now.
            removeJournal(journal);
            return false;
        }

        bool ok = true;
        for (const Range& write : writes) ok = ok && file_->writeAt(write.offset, write.bytes.data(), write.bytes.size());
        ok = ok && file_->sync();
        // Half made: the journal puts it back now, not at the next opening.
        if (!ok) {
            putBack(*file_, journal, old);
            return false;
        }
        // The commit. A journal whose deletion failed would undo the change
        // at the next opening: it is undone now, and the caller told so.
        // One that is gone, with only the sync of its directory failed, is
        // the change made.
        if (removeJournal(journal) || pathKind(journal) == PathKind::Missing) return true;
        putBack(*file_, journal, old);
        return false;
    }

private:
    std::unique_ptr<ImageBytes> view_;
    std::unique_ptr<File> file_;
    HostPath realPath_;
    std::vector<Range> pending_;
};

// The ranges of an image's journal; nullopt when it holds anything else (a
// database's records: not a journal of an image).
std::optional<std::vector<Range>> imageRanges(const JournalContents& contents) {
    std::vector<Range> ranges;
    for (const JournalRecord& record : contents.records) {
        if (record.kind != JournalRecord::Kind::Bytes || !record.name.empty()) return std::nullopt;
        ranges.push_back({record.a, record.data});
    }
    return ranges;
}

// The journal that the earlier version left beside the path it was given
// (the drive map's link "a:.mox-journal"), where that is not beside the
// image itself. It does not say which image it was made for, and the link
// may point at another image since: undone into whatever the link leads to
// now, it would write one disk's old bytes into another. It is left alone
// (the message names it; put beside its image under the image's name, it is
// undone there), unless it protects nothing at all.
bool oldJournalBesideName(const HostPath& path, const HostPath& journal) {
    const HostPath besideName = withSuffix(path);
    if (pathKind(besideName) != PathKind::File) return false;
    if (std::optional<HostPath> where = realHostPath(besideName); where && *where == journal) return false;
    JournalContents contents;
    if (readJournal(besideName, contents) == JournalRead::Read && contents.records.empty()) {
        removeJournal(besideName);
        return false;
    }
    return true;
}

}  // namespace

HostPath imageJournalPath(const HostPath& path) {
    std::optional<HostPath> real = realHostPath(path);
    return withSuffix(real ? *real : path);
}

ImageRecovery recoverImage(const HostPath& path) {
    std::optional<HostPath> real = realHostPath(path);
    if (!real) return ImageRecovery::Clean;  // no image there to put back; its opening fails on its own
    const HostPath journal = withSuffix(*real);
    if (oldJournalBesideName(path, journal)) return ImageRecovery::LeftAlone;

    JournalContents contents;
    switch (readJournal(journal, contents)) {
    case JournalRead::None: return ImageRecovery::Clean;
    case JournalRead::Refused: return ImageRecovery::LeftAlone;
    case JournalRead::Unreadable: return ImageRecovery::Failed;
    case JournalRead::Read: break;
    }
    // Cut short before its first range: its process died before it wrote
    // a byte of the image.
    if (contents.records.empty()) {
        removeJournal(journal);
        return ImageRecovery::Clean;
    }
    std::optional<std::vector<Range>> ranges = imageRanges(contents);
    if (!ranges) return ImageRecovery::LeftAlone;

    std::unique_ptr<File> image = File::open(*real, FileOpen::Update, Links::Refuse);
    if (!image) return ImageRecovery::Failed;
    std::optional<std::uint64_t> length = image->length();
    if (!length) return ImageRecovery::Failed;
    for (const Range& range : *ranges)
        if (range.offset > *length || range.bytes.size() > *length - range.offset) return ImageRecovery::LeftAlone;
    // A journal of the earlier version names no image; one beside the image
    // itself was written through the image's own path, and is its own.
    if (contents.owner) {
        std::optional<std::string> owner = ownerOf(*image, *real, *length, *ranges);
        if (!owner) return ImageRecovery::Failed;
        if (*owner != *contents.owner) return ImageRecovery::LeftAlone;
    }
    for (const Range& range : *ranges)
        if (!image->writeAt(range.offset, range.bytes.data(), range.bytes.size())) return ImageRecovery::Failed;
    if (!image->sync()) return ImageRecovery::Failed;
    // The image is whole again; a journal that could not be deleted is only
    // undone once more (to the same bytes) at the next opening.
    removeJournal(journal);
    return ImageRecovery::Undone;
}

std::optional<HostPath> imageJournalLeft(const HostPath& path) {
    std::optional<HostPath> real = realHostPath(path);
    if (!real) return std::nullopt;
    const HostPath journal = withSuffix(*real);
    const HostPath besideName = withSuffix(path);
    if (pathKind(besideName) == PathKind::File) {
        std::optional<HostPath> where = realHostPath(besideName);
        if (!where || *where != journal) return besideName;
    }
    if (pathKind(journal) != PathKind::Missing) return journal;
    return std::nullopt;
}

std::unique_ptr<ImageBytes> openImageFile(const HostPath& path) {
    // A change that a program left half made is undone before anything of
    // the image is read. An image whose journal is not undone (not known to
    // be its own, or not to be undone now) may hold half of a change: it is
    // not read at all.
    switch (recoverImage(path)) {
    case ImageRecovery::Clean:
    case ImageRecovery::Undone: break;
    case ImageRecovery::LeftAlone:
    case ImageRecovery::Failed: return nullptr;
    }
    return openImageBytes(path);
}

std::unique_ptr<ImageBytes> openImageForChange(const HostPath& path) {
    std::unique_ptr<ImageBytes> view = openImageFile(path);
    if (!view) return nullptr;
    std::optional<HostPath> real = realHostPath(path);
    if (!real) return nullptr;
    std::unique_ptr<File> file = File::open(*real, FileOpen::Update, Links::Refuse);
    if (!file) return nullptr;
    return std::make_unique<ImageChange>(std::move(view), std::move(file), std::move(*real));
}

}  // namespace mox::disks
