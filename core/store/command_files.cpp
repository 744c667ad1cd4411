#include "core/store/command_files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/host.h"

namespace mox::store {

namespace {

// The 30 dictionary files: the 27 name files by letter code, then these.
constexpr int kExtensionFile = 27;
constexpr int kCommentFile = 28;
constexpr int kDirectoryFile = 29;
constexpr int kDictionaryFiles = 30;

constexpr std::size_t kKeyCacheSize = 128;
constexpr std::size_t kTextCacheSize = 8;

// A comment or directory record holds at most 255 bytes after its length
// byte; read this much so that a whole record is always seen.
constexpr std::size_t kLongestTextRecord = 256;

bool isFixed(DictionaryKind kind) { return kind == DictionaryKind::Names || kind == DictionaryKind::Extensions; }

std::size_t keySize(DictionaryKind kind) {
    return kind == DictionaryKind::Names ? kNameKeySize : kExtensionKeySize;
}

int fileOf(DictionaryKind kind, int letterCode) {
    switch (kind) {
        case DictionaryKind::Names: return letterCode;
        case DictionaryKind::Extensions: return kExtensionFile;
        case DictionaryKind::Comments: return kCommentFile;
        case DictionaryKind::Directories: return kDirectoryFile;
    }
    return kExtensionFile;
}

std::string extensionOf(DictionaryKind kind, int letterCode) {
    switch (kind) {
        case DictionaryKind::Names: return nameDictionaryExtension(letterCode);
        case DictionaryKind::Extensions: return ".EXT";
        case DictionaryKind::Comments: return ".DSC";
        case DictionaryKind::Directories: return ".DIR";
    }
    return {};
}

bool validRequest(DictionaryKind kind, int letterCode) {
    switch (kind) {
        case DictionaryKind::Names: return letterCode >= 0 && letterCode <= 26;
        case DictionaryKind::Extensions:
        case DictionaryKind::Comments:
        case DictionaryKind::Directories: return true;
    }
    return false;
}

// Paragraphs from one comment or directory record to the next. A length
// byte below 15 only occurs in a damaged file; it counts as one paragraph,
// so that no walk stands still.
std::uint32_t paragraphsOf(unsigned length) { return length < 15 ? 1 : (length + 1) / kParagraph; }

// A name or extension key as one integer: equal keys, equal integers.
std::uint64_t packKey(const unsigned char* key, std::size_t size) {
    std::uint64_t packed = 0;
    std::memcpy(&packed, key, size);
    return packed;
}

void unpackKey(std::uint64_t packed, unsigned char* out, std::size_t size) { std::memcpy(out, &packed, size); }

struct CachedText {
    int number = -1;
    unsigned length = 0;  // the record's length byte
    std::array<unsigned char, kTextMax> text{};
};

// The cached names or extensions, packed, so that the search of every add
// compares integers. The search for nearly every new name would run through
// all 128 entries: a count of the entries in each of 1024 buckets of keys
// tells most of them at once that the key is not there.
struct KeyCache {
    std::array<std::uint64_t, kKeyCacheSize> keys{};
    std::array<int, kKeyCacheSize> numbers{};
    std::size_t used = 0;  // entries 0 to used - 1 are filled
    std::array<std::uint8_t, 1024> buckets{};

    static std::size_t bucketOf(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54);
    }

    // The number of the first entry holding key, or -1.
    int find(std::uint64_t key) const {
        if (buckets[bucketOf(key)] == 0) return -1;
        for (std::size_t i = 0; i < used; ++i) {
            if (keys[i] == key) return numbers[i];
        }
        return -1;
    }
    void store(std::size_t i, std::uint64_t key, int number) {
        if (i < used) --buckets[bucketOf(keys[i])];
        ++buckets[bucketOf(key)];
        keys[i] = key;
        numbers[i] = number;
        used = std::max(used, i + 1);
    }
};

// Recently used texts. Entries fill in order and are never emptied, so a
// search stops at the first empty one; each kind replaces round robin.
struct DictionaryCache {
    KeyCache names;
    KeyCache extensions;
    std::array<CachedText, kTextCacheSize> comments;
    std::array<CachedText, kTextCacheSize> directories;
    // The numbers of the cached texts apart from them: a search's look-up
    // of a number then reads one small array, not every cached text.
    std::array<int, kTextCacheSize> commentNumbers;
    std::array<int, kTextCacheSize> directoryNumbers;
    std::array<int, 4> cursors{-1, -1, -1, -1};

