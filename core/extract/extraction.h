// A catalogued file copied out of the disk it was registered from: a file
// of an image or folder, or a member of an archive on it. The catalogue
// gives the file's directory, name, size, date and time; the source (where
// the disk's image or folder is) comes from the records kept of the
// database's sources or from the user. Nothing is copied from a source
// that is gone or no longer what was registered, nor of a file that is no
// longer the one catalogued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "core/work_buffer.h"

namespace mox::store {
class Database;
}

namespace mox::extraction {

// Where a volume was registered from.
struct VolumeSource {
    std::string path;   // CP932: a disk image or a folder
    int partition = 0;  // of a hard-disk image, from 1; 0: the image is one disk
};

// What is known of each volume's source: the records kept beside the
// database, or the one source that the user names.
class SourceRecords {
public:
    // Called while the catalogue is open, once the volume is found: records
    // kept beside the catalogue are read under the same hold, so that they
    // are of the same volume.
    virtual void readWith(store::Database& database, int volume) {
        (void)database;
        (void)volume;
    }
    // The source of volume `volume` (its number in the volume table);
    // nothing when none is known.
    virtual std::optional<VolumeSource> sourceOf(int volume) = 0;
    // Whether the source is as it was when the volume was registered from
    // it (its size, time and checksum).
    virtual bool unchanged(int volume, const VolumeSource& source) = 0;

protected:
    ~SourceRecords() = default;
};

struct ExtractionRequest {
    std::string label;  // as the volume list shows it, without regard to case
    // As the catalogue holds it: "\\SUB\\DEEP.TXT"; an archive member after
    // its archive, "\\SUB\\ARC.LZH\\DOC\\MEMBER.TXT". "/" stands for "\\",
    // the leading one may be left out, and letters match either case.
    std::string path;
    std::string targetDirectory;  // CP932 host path; empty: the current directory
    bool replace = false;         // a file of that name there is replaced
};

enum class ExtractionEnd {
    Written,
    NoDatabase,     // the catalogue could not be read (said through the failure report)
    NoSuchVolume,
    NoSuchFile,     // the volume holds no such path
    NoSource,       // nothing records where the volume came from
    SourceGone,     // the image or folder cannot be opened
    SourceChanged,  // it is no longer what was registered
    FileChanged,    // the file is gone from the source, or no longer its catalogued size, date and time
    UnknownMethod,  // the member is packed by a method this build cannot unpack
    Damaged,        // the file or member could not be read whole
    Exists,         // something stands under the name in the target folder
    NotWritten,     // the target folder is not there, or the file could not be written
};

struct ExtractionResult {
    ExtractionEnd end = ExtractionEnd::NoSuchFile;
    std::string label;     // the volume's label as the catalogue holds it (empty: none found)
    std::string source;    // the source's path, as opened (with "#N" for a partition)
    std::string fileName;  // the name written on the host (made safe)
    std::string method;    // an archive member's method
    std::uint64_t size = 0;
};

// The file of the request from the database of `settings`.
ExtractionResult extractCataloguedFile(const ExtractionRequest& request, const Settings& settings, WorkBuffer& work,
                                       SourceRecords& sources, FailureReport& ui);

// What a front end says of the result: one line of CP932, without a line
// break ("\\SUB\\DEEP.TXT を DEEP.TXT に書き出しました（1,234 バイト）").
std::string extractionMessage(const ExtractionRequest& request, const ExtractionResult& result);

// A name from a disk or an archive as it may go onto the host: no path
// separator, drive colon, control byte or character that Windows refuses
// in a name ("_" for each), no "." or ".." and no trailing dot or space,
// and no DOS device name (CON, AUX, NUL, PRN, COM1 to COM9, LPT1 to LPT9,
// CLOCK$, with or without an extension), which gets a "_" before it.
// Double-byte characters stay whole: a trail byte 0x5C is no backslash.
std::string safeHostName(std::string_view cp932Name);

}  // namespace mox::extraction
