/*
 * Answers reads at scattered offsets from 16 blocks held in memory. read() copies across as many
 * blocks as the run needs, while bytesAt() lends a span that ends with its block; both round the
 * offset down to a block start and leave loading to find(). A lent span lasts until another block
 * takes the same place.
 */
#include "core/store/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mox::store {

std::size_t BlockCache::read(DatabaseFile& file, std::uint64_t offset, unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t position = offset + done;
        const Block* block = find(file, position - position % kBlockSize);
        if (!block) break;
        auto skip = static_cast<std::size_t>(position - block->start);
        if (skip >= block->length) break;
        std::size_t n = std::min(count - done, block->length - skip);
        std::memcpy(out + done, block->bytes.get() + skip, n);
        done += n;
        if (block->length < kBlockSize) break;  // the end of the file
    }
    return done;
}

std::span<const unsigned char> BlockCache::bytesAt(DatabaseFile& file, std::uint64_t offset) {
    const Block* block = find(file, offset - offset % kBlockSize);
    if (!block) return {};
    auto skip = static_cast<std::size_t>(offset - block->start);
    if (skip >= block->length) return {};
    return {block->bytes.get() + skip, block->length - skip};
}

const BlockCache::Block* BlockCache::find(DatabaseFile& file, std::uint64_t start) {
    // Blocks 256 KB apart share a place: start 278528 is block 17, and 17 % 16 puts it where block
    // 1 goes.
    Block& block = blocks_[static_cast<std::size_t>(start / kBlockSize % kBlocks)];
    if (block.start == start) return &block;
    if (!block.bytes) block.bytes = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    // Cleared before the read, so that a failed one cannot leave the old start naming overwritten
    // bytes.
    block.start = kNowhere;
    std::optional<std::size_t> got = file.read(start, block.bytes.get(), kBlockSize);
    // A block that cannot be read is nothing: the database has said so and
    // the command has failed.
    if (!got) return nullptr;
    block.length = *got;
    block.start = start;
    return &block;
}

}  // namespace mox::store
