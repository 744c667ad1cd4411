// The lookups for adding to the dictionaries: what each dictionary file
// holds, listed once per command, and the cache of recently used texts
// that a registration's adds and a report's reads go through first.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/store/block_reader.h"
#include "core/store/records.h"

namespace mox::store {

constexpr std::size_t kKeyCacheSize = 128;
constexpr std::size_t kTextCacheSize = 8;

// A name or extension key as one integer: equal keys, equal integers.
inline std::uint64_t packKey(const unsigned char* key, std::size_t size) {
    std::uint64_t packed = 0;
    std::memcpy(&packed, key, size);
    return packed;
}

inline void unpackKey(std::uint64_t packed, unsigned char* out, std::size_t size) { std::memcpy(out, &packed, size); }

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
inline bool keyFits(std::size_t n, unsigned length) { return length >= 1 && length <= kTextMax && n <= length; }

// The first n bytes of a text, taken eight at a time.
inline std::uint64_t hashText(const unsigned char* text, std::size_t n) {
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

// Fills a lookup from its file, read from its start through `reader`:
// names and extensions by whole records (a trailing partial record is
// ignored and later overwritten), comments and directories by walking
// their records to the last whole one. A record past number 0xFFFE can
// have no text number, so the pass ends there: the file is full whatever
// follows. `fileLength` bounds what the pass meets, so that the lookup is
// made at its size at once.
void fillLookup(AddLookup& lookup, DictionaryKind kind, BlockReader& reader, std::uint64_t fileLength);

}  // namespace mox::store
