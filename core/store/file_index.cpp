#include "core/store/file_index.h"

#include <algorithm>
#include <cstring>

#include "core/store/block_reader.h"
#include "core/store/store_reports.h"
#include "core/store/volume_deletion.h"
#include "platform/cp932.h"

namespace mox::store {

namespace {

// Entries a free-entry search reads into the work buffer at a time.
constexpr std::size_t kEntriesPerBlock = WorkBuffer::kSize / kIndexEntrySize;

// Record numbers that an entry can have: a 16-bit field beside -1.
constexpr std::uint32_t kIndexNumbers = kMaxNumber + 1;

// A comment or directory as the dictionaries take it: at most 79 bytes of
// the text in an 80-byte buffer of NULs. A cut that would fall between a
// lead byte and its trail byte is made before the pair.
std::array<unsigned char, kTextBufferSize> textBuffer(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::size_t n = characterBoundary(text, kTextMax);
    std::array<unsigned char, kTextBufferSize> buffer{};
    if (n > 0) std::memcpy(buffer.data(), text.data(), n);
    return buffer;
}

// Refills the first free entry from the hint on, or finds an entry equal
// in all 20 bytes before it; -1 when the search reaches the end, -2 when
// the free entry cannot be written.
int reuseFreeEntry(OpenFileTable& files, Insertion& insertion, const unsigned char* entry) {
    IndexFile& index = files.indexFile();
    const std::uint32_t end = std::min(index.entryCount(), kIndexNumbers);
    std::uint32_t record = insertion.freeEntryHint < 0 ? 0 : static_cast<std::uint32_t>(insertion.freeEntryHint);
    IndexBlocks blocks(index, {files.work().data(), WorkBuffer::kSize}, record);
    while (record < end) {
        const std::size_t wanted = std::min<std::size_t>(kEntriesPerBlock, end - record);
        const std::size_t got = blocks.refillUpTo(wanted);
        const unsigned char* block = blocks.block();
        for (std::size_t i = 0; i < got; ++i, ++record) {
            const unsigned char* candidate = block + i * kIndexEntrySize;
            if (IndexEntry::isFreeAt(candidate)) {
                insertion.freeEntryHint = static_cast<int>(record);
                return index.write(record, entry) ? static_cast<int>(record) : -2;
            }
            if (std::memcmp(candidate, entry, kIndexEntrySize) == 0) return static_cast<int>(record);
        }
        if (got < wanted) break;
    }
    return -1;
}

// Stores the 20 bytes: appended for a new registration; for a
// re-registration into the first free entry from the hint on, appending
// once the free entries have run out.
int storeEntry(OpenFileTable& files, Insertion& insertion, const unsigned char* entry) {
    if (insertion.kind == kReRegistration) {
        int record = reuseFreeEntry(files, insertion, entry);
        if (record >= 0) return record;
        if (record == -2) return -1;  // the free entry could not be written
        insertion.freeEntryHint = -1;
        insertion.kind = kNewRegistration;
    }
    std::uint32_t record = files.indexEntryCount();
    if (record >= kIndexNumbers || !files.appendIndexEntry(entry)) return -1;
    return static_cast<int>(record);
}

int refuse(OpenFileTable& files) {
    reportEntryRefused(files.ui());
    return -1;
}

// No record number is left: refused like any entry, and marked, so that
// the caller stops inserting and tells how many were lost.
int refuseFull(OpenFileTable& files, Insertion& insertion) {
    insertion.indexFull = true;
    ++insertion.notStored;
    return refuse(files);
}

}  // namespace

struct IndexPass {
    explicit IndexPass(IndexFile& index, std::uint32_t first)
        : buffer(std::make_unique_for_overwrite<unsigned char[]>(IndexBlocks::kPassBytes)),
          blocks(index, {buffer.get(), IndexBlocks::kPassBytes}, first) {}
    std::unique_ptr<unsigned char[]> buffer;
    IndexBlocks blocks;
    std::size_t count = 0;  // entries in the block
    std::size_t next = 0;   // the next of them
};

void splitFileName(std::string_view fileName, SplitMode mode, std::string& name, std::string& extension) {
    fileName = fileName.substr(0, fileName.find('\0'));
    std::size_t dot = fileName.find('.');
    bool hasDot = dot != std::string_view::npos;
    std::string_view namePart = fileName.substr(0, dot);
    std::string_view extensionPart = hasDot ? fileName.substr(dot + 1, kExtensionKeySize) : std::string_view{};
    switch (mode) {
        case SplitMode::Key:
            name.assign(kNameKeySize, ' ');
            name.replace(0, std::min(namePart.size(), kNameKeySize), namePart.substr(0, kNameKeySize));
            if (hasDot && namePart.size() < kNameKeySize) name[namePart.size()] = '\0';
            extension.assign(kExtensionKeySize, ' ');
            extension.replace(0, extensionPart.size(), extensionPart);
            if (hasDot && extensionPart.size() < kExtensionKeySize) extension[extensionPart.size()] = '\0';
            break;
        case SplitMode::Padded:
            name.assign(namePart);
            if (name.size() < kNameKeySize) name.resize(kNameKeySize, ' ');
            extension.assign(extensionPart);
            extension.resize(kExtensionKeySize, ' ');
            break;
        case SplitMode::Plain:
            name.assign(namePart);
            extension.assign(extensionPart);
            break;
    }
}

int insertIndexEntry(OpenFileTable& files, Insertion& insertion, std::string_view fileName, std::uint32_t size,
                     std::uint16_t date, std::uint16_t time, std::string_view directory,
                     std::string_view comment) {
    // Nothing is written that its field cannot hold: a volume number beyond
    // 11 bits, or a record number beyond 16 bits when the entry can only be
    // appended.
    if (!files.indexOpen() || insertion.volume < 0 || insertion.volume >= kMaxVolumes) return refuse(files);
    // A write of this command has failed: it is undone at its end, and
    // every further entry is refused without a word.
    if (files.database().failed()) return -1;
    if (insertion.kind != kReRegistration && files.indexEntryCount() >= kIndexNumbers) return refuseFull(files, insertion);

    std::string nameKey, extensionKey;
    splitFileName(fileName, SplitMode::Key, nameKey, extensionKey);
    int letter = letterCodeOf(static_cast<unsigned char>(nameKey[0]));

    // A full dictionary refuses the entry; one that cannot be opened only
    // leaves its field without a text (-1).
    bool full = false;
    auto add = [&](DictionaryKind kind, int letterCode, const unsigned char* key) {
        return static_cast<std::uint16_t>(files.addDictionaryText(kind, letterCode, key, &full));
    };
    IndexEntry entry;
    entry.volumeAndLetter = IndexEntry::firstWord(insertion.volume, letter);
    entry.name = add(DictionaryKind::Names, letter, reinterpret_cast<const unsigned char*>(nameKey.data()));
    if (full) return refuse(files);
    entry.extension = add(DictionaryKind::Extensions, 0, reinterpret_cast<const unsigned char*>(extensionKey.data()));
    if (full) return refuse(files);
    entry.date = date;
    entry.time = time;
    entry.size = size;
    entry.comment = add(DictionaryKind::Comments, 0, textBuffer(comment).data());
    if (full) return refuse(files);
    entry.directory = add(DictionaryKind::Directories, 0, textBuffer(directory).data());
    if (full) return refuse(files);
    entry.parent = static_cast<std::uint16_t>(insertion.parentEntry);

    unsigned char bytes[kIndexEntrySize];
    entry.toBytes(bytes);
    int record = storeEntry(files, insertion, bytes);
    if (record < 0) {
        // A write that went wrong has named its file; the command is undone.
        if (files.database().failed()) return -1;
        // A re-registration that ran out of free entries and then of record
        // numbers is full too.
        if (files.indexEntryCount() >= kIndexNumbers) return refuseFull(files, insertion);
        return refuse(files);
    }
    ++insertion.entryCounter;
    return record;
}

int readNextIndexEntry(OpenFileTable& files, int selectedVolume, IndexReader& reader) {
    reader.archiveMember = false;
    reader.parentEntry = -1;
    IndexFile& index = files.indexFile();
    if (!index.isOpen()) return -1;
    // A pass starts at record 0, wherever the last write left the file.
    if (reader.recordNumber < 0) {
        reader.recordNumber = -1;
        reader.pass.reset();
    }
    if (!reader.pass || &reader.pass->blocks.index() != &index) {
        reader.pass = std::make_shared<IndexPass>(index, static_cast<std::uint32_t>(reader.recordNumber + 1));
    }
    IndexPass& pass = *reader.pass;
    for (;;) {
        if (pass.next == pass.count) {
            pass.count = pass.blocks.refill();
            pass.next = 0;
            if (pass.count == 0) return -1;
        }
        std::memcpy(reader.raw.data(), pass.blocks.block() + pass.next++ * kIndexEntrySize, kIndexEntrySize);
        ++reader.recordNumber;
        reader.entry = IndexEntry::fromBytes(reader.raw.data());
        if (reader.entry.isFree()) continue;
        if (selectedVolume != -1 && reader.entry.volume() != selectedVolume) continue;
        if (reader.entry.parent != kNone) {
            reader.archiveMember = true;
            reader.parentEntry = reader.entry.parent;
        }
        return reader.entry.volume();
    }
}

int resolveEntryTexts(OpenFileTable& files, const IndexReader& reader, EntryTexts& texts) {
    const IndexEntry& entry = reader.entry;
    files.readDictionaryText(DictionaryKind::Names, entry.letterCode(), entry.name, texts.name.data());
    files.readDictionaryText(DictionaryKind::Extensions, 0, entry.extension, texts.extension.data());
    unsigned char text[kTextBufferSize];
    if (files.readDictionaryText(DictionaryKind::Directories, 0, entry.directory, text) != -1) {
        texts.directory = reinterpret_cast<const char*>(text);
    }
    if (files.readDictionaryText(DictionaryKind::Comments, 0, entry.comment, text) != -1) {
        texts.comment = reinterpret_cast<const char*>(text);
    }
    texts.size = entry.size;
    texts.date = entry.date;
    texts.time = entry.time;
    return entry.volume();
}

int readNextIndexEntryResolved(OpenFileTable& files, int selectedVolume, IndexReader& reader, EntryTexts& texts) {
    if (readNextIndexEntry(files, selectedVolume, reader) == -1) return -1;
    return resolveEntryTexts(files, reader, texts);
}

bool markVolumeEntriesFree(OpenFileTable& files, int selectedVolume) {
    return files.indexOpen() && markVolumeEntriesFree(files.indexFile(), files.work(), selectedVolume);
}

}  // namespace mox::store
