// Reading the store's files forward in blocks: the one reader that every
// pass over a dictionary, the volume table and the comment and directory
// walks go through (a record that runs over the end of a block is joined
// from the next one), and the index's own, in blocks of whole entries, that
// every pass over the index goes through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/store/database.h"
#include "core/store/index_file.h"
#include "core/store/records.h"

namespace mox::store {

// Where a BlockReader's bytes come from: the bytes of a file from an offset
// to the end of a block, fewer at the end of the file and none past it.
class BlockSource {
public:
    virtual std::span<const unsigned char> bytesFrom(std::uint64_t offset) = 0;

protected:
    ~BlockSource() = default;
};

// A file of the database read into a buffer it is given (the work
// buffer), a buffer's worth at a time. A read error ends the file there;
// the database has said so and the command has failed, so that nothing
// takes what was read for the whole file.
class FileBlocks final : public BlockSource {
public:
    FileBlocks(DatabaseFile* file, std::span<unsigned char> buffer) : file_(file), buffer_(buffer) {}
    std::span<const unsigned char> bytesFrom(std::uint64_t offset) override;

private:
    DatabaseFile* file_;
    std::span<unsigned char> buffer_;
};

class BlockReader {
public:
    // The longest run of bytes that at() joins over a block end.
    static constexpr std::size_t kLongestRecord = TextRecord::kLongest;

    explicit BlockReader(BlockSource& source) : source_(source) {}
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Bytes [offset, offset + count) of the file, count at most
    // kLongestRecord; nullptr when the file ends before them. Offsets never
    // go back: one before the block last read gives nullptr too, unless
    // the bytes are those of the run last joined. Valid until the next
    // call.
    const unsigned char* at(std::uint64_t offset, std::size_t count) {
        if (offset >= start_ && offset + count <= start_ + bytes_.size()) return bytes_.data() + (offset - start_);
        const unsigned char* bytes = nullptr;
        return upTo(offset, count, &bytes) == count ? bytes : nullptr;
    }

    // Up to count bytes (at most kLongestRecord) from offset: how many the
    // file has there, fewer only at its end; *bytes points at them.
    std::size_t upTo(std::uint64_t offset, std::size_t count, const unsigned char** bytes);

private:
    void fetch(std::uint64_t offset) {
        start_ = offset;
        bytes_ = source_.bytesFrom(offset);
    }

    BlockSource& source_;
    std::span<const unsigned char> bytes_;
    std::uint64_t start_ = 0;  // file offset of bytes_[0]
    std::array<unsigned char, kLongestRecord> joined_{};
    std::uint64_t joinedStart_ = 0;  // file offset of joined_[0]
    std::size_t joinedSize_ = 0;
    bool joinedToEnd_ = false;  // the last join met the end of the file
};

// The comment or directory records of a file from paragraph 0 on, each
// stepped over by TextRecord::paragraphs: the add lookup, the search's
// pre-scan and the rebuild all walk these files this way, so that they
// agree on every file, damaged ones too. The walk ends at the end of the
// file, at a record cut short there, or past paragraph 0xFFFE (no text
// number can name a record beyond it).
class TextRecordWalk {
public:
    explicit TextRecordWalk(BlockReader& reader) : reader_(reader) {}

    // Moves to the next whole record; false at the end, where paragraph()
    // is then the place of the next record that is written.
    bool next();

    // The record's paragraph, its text number.
    std::uint32_t paragraph() const { return paragraph_; }
    // Its length byte.
    unsigned length() const { return bytes_[0]; }
    // The length bytes after the length byte.
    const unsigned char* text() const { return bytes_ + 1; }
    // The record's bytes from its length byte: 1 + length() of them, and
    // the rest of its last paragraph when the file holds it.
    std::span<const unsigned char> bytes() const { return {bytes_, size_}; }

private:
    BlockReader& reader_;
    std::uint32_t paragraph_ = 0;
    std::uint32_t nextParagraph_ = 0;
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The index from a record on (record 0 unless told) in blocks of whole
// entries, free ones included, read into a buffer it is given: the passes
// over every entry test a few fields of each entry's bytes, and a call into
// the stream for every 20 bytes cost them more than all their tests. A
// trailing partial entry is not read. One entry can be held across a
// refill: its bytes are copied aside only when its block is read over, not
// at every hold. The entries of a block may be changed in it and written
// back through the index before the next refill.
class IndexBlocks {
public:
    // The size of a pass's own buffer where it has one (the search, the
    // contents report): 3,276 entries.
    static constexpr std::size_t kPassBytes = 65536 / kIndexEntrySize * kIndexEntrySize;

    IndexBlocks(IndexFile& index, std::span<unsigned char> buffer, std::uint32_t firstRecord = 0)
        : index_(index), buffer_(buffer), perBlock_(buffer.size() / kIndexEntrySize), next_(firstRecord) {}
    IndexBlocks(const IndexBlocks&) = delete;
    IndexBlocks& operator=(const IndexBlocks&) = delete;

    // Reads the next block; the number of entries in it, 0 at the end.
    // `held`, when it points into the old block, is moved to a copy.
    std::size_t refill(const unsigned char*& held);
    std::size_t refill() {
        const unsigned char* none = nullptr;
        return refill(none);
    }
    // At most `count` entries in the next block (a search that may stop
    // early reads no further than it has to).
    std::size_t refillUpTo(std::size_t count);
    unsigned char* block() { return buffer_.data(); }
    const unsigned char* block() const { return buffer_.data(); }
    // The record number of the block's first entry.
    std::uint32_t firstRecord() const { return first_; }
    const IndexFile& index() const { return index_; }

private:
    IndexFile& index_;
    std::span<unsigned char> buffer_;
    std::size_t perBlock_;
    std::uint32_t first_ = 0;
    std::uint32_t next_ = 0;
    unsigned char stash_[kIndexEntrySize] = {};
};

}  // namespace mox::store
