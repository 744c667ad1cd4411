/*
 * Converts volume labels, dictionary file extensions, letter codes and the source table between
 * their stored bytes and the values callers use. Nothing here opens a file or keeps state between
 * calls. The source table's header writer and reader share their offsets, so a change to one needs
 * the same change in the other.
 */
#include "core/store/records.h"

#include <cstring>

namespace mox::store {

std::string VolumeRecord::labelText() const {
    std::size_t n = 0;
    while (n < kLabelSize && label[n] != 0) ++n;
    // The length is passed explicitly because a label of all 24 bytes has no NUL to end it.
    return std::string(reinterpret_cast<const char*>(label.data()), n);
}

void VolumeRecord::setLabel(std::string_view text) {
    // Clearing first pads a short label and removes the tail of a longer earlier one.
    label.fill(0);
    for (std::size_t i = 0; i < text.size() && i < kLabelSize && text[i] != '\0'; ++i) {
        label[i] = static_cast<unsigned char>(text[i]);
    }
}

int compareLabels(const unsigned char* a, const unsigned char* b) {
    for (std::size_t i = 0; i < kLabelSize; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // Both bytes are equal here, so one NUL ends both labels and leftovers behind it cannot
        // matter.
        if (a[i] == 0) return 0;
    }
    return 0;
}

std::string nameDictionaryExtension(int letterCode) {
    std::string ext = ".FN#";
    // Code 3 gives 'A' + 2, so ".FNC"; codes outside 1 to 26 keep the '#'.
    if (letterCode >= 1 && letterCode <= 26) ext[3] = static_cast<char>('A' + letterCode - 1);
    return ext;
}

std::string nameTemporaryExtension(int letterCode) {
    std::string ext = ".~F#";
    if (letterCode >= 1 && letterCode <= 26) ext[3] = static_cast<char>('A' + letterCode - 1);
    return ext;
}

int letterCodeOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

std::string sourceTableHeader(std::uint32_t end) {
    std::string bytes(SourceRecord::kHeaderSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    std::memcpy(p, SourceRecord::kMagic.data(), SourceRecord::kMagic.size());
    writeU16(p + 8, SourceRecord::kVersion);
    writeU16(p + 10, static_cast<std::uint16_t>(SourceRecord::kHeaderSize));
    writeU32(p + SourceRecord::kEndAt, end);
    return bytes;
}

bool readSourceTable(std::string_view bytes, std::vector<PlacedSource>& records) {
    records.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < SourceRecord::kHeaderSize || bytes.substr(0, SourceRecord::kMagic.size()) != SourceRecord::kMagic ||
        readU16(p + 8) != SourceRecord::kVersion) {
        return false;
    }
    // A header longer than this one's is a later layout's care: its records
    // start where it says.
    std::size_t at = readU16(p + 10);
    const std::size_t end = readU32(p + SourceRecord::kEndAt);
    // An end equal to the header size passes: a table without records.
    if (at < SourceRecord::kHeaderSize || end < at) return false;
    bytes = bytes.substr(0, end);
    // The first test keeps the unsigned subtraction from wrapping when the header puts the start
    // past the bytes.
    while (at <= bytes.size() && bytes.size() - at >= SourceRecord::kFixedSize) {
        const std::size_t length = SourceRecord::pathLengthAt(p + at);
        if (length > bytes.size() - at - SourceRecord::kFixedSize) break;
        PlacedSource placed{SourceRecord::fromBytes(p + at), at};
        placed.record.path.assign(bytes.substr(at + SourceRecord::kFixedSize, length));
        records.push_back(std::move(placed));
        // A record at 16 with a 10-byte path puts the next at 66.
        at += SourceRecord::kFixedSize + length;
    }
    return true;
}

}  // namespace mox::store
