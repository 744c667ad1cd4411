#include "core/store/rebuild.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/store/records.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/host.h"

// The result is the one of searching the index for every kept record and
// rewriting its references at once: a kept record's new number is never
// above its old one and the records go in increasing order, so a rewritten
// reference never meets a later old number, and every reference simply goes
// from its old number to the new number of its record. So one pass over the
// index finds what is referred to, each file is copied once into its
// temporary while its table of new numbers fills, and a second pass over the
// index rewrites every reference and moves the used entries to the front in
// their old order, where swapping them into the first free entries would
// leave them too.

namespace mox::store {

namespace {

constexpr std::size_t kNumbers = 0x10000;
constexpr int kLetterFiles = 27;
constexpr std::size_t kEntriesPerBlock = WorkBuffer::kSize / kIndexEntrySize;  // 819
constexpr std::size_t kIndexBlockSize = kEntriesPerBlock * kIndexEntrySize;   // 16380

// One flag per number: referred to by a used entry.
using Flags = std::vector<std::uint8_t>;

// Old number -> new number of one file, one place per old number that the
// file has; numbers past its end keep their value, and an empty table leaves
// all of them (the file does not exist, or its temporary could not take its
// place).
using Renumbering = std::vector<std::uint16_t>;

Renumbering identity(std::size_t numbers) {
    Renumbering to(std::min(numbers, kNumbers - 1));
    std::uint16_t* p = to.data();
    for (std::size_t i = 0; i < to.size(); ++i) p[i] = static_cast<std::uint16_t>(i);
    return to;
}

// A renumbering as the pass over the index applies it.
class Renumber {
public:
    explicit Renumber(const Renumbering& to) : to_(to.data()), size_(to.size()) {}
    std::uint16_t operator()(std::uint16_t number) const { return number < size_ ? to_[number] : number; }

private:
    const std::uint16_t* to_;
    std::size_t size_;
};

struct References {
    Flags volumes = Flags(static_cast<std::size_t>(kMaxVolumes), 0);
    std::vector<Flags> names = std::vector<Flags>(kLetterFiles, Flags(kNumbers, 0));
    Flags extensions = Flags(kNumbers, 0);
    Flags directories = Flags(kNumbers, 0);
    Flags comments = Flags(kNumbers, 0);
    // The record number each used entry will have after the compaction, for
    // its members' parent entries; kNone for free entries.
    std::vector<std::uint16_t> newPosition;
};

// Reads a file front to back through the work buffer, keeping the unread
// rest of a block when a record runs on into the next one.
class SequentialReader {
public:
    SequentialReader(std::FILE* file, WorkBuffer& work) : file_(file), buffer_(work.data()) {}

    // At least n bytes (n <= the buffer) from data(), fewer only at the end.
    std::size_t need(std::size_t n) {
        if (end_ - begin_ >= n || atEnd_) return end_ - begin_;
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < n && !atEnd_) {
            std::size_t wanted = WorkBuffer::kSize - end_;
            std::size_t got = std::fread(buffer_ + end_, 1, wanted, file_);
            if (got < wanted) atEnd_ = true;
            end_ += got;
        }
        return end_ - begin_;
    }
    const unsigned char* data() const { return buffer_ + begin_; }
    void consume(std::size_t n) { begin_ += n; }

private:
    std::FILE* file_;
    unsigned char* buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

// Collects the kept records and writes them to the temporary in blocks.
class TemporaryWriter {
public:
    explicit TemporaryWriter(std::FILE* file) : file_(file) {}
    void append(const unsigned char* bytes, std::size_t n) {
        if (used_ + n > sizeof buffer_) flush();
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
        length_ += static_cast<std::uint32_t>(n);
    }
    std::uint32_t length() const { return length_; }
    // False when anything could not be written.
    bool close() {
        flush();
        bool ok = !failed_ && std::ferror(file_) == 0;
        return (std::fclose(file_) == 0) && ok;
    }

private:
    void flush() {
        if (used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
    }
    std::FILE* file_;
    unsigned char buffer_[WorkBuffer::kSize];
    std::size_t used_ = 0;
    std::uint32_t length_ = 0;
    bool failed_ = false;
};

long lengthOf(std::FILE* file) {
    long length = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return length < 0 ? 0 : length;
}

class Rebuild {
public:
    Rebuild(std::string_view databaseName, WorkBuffer& work, FrontEnd& ui)
        : databaseName_(databaseName), work_(work), ui_(ui) {}

