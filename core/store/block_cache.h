// The blocks of a read-only dictionary kept by their position in the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/store/database.h"

namespace mox::store {

// Blocks read from a read-only dictionary. A search reads the texts of its
// hits by number in no order, and a seek throws away the stream's buffer,
// so every text cost a seek and a refill of the file. Each block has one
// place, by its position in the file: a dictionary of up to 256 KB stays
// whole once read, and a larger one keeps its latest blocks. Nothing
// writes a file through a read-only slot, and the blocks go with the slot
// when it is closed or reopened for adding.
class BlockCache {
public:
    static constexpr std::size_t kBlockSize = 16384;

    // Up to count bytes of the file from offset: fewer when the file ends
    // first (or cannot be read: said by the database).
    std::size_t read(DatabaseFile& file, std::uint64_t offset, unsigned char* out, std::size_t count);

    // The bytes from offset to the end of its block (fewer at the end of
    // the file); empty past the end or when the block cannot be read.
    std::span<const unsigned char> bytesAt(DatabaseFile& file, std::uint64_t offset);

private:
    static constexpr std::size_t kBlocks = 16;
    static constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

    struct Block {
        std::uint64_t start = kNowhere;
        std::size_t length = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    // The block that starts at `start`, read when it is not held; nullptr
    // when it cannot be read.
    const Block* find(DatabaseFile& file, std::uint64_t start);

    std::array<Block, kBlocks> blocks_;
    Block scratch_;
};

}  // namespace mox::store
