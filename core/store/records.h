// The record formats of the database files, byte for byte. Every file is a
// plain sequence of little-endian records without header; each record type
// has a plain struct and a from-bytes and a to-bytes function whose bodies
// follow the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace mox::store {

// -1 as the 16-bit fields hold it: no text, no entry, no volume; as the
// first word of an index entry, a free entry.
constexpr std::uint16_t kNone = 0xFFFF;

constexpr std::size_t kVolumeRecordSize = 38;
constexpr std::size_t kLabelSize = 24;
// The index keeps a volume number in 11 bits.
constexpr int kMaxVolumes = 2048;

constexpr std::size_t kIndexEntrySize = 20;
constexpr std::size_t kNameKeySize = 8;
constexpr std::size_t kExtensionKeySize = 3;
// Comment and directory texts: at most 79 bytes, passed in an 80-byte buffer
// of the text followed by NUL bytes.
constexpr std::size_t kTextMax = 79;
constexpr std::size_t kTextBufferSize = 80;
constexpr std::size_t kParagraph = 16;
// The highest record number, text number or paragraph that a 16-bit field
// can hold beside kNone.
constexpr std::uint32_t kMaxNumber = 0xFFFE;

using mox::readU16;
using mox::readU32;
using mox::writeU16;
using mox::writeU32;

// One registered disk in the volume table (".VOL"). Its position is its
// volume number.
struct VolumeRecord {
    std::uint32_t totalBytes = 0;
    std::uint32_t freeBytes = 0;  // an OASYS floppy: the usage percentage
    std::uint16_t labelDate = 0;
    std::uint16_t labelTime = 0;
    std::uint16_t entryCount = 0;
    std::array<unsigned char, kLabelSize> label{};  // NUL padded; 24 bytes need no NUL

    static constexpr std::size_t kLabelAt = 14;

    // The slot of a deleted volume.
    bool isFree() const { return label[0] == 0; }
    static bool isFreeAt(const unsigned char* p) { return p[kLabelAt] == 0; }
    // The label up to its first NUL.
    std::string labelText() const;
    void setLabel(std::string_view text);  // cut to 24 bytes, NUL padded

    static VolumeRecord fromBytes(const unsigned char* p) {
        VolumeRecord r;
        r.totalBytes = readU32(p + 0);
        r.freeBytes = readU32(p + 4);
        r.labelDate = readU16(p + 8);
        r.labelTime = readU16(p + 10);
        r.entryCount = readU16(p + 12);
        for (std::size_t i = 0; i < kLabelSize; ++i) r.label[i] = p[kLabelAt + i];
        return r;
    }
    void toBytes(unsigned char* p) const {
        writeU32(p + 0, totalBytes);
        writeU32(p + 4, freeBytes);
        writeU16(p + 8, labelDate);
        writeU16(p + 10, labelTime);
        writeU16(p + 12, entryCount);
        for (std::size_t i = 0; i < kLabelSize; ++i) p[kLabelAt + i] = label[i];
    }
};

// Labels compare as unsigned bytes over at most 24 bytes, ending at the
// first NUL (less than 0, equal 0, greater than 0).
int compareLabels(const unsigned char* a, const unsigned char* b);

// One file, archive member or OASYS document in the index (".IDX").
struct IndexEntry {
    std::uint16_t volumeAndLetter = 0;  // bits 0-10 volume, 11-15 letter code
    std::uint16_t name = kNone;
    std::uint16_t extension = kNone;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t size = 0;
    std::uint16_t comment = kNone;
    std::uint16_t directory = kNone;
    std::uint16_t parent = kNone;  // record number of the containing archive

    // Where each field lies in the entry's 20 bytes.
    static constexpr std::size_t kVolumeAndLetterAt = 0;
    static constexpr std::size_t kNameAt = 2;
    static constexpr std::size_t kExtensionAt = 4;
    static constexpr std::size_t kDateAt = 6;
    static constexpr std::size_t kTimeAt = 8;
    static constexpr std::size_t kSizeAt = 10;
    static constexpr std::size_t kCommentAt = 14;
    static constexpr std::size_t kDirectoryAt = 16;
    static constexpr std::size_t kParentAt = 18;
    static constexpr std::uint16_t kVolumeMask = 0x07FF;
    static constexpr unsigned kLetterShift = 11;

    bool isFree() const { return volumeAndLetter == kNone; }
    int volume() const { return volumeOf(volumeAndLetter); }
    int letterCode() const { return letterCodeOf(volumeAndLetter); }
    static int volumeOf(std::uint16_t firstWord) { return firstWord & kVolumeMask; }
    static int letterCodeOf(std::uint16_t firstWord) { return firstWord >> kLetterShift; }
    static std::uint16_t firstWord(int volume, int letterCode) {
        return static_cast<std::uint16_t>((volume & kVolumeMask) | (letterCode << kLetterShift));
    }