    DictionaryCache() {
        commentNumbers.fill(-1);
        directoryNumbers.fill(-1);
    }

    KeyCache& keys(DictionaryKind kind) { return kind == DictionaryKind::Names ? names : extensions; }
    std::array<CachedText, kTextCacheSize>& texts(DictionaryKind kind) {
        return kind == DictionaryKind::Comments ? comments : directories;
    }
    std::array<int, kTextCacheSize>& textNumbers(DictionaryKind kind) {
        return kind == DictionaryKind::Comments ? commentNumbers : directoryNumbers;
    }
    // The first cached text of that number, or nullptr.
    const CachedText* findText(DictionaryKind kind, int number) {
        const std::array<int, kTextCacheSize>& numbers = textNumbers(kind);
        for (std::size_t i = 0; i < numbers.size() && numbers[i] >= 0; ++i) {
            if (numbers[i] == number) return &texts(kind)[i];
        }
        return nullptr;
    }
    std::size_t advance(DictionaryKind kind, std::size_t entries) {
        int& cursor = cursors[static_cast<std::size_t>(kind)];
        cursor = (cursor + 1) % static_cast<int>(entries);
        return static_cast<std::size_t>(cursor);
    }

    void storeKey(DictionaryKind kind, int number, const unsigned char* key) {
        keys(kind).store(advance(kind, kKeyCacheSize), packKey(key, keySize(kind)), number);
    }
    void storeText(DictionaryKind kind, int number, unsigned length, const unsigned char* text) {
        std::size_t i = advance(kind, kTextCacheSize);
        CachedText& entry = texts(kind)[i];
        textNumbers(kind)[i] = number;
        entry.number = number;
        entry.length = length;
        entry.text.fill(0);
        std::memcpy(entry.text.data(), text, std::min<std::size_t>(length, kTextMax));
    }
};

// Whether a record of `length` text bytes can hold a comment or directory
// key of n bytes: its bytes are then compared with the key buffer's first
// `length` bytes (the text and NULs). A length byte 0 (a damaged file)
// holds no text at all; a length beyond 79 would reach past the 80-byte key
// buffer, so such a record holds only the empty text, and only in the file
// (its first text byte NUL).
bool keyFits(std::size_t n, unsigned length) { return length >= 1 && length <= kTextMax && n <= length; }

// The first n bytes of a text, taken eight at a time.
std::uint64_t hashText(const unsigned char* text, std::size_t n) {
    std::uint64_t hash = n;
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text + i, std::min<std::size_t>(8, n - i));
        hash = (hash ^ chunk) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    }
    return hash;
}

// An open-addressing table of the positions 0, 1, 2, ... of a list of keys
// or texts, probed linearly from the home slot of a key's hash. Each slot
// keeps 16 more bits of the hash beside its position, so that a probe looks
// at a listed key only when those agree. A dictionary has at most 65535
// records, so no position is 0xFFFF and no used slot is all ones. At least
// twice as many slots as positions, doubled when needed.
class PositionTable {
public:
    // The position that `equal` accepts among those stored under `hash`,
    // or -1.
    template <typename Equal>
    int find(std::uint64_t hash, Equal equal) const {
        if (slots_.empty()) return -1;
        std::uint64_t mixed = mix(hash);
        std::uint32_t tag = tagOf(mixed);
        for (std::size_t i = home(mixed);; i = (i + 1) & mask_) {
            std::uint32_t slot = slots_[i];
            if (slot == kFree) return -1;
            if ((slot & kTagBits) == tag && equal(static_cast<std::uint16_t>(slot))) {
                return static_cast<std::uint16_t>(slot);
            }
        }
    }

    // Room for `count` positions without a doubling, made before any is
    // stored.
    void reserve(std::size_t count) {
        if (count_ == 0 && slots_.size() < count * 2) resize(count * 2);
    }

