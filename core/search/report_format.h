// The fixed-column texts of every report: the text of one index entry (the
// entry line) and the header line that opens a report, beside the volume
// texts of core/store/disk_line.h. Widths count CP932 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/disk_line.h"
#include "core/store/file_index.h"
#include "core/store/records.h"
#include "core/store/volume_table.h"

namespace mox::search {

// The volume texts, which the registration shows too.
using store::formatDate;
using store::formatDiskLine;
using store::formatSize;
using store::formatTime;

enum class HeaderForm {
    Console,  // the date ends with its own line break: an empty line follows
    Window,   // one line
};

// Where finished report texts go, given by the front end: the console
// program's result file, the window program's clipboard buffer, a text in
// memory.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    // The report starts. False when it cannot be written (the sink has
    // said why); nothing is written into it then.
    virtual bool begin() = 0;
    // The form of the report's header line.
    virtual HeaderForm headerForm() const = 0;
    virtual void write(std::string_view text) = 0;
};

// One index entry with its texts resolved. Name and extension may be the
// raw dictionary keys: they end at their first NUL, as the dictionaries
// store them. A name that is empty marks an OASYS document, whose extension
// is the document number and whose size holds the size in its high and the
// edition in its low 16 bits.
struct EntryLine {
    int volume = 0;
    std::string_view name;
    std::string_view extension;
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::string_view directory;
    std::string_view comment;
    bool archiveMember = false;  // its parent entry is not -1
};

// The line of an entry whose texts the index readers resolved.
EntryLine entryLineOf(const store::EntryTexts& texts, int volume, bool archiveMember);

// The text of one entry: one line, or two when it has a comment. With
// selectedVolume -1 (a report over all volumes) each line carries the label
// of the entry's volume from `volumes` ("?" when the list has no such
// volume); archive members stand indented under their archive.
std::string entryLineText(const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes);
void appendEntryLineText(std::string& line, const EntryLine& entry, int selectedVolume,
                         const store::VolumeList& volumes);
void writeEntryLine(ReportSink& out, const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes);
// The same built in `line`, which a pass keeps from one entry to the next.
void writeEntryLine(ReportSink& out, const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes,
                    std::string& line);

// A local date and time as the report header shows it.
struct LocalTime {
    int year = 1980;
    int month = 1;    // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 is Sunday
};
LocalTime currentLocalTime();

// The banner with version and maker's notice in 54 columns, then the date
// and time with English names ("Fri Jan 15 12:00:00 1993").
std::string reportHeaderLine(const LocalTime& now, HeaderForm form);

}  // namespace mox::search
