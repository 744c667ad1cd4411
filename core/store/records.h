// The record formats of the database files, byte for byte. Every file of
// the old format is a plain sequence of little-endian records without
// header (the source table, ours, has one); each record type
// has a plain struct and a from-bytes and a to-bytes function whose bodies
// follow the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
using mox::readU64;
using mox::writeU64;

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

// One volume's source in the source table (".SRC"), a file of this
// program's own beside the others, which the programs of the old format
// never open. Unlike the others it starts with a header, so that a later
// layout can be told from this one:
//
//   0  8  magic "MOX SRC" and 0x1A (a DOS "type" stops there)
//   8  2  version, 1
//  10  2  header size, 16: the first record starts there
//  12  4  end: where the last record ends; what lies past it (a record a
//         write never finished outside any journal, a damaged end) is
//         not the table's
//
// then records of kFixedSize bytes and the path's L bytes each:
//
//   0  2  volume number; kNone: a free record (its volume deleted or
//         registered again, its bytes left until the rebuild)
//   2  2  partition number of an image that holds several, 0 for none
//   4  1  kind: 1 an image file, 2 a folder
//   5  1  path form: 1 the host's bytes (POSIX), 2 UTF-16LE (Windows)
//   6  2  L, the length of the path in bytes
//   8  8  size: the image's bytes; a folder's, the sum of its files' sizes
//  16  8  modification time, signed nanoseconds since 1970-01-01 UTC (a
//         folder: the folder's own)
//  24  8  checksum: an image's CRC-32 of all its bytes (the high half 0);
//         a folder's listing signature (source_identity.h)
//  32  8  time of registration, signed seconds since 1970-01-01 UTC
//  40  L  the path of the image or folder, made absolute by the host
enum class SourceKind : std::uint8_t { Image = 1, Folder = 2 };
enum class PathForm : std::uint8_t { Bytes = 1, Utf16 = 2 };

struct SourceRecord {
    std::uint16_t volume = kNone;
    std::uint16_t partition = 0;
    SourceKind kind = SourceKind::Image;
    PathForm form = PathForm::Bytes;
    std::string path;  // the bytes as the path form has them
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t checksum = 0;
    std::int64_t registered = 0;

    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::uint16_t kVersion = 1;
    static constexpr std::string_view kMagic{"MOX SRC\x1A", 8};
    static constexpr std::size_t kFixedSize = 40;
    static constexpr std::size_t kPathLengthAt = 6;
    static constexpr std::size_t kEndAt = 12;
    static constexpr std::size_t kMaxPath = 0xFFFF;

    // An image up to this size is known by the CRC-32 of all its bytes as
    // well; a larger one (a hard disk, a CD-ROM) by its size and time alone,
    // for reading hundreds of megabytes at every registration and every
    // --update would cost far more than the registration itself. Its
    // checksum is 0.
    static constexpr std::uint64_t kChecksummedImageMax = 64ull * 1024 * 1024;

    bool isFree() const { return volume == kNone; }
    bool hasChecksum() const { return kind == SourceKind::Image && size <= kChecksummedImageMax; }
    std::size_t byteSize() const { return kFixedSize + path.size(); }
    // Whether the figures that tell a changed source differ.
    bool sameContents(const SourceRecord& other) const {
        return size == other.size && modified == other.modified && checksum == other.checksum;
    }
    bool sameSource(const SourceRecord& other) const {
        return partition == other.partition && form == other.form && path == other.path;
    }

    // The fixed part from its bytes; the path follows it.
    static SourceRecord fromBytes(const unsigned char* p) {
        SourceRecord r;
        r.volume = readU16(p + 0);
        r.partition = readU16(p + 2);
        r.kind = static_cast<SourceKind>(p[4]);
        r.form = static_cast<PathForm>(p[5]);
        r.size = readU64(p + 8);
        r.modified = static_cast<std::int64_t>(readU64(p + 16));
        r.checksum = readU64(p + 24);
        r.registered = static_cast<std::int64_t>(readU64(p + 32));
        return r;
    }
    static std::size_t pathLengthAt(const unsigned char* p) { return readU16(p + kPathLengthAt); }
    // The whole record, its path cut to kMaxPath bytes (never made longer:
    // see source_table.cpp).
    std::string toBytes() const {
        std::string bytes(kFixedSize, '\0');
        auto* p = reinterpret_cast<unsigned char*>(bytes.data());
        const std::size_t length = path.size() < kMaxPath ? path.size() : kMaxPath;
        writeU16(p + 0, volume);
        writeU16(p + 2, partition);
        p[4] = static_cast<unsigned char>(kind);
        p[5] = static_cast<unsigned char>(form);
        writeU16(p + kPathLengthAt, static_cast<std::uint16_t>(length));
        writeU64(p + 8, size);
        writeU64(p + 16, static_cast<std::uint64_t>(modified));
        writeU64(p + 24, checksum);
        writeU64(p + 32, static_cast<std::uint64_t>(registered));
        bytes.append(path, 0, length);
        return bytes;
    }
};

// A record of the source table and where it starts in the file.
struct PlacedSource {
    SourceRecord record;
    std::uint64_t offset = 0;
};
// The records of a whole source table's bytes up to its end, free ones
// included, each length checked against what is left: a record cut short
// ends them. False when the bytes are no table of this layout (too short
// for the header, another magic or version, an end inside the header).
bool readSourceTable(std::string_view bytes, std::vector<PlacedSource>& records);
// The header of a table of this layout whose records end at `end`.
std::string sourceTableHeader(std::uint32_t end = SourceRecord::kHeaderSize);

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