    // Stores the next position under `hash`, which find() does not find;
    // hashOf gives the hash of any earlier position, for a doubling.
    template <typename HashOf>
    void add(std::uint64_t hash, HashOf hashOf) {
        if ((count_ + 1) * 2 > slots_.size()) {
            // The list in its order: its keys are read one after the other.
            resize(slots_.size() * 2);
            for (std::size_t position = 0; position < count_; ++position) {
                place(mix(hashOf(static_cast<std::uint16_t>(position))), position);
            }
        }
        place(mix(hash), count_);
        ++count_;
    }

private:
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;
    static constexpr std::uint32_t kTagBits = 0xFFFF0000;
    static constexpr std::size_t kFirstSize = 64;

    // Every bit of the hash reaches the top bits, which choose the home
    // slot (at most 17 of them), and the low 16, which make the tag.
    static std::uint64_t mix(std::uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }
    static std::uint32_t tagOf(std::uint64_t mixed) { return static_cast<std::uint32_t>(mixed << 16); }
    std::size_t home(std::uint64_t mixed) const { return static_cast<std::size_t>(mixed >> shift_); }

    void place(std::uint64_t mixed, std::size_t position) {
        std::size_t i = home(mixed);
        while (slots_[i] != kFree) i = (i + 1) & mask_;
        slots_[i] = tagOf(mixed) | static_cast<std::uint32_t>(position);
    }

    // At least `wanted` free slots, a power of two of them.
    void resize(std::size_t wanted) {
        std::size_t size = std::max(kFirstSize, std::bit_ceil(wanted));
        slots_.assign(size, kFree);
        mask_ = size - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    }

    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

// What one dictionary file holds, for adding without scanning it for every
// new text: filled once per command by one pass over the file, then kept up
// to date on every append. Only the first record of a key or text is
// listed, as a scan from the start would find it.
struct AddLookup {
    bool filled = false;
    // Names and extensions: the whole records in the file. Comments and
    // directories: the paragraph where the next record goes.
    std::uint32_t next = 0;

    // Names and extensions: the first record of each key, in file order.
    std::vector<std::uint64_t> keys;
    std::vector<std::uint16_t> numbers;
    PositionTable keyTable;

    // Comments and directories: the first record of each text, in file
    // order. A record holds the text before its first NUL when only NULs
    // follow it (the key buffer's form); one with a byte after a NUL holds
    // none, and neither does a length byte 0 or beyond 79.
    struct Text {
        std::uint32_t offset;  // of its bytes in `bytes`
        std::uint16_t paragraph;
        std::uint8_t length;  // the record's length byte
        std::uint8_t size;    // text bytes before the NULs
    };
    std::vector<Text> texts;
    std::vector<unsigned char> bytes;  // the texts one after the other
    PositionTable textTable;
    int firstEmpty = -1;  // the first record whose first text byte is NUL
    unsigned firstEmptyLength = 0;

    // The number of the first record of a key, or -1.
    int findKey(std::uint64_t key) const {
        int position = keyTable.find(key, [&](std::uint16_t p) { return keys[p] == key; });
        return position < 0 ? -1 : numbers[static_cast<std::size_t>(position)];
    }
    // Records are noted in the order of their numbers.
    void noteKey(std::uint32_t number, std::uint64_t key) {
        if (number <= kMaxNumber && findKey(key) < 0) addKey(number, key);
    }
    // A record whose key findKey() does not find.
    void addKey(std::uint32_t number, std::uint64_t key) {
        keyTable.add(key, [&](std::uint16_t p) { return keys[p]; });
        keys.push_back(key);
        numbers.push_back(static_cast<std::uint16_t>(number));
    }

