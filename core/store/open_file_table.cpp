#include "core/store/open_file_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/store/add_lookup.h"
#include "core/store/block_cache.h"
#include "core/store/store_reports.h"

namespace mox::store {

namespace {

// The 30 dictionary files: the 27 name files by letter code, then these.
constexpr int kExtensionFile = 27;
constexpr int kCommentFile = 28;
constexpr int kDirectoryFile = 29;
constexpr int kDictionaryFiles = 30;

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

struct Slot {
    DatabaseFile* file = nullptr;
    bool writable = false;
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
struct OpenFileTable::Impl {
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
    // Forgets the slot's file (the database keeps it open to the end of
    // the command).
    void forget(Slot& slot) { slot = Slot{}; }
};

namespace {

// Writes bytes at `offset` of a slot's file; the database journals what
// they write over and gathers what goes on at the end.
bool writeAt(Slot& slot, std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
    return slot.file->write(offset, bytes, count);
}

// Reads the whole record `number` into buffer (TextRecord::kLongest bytes):
// names and extensions `size` bytes, comments and directories the length
// byte and the bytes it counts. False when the file ends before the record
// does.
bool readWholeRecord(Slot& slot, DictionaryKind kind, std::size_t size, int number, unsigned char* buffer) {
    const std::uint64_t offset = static_cast<std::uint64_t>(number) * (isFixed(kind) ? size : kParagraph);
    if (!slot.writable) {
        if (!slot.blocks) slot.blocks = std::make_unique<BlockCache>();
        if (isFixed(kind)) return size <= TextRecord::kLongest && slot.blocks->read(*slot.file, offset, buffer, size) == size;
        // A written record holds at most 80 bytes after its length byte:
        // only a damaged one needs more than those.
        constexpr std::size_t kWritten = 1 + kTextBufferSize;
        std::size_t got = slot.blocks->read(*slot.file, offset, buffer, kWritten);
        if (got >= 1 && TextRecord::size(buffer[0]) > got && got == kWritten) {
            got += slot.blocks->read(*slot.file, offset + kWritten, buffer + kWritten, TextRecord::kLongest - kWritten);
        }
        return got >= 1 && TextRecord::size(buffer[0]) <= got;
    }
    if (isFixed(kind)) {
        if (size > TextRecord::kLongest) return false;
        std::optional<std::size_t> got = slot.file->read(offset, buffer, size);
        return got && *got == size;
    }
    std::optional<std::size_t> got = slot.file->read(offset, buffer, TextRecord::kLongest);
    return got && *got >= 1 && TextRecord::size(buffer[0]) <= *got;
}

// The text of a comment or directory record as the readers give it: at
// most 79 bytes, then a NUL.
void copyText(unsigned char* out, unsigned length, const unsigned char* text) {
    const std::size_t n = std::min<std::size_t>(length, kTextMax);
    // Eight bytes at a time: a copy of a length unknown until run time
    // became a string-move instruction, whose start-up cost a search more
    // than the few dozen bytes of every text it resolves.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) std::memcpy(out + i, text + i, 8);
    for (; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

}  // namespace

OpenFileTable::OpenFileTable(Database& database, WorkBuffer& work)
    : database_(database), work_(work), impl_(std::make_unique<Impl>()) {}

OpenFileTable::OpenFileTable(std::string_view databaseName, WorkBuffer& work, FailureReport& ui)
    : own_(Database::openUnguarded(databaseName, ui)), database_(*own_), work_(work), impl_(std::make_unique<Impl>()) {}

OpenFileTable::~OpenFileTable() {
    index_.close();
    for (Slot& slot : impl_->slots) {
        if (slot.file) database_.close(slot.file->extension());
        impl_->forget(slot);
    }
}

std::string OpenFileTable::indexPath() const { return database_.pathOf(".IDX"); }

int OpenFileTable::refuseWrite(DictionaryKind, int) {
    // Nothing refers to a text that is not in its file: the database has
    // said which, and the command is undone.
    return -1;
}

void OpenFileTable::prepareCache() { impl_->cache = std::make_unique<DictionaryCache>(); }

void OpenFileTable::releaseCache() { impl_->cache.reset(); }

namespace {

// Opens the dictionary of a kind in its slot, as the operation needs it:
// adding reopens a file that a reader opened read-only. nullptr when it
// cannot be opened (said by the database), or, for Record and Read, when
// it does not exist.
DatabaseFile* openDictionary(OpenFileTable& files, OpenFileTable::Impl& impl, DictionaryKind kind, int letterCode,
                             Access access) {
    Slot& slot = impl.slot(kind, letterCode);
    if (slot.file && (access != Access::Add || slot.writable)) return slot.file;

    const std::string extension = extensionOf(kind, letterCode);
    DatabaseFile* file = files.database().file(extension, access == Access::Add ? FileAccess::Write : FileAccess::Read);
    if (!file) {
        // An entry refers to a text of a dictionary that is not there.
        if (access == Access::Read && !files.database().failed()) {
            files.database().failCannotOpen(files.database().pathOf(extension));
        }
        return nullptr;
    }
    impl.forget(slot);
    slot.file = file;
    slot.writable = access == Access::Add;

    AddLookup& lookup = impl.lookup(kind, letterCode);
    if (access == Access::Add && !lookup.filled) {
        FileBlocks blocks(file, {files.work().data(), WorkBuffer::kSize});
        BlockReader reader(blocks);
        fillLookup(lookup, kind, reader, file->length());
        if (files.database().failed()) return nullptr;
    }
    return file;
}

}  // namespace

int OpenFileTable::addDictionaryText(DictionaryKind kind, int letterCode, const unsigned char* key, bool* full) {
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
            if (!writeAt(slot, std::uint64_t{lookup.next} * size, key, size)) return refuseWrite(kind, letterCode);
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
        length = TextRecord::lengthFor(n);
        number = static_cast<int>(lookup.next);
        unsigned char record[kTextBufferSize];
        record[0] = static_cast<unsigned char>(length);
        std::memcpy(record + 1, text.data(), length);
        if (!writeAt(slot, std::uint64_t{lookup.next} * kParagraph, record, TextRecord::size(length))) {
            return refuseWrite(kind, letterCode);
        }
        if (n == 0) {
            lookup.firstEmpty = number;
            lookup.firstEmptyLength = length;
        } else {
            lookup.addText(lookup.next, length, text.data(), n, hash);
        }
        lookup.next += TextRecord::paragraphs(length);
    }
    if (cache) cache->storeText(kind, number, length, text.data());
    return number;
}

int OpenFileTable::readDictionaryText(DictionaryKind kind, int letterCode, int number, unsigned char* out) {
    if (number < 0 || number > static_cast<int>(kMaxNumber) || !validRequest(kind, letterCode)) return -1;
    // The cache holds what this command added and read of the files it adds
    // to. A file that it only reads is read through its slot's block cache,
    // which keeps a dictionary whole once read: the texts of a search's hits
    // come from memory without a look through the recent ones first.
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
    unsigned char record[TextRecord::kLongest];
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

std::span<const unsigned char> OpenFileTable::dictionaryBytes(DictionaryKind kind, int letterCode,
                                                             std::uint64_t offset) {
    if (!validRequest(kind, letterCode)) return {};
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Record)) return {};
    Slot& slot = impl_->slot(kind, letterCode);
    if (!slot.writable) {
        if (!slot.blocks) slot.blocks = std::make_unique<BlockCache>();
        return slot.blocks->bytesAt(*slot.file, offset);
    }
    // A file this command adds to is read as it stands, past the cache.
    impl_->unbuffered.resize(BlockCache::kBlockSize);
    std::optional<std::size_t> got = slot.file->read(offset, impl_->unbuffered.data(), impl_->unbuffered.size());
    if (!got) return {};
    return {impl_->unbuffered.data(), *got};
}

int OpenFileTable::readDictionaryRecord(DictionaryKind kind, int letterCode, std::size_t size, int number,
                                       unsigned char* out, int* recordLength) {
    if (number < 0 || number > static_cast<int>(kMaxNumber) || !validRequest(kind, letterCode)) return -1;
    if (!openDictionary(*this, *impl_, kind, letterCode, Access::Record)) return -1;
    Slot& slot = impl_->slot(kind, letterCode);
    unsigned char record[TextRecord::kLongest];
    if (!readWholeRecord(slot, kind, size, number, record)) return -1;
    if (isFixed(kind)) {
        std::memcpy(out, record, size);
        if (recordLength) *recordLength = static_cast<int>(size);
    } else {
        copyText(out, record[0], record + 1);
        if (recordLength) *recordLength = static_cast<int>(TextRecord::writtenLength(record[0]));
    }
    return number;
}

}  // namespace mox::store