    // The fields read straight from an entry's bytes, for the passes that
    // test a few fields of every entry and decode only some of them.
    static std::uint16_t firstWordAt(const unsigned char* p) { return readU16(p + kVolumeAndLetterAt); }
    static bool isFreeAt(const unsigned char* p) { return firstWordAt(p) == kNone; }
    static int volumeAt(const unsigned char* p) { return volumeOf(firstWordAt(p)); }
    static int letterCodeAt(const unsigned char* p) { return letterCodeOf(firstWordAt(p)); }
    static std::uint16_t nameAt(const unsigned char* p) { return readU16(p + kNameAt); }
    static std::uint16_t extensionAt(const unsigned char* p) { return readU16(p + kExtensionAt); }
    static std::uint16_t commentAt(const unsigned char* p) { return readU16(p + kCommentAt); }
    static std::uint16_t directoryAt(const unsigned char* p) { return readU16(p + kDirectoryAt); }
    static std::uint16_t parentAt(const unsigned char* p) { return readU16(p + kParentAt); }
    // A free entry keeps its other 18 bytes.
    static void markFreeAt(unsigned char* p) { writeU16(p + kVolumeAndLetterAt, kNone); }

    static IndexEntry fromBytes(const unsigned char* p) {
        IndexEntry e;
        e.volumeAndLetter = readU16(p + kVolumeAndLetterAt);
        e.name = readU16(p + kNameAt);
        e.extension = readU16(p + kExtensionAt);
        e.date = readU16(p + kDateAt);
        e.time = readU16(p + kTimeAt);
        e.size = readU32(p + kSizeAt);
        e.comment = readU16(p + kCommentAt);
        e.directory = readU16(p + kDirectoryAt);
        e.parent = readU16(p + kParentAt);
        return e;
    }
    void toBytes(unsigned char* p) const {
        writeU16(p + kVolumeAndLetterAt, volumeAndLetter);
        writeU16(p + kNameAt, name);
        writeU16(p + kExtensionAt, extension);
        writeU16(p + kDateAt, date);
        writeU16(p + kTimeAt, time);
        writeU32(p + kSizeAt, size);
        writeU16(p + kCommentAt, comment);
        writeU16(p + kDirectoryAt, directory);
        writeU16(p + kParentAt, parent);
    }
};

// One comment or directory record (".DSC", ".DIR"): a length byte L, then L
// bytes of text and NULs, in whole 16-byte paragraphs; its text number is
// the paragraph where it starts. Records are written with L = 16k - 1,
// which fills k paragraphs to the last byte. Every reader steps from one
// record to the next by paragraphs(L), the paragraphs that hold all 1 + L
// bytes, whatever L is: a record written by this program is stepped over
// exactly, and a damaged length byte (below 15, or any other) still moves
// on by at least one paragraph and never lands inside the record's own
// bytes.
struct TextRecord {
    // The longest record: a length byte 255 and 255 bytes.
    static constexpr std::size_t kLongest = 1 + 255;

    // The bytes of a record of length byte L that must be in the file for
    // it to be whole; a record cut shorter at the end of the file is not one.
    static constexpr std::size_t size(unsigned length) { return 1 + std::size_t{length}; }
    // Paragraphs from its start to the next record's.
    static constexpr std::uint32_t paragraphs(unsigned length) {
        return static_cast<std::uint32_t>(length / kParagraph + 1);
    }
    // The same in bytes.
    static constexpr std::size_t extent(unsigned length) { return paragraphs(length) * kParagraph; }
    // The length byte written for a text of n bytes (at most 79): 16k - 1
    // for the fewest paragraphs that hold the length byte and the text.
    static constexpr unsigned lengthFor(std::size_t n) {
        return static_cast<unsigned>((n + kParagraph) / kParagraph * kParagraph - 1);
    }
    // The length byte of a record written over the same paragraphs:
    // 16k - 1 for any L of those k paragraphs.
    static constexpr unsigned writtenLength(unsigned length) {
        return static_cast<unsigned>(extent(length) - 1);
    }
};

// The four kinds of dictionary: names (one file per letter code) and
// extensions of fixed-size keys, comments and directories of text records.
enum class DictionaryKind { Names = 0, Extensions = 1, Comments = 2, Directories = 3 };

inline bool isFixed(DictionaryKind kind) { return kind == DictionaryKind::Names || kind == DictionaryKind::Extensions; }
// The key size of names and extensions.
inline std::size_t keySize(DictionaryKind kind) {
    return kind == DictionaryKind::Names ? kNameKeySize : kExtensionKeySize;
}

// ".FN#" for letter code 0, ".FNA" to ".FNZ" for 1 to 26; the rebuild's
// temporaries ".~F#", ".~FA" ... likewise.
std::string nameDictionaryExtension(int letterCode);
std::string nameTemporaryExtension(int letterCode);

// The letter code of a name key's first byte: 1 to 26 for a letter of either
// case, 0 for anything else.
int letterCodeOf(unsigned char firstByte);

}  // namespace mox::store