    void run() {
        const std::string indexPath = databaseFile(databaseName_, ".IDX");
        std::FILE* index = platform::openFile(indexPath, "r+b");
        if (!index) {
            reportUnopenable(indexPath);
            return;
        }
        findReferences(index);

        volumes_ = compactFixedFile(".VOL", ".~VL", kVolumeRecordSize, refs_.volumes, kMaxVolumes);
        for (int letter = 0; letter < kLetterFiles; ++letter) {
            names_[letter] = compactFixedFile(nameDictionaryExtension(letter), nameTemporaryExtension(letter),
                                              kNameKeySize, refs_.names[letter], kNone);
        }
        extensions_ = compactFixedFile(".EXT", ".~EX", kExtensionKeySize, refs_.extensions, kNone);
        directories_ = compactTextFile(".DIR", ".~DI", refs_.directories);
        comments_ = compactTextFile(".DSC", ".~DS", refs_.comments);

        compactIndex(index, indexPath);
        std::fclose(index);
        ui_.status({StatusKind::Finished, messages::rebuildEnded(databaseName_)});
    }

private:
    void reportUnopenable(const std::string& path) {
        ui_.failure({FailureKind::CannotOpen, path});
    }

    // Every whole entry of the index, in blocks; visit(recordNumber, bytes)
    // may change the bytes in the block.
    template <typename Visit>
    void forEachEntryBlock(std::FILE* index, Visit visitBlock) {
        long blockStart = 0;
        std::uint32_t record = 0;
        while (std::fseek(index, blockStart, SEEK_SET) == 0) {
            std::size_t got = std::fread(work_.data(), 1, kIndexBlockSize, index);
            std::size_t whole = got / kIndexEntrySize;
            if (whole > 0) visitBlock(record, work_.data(), whole);
            record += static_cast<std::uint32_t>(whole);
            if (got < kIndexBlockSize) break;
            blockStart += static_cast<long>(kIndexBlockSize);
        }
    }

    void findReferences(std::FILE* index) {
        std::size_t entries = static_cast<std::size_t>(lengthOf(index)) / kIndexEntrySize;
        // A parent entry can only name record numbers below kNone.
        refs_.newPosition.assign(std::min(entries, kNumbers - 1), kNone);
        std::uint16_t* newPosition = refs_.newPosition.data();
        const std::size_t positions = refs_.newPosition.size();
        std::uint8_t* volumes = refs_.volumes.data();
        std::uint8_t* names[kLetterFiles];
        for (int letter = 0; letter < kLetterFiles; ++letter) names[letter] = refs_.names[letter].data();
        std::uint8_t* extensions = refs_.extensions.data();
        std::uint8_t* directories = refs_.directories.data();
        std::uint8_t* comments = refs_.comments.data();
        std::uint32_t used = 0;
        forEachEntryBlock(index, [&](std::uint32_t record, const unsigned char* block, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, ++record) {
                IndexEntry e = IndexEntry::fromBytes(block + i * kIndexEntrySize);
                if (e.isFree()) continue;  // free entries refer to nothing
                volumes[e.volume()] = 1;
                if (e.letterCode() < kLetterFiles) names[e.letterCode()][e.name] = 1;
                extensions[e.extension] = 1;
                directories[e.directory] = 1;
                comments[e.comment] = 1;
                if (record < positions) newPosition[record] = static_cast<std::uint16_t>(used);
                ++used;
            }
        });
    }

    struct Temporary {
        std::string path;
        std::string tempPath;
        std::FILE* in = nullptr;
        std::FILE* out = nullptr;
        long length = 0;
    };

