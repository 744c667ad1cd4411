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

    // The slot of a deleted volume.
    bool isFree() const { return label[0] == 0; }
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
        for (std::size_t i = 0; i < kLabelSize; ++i) r.label[i] = p[14 + i];
        return r;
    }
    void toBytes(unsigned char* p) const {
        writeU32(p + 0, totalBytes);
        writeU32(p + 4, freeBytes);
        writeU16(p + 8, labelDate);
        writeU16(p + 10, labelTime);
        writeU16(p + 12, entryCount);
        for (std::size_t i = 0; i < kLabelSize; ++i) p[14 + i] = label[i];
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

    bool isFree() const { return volumeAndLetter == kNone; }
    int volume() const { return volumeAndLetter & 0x07FF; }
    int letterCode() const { return volumeAndLetter >> 11; }
    static std::uint16_t firstWord(int volume, int letterCode) {
        return static_cast<std::uint16_t>((volume & 0x07FF) | (letterCode << 11));
    }

    static IndexEntry fromBytes(const unsigned char* p) {
        IndexEntry e;
        e.volumeAndLetter = readU16(p + 0);
        e.name = readU16(p + 2);
        e.extension = readU16(p + 4);
        e.date = readU16(p + 6);
        e.time = readU16(p + 8);
        e.size = readU32(p + 10);
        e.comment = readU16(p + 14);
        e.directory = readU16(p + 16);
        e.parent = readU16(p + 18);
        return e;
    }
    void toBytes(unsigned char* p) const {
        writeU16(p + 0, volumeAndLetter);
        writeU16(p + 2, name);
        writeU16(p + 4, extension);
        writeU16(p + 6, date);
        writeU16(p + 8, time);
        writeU32(p + 10, size);
        writeU16(p + 14, comment);
        writeU16(p + 16, directory);
        writeU16(p + 18, parent);
    }
};

// The files of a database: its name followed by a fixed extension.
std::string databaseFile(std::string_view databaseName, std::string_view extension);
// ".FN#" for letter code 0, ".FNA" to ".FNZ" for 1 to 26; the rebuild's
// temporaries ".~F#", ".~FA" ... likewise.
std::string nameDictionaryExtension(int letterCode);
std::string nameTemporaryExtension(int letterCode);

// The letter code of a name key's first byte: 1 to 26 for a letter of either
// case, 0 for anything else.
int letterCodeOf(unsigned char firstByte);

}  // namespace mox::store
