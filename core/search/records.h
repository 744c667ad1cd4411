// A report as records: what a search and the volume reports find, entry by
// entry and volume by volume, before any line of it is formatted. The text
// of a report (the result file, the clipboard) is one reader of them; the
// records that other programs read (tab-separated, JSON) are another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/search/report_format.h"
#include "core/store/records.h"
#include "core/store/volume_table.h"

namespace mox::search {

// One index entry found, with what the text form does not spell out: its
// volume's record and, for an archive member, the archive it lies in.
struct EntryRecord {
    EntryLine line;
    // nullptr when the volume list holds no volume of the entry's number (a
    // damaged database).
    const store::VolumeRecord* volume = nullptr;
    // An archive member: the name of its archive's entry as DOS writes it
    // ("GAME.LZH"), "?" when the archive's entry was not met before it (an
    // index out of order); empty for every other entry.
    std::string_view archive;
};

// What a report is about before its records come.
struct ReportStart {
    // The lines of the text form below its header line: the search's
    // condition, the number of volumes, the disk line of the volume shown
    // (CP932, each ended by "\n").
    std::string_view heading;
    // -1: the records cover every volume, and the text's lines carry labels.
    int selectedVolume = -1;
    // The labels of the text's lines (an all-volume report).
    const store::VolumeList* volumes = nullptr;
};

// Where a report's records go.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // The report starts; false when it cannot be written (said by the sink),
    // and nothing more comes then.
    virtual bool begin(const ReportStart& start) = 0;
    virtual void entry(const EntryRecord& entry) = 0;
    // A volume of the volume list, counted from 1 in list order; `number`
    // is its number in the volume table.
    virtual void volume(int position, int number, const store::VolumeRecord& volume) = 0;
    // The report is whole; `footer` is the text form's last lines (CP932).
    virtual void end(std::string_view footer) = 0;
};

// The text form of a report, as the programs show it: the header line with
// the time the report was made, the heading, one or two lines for each
// entry, a line for each volume, the footer.
class TextReport final : public RecordSink {
public:
    explicit TextReport(ReportSink& out) : out_(out), now_(currentLocalTime()) {}

    bool begin(const ReportStart& start) override;
    void entry(const EntryRecord& entry) override;
    void volume(int position, int number, const store::VolumeRecord& volume) override;
    void end(std::string_view footer) override;

private:
    ReportSink& out_;
    LocalTime now_;
    int selectedVolume_ = -1;
    const store::VolumeList* volumes_ = nullptr;
    std::string line_;  // of the entry line, kept from one entry to the next
};

// The text of a record's name and extension as stored: up to their first
// NUL, without the spaces that pad a name kept without a dot.
std::string_view storedName(std::string_view key);

// "NAME.EXT" (or "NAME" without an extension) of an entry.
std::string dosFileName(std::string_view name, std::string_view extension);

// A DOS packed date and time as ISO 8601 local time without a zone
// ("1994-03-05T12:34:56"); empty when the two are no real date and time
// (a date of 0, a month 13, a 31st of April, 24 o'clock, 60 seconds).
std::string isoDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace mox::search