    // Step 1 of a file: false when it is skipped (missing: silently; no
    // temporary: reported).
    bool open(std::string_view extension, std::string_view tempExtension, Temporary& t) {
        t.path = databaseFile(databaseName_, extension);
        t.tempPath = databaseFile(databaseName_, tempExtension);
        t.in = platform::openFile(t.path, "rb");
        if (!t.in) return false;
        t.out = platform::openFile(t.tempPath, "wb");
        if (!t.out) {
            reportUnopenable(t.tempPath);
            std::fclose(t.in);
            return false;
        }
        t.length = lengthOf(t.in);
        ui_.progressStart(extension, static_cast<std::uint32_t>(t.length));
        return true;
    }

    // The last step of a file: the temporary takes the file's place in one
    // rename. When it could not be written or put in place, the file keeps
    // its records and its numbers.
    Renumbering finish(Temporary& t, TemporaryWriter& writer, Renumbering to) {
        ui_.progressStep(t.length);
        std::fclose(t.in);
        if (!writer.close()) {
            ui_.failure({FailureKind::CannotWrite, t.tempPath});
            platform::removeFile(t.tempPath);
            return {};
        }
        if (!platform::replaceFile(t.tempPath, t.path)) {
            ui_.failure({FailureKind::CannotReplace, t.path});
            platform::removeFile(t.tempPath);
            return {};
        }
        return to;
    }

    // Records numbered 0, 1, 2 ...; numbers from `limit` on cannot be
    // referred to by the index (a volume number has 11 bits, and kNone means
    // no text). A trailing partial record is dropped.
    Renumbering compactFixedFile(std::string_view extension, std::string_view tempExtension, std::size_t size,
                                 const Flags& referred, std::uint32_t limit) {
        Temporary t;
        if (!open(extension, tempExtension, t)) return {};
        TemporaryWriter writer(t.out);
        Renumbering to = identity(static_cast<std::size_t>(t.length) / size);
        std::uint16_t* newOf = to.data();
        const std::uint8_t* isReferred = referred.data();
        limit = std::min<std::uint32_t>(limit, static_cast<std::uint32_t>(referred.size()));
        std::uint32_t newNumber = 0;
        std::uint32_t old = 0;
        SequentialReader reader(t.in, work_);
        while (reader.need(size) >= size) {
            if (old < limit && isReferred[old]) {
                writer.append(reader.data(), size);
                newOf[old] = static_cast<std::uint16_t>(newNumber++);
                ui_.progressStep(static_cast<long>((old + 1) * size));
            }
            reader.consume(size);
            ++old;
        }
        return finish(t, writer, std::move(to));
    }

    // Records of a length byte L and L bytes, numbered by paragraph. A
    // damaged length byte 0 counts as one paragraph, as for every other walk
    // over these files. A record cut short at the end is dropped.
    Renumbering compactTextFile(std::string_view extension, std::string_view tempExtension, const Flags& referred) {
        Temporary t;
        if (!open(extension, tempExtension, t)) return {};
        TemporaryWriter writer(t.out);
        Renumbering to = identity(static_cast<std::size_t>(t.length) / kParagraph + 1);
        std::uint16_t* newOf = to.data();
        const std::uint8_t* isReferred = referred.data();
        SequentialReader reader(t.in, work_);
        std::uint32_t position = 0;
        while (reader.need(1) >= 1) {
            std::size_t length = reader.data()[0];
            std::size_t extent = length == 0 ? kParagraph : 1 + length;
            if (reader.need(extent) < extent) break;
            std::uint32_t old = position / kParagraph;
            // A damaged record that does not start on a paragraph can share
            // its number with the record before it; once that one has moved
            // the references are gone.
            if (old < kNone && isReferred[old] && newOf[old] == old) {
                std::uint32_t newNumber = writer.length() / kParagraph;
                writer.append(reader.data(), extent);
                newOf[old] = static_cast<std::uint16_t>(newNumber);
                ui_.progressStep(static_cast<long>(position + extent));
            }
            reader.consume(extent);
            position += static_cast<std::uint32_t>(extent);
        }
        return finish(t, writer, std::move(to));
    }

