// The file index (".IDX"): one 20-byte entry per file, archive member or
// OASYS document; insertion, the sequential readers and the marking of a
// volume's entries as free.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/open_file_table.h"
#include "core/store/records.h"

namespace mox::store {

enum class SplitMode {
    Key,     // the dictionary keys: 8 and 3 bytes, spaces and a NUL after a dot
    Padded,  // name padded with spaces to 8, extension to 3
    Plain,   // name part and extension (at most 3 bytes) as they are
};

// Cuts a file name at its first "." into name and extension.
void splitFileName(std::string_view fileName, SplitMode mode, std::string& name, std::string& extension);

// Registration kinds.
constexpr int kReRegistration = 0;  // insertions first refill free entries
constexpr int kNewRegistration = 1;  // insertions append

// The insertions of one disk, made by its registration once the volume
// record has fixed the disk's volume number.
struct Insertion {
    int volume = -1;       // carried by every entry; outside 0 to kMaxVolumes - 1 nothing is stored
    int parentEntry = -1;  // stored by the next insertion; -1: none
    // A re-registration turns into a new one when no free entry is left.
    int kind = kNewRegistration;
    int freeEntryHint = -1;     // where the next free-entry search starts
    unsigned entryCounter = 0;  // successful insertions
    // Set by an insertion that finds no record number left (refused and
    // counted in notStored): the caller then inserts no more, counts what
    // it would have inserted, and tells the count once.
    bool indexFull = false;
    unsigned notStored = 0;
};

// Stores one entry of insertion.volume with insertion.parentEntry as
// parent, through the dictionaries; the index must be open for update and
// the cache prepared. The record number, or -1 (reported to the user; the
// entry counter is then not raised; a full index also sets
// insertion.indexFull and counts the entry in insertion.notStored). Never
// makes a record number above 0xFFFE.
int insertIndexEntry(OpenFileTable& files, Insertion& insertion, std::string_view fileName, std::uint32_t size,
                     std::uint16_t date, std::uint16_t time, std::string_view directory,
                     std::string_view comment);

// The blocks that one reading pass has read of the index (made by the
// pass's first read).
struct IndexPass;

// One reading pass over the index, in blocks of whole entries. A pass
// starts at record 0 when recordNumber is -1; entries written into the index
// during a pass may not be seen by it.
struct IndexReader {
    int recordNumber = -1;      // of the entry last read
    bool archiveMember = false;  // the entry last read has a parent entry
    int parentEntry = -1;
    IndexEntry entry;
    std::array<unsigned char, kIndexEntrySize> raw{};
    std::shared_ptr<IndexPass> pass;
};

// The texts of an entry. Name and extension are the raw 8 and 3 bytes.
struct EntryTexts {
    std::array<unsigned char, kNameKeySize> name{};
    std::array<unsigned char, kExtensionKeySize> extension{};
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::string directory;
    std::string comment;
};

// The volume number of the next used entry of `selectedVolume` (-1: all), or
// -1 at the end. A trailing partial entry is not read.
int readNextIndexEntry(OpenFileTable& files, int selectedVolume, IndexReader& reader);
// Fills texts from the entry last read; a text number -1 leaves its field
// as it was. The volume number.
int resolveEntryTexts(OpenFileTable& files, const IndexReader& reader, EntryTexts& texts);
int readNextIndexEntryResolved(OpenFileTable& files, int selectedVolume, IndexReader& reader, EntryTexts& texts);

// The re-registration's first step, on the index it has just opened for
// update (see volume_deletion.h). False when the index is not open or the
// freed entries could not all be written.
bool markVolumeEntriesFree(OpenFileTable& files, int selectedVolume);

}  // namespace mox::store
