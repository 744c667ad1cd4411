// The records of the query words for other programs (--format tsv, --format
// json): one line for each entry or volume, in UTF-8 whatever the
// terminal's character set, without the report's header, paging or colours.
//
// Entries: database, label, directory, name, extension, size, datetime,
// comment, archive, edition. Volumes: database, label, total, free,
// entries, datetime, source (the image or folder it was registered from,
// a partition after "#"; none when the source table has none). A datetime is the DOS date and time as stored, local
// time without a zone ("1994-03-05T12:34:56"), or none when they are no
// real date. TSV has a first line of these field names; in its fields a
// backslash, tab, line feed and carriage return are written \\, \t, \n and
// \r, any other control byte \xHH. JSON Lines has one object a line, with
// null where the TSV field is empty for want of a value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/search/records.h"

namespace mox::console {

enum class ReportFormat { Text, Tsv, Json };

// The format of a --format value (text, tsv, json); nothing for another.
std::optional<ReportFormat> reportFormatNamed(std::string_view word);

enum class RecordKind { Entries, Volumes };

// The TSV line of field names, ended by "\n".
std::string tsvFieldNames(RecordKind kind);

// The records of one database's report, kept whole (in UTF-8, each line
// ended by "\n") until the report is known to be complete.
class RecordOutput final : public search::RecordSink {
public:
    // The database's name as the reports show it (CP932).
    RecordOutput(ReportFormat format, std::string_view database);

    bool begin(const search::ReportStart& start) override;
    void entry(const search::EntryRecord& entry) override;
    void volume(int position, int number, const store::VolumeRecord& volume) override;
    // The sources of the volumes by their numbers (CP932 paths), for the
    // volume records.
    void setSources(std::map<int, std::string> sources) { sources_ = std::move(sources); }
    void end(std::string_view footer) override;

    const std::string& text() const { return text_; }

private:
    ReportFormat format_;
    std::string database_;  // UTF-8
    std::string text_;
    std::map<int, std::string> sources_;
};

// Writes records to standard output as they are; false when they could not
// all be written.
bool writeRecords(std::string_view utf8);

}  // namespace mox::console