    // The new numbers as the pass over the index applies them.
    struct Renumbers {
        explicit Renumbers(const Rebuild& r)
            : volumes(r.volumes_), extensions(r.extensions_), directories(r.directories_), comments(r.comments_),
              newPosition(r.refs_.newPosition.data()), positions(r.refs_.newPosition.size()) {
            for (int letter = 0; letter < kLetterFiles; ++letter) names.emplace_back(r.names_[letter]);
        }
        void apply(unsigned char* p) const {
            IndexEntry e = IndexEntry::fromBytes(p);
            int letter = e.letterCode();
            e.volumeAndLetter = IndexEntry::firstWord(volumes(static_cast<std::uint16_t>(e.volume())), letter);
            if (letter < kLetterFiles) e.name = names[static_cast<std::size_t>(letter)](e.name);
            e.extension = extensions(e.extension);
            e.directory = directories(e.directory);
            e.comment = comments(e.comment);
            if (e.parent < positions && newPosition[e.parent] != kNone) e.parent = newPosition[e.parent];
            e.toBytes(p);
        }
        Renumber volumes, extensions, directories, comments;
        std::vector<Renumber> names;
        const std::uint16_t* newPosition;
        std::size_t positions;
    };

    // The used entries move to the front in their old order, with their new
    // numbers; the rest is cut off. Each block is read before anything is
    // written into it, and the writing position never passes the reading one.
    void compactIndex(std::FILE* index, const std::string& indexPath) {
        long length = lengthOf(index);
        ui_.progressStart(".IDX", static_cast<std::uint32_t>(length));
        long written = 0;
        long wholeEnd = 0;
        bool failed = false;
        const Renumbers renumbers(*this);
        forEachEntryBlock(index, [&](std::uint32_t record, unsigned char* block, std::size_t count) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count; ++i) {
                unsigned char* p = block + i * kIndexEntrySize;
                if (readU16(p) == kNone) continue;
                ui_.progressStep(static_cast<long>((record + i) * kIndexEntrySize));
                renumbers.apply(p);
                if (kept != i) std::memcpy(block + kept * kIndexEntrySize, p, kIndexEntrySize);
                ++kept;
            }
            wholeEnd = static_cast<long>((record + count) * kIndexEntrySize);
            if (kept == 0) return;
            if (std::fseek(index, written, SEEK_SET) != 0 ||
                std::fwrite(block, kIndexEntrySize, kept, index) != kept) {
                failed = true;
            }
            written += static_cast<long>(kept * kIndexEntrySize);
        });
        ui_.progressStep(wholeEnd);
        if (std::fflush(index) != 0) failed = true;
        if (failed) ui_.failure({FailureKind::CannotWrite, indexPath});
        if (!platform::truncateFile(index, static_cast<std::uint64_t>(written))) markFreeFrom(index, written, wholeEnd);
    }

    // When the index cannot be cut, what lies after its used entries must at
    // least read as free entries.
    void markFreeFrom(std::FILE* index, long from, long wholeEnd) {
        const unsigned char freeMark[2] = {0xFF, 0xFF};
        for (long at = from; at < wholeEnd; at += static_cast<long>(kIndexEntrySize)) {
            if (std::fseek(index, at, SEEK_SET) != 0) break;
            std::fwrite(freeMark, 1, sizeof freeMark, index);
        }
    }

    std::string databaseName_;
    WorkBuffer& work_;
    FrontEnd& ui_;
    References refs_;
    Renumbering volumes_;
    std::array<Renumbering, kLetterFiles> names_;
    Renumbering extensions_;
    Renumbering directories_;
    Renumbering comments_;
};

}  // namespace

void rebuildDatabase(std::string_view databaseName, WorkBuffer& work, FrontEnd& ui) {
    Rebuild(databaseName, work, ui).run();
}

}  // namespace mox::store
