#include "core/store/rebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/block_reader.h"
#include "core/store/index_file.h"
#include "core/store/records.h"
#include "core/store/store_reports.h"
#include "core/store/command.h"
#include "core/store/database.h"
#include "core/store/source_table.h"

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

// One flag per number: referred to by a used entry. Bits rather than
// bytes: the 31 tables of 65,536 flags are made for every rebuild, and as
// bytes their pages cost it more than its pass over the index.
class Flags {
public:
    explicit Flags(std::size_t numbers) : words_((numbers + 63) / 64, 0), size_(numbers) {}
    std::size_t size() const { return size_; }
    void set(std::size_t n) { words_[n >> 6] |= std::uint64_t{1} << (n & 63); }
    bool test(std::size_t n) const { return (words_[n >> 6] >> (n & 63)) & 1; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_;
};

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
    Flags volumes = Flags(static_cast<std::size_t>(kMaxVolumes));
    std::vector<Flags> names = std::vector<Flags>(kLetterFiles, Flags(kNumbers));
    Flags extensions = Flags(kNumbers);
    Flags directories = Flags(kNumbers);
    Flags comments = Flags(kNumbers);
    // The record number each used entry will have after the compaction, for
    // its members' parent entries; kNone for free entries.
    std::vector<std::uint16_t> newPosition;
};

// The rebuild reads and writes its files in blocks of this size (the
// index's passes too): a whole file of a full catalogue is a few dozen of
// them, and every block is one call of the system.
constexpr std::size_t kBlockBytes = IndexBlocks::kPassBytes;

// Collects the kept records and writes them to the temporary in blocks.
class TemporaryWriter {
public:
    explicit TemporaryWriter(DatabaseFile* file)
        : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(kBlockBytes)) {}
    void append(const unsigned char* bytes, std::size_t n) {
        if (used_ + n > kBlockBytes) flush();
        std::memcpy(buffer_.get() + used_, bytes, n);
        used_ += n;
        length_ += static_cast<std::uint32_t>(n);
    }
    std::uint32_t length() const { return length_; }
    // False when anything could not be written (said by the database).
    bool finish() {
        flush();
        return !failed_ && file_->flush();
    }

private:
    void flush() {
        if (used_ > 0 && !failed_ && !file_->write(written_, buffer_.get(), used_)) failed_ = true;
        written_ += used_;
        used_ = 0;
    }
    DatabaseFile* file_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint32_t length_ = 0;
    bool failed_ = false;
};

class Rebuild {
public:
    explicit Rebuild(CommandContext& command)
        : database_(command.database), work_(command.work), ui_(command.ui) {}