    const unsigned char* textBytes(const Text& text) const { return bytes.data() + text.offset; }
    int findText(std::uint64_t hash, const unsigned char* text, std::size_t n) const {
        return textTable.find(hash, [&](std::uint16_t p) {
            return texts[p].size == n && std::memcmp(textBytes(texts[p]), text, n) == 0;
        });
    }
    void noteText(std::uint32_t paragraph, unsigned length, const unsigned char* text) {
        if (paragraph > kMaxNumber || length == 0) return;
        if (text[0] == 0) {
            if (firstEmpty < 0) {
                firstEmpty = static_cast<int>(paragraph);
                firstEmptyLength = length;
            }
            return;
        }
        if (length > kTextMax) return;
        const void* nul = std::memchr(text, 0, length);
        std::size_t n = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text) : length;
        for (std::size_t i = n; i < length; ++i) {
            if (text[i] != 0) return;
        }
        std::uint64_t hash = hashText(text, n);
        if (findText(hash, text, n) < 0) addText(paragraph, length, text, n, hash);
    }
    // A record of n text bytes (1 to 79) that findText() does not find.
    void addText(std::uint32_t paragraph, unsigned length, const unsigned char* text, std::size_t n,
                 std::uint64_t hash) {
        textTable.add(hash, [&](std::uint16_t p) { return hashText(textBytes(texts[p]), texts[p].size); });
        texts.push_back({static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint16_t>(paragraph),
                         static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(n)});
        bytes.insert(bytes.end(), text, text + n);
    }
    // The first record holding the text of a key of n bytes (NULs after
    // them), with its length byte; -1 when there is none.
    int findRecord(const unsigned char* key, std::size_t n, std::uint64_t hash, unsigned* length) const {
        if (n == 0) {
            *length = firstEmptyLength;
            return firstEmpty;
        }
        int position = findText(hash, key, n);
        if (position < 0) return -1;
        const Text& text = texts[static_cast<std::size_t>(position)];
        *length = text.length;
        return text.paragraph;
    }
};

// Bytes of a file read forward through the work buffer in blocks: a record
// that runs past the end of a block is completed from the next one.
class ForwardReader {
public:
    ForwardReader(std::FILE* file, unsigned char* buffer) : file_(file), buffer_(buffer) {
        std::fseek(file_, 0, SEEK_SET);
    }

