// The search over the whole catalogue. The pre-scan tests every distinct
// name, extension, comment or directory text of the dictionaries once; the
// main pass then reads the index once and writes each entry whose text
// numbers were collected, archive members under their archive. The console
// program writes the report into the result file (the database name
// followed by ".DB$") and routes it; the window program collects it for
// the clipboard. Either gives the scan a sink for its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/search/records.h"
#include "core/search/report_format.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/store/volume_table.h"
#include "core/work_buffer.h"

namespace mox::search {

// "Wild": wildcard test on name and extension; "Grep": substring test on
// them, or the comment search; "Desc" (the window program): the comment
// search.
enum class SearchKind { Wild, Grep, Desc };

// The kind's text as the prompts and the condition line show it.
std::string_view searchKindText(SearchKind kind);

// What a scan looks for; an absent or empty pattern is no condition.
struct SearchConditions {
    std::optional<std::string> name;
    std::optional<std::string> extension;
    std::optional<std::string> comment;
};

// A typed file name: the name pattern before its first dot, uncut, and at
// most three bytes after it as the extension pattern.
SearchConditions fileNameConditions(std::string_view fileName);

// The scan itself, over every volume (state.selectedVolume becomes -1):
// the volume list read under the scan's own hold on the database (its
// labels head the lines, its total is the progress figure); archiveAnswer
// 'Y' lets archive members take part. The report goes into `out`. The
// number of entries written (an archive written ahead of its matching
// member not counted); nothing when the database has no volume or the scan
// could not start or read what it needed (reported).
std::optional<std::uint32_t> scanCatalogue(SearchKind kind, const SearchConditions& conditions, char archiveAnswer,
                                           const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                           ReportSink& out, FrontEnd& ui);
// The same as records: the entries found, in index order.
std::optional<std::uint32_t> scanCatalogue(SearchKind kind, const SearchConditions& conditions, char archiveAnswer,
                                           const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                           RecordSink& out, FrontEnd& ui);

// The window program's search with the text and kind of its search dialog:
// "Desc" searches comments (and directories with the directory switch), the
// others split the text into name and extension. No question is asked:
// archive members take part when the archive switch is on. Nothing when
// the database has no volume (reported) or the scan could not start.
std::optional<std::uint32_t> startSearch(SearchKind kind, std::string_view text, const Settings& settings,
                                         store::StoreState& state, WorkBuffer& work, ReportSink& out,
                                         FrontEnd& ui);
std::optional<std::uint32_t> startSearch(SearchKind kind, std::string_view text, const Settings& settings,
                                         store::StoreState& state, WorkBuffer& work, RecordSink& out,
                                         FrontEnd& ui);

}  // namespace mox::search
