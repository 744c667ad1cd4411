#include "core/store/open_file_table.h"

#include "core/store/transaction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/store/add_lookup.h"
#include "core/store/block_cache.h"
#include "core/store/store_reports.h"
#include "core/store/transaction.h"
#include "platform/files.h"
#include "platform/host.h"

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
    std::FILE* file = nullptr;
    bool writable = false;
    std::string path;            // of a writable slot
    std::uint64_t original = 0;  // its length when the writing command began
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
    // False when what was written could not all reach the file.
    bool close(Slot& slot) {
        const bool writable = slot.writable;
        bool ok = true;
        if (slot.file) {
            if (writable) platform::crashPoint();
            ok = std::fclose(slot.file) == 0 || !writable;
            if (!ok) Transaction::writeFailed();
        }
        slot = Slot{};
        return ok;
    }
};

namespace {

// Writes bytes at `offset` of a slot's file, seeking only when the last
// write did not end there.
bool writeAt(Slot& slot, long offset, const unsigned char* bytes, std::size_t count) {
    // Appends need nothing of the journal; a partial record at the end of
    // the file, written over, does.
    if (static_cast<std::uint64_t>(offset) < slot.original &&
        !Transaction::protect(slot.path, static_cast<std::uint64_t>(offset), count)) {
        return false;
    }
    platform::crashPoint();
    if (slot.position != offset && std::fseek(slot.file, offset, SEEK_SET) != 0) {
        slot.position = -1;
        return false;
    }
    bool written = std::fwrite(bytes, 1, count, slot.file) == count;
    slot.position = written ? offset + static_cast<long>(count) : -1;
    if (!written) Transaction::writeFailed();
    return written;
}

// Reads the whole record `number` into buffer (TextRecord::kLongest bytes):
// names and extensions `size` bytes, comments and directories the length
// byte and the bytes it counts. False when the file ends before the record
// does.
bool readWholeRecord(Slot& slot, DictionaryKind kind, std::size_t size, int number, unsigned char* buffer) {
    slot.position = -1;
    long offset = static_cast<long>(number) * static_cast<long>(isFixed(kind) ? size : kParagraph);
    if (!slot.writable) {
        if (!slot.blocks) slot.blocks = std::make_unique<BlockCache>();
        if (isFixed(kind)) return size <= TextRecord::kLongest && slot.blocks->read(slot.file, offset, buffer, size) == size;
        // A written record holds at most 80 bytes after its length byte:
        // only a damaged one needs more than those.
        constexpr std::size_t kWritten = 1 + kTextBufferSize;
        std::size_t got = slot.blocks->read(slot.file, offset, buffer, kWritten);
        if (got >= 1 && TextRecord::size(buffer[0]) > got && got == kWritten) {
            got += slot.blocks->read(slot.file, offset + static_cast<long>(kWritten), buffer + kWritten,
                                     TextRecord::kLongest - kWritten);
        }
        return got >= 1 && TextRecord::size(buffer[0]) <= got;
    }
    if (std::fseek(slot.file, offset, SEEK_SET) != 0 || std::ftell(slot.file) != offset) return false;
    if (isFixed(kind)) return size <= TextRecord::kLongest && std::fread(buffer, 1, size, slot.file) == size;
    std::size_t got = std::fread(buffer, 1, TextRecord::kLongest, slot.file);
    return got >= 1 && TextRecord::size(buffer[0]) <= got;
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

OpenFileTable::OpenFileTable(std::string databaseName, WorkBuffer& work, FailureReport& ui)
    : databaseName_(std::move(databaseName)), work_(work), ui_(ui), impl_(std::make_unique<Impl>()) {}

OpenFileTable::~OpenFileTable() {
    for (Slot& slot : impl_->slots) {
        std::string path = slot.path;
        if (!impl_->close(slot)) reportCannotWrite(ui_, path);
    }
}

std::string OpenFileTable::indexPath() const { return databaseFile(databaseName_, ".IDX"); }

int OpenFileTable::refuseWrite(DictionaryKind kind, int letterCode) {
    // Nothing refers to a text that is not in its file: the field stays
    // without one, and the next add writes over what may have got there.
    reportCannotWrite(ui_, databaseFile(databaseName_, extensionOf(kind, letterCode)));
    return -1;
}

void OpenFileTable::prepareCache() { impl_->cache = std::make_unique<DictionaryCache>(); }

void OpenFileTable::releaseCache() { impl_->cache.reset(); }

namespace {

// Opens the dictionary of a kind in its slot, as the operation needs it:
// adding reopens a file that a reader opened read-only. nullptr when it
// cannot be opened (reported), or, for Record, when it does not exist.
std::FILE* openDictionary(OpenFileTable& files, OpenFileTable::Impl& impl, DictionaryKind kind, int letterCode,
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
        reportCannotOpen(files.ui(), path);
        return nullptr;
    }
    impl.close(slot);
    slot.file = file;
    slot.writable = access == Access::Add;
    slot.position = 0;  // a stream opens at the start of its file
    if (slot.writable) {
        Transaction::willWrite(path);
        slot.original = Transaction::originalLength(path);
        slot.path = std::move(path);
    }

    AddLookup& lookup = impl.lookup(kind, letterCode);
    if (access == Access::Add && !lookup.filled) {
        const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
        FileBlocks blocks(file, {files.work().data(), WorkBuffer::kSize});
        BlockReader reader(blocks);
        fillLookup(lookup, kind, reader, length > 0 ? static_cast<std::uint64_t>(length) : 0);
        slot.position = -1;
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
            if (!writeAt(slot, static_cast<long>(lookup.next * size), key, size)) return refuseWrite(kind, letterCode);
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
        if (!writeAt(slot, static_cast<long>(lookup.next * kParagraph), record, TextRecord::size(length))) {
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