    // False when it failed (said): the index cannot be opened, a file
    // cannot be read or written.
    bool run() {
        IndexFile index;
        if (!index.open(database_, IndexMode::Update)) {
            if (!database_.failed()) database_.failCannotOpen(database_.pathOf(".IDX"));
            return false;
        }
        findReferences(index);
        if (database_.failed()) return false;

        volumes_ = compactFixedFile(".VOL", ".~VL", kVolumeRecordSize, refs_.volumes, kMaxVolumes);
        for (int letter = 0; letter < kLetterFiles; ++letter) {
            names_[letter] = compactFixedFile(nameDictionaryExtension(letter), nameTemporaryExtension(letter),
                                              kNameKeySize, refs_.names[letter], kNone);
        }
        extensions_ = compactFixedFile(".EXT", ".~EX", kExtensionKeySize, refs_.extensions, kNone);
        directories_ = compactTextFile(".DIR", ".~DI", refs_.directories);
        comments_ = compactTextFile(".DSC", ".~DS", refs_.comments);
        compactSourceTable();

        if (database_.failed()) return false;
        return compactIndex(index);
    }

private:
    // Every whole entry of the index, in blocks of the work buffer;
    // visit(recordNumber, bytes, count) may change the bytes in the block.
    template <typename Visit>
    void forEachEntryBlock(IndexFile& index, Visit visitBlock) {
        auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBlockBytes);
        IndexBlocks blocks(index, {buffer.get(), kBlockBytes});
        while (std::size_t count = blocks.refill()) visitBlock(blocks.firstRecord(), blocks.block(), count);
    }

    void findReferences(IndexFile& index) {
        std::size_t entries = index.entryCount();
        // A parent entry can only name record numbers below kNone.
        refs_.newPosition.assign(std::min(entries, kNumbers - 1), kNone);
        std::uint16_t* newPosition = refs_.newPosition.data();
        const std::size_t positions = refs_.newPosition.size();
        std::uint32_t used = 0;
        forEachEntryBlock(index, [&](std::uint32_t record, const unsigned char* block, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, ++record) {
                const unsigned char* p = block + i * kIndexEntrySize;
                if (IndexEntry::isFreeAt(p)) continue;  // free entries refer to nothing
                IndexEntry e = IndexEntry::fromBytes(p);
                refs_.volumes.set(static_cast<std::size_t>(e.volume()));
                if (e.letterCode() < kLetterFiles) refs_.names[static_cast<std::size_t>(e.letterCode())].set(e.name);
                refs_.extensions.set(e.extension);
                refs_.directories.set(e.directory);
                refs_.comments.set(e.comment);
                if (record < positions) newPosition[record] = static_cast<std::uint16_t>(used);
                ++used;
            }
        });
    }

    struct Temporary {
        std::string extension;
        std::string tempExtension;
        DatabaseFile* in = nullptr;
        DatabaseFile* out = nullptr;
        std::uint64_t length = 0;
    };

    // Step 1 of a file: false when it is skipped (missing), or when its
    // temporary cannot be made (said: the rebuild has failed).
    bool open(std::string_view extension, std::string_view tempExtension, Temporary& t) {
        if (database_.failed()) return false;
        t.extension = std::string(extension);
        t.tempExtension = std::string(tempExtension);
        t.in = database_.file(extension, FileAccess::Read);
        if (!t.in) return false;
        t.out = database_.file(tempExtension, FileAccess::Temporary);
        if (!t.out) return false;
        t.length = t.in->length();
        ui_.progressStart(extension, static_cast<std::uint32_t>(t.length));
        return true;
    }

    // The last step of a file: its temporary waits for the switch, when
    // all of them take their files' places at once.
    Renumbering finish(Temporary& t, TemporaryWriter& writer, Renumbering to) {
        ui_.progressStep(static_cast<long>(t.length));
        if (!writer.finish() || database_.failed()) return {};
        switches_.emplace_back(t.tempExtension, t.extension);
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
        Renumbering to = identity(static_cast<std::size_t>(t.length / size));
        std::uint16_t* newOf = to.data();
        limit = std::min<std::uint32_t>(limit, static_cast<std::uint32_t>(referred.size()));
        std::uint32_t newNumber = 0;
        std::uint32_t old = 0;
        FileBlocks blocks(t.in, {work_.data(), WorkBuffer::kSize});
        BlockReader reader(blocks);
        while (const unsigned char* record = reader.at(std::uint64_t{old} * size, size)) {
            if (old < limit && referred.test(old)) {
                writer.append(record, size);
                newOf[old] = static_cast<std::uint16_t>(newNumber++);
                ui_.progressStep(static_cast<long>((old + 1) * size));
            }
            ++old;
        }
        return finish(t, writer, std::move(to));
    }

    // Text records numbered by paragraph, walked as every other walk over
    // these files walks them (TextRecordWalk). A kept record takes its
    // paragraphs along, so that the next kept one starts on a paragraph
    // too; only the last record of a file can lack the end of its last
    // paragraph, and it is copied as it stands. A record cut short at the
    // end is dropped.
    Renumbering compactTextFile(std::string_view extension, std::string_view tempExtension, const Flags& referred) {
        Temporary t;
        if (!open(extension, tempExtension, t)) return {};
        TemporaryWriter writer(t.out);
        Renumbering to = identity(static_cast<std::size_t>(t.length / kParagraph + 1));
        std::uint16_t* newOf = to.data();
        FileBlocks blocks(t.in, {work_.data(), WorkBuffer::kSize});
        BlockReader reader(blocks);
        TextRecordWalk walk(reader);
        while (walk.next()) {
            const std::uint32_t old = walk.paragraph();
            if (!referred.test(old)) continue;
            const std::span<const unsigned char> bytes = walk.bytes();
            std::uint32_t newNumber = writer.length() / kParagraph;
            writer.append(bytes.data(), bytes.size());
            newOf[old] = static_cast<std::uint16_t>(newNumber);
            ui_.progressStep(static_cast<long>(std::uint64_t{old} * kParagraph + bytes.size()));
        }
        return finish(t, writer, std::move(to));
    }

    // The sources follow their volumes: a volume that the rebuild drops
    // takes its record along, and where the volume table stays as it was
    // (none, or not rebuilt) so do the numbers.
    void compactSourceTable() {
        if (database_.failed()) return;
        const std::size_t records = volumes_.size();
        const Flags& referred = refs_.volumes;
        const Renumber renumber(volumes_);
        auto newNumber = [&](int volume) -> std::optional<int> {
            if (records == 0) return volume;
            if (volume < 0 || static_cast<std::size_t>(volume) >= records ||
                static_cast<std::size_t>(volume) >= referred.size() || !referred.test(static_cast<std::size_t>(volume))) {
                return std::nullopt;
            }
            return renumber(static_cast<std::uint16_t>(volume));
        };
        if (compactSources(database_, ".~SR", newNumber) && !database_.failed()) switches_.emplace_back(".~SR", ".SRC");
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
    // written into it, and the writing position never passes the reading
    // one. False when the index could not be written (reported).
    // The used entries, renumbered, into a new index in their old order,
    // which then takes the old one's place.
    bool compactIndex(IndexFile& index) {
        ui_.progressStart(".IDX", static_cast<std::uint32_t>(index.byteLength()));
        IndexFile compacted;
        if (!compacted.open(database_, IndexMode::Create, ".~IX")) return false;
        std::uint32_t written = 0;
        std::uint32_t wholeEnd = 0;
        bool failed = false;
        const Renumbers renumbers(*this);
        forEachEntryBlock(index, [&](std::uint32_t record, unsigned char* block, std::size_t count) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count; ++i) {
                unsigned char* p = block + i * kIndexEntrySize;
                if (IndexEntry::isFreeAt(p)) continue;
                ui_.progressStep(static_cast<long>((record + i) * kIndexEntrySize));
                renumbers.apply(p);
                if (kept != i) std::memcpy(block + kept * kIndexEntrySize, p, kIndexEntrySize);
                ++kept;
            }
            wholeEnd = record + static_cast<std::uint32_t>(count);
            if (kept == 0 || failed) return;
            if (!compacted.write(written, block, kept)) failed = true;
            written += static_cast<std::uint32_t>(kept);
        });
        ui_.progressStep(static_cast<long>(std::uint64_t{wholeEnd} * kIndexEntrySize));
        if (!compacted.close()) failed = true;
        index.close();
        if (failed || database_.failed()) return false;
        switches_.emplace_back(".~IX", ".IDX");
        return database_.replaceKeepingOld(switches_);
    }

    Database& database_;
    WorkBuffer& work_;
    FrontEnd& ui_;
    // Each new file and the file whose place it takes at the switch.
    std::vector<std::pair<std::string, std::string>> switches_;
    References refs_;
    Renumbering volumes_;
    std::array<Renumbering, kLetterFiles> names_;
    Renumbering extensions_;
    Renumbering directories_;
    Renumbering comments_;
};

}  // namespace

void rebuildDatabase(std::string_view databaseName, WorkBuffer& work, FrontEnd& ui) {
    std::unique_ptr<Database> database = Database::openForWriting(databaseName, ui);
    if (!database) return;
    // Every file is written anew and takes the old one's place, which is
    // kept until the commit: an undo renames it back.
    StoreState state;
    CommandContext command{*database, work, state, ui};
    if (!Rebuild(command).run()) return;
    if (!database->commit()) return;
    reportRebuildFinished(ui, databaseName);
}

}  // namespace mox::store
