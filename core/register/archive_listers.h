// The archive listers: the members of LZH (and LZS), ZIP, ARC and PAK
// archives and of the self-extracting programs that carry an LZH archive
// after their code, entered into the index right after the archive's own
// entry. Nothing is decompressed: the headers are read one after the other.
//
// Each format has a reader of its own (lzh_lister.cpp, zip_lister.cpp,
// arc_lister.cpp) that knows nothing of the catalogue: it hands every member
// it finds to a sink. listArchive joins a reader to the progress line and
// the index insertion.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/register/archive_reader.h"
#include "platform/drive.h"

namespace mox::registration {

// Chosen by the walker from the archive's extension, without regard to case
// (LZH and LZS, and the self-extractors, are all LZH; PAK is read as ARC).
enum class ArchiveKind { Lzh, Zip, Arc };

struct ArchiveChoice {
    ArchiveKind kind = ArchiveKind::Lzh;
    bool selfExtractor = false;  // an LZH archive after a program's code
};

// The kind that a file's name stands for; nothing for a file that is no
// archive.
std::optional<ArchiveChoice> archiveChoiceOf(std::string_view fileName);

// What a lister needs to enter members: the open index and dictionaries, the
// disk's insertion whose parent entry already holds the archive's own entry
// (or -1 when that insertion failed), the user, and where the archive is.
struct ArchiveListingContext {
    store::OpenFileTable& files;
    store::Insertion& insertion;
    FrontEnd& ui;
    // The walker's current directory text: drive, colon and path ending with
    // a backslash ("A:\\SUB\\").
    std::string_view currentDirectory;
    // The archive's file name as listed, without path.
    std::string_view archiveName;

    // The archive's directory on the disk, as the progress line shows it
    // ("\\SUB\\").
    std::string_view diskDirectory() const {
        return currentDirectory.size() >= 2 ? currentDirectory.substr(2) : std::string_view{};
    }
};

// The offset of the first header of the LZH archive embedded in a
// self-extracting program (LHA, LHarc, LARC), or 0 when the file is none
// of these or cannot be read.
std::uint64_t selfExtractorOffset(platform::DriveFile& file);

// Enters every member from `offset` on: each is shown through
// a log line and inserted with the insertion's parent entry. A damaged or
// truncated archive ends its own listing; the members before stay.
void listArchive(ArchiveKind kind, platform::DriveFile& file, std::uint64_t offset, ArchiveListingContext& context);

// --- The readers ---------------------------------------------------------

// One member as its header gives it. Texts are the archive's own bytes
// (CP932 for archives made on DOS), up to a NUL when one is there.
struct ArchiveMember {
    std::string name;       // without directory; empty for a ZIP directory entry
    std::string directory;  // inside the archive, ending with its separator ("DOCS\\"), or empty
    std::uint32_t size = 0;  // uncompressed
    std::uint16_t date = 0;  // DOS packed
    std::uint16_t time = 0;
    // Where the member's bytes lie, for a reader that takes them out:
    // `packedSize` bytes from `dataOffset` (for ZIP the offset of its local
    // header, whose name and extra field come first), packed by `method`
    // (LZH's "-lh5-"; ZIP's method number and ARC's header type as decimal
    // text), with the header's checksum of the unpacked bytes (LZH and ARC
    // CRC-16, ZIP CRC-32).
    std::uint64_t dataOffset = 0;
    std::uint64_t packedSize = 0;
    std::string method;
    std::uint32_t crc = 0;
};

using MemberSink = std::function<void(const ArchiveMember&)>;

// The readers end at the archive's end mark, at the first header that does
// not fit its format, and at the first length that points past the bytes
// that are there; the members handed over before stay handed over. An LZH
// directory entry is handed over as none: its files carry its path.
void readLzhMembers(platform::DriveFile& file, std::uint64_t offset, const MemberSink& sink);
// A ZIP archive's members as its central directory lists them, found from
// the archive's end whatever comes before its first member; without a
// central directory that holds, its local headers from the start.
void readZipMembers(platform::DriveFile& file, const MemberSink& sink);
void readArcMembers(platform::DriveFile& file, const MemberSink& sink);

// A member path cut after its last "\\" or "/" that is a character of its
// own: the trail byte of a double-byte character (0x5C in "ソ", "表") is
// not a separator.
void splitMemberPath(std::string_view path, std::string& name, std::string& directory);

// A Unix time stamp (seconds since 1970-01-01 00:00:00 UTC) as DOS packs
// its UTC calendar fields; the ends of the DOS range outside it.
platform::DosDateTime dosDateTimeFromUnixTime(std::uint32_t seconds);

}  // namespace mox::registration
