/*
 * Turns block-sized reads into whole records for passes that run forward. BlockReader returns
 * pointers straight into the current block and copies to its own buffer only when a run crosses a
 * block end; TextRecordWalk steps through length-prefixed records on top of it. IndexBlocks reads
 * the index separately, in whole entries.
 */
#include "core/store/block_reader.h"

#include <algorithm>
#include <cstring>

namespace mox::store {

std::span<const unsigned char> FileBlocks::bytesFrom(std::uint64_t offset) {
    if (!file_ || buffer_.empty()) return {};
    std::optional<std::size_t> got = file_->read(offset, buffer_.data(), buffer_.size());
    if (!got) {
        // Dropping the file makes every later call return nothing, without another read.
        file_ = nullptr;
        return {};
    }
    return {buffer_.data(), *got};
}

std::size_t BlockReader::upTo(std::uint64_t offset, std::size_t count, const unsigned char** bytes) {
    *bytes = nullptr;
    if (count > kLongestRecord) return 0;
    if (offset < start_) {
        // Only the bytes of the last join are still at hand: a run within
        // them, or, when that join met the end of the file, what it found.
        if (offset < joinedStart_ || offset > joinedStart_ + joinedSize_) return 0;
        const auto skip = static_cast<std::size_t>(offset - joinedStart_);
        const std::size_t n = std::min(count, joinedSize_ - skip);
        if (n < count && !joinedToEnd_) return 0;
        *bytes = joined_.data() + skip;
        return n;
    }
    if (offset + count <= start_ + bytes_.size()) {
        *bytes = bytes_.data() + (offset - start_);
        return count;
    }
    // With a block of 65536 bytes from 0, 80 bytes at 65500 take 36 from it and 44 from the next.
    std::size_t have = 0;
    if (offset < start_ + bytes_.size()) {
        // The record's head is in this block: kept before the next is read.
        have = static_cast<std::size_t>(start_ + bytes_.size() - offset);
        std::memcpy(joined_.data(), bytes_.data() + (offset - start_), have);
        fetch(offset + have);
    } else {
        fetch(offset);
        if (bytes_.size() >= count) {
            *bytes = bytes_.data();
            return count;
        }
    }
    while (have < count && !bytes_.empty()) {
        std::size_t n = std::min(count - have, bytes_.size());
        std::memcpy(joined_.data() + have, bytes_.data(), n);
        have += n;
        // Fetches only while bytes are lacking, so the block holding the run's end stays current
        // for the next record.
        if (have < count) fetch(start_ + bytes_.size());
    }
    joinedStart_ = offset;
    joinedSize_ = have;
    joinedToEnd_ = have < count;
    *bytes = joined_.data();
    return have;
}

bool TextRecordWalk::next() {
    paragraph_ = nextParagraph_;
    if (paragraph_ > kMaxNumber) return false;
    const std::uint64_t offset = std::uint64_t{paragraph_} * kParagraph;
    const unsigned char* head = reader_.at(offset, 1);
    if (!head) return false;
    // Copied out before upTo(), which may replace the block that head points into.
    const unsigned length = head[0];
    size_ = reader_.upTo(offset, TextRecord::extent(length), &bytes_);
    if (size_ < TextRecord::size(length)) return false;  // cut short at the end: the next record goes here
    nextParagraph_ = paragraph_ + TextRecord::paragraphs(length);
    return true;
}

std::size_t IndexBlocks::refill(const unsigned char*& held) {
    // An entry already in the stash needs no copy. There is one stash, so only one entry can be
    // held at a time.
    if (held && held >= buffer_.data() && held < buffer_.data() + buffer_.size()) {
        std::memcpy(stash_, held, kIndexEntrySize);
        held = stash_;
    }
    return refillUpTo(perBlock_);
}

// Called directly, this overwrites the block without saving a held entry. The position advances by
// the entries actually read: after a first block of 3276, the next starts at record 3276.
std::size_t IndexBlocks::refillUpTo(std::size_t count) {
    first_ = next_;
    std::size_t got = index_.read(next_, buffer_.data(), std::min(count, perBlock_));
    next_ += static_cast<std::uint32_t>(got);
    return got;
}

}  // namespace mox::store
