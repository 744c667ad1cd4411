/*
 * Buffers the writes of a disk image change in memory and applies them in flush() under an undo
 * journal. flush() saves the old bytes to the journal, writes the image, syncs it, and then
 * deletes the journal; that order lets recoverImage() restore the old image after a stop at any
 * step in between. Failure halfway through the writes takes the same recovery route at once. The
 * journal's reader and writer share one little-endian layout, so a change to either must be made
 * in both.
 */
#include "platform/fat/image_change.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

// The journal: "MOXIMG01", the number of ranges (32 bits), then per range
// its offset in the image file (64 bits), its length (32 bits) and its old
// bytes; last a checksum (32 bits) of everything after the mark. One that is
// cut short or does not check was being written when its process died: no
// byte of the image had been changed yet.

namespace mox::platform::fat {

namespace {

constexpr char kMark[8] = {'M', 'O', 'X', 'I', 'M', 'G', '0', '1'};
constexpr std::uint32_t kLargestRange = 1u << 20;
// Enforced both when a write is queued and when a journal is read: raising what write() accepts
// without the reader would make valid journals unreadable.
constexpr std::uint32_t kMostRanges = 64;

struct Range {
    std::uint64_t offset;
    std::vector<unsigned char> bytes;
};

// Of bytes [from, to).
std::uint32_t checksum(const std::string& bytes, std::size_t from, std::size_t to) {
    // The multiplication wraps modulo 2^32, which is well defined for this unsigned type. An empty
    // span gives the starting value.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = from; i < to; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return hash;
}

// Lowest byte first, whatever the host's byte order: put(out, 0x0102, 4) appends 02 01 00 00.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Starts from the highest byte, undoing put(). The caller must have checked that at + bytes lies
// within the string.
std::uint64_t get(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

// The ranges of a journal that checks; nothing for one that was cut short.
std::vector<Range> readJournal(const HostPath& journal) {
    std::ifstream in(std::filesystem::path(journal), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Range> ranges;
    // The least is 16 bytes: mark 8, count 4, checksum 4. This keeps the subtraction of 4 below
    // from wrapping and the count clear of the checksum. A journal that cannot be read yields no
    // bytes and ends here too.
    if (bytes.size() < sizeof kMark + 8 || std::memcmp(bytes.data(), kMark, sizeof kMark) != 0) return ranges;
    const std::size_t end = bytes.size() - 4;
    if (get(bytes, end, 4) != checksum(bytes, sizeof kMark, end)) return ranges;
    std::size_t at = sizeof kMark;
    const std::uint64_t count = get(bytes, at, 4);
    at += 4;
    // A count above the limit skips the loop altogether and so gives no ranges.
    for (std::uint64_t i = 0; i < count && count <= kMostRanges; ++i) {
        // at never passes end, so the difference cannot wrap; 12 is the offset (8) plus the length
        // (4).
        if (end - at < 12) return {};
        Range range{get(bytes, at, 8), {}};
        const std::uint64_t length = get(bytes, at + 8, 4);
        at += 12;
        if (length > end - at) return {};
        range.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        ranges.push_back(std::move(range));
    }
    return ranges;
}

bool removeJournal(const HostPath& journal) {
    crashPoint();
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(journal), error);
    return !error && syncHostDirectoryOf(journal);
}

// The writes of one change, held until flush().
class ImageChange final : public ImageBytes {
public:
    ImageChange(std::unique_ptr<ImageBytes> file, HostPath path) : file_(std::move(file)), path_(std::move(path)) {}

    std::uint64_t size() const override { return file_->size(); }

    // Reads the file, then lays the pending writes over the result in the order they were made, so
    // the latest wins where they overlap. For a read of 50 bytes at 100 and a write of 20 at 140,
    // first is 140 and last 150: 10 bytes go to out + 40.
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        const std::size_t got = file_->readSome(offset, buffer, n);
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
        // The offset is tested first so that size() - offset cannot wrap. A write can never extend
        // the image, which lets the journal hold old bytes for the whole range.
        if (offset > size() || n > size() - offset || n > kLargestRange || pending_.size() >= kMostRanges) return false;
        const auto* in = static_cast<const unsigned char*>(data);
        pending_.push_back({offset, std::vector<unsigned char>(in, in + n)});
        return true;
    }

    bool flush() override {
        if (pending_.empty()) return file_->flush();
        // The queue is emptied before anything can fail, so a failed change is dropped and not
        // tried again by the next flush().
        std::vector<Range> writes = std::move(pending_);
        pending_.clear();
        const HostPath journal = imageJournalPath(path_);
        // Nothing in the image has changed at this point, so on failure deleting the partial
        // journal is enough.
        if (!writeJournal(journal, writes)) {
            std::error_code error;
            std::filesystem::remove(std::filesystem::path(journal), error);
            return false;
        }
        bool ok = true;
        for (const Range& write : writes) {
            crashPoint();
            // After the first failure ok stays false and the remaining writes are skipped.
            ok = ok && file_->write(write.offset, write.bytes.data(), write.bytes.size());
        }
        // The new bytes must be on the disk before the journal goes, or a power loss could leave a
        // mix with nothing to undo it.
        ok = ok && file_->flush() && syncHostFile(path_);
        // Half made: the journal puts it back now, not at the next opening.
        if (!ok) {
            recoverImage(path_);
            return false;
        }
        return removeJournal(journal);
    }

private:
    bool writeJournal(const HostPath& journal, const std::vector<Range>& writes) {
        std::string bytes(kMark, sizeof kMark);
        put(bytes, writes.size(), 4);
        for (const Range& write : writes) {
            // Old bytes come from file_, not from this class's readSome(), which would mix in
            // pending data. All are read before the first write, so overlapping ranges hold the
            // original bytes and can be restored in any order.
            std::vector<unsigned char> old(write.bytes.size());
            if (file_->readSome(write.offset, old.data(), old.size()) != old.size()) return false;
            put(bytes, write.offset, 8);
            put(bytes, old.size(), 4);
            bytes.append(reinterpret_cast<const char*>(old.data()), old.size());
        }
        // The checksum is computed before put() appends it, so it does not cover itself.
        put(bytes, checksum(bytes, sizeof kMark, bytes.size()), 4);
        crashPoint();
        std::ofstream out(std::filesystem::path(journal), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Syncing the directory as well makes the journal's name survive a power loss, not only
        // its contents.
        return out.good() && syncHostFile(journal) && syncHostDirectoryOf(journal);
    }

    std::unique_ptr<ImageBytes> file_;
    HostPath path_;
    std::vector<Range> pending_;
};

}  // namespace

HostPath imageJournalPath(const HostPath& path) {
    HostPath journal = path;
    // Appended one character at a time because the host path's character type need not be char.
    for (char c : std::string_view(".mox-journal")) journal.push_back(static_cast<HostPath::value_type>(c));
    return journal;
}

bool recoverImage(const HostPath& path) {
    const HostPath journal = imageJournalPath(path);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(journal), error)) return true;
    const std::vector<Range> ranges = readJournal(journal);
    // No ranges means the journal was never completed; the image is left alone and only the
    // journal is deleted.
    if (!ranges.empty()) {
        std::fstream image(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
        if (!image.is_open()) return false;
        for (const Range& range : ranges) {
            crashPoint();
            image.seekp(static_cast<std::streamoff>(range.offset));
            image.write(reinterpret_cast<const char*>(range.bytes.data()),
                        static_cast<std::streamsize>(range.bytes.size()));
        }
        image.close();
        // The journal stays on failure, so recovery can be repeated: it writes the same old bytes
        // each time. Closing first brings errors from buffered writes into good().
        if (!image.good() || !syncHostFile(path)) return false;
    }
    return removeJournal(journal);
}

std::unique_ptr<ImageBytes> openImageForChange(const HostPath& path) {
    std::unique_ptr<ImageBytes> file = openImageFile(path, true);
    if (!file) return nullptr;
    return std::make_unique<ImageChange>(std::move(file), path);
}

}  // namespace mox::platform::fat
