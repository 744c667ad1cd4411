/*
 * Serves reads of a file from 16384-byte blocks held in memory. Both public methods round the
 * offset down to a block start and get that block from find(), which alone touches the file. What
 * they copy or point to lies in a block that a later find() may refill.
 */
#include "core/store/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mox::store {

std::size_t BlockCache::read(std::FILE* file, long offset, unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        long position = offset + static_cast<long>(done);
        // For 15000 bytes from offset 20000, the block at 16384 gives 12768 and the one at 32768
        // the other 2232.
        const Block* block = find(file, position - position % static_cast<long>(kBlockSize));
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

std::span<const unsigned char> BlockCache::bytesAt(std::FILE* file, long offset) {
    const Block* block = find(file, offset - offset % static_cast<long>(kBlockSize));
    if (!block) return {};
    auto skip = static_cast<std::size_t>(offset - block->start);
    if (skip >= block->length) return {};
    return {block->bytes.get() + skip, block->length - skip};
}

const BlockCache::Block* BlockCache::find(std::FILE* file, long start) {
    // Block numbers 16 apart share a place: start 278528 is block 17 and displaces block 1.
    Block& block = blocks_[static_cast<std::size_t>(start) / kBlockSize % kBlocks];
    if (block.start == start) return &block;
    if (!block.bytes) block.bytes = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    // Marked empty first, so that a failed seek or read leaves no block claiming bytes it does not
    // hold.
    block.start = -1;
    if (std::fseek(file, start, SEEK_SET) != 0 || std::ftell(file) != start) return nullptr;
    block.length = std::fread(block.bytes.get(), 1, kBlockSize, file);
    // A block cut short by a read error is used this once, not kept.
    if (std::ferror(file)) {
        std::clearerr(file);
        scratch_ = std::move(block);
        scratch_.start = start;
        block = Block{};
        return &scratch_;
    }
    block.start = start;
    return &block;
}

}  // namespace mox::store