    // Bytes [offset, offset + count) of the file; nullptr when the file ends
    // before them. Offsets never go back.
    const unsigned char* at(std::uint64_t offset, std::size_t count) {
        if (offset >= start_ && offset + count <= start_ + length_) return buffer_ + (offset - start_);
        if (offset >= start_ + length_) {
            if (offset > start_ + length_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return nullptr;
            length_ = 0;
        } else {
            std::size_t kept = static_cast<std::size_t>(start_ + length_ - offset);
            std::memmove(buffer_, buffer_ + (offset - start_), kept);
            length_ = kept;
        }
        start_ = offset;
        while (length_ < count) {
            std::size_t got = std::fread(buffer_ + length_, 1, WorkBuffer::kSize - length_, file_);
            if (got == 0) return nullptr;
            length_ += got;
        }
        return buffer_;
    }

private:
    std::FILE* file_;
    unsigned char* buffer_;
    std::uint64_t start_ = 0;  // file offset of buffer_[0]
    std::size_t length_ = 0;
};

// Blocks read from a read-only dictionary. A search reads the texts of its
// hits by number in no order, and a seek throws away the stream's buffer,
// so every text cost a seek and a refill of the file. Each block has one
// place, by its position in the file: a dictionary of up to 256 KB stays
// whole once read, and a larger one keeps its latest blocks. Nothing
// writes a file through a read-only slot, and the blocks go with the slot
// when it is closed or reopened for adding.
class BlockCache {
public:
    // Up to count bytes of the file from offset, as fseek and fread give
    // them: fewer when the file ends first.
    std::size_t read(std::FILE* file, long offset, unsigned char* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            long position = offset + static_cast<long>(done);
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

    // The bytes from offset to the end of its block (fewer at the end of
    // the file); empty past the end or when the block cannot be read.
    std::span<const unsigned char> bytesAt(std::FILE* file, long offset) {
        const Block* block = find(file, offset - offset % static_cast<long>(kBlockSize));
        if (!block) return {};
        auto skip = static_cast<std::size_t>(offset - block->start);
        if (skip >= block->length) return {};
        return {block->bytes.get() + skip, block->length - skip};
    }

    static constexpr std::size_t kBlockSize = 16384;

private:
    static constexpr std::size_t kBlocks = 16;

    struct Block {
        long start = -1;
        std::size_t length = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    // The block that starts at `start`, read when it is not held; nullptr
    // when it cannot be read.
    const Block* find(std::FILE* file, long start) {
        Block& block = blocks_[static_cast<std::size_t>(start) / kBlockSize % kBlocks];
        if (block.start == start) return &block;
        if (!block.bytes) block.bytes = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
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

    std::array<Block, kBlocks> blocks_;
    Block scratch_;
};

struct Slot {
    std::FILE* file = nullptr;
    bool writable = false;
    long position = -1;  // where the next write lands, -1 when unknown
    std::unique_ptr<BlockCache> blocks;  // read-only slots, from their first record read
};

enum class Access {
    Add,     // update, created when missing
    Read,    // read-only
    Record,  // read-only; a missing file is no error
};

}  // namespace

// Every dictionary file keeps its slot from its first use to the end of the
// command, the name files too. Names come in any order of letters, and a
// name file closed and reopened at every change of letter cost a
// registration more than all its lookups; one slot shared by the 27 name
// files only spared MS-DOS's handful of file handles.
struct CommandFiles::Impl {
    std::array<Slot, kDictionaryFiles> slots{};
    std::unique_ptr<DictionaryCache> cache;
    std::array<AddLookup, kDictionaryFiles> lookups;
    std::vector<unsigned char> unbuffered;  // dictionaryBytes of a file open for adding

    Slot& slot(DictionaryKind kind, int letterCode) {
        return slots[static_cast<std::size_t>(fileOf(kind, letterCode))];
    }
    AddLookup& lookup(DictionaryKind kind, int letterCode) {
        return lookups[static_cast<std::size_t>(fileOf(kind, letterCode))];
    }
    void close(Slot& slot) {
        if (slot.file) std::fclose(slot.file);
        slot = Slot{};
    }
};

namespace {

// Fills a lookup from its file: names and extensions by whole records (a
// trailing partial record is ignored and later overwritten), comments and
// directories by walking their records from offset 0 to the last whole one.
// A record past number 0xFFFE can have no text number, so the pass ends
// there: the file is full whatever follows.
void fillLookup(AddLookup& lookup, DictionaryKind kind, std::FILE* file, unsigned char* buffer) {
    lookup = AddLookup{};
    lookup.filled = true;
    // The file's length bounds what the pass meets, so that the lookup is
    // made at its size at once.
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
    std::size_t bytes = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::fseek(file, 0, SEEK_SET);
    if (isFixed(kind)) {
        std::size_t size = keySize(kind);
        std::size_t records = std::min<std::size_t>(bytes / size, kMaxNumber + 1);
        lookup.keys.reserve(records);
        lookup.numbers.reserve(records);
        lookup.keyTable.reserve(records);
        std::size_t perBlock = WorkBuffer::kSize / size;
        std::uint32_t number = 0;
        while (number <= kMaxNumber) {
            std::size_t got = std::fread(buffer, size, perBlock, file);
            for (std::size_t i = 0; i < got && number <= kMaxNumber; ++i, ++number) {
                lookup.noteKey(number, packKey(buffer + i * size, size));
            }
            if (got < perBlock) break;
        }
        lookup.next = number;
        return;
    }
    std::size_t paragraphs = std::min<std::size_t>(bytes / kParagraph, kMaxNumber + 1);
    lookup.texts.reserve(paragraphs);
    lookup.textTable.reserve(paragraphs);
    lookup.bytes.reserve(paragraphs * kParagraph);
    ForwardReader reader(file, buffer);
    std::uint32_t paragraph = 0;
    while (paragraph <= kMaxNumber) {
        std::uint64_t offset = static_cast<std::uint64_t>(paragraph) * kParagraph;
        const unsigned char* record = reader.at(offset, 1);
        if (!record) break;
        unsigned length = record[0];
        record = reader.at(offset, 1 + length);
        if (!record) break;  // a partial record at the end: the next one goes here
        lookup.noteText(paragraph, length, record + 1);
        paragraph += paragraphsOf(length);
    }
    lookup.next = paragraph;
}

// Writes bytes at `offset` of a slot's file, seeking only when the last
// write did not end there.
bool writeAt(Slot& slot, long offset, const unsigned char* bytes, std::size_t count) {
    if (slot.position != offset && std::fseek(slot.file, offset, SEEK_SET) != 0) {
        slot.position = -1;
        return false;
    }
    bool written = std::fwrite(bytes, 1, count, slot.file) == count;
    slot.position = written ? offset + static_cast<long>(count) : -1;
    return written;
}

// Reads the whole record `number` into buffer (kLongestTextRecord bytes):
// names and extensions `size` bytes, comments and directories the length
// byte and the bytes it counts. False when the file ends before the record
// does.
bool readWholeRecord(Slot& slot, DictionaryKind kind, std::size_t size, int number, unsigned char* buffer) {
    slot.position = -1;
    long offset = static_cast<long>(number) * static_cast<long>(isFixed(kind) ? size : kParagraph);
    if (!slot.writable) {
        if (!slot.blocks) slot.blocks = std::make_unique<BlockCache>();
        if (isFixed(kind)) return size <= kLongestTextRecord && slot.blocks->read(slot.file, offset, buffer, size) == size;
        std::size_t got = slot.blocks->read(slot.file, offset, buffer, kLongestTextRecord);
        return got >= 1 && 1u + buffer[0] <= got;
    }
    if (std::fseek(slot.file, offset, SEEK_SET) != 0 || std::ftell(slot.file) != offset) return false;
    if (isFixed(kind)) return size <= kLongestTextRecord && std::fread(buffer, 1, size, slot.file) == size;
    std::size_t got = std::fread(buffer, 1, kLongestTextRecord, slot.file);
    return got >= 1 && 1u + buffer[0] <= got;
}

// The text of a comment or directory record as the readers give it: at
// most 79 bytes, then a NUL.
void copyText(unsigned char* out, unsigned length, const unsigned char* text) {
    std::size_t n = std::min<std::size_t>(length, kTextMax);
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

CommandFiles::CommandFiles(std::string databaseName, WorkBuffer& work, FailureReport& ui)
    : databaseName_(std::move(databaseName)), work_(work), ui_(ui), impl_(std::make_unique<Impl>()) {}

CommandFiles::~CommandFiles() {
    for (Slot& slot : impl_->slots) impl_->close(slot);
    closeIndex();
}

std::string CommandFiles::indexPath() const { return databaseFile(databaseName_, ".IDX"); }

bool CommandFiles::openIndex(IndexMode mode) {
    closeIndex();
    std::string path = indexPath();
    switch (mode) {
        case IndexMode::ReadOnly: index_ = platform::openFile(path, "rb"); break;
        case IndexMode::Update: index_ = platform::openFile(path, "r+b"); break;
        case IndexMode::UpdateOrCreate:
            index_ = platform::openFile(path, "r+b");
            // Only a missing index is created: "w+b" would empty one that
            // merely refused the update mode.
            if (!index_ && !platform::fileExists(path)) index_ = platform::openFile(path, "w+b");
            break;
    }
    if (!index_) return false;
    long length = std::fseek(index_, 0, SEEK_END) == 0 ? std::ftell(index_) : 0;
    indexEntries_ = length > 0 ? static_cast<std::uint32_t>(length / static_cast<long>(kIndexEntrySize)) : 0;
    std::fseek(index_, 0, SEEK_SET);
    indexPosition_ = -1;
    return true;
}

void CommandFiles::closeIndex() {
    if (index_) std::fclose(index_);
    index_ = nullptr;
    indexEntries_ = 0;
    indexPosition_ = -1;
}

bool CommandFiles::appendIndexEntry(const unsigned char* entry) {
    if (!writeIndexEntry(indexEntries_, entry)) return false;
    ++indexEntries_;
    return true;
}

bool CommandFiles::writeIndexEntry(std::uint32_t recordNumber, const unsigned char* entry) {
    if (!index_ || recordNumber > indexEntries_) return false;
    long offset = static_cast<long>(recordNumber) * static_cast<long>(kIndexEntrySize);
    if (indexPosition_ != offset && std::fseek(index_, offset, SEEK_SET) != 0) {
        indexPosition_ = -1;
        return false;
    }
    bool written = std::fwrite(entry, 1, kIndexEntrySize, index_) == kIndexEntrySize;
    indexPosition_ = written ? offset + static_cast<long>(kIndexEntrySize) : -1;
    return written;
}

void CommandFiles::prepareCache() { impl_->cache = std::make_unique<DictionaryCache>(); }

void CommandFiles::releaseCache() { impl_->cache.reset(); }

namespace {

// Opens the dictionary of a kind in its slot, as the operation needs it:
// adding reopens a file that a reader opened read-only. nullptr when it
// cannot be opened (reported), or, for Record, when it does not exist.
std::FILE* openDictionary(CommandFiles& files, CommandFiles::Impl& impl, DictionaryKind kind, int letterCode,
                          Access access) {
    Slot& slot = impl.slot(kind, letterCode);
    if (slot.file && (access != Access::Add || slot.writable)) return slot.file;

    std::string path = databaseFile(files.databaseName(), extensionOf(kind, letterCode));
    std::FILE* file = nullptr;
    if (access == Access::Add) {
        file = platform::openFile(path, "r+b");
        // Only a missing file is created: "w+b" would empty one that merely
        // refused the update mode.
        if (!file && !platform::fileExists(path)) file = platform::openFile(path, "w+b");
    } else {
        file = platform::openFile(path, "rb");
        if (!file && access == Access::Record && !platform::fileExists(path)) return nullptr;
        // Read-only slots read whole blocks into their block cache: the
        // stream's own buffer would only copy them once more.
        if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    }
    if (!file) {
        // A read-only handle already in the slot stays for the readers.
        files.ui().failure({FailureKind::CannotOpen, path});
        return nullptr;
    }
    impl.close(slot);
    slot.file = file;
    slot.writable = access == Access::Add;
    slot.position = 0;  // a stream opens at the start of its file

    AddLookup& lookup = impl.lookup(kind, letterCode);
    if (access == Access::Add && !lookup.filled) {
        fillLookup(lookup, kind, file, files.work().data());
        slot.position = -1;
    }
    return file;
}

}  // namespace

int CommandFiles::addDictionaryText(DictionaryKind kind, int letterCode, const unsigned char* key, bool* full) {
    if (full) *full = false;
    if (!validRequest(kind, letterCode)) return -1;
    DictionaryCache* cache = impl_->cache.get();

    if (isFixed(kind)) {
        std::size_t size = keySize(kind);
        std::uint64_t packed = packKey(key, size);
        if (cache) {
            if (int number = cache->keys(kind).find(packed); number >= 0) return number;
        }
        if (!openDictionary(*this, *impl_, kind, letterCode, Access::Add)) return -1;
        Slot& slot = impl_->slot(kind, letterCode);
        AddLookup& lookup = impl_->lookup(kind, letterCode);
        int number = lookup.findKey(packed);
        if (number < 0) {
            if (lookup.next > kMaxNumber) {
                if (full) *full = true;
                return -1;
            }
            number = static_cast<int>(lookup.next);
            writeAt(slot, static_cast<long>(lookup.next * size), key, size);
            lookup.addKey(lookup.next, packed);
            ++lookup.next;
        }
        if (cache) cache->storeKey(kind, number, key);
        return number;
    }

    // The key's text ends at its first NUL and never passes 79 bytes.
    std::array<unsigned char, kTextBufferSize> text{};
    std::memcpy(text.data(), key, kTextMax);
    std::size_t n = std::strlen(reinterpret_cast<const char*>(text.data()));
    if (cache) {
        for (const CachedText& entry : cache->texts(kind)) {
            if (entry.number < 0) break;
            if (keyFits(n, entry.length) && std::memcmp(entry.text.data(), text.data(), entry.length) == 0) {
                return entry.number;
            }
        }
    }
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Add)) return -1;
    Slot& slot = impl_->slot(kind, letterCode);
    AddLookup& lookup = impl_->lookup(kind, letterCode);
    unsigned length = 0;
    std::uint64_t hash = hashText(text.data(), n);
    int number = lookup.findRecord(text.data(), n, hash, &length);
    if (number < 0) {
        if (lookup.next > kMaxNumber) {
            if (full) *full = true;
            return -1;
        }
        // 16k - 1 bytes after the length byte: the record fills k paragraphs.
        length = static_cast<unsigned>((n + kParagraph) / kParagraph * kParagraph - 1);
        number = static_cast<int>(lookup.next);
        unsigned char record[kTextBufferSize];
        record[0] = static_cast<unsigned char>(length);
        std::memcpy(record + 1, text.data(), length);
        writeAt(slot, static_cast<long>(lookup.next * kParagraph), record, 1 + length);
        if (n == 0) {
            lookup.firstEmpty = number;
            lookup.firstEmptyLength = length;
        } else {
            lookup.addText(lookup.next, length, text.data(), n, hash);
        }
        lookup.next += paragraphsOf(length);
    }
    if (cache) cache->storeText(kind, number, length, text.data());
    return number;
}

int CommandFiles::readDictionaryText(DictionaryKind kind, int letterCode, int number, unsigned char* out) {
    if (number < 0 || number > static_cast<int>(kMaxNumber) || !validRequest(kind, letterCode)) return -1;
    DictionaryCache* cache = impl_->cache.get();
    if (cache) {
        if (isFixed(kind)) {
            const KeyCache& cached = cache->keys(kind);
            // Most look-ups of a search miss: one pass without branches over
            // all the numbers tells that before any entry is looked at.
            bool any = false;
            for (std::size_t i = 0; i < cached.used; ++i) any |= cached.numbers[i] == number;
            for (std::size_t i = 0; any && i < cached.used; ++i) {
                if (cached.numbers[i] != number) continue;
                unsigned char text[kNameKeySize];
                unpackKey(cached.keys[i], text, keySize(kind));
                // Numbers repeat across the name files; a cached name belongs
                // to the file of its first byte.
                if (kind != DictionaryKind::Names || letterCodeOf(text[0]) == letterCode) {
                    std::memcpy(out, text, keySize(kind));
                    return number;
                }
            }
        } else {
            if (const CachedText* entry = cache->findText(kind, number)) {
                copyText(out, entry->length, entry->text.data());
                return number;
            }
        }
    }
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Read)) return -1;
    Slot& slot = impl_->slot(kind, letterCode);
    unsigned char record[kLongestTextRecord];
    if (!readWholeRecord(slot, kind, isFixed(kind) ? keySize(kind) : kTextBufferSize, number, record)) return -1;
    if (isFixed(kind)) {
        if (cache) cache->storeKey(kind, number, record);
        std::memcpy(out, record, keySize(kind));
    } else {
        if (cache) cache->storeText(kind, number, record[0], record + 1);
        copyText(out, record[0], record + 1);
    }
    return number;
}

std::span<const unsigned char> CommandFiles::dictionaryBytes(DictionaryKind kind, int letterCode,
                                                             std::uint64_t offset) {
    if (!validRequest(kind, letterCode) || offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        return {};
    }
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Record)) return {};
    Slot& slot = impl_->slot(kind, letterCode);
    const auto position = static_cast<long>(offset);
    if (!slot.writable) {
        if (!slot.blocks) slot.blocks = std::make_unique<BlockCache>();
        return slot.blocks->bytesAt(slot.file, position);
    }
    // A file this command adds to is read as it stands, past the cache.
    slot.position = -1;
    impl_->unbuffered.resize(BlockCache::kBlockSize);
    if (std::fseek(slot.file, position, SEEK_SET) != 0) return {};
    std::size_t got = std::fread(impl_->unbuffered.data(), 1, impl_->unbuffered.size(), slot.file);
    std::clearerr(slot.file);
    return {impl_->unbuffered.data(), got};
}

int CommandFiles::readDictionaryRecord(DictionaryKind kind, int letterCode, std::size_t size, int number,
                                       unsigned char* out, int* recordLength) {
    if (number < 0 || number > static_cast<int>(kMaxNumber) || !validRequest(kind, letterCode)) return -1;
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Record)) return -1;
    Slot& slot = impl_->slot(kind, letterCode);
    unsigned char record[kLongestTextRecord];
    if (!readWholeRecord(slot, kind, size, number, record)) return -1;
    if (isFixed(kind)) {
        std::memcpy(out, record, size);
        if (recordLength) *recordLength = static_cast<int>(size);
    } else {
        copyText(out, record[0], record + 1);
        if (recordLength) *recordLength = record[0] < 15 ? 15 : record[0];
    }
    return number;
}

}  // namespace mox::store
