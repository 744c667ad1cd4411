// What a database holds: the list of its volumes and every entry of one
// volume, as report texts into the sink that the front end gives (the
// console program's result file, the window program's clipboard buffer).
// The console program's volume picker is in console/volume_dialogues.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/frontend.h"
#include "core/search/records.h"
#include "core/search/report_format.h"
#include "core/settings/settings.h"
#include "core/store/records.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::search {

// "%4d: %s %6d 件\n": a volume's line in the volume list, numbered from 1.
std::string volumeListLine(int position, const store::VolumeRecord& record);

// The volume on line `line` (from 0) of the volume list, as the window
// program's list box shows it: state.selectedVolume and state.currentVolume
// are set to it. The sum of all volumes' entry counts (the contents
// report's progress total); nothing when the database has no volumes or no
// such line.
std::optional<std::uint32_t> selectListedVolume(const Settings& settings, WorkBuffer& work, store::StoreState& state,
                                                int line);

// One line per volume in label order, under the header and the count.
// The number of volumes; nothing when the database has none (reported) or
// the sink could not begin.
std::optional<int> volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                    ReportSink& out, FailureReport& ui);
// The same as records: one for each volume, in label order.
std::optional<int> volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                    RecordSink& out, FailureReport& ui);

// Every entry of state.selectedVolume in index order, below the disk line of
// state.currentVolume; archive members only with archiveAnswer 'Y'. `total`
// is the sum over all volumes, shown in the progress figures. The pass
// stops when the user asks for it (what was written so far stays). The
// number of entries written; nothing when the index or the sink could not
// be opened (reported).
std::optional<std::uint32_t> volumeContentsReport(const Settings& settings, const store::StoreState& state,
                                                  std::uint32_t total, char archiveAnswer, WorkBuffer& work,
                                                  ReportSink& out, FrontEnd& ui);
// The same as records, each carrying state.currentVolume.
std::optional<std::uint32_t> volumeContentsReport(const Settings& settings, const store::StoreState& state,
                                                  std::uint32_t total, char archiveAnswer, WorkBuffer& work,
                                                  RecordSink& out, FrontEnd& ui);

}  // namespace mox::search
