// What a database holds: the list of its volumes, the numbered volume
// picker of the console program, and every entry of one volume. The
// console program writes each report into the result file (the database
// name followed by ".DB$") and hands it to the front end's report routing.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::search {

// The verbs that the picker's prompt and the routing's question show.
inline constexpr std::string_view kVerbShow = "表示";
inline constexpr std::string_view kVerbDelete = "削除";

// The volumes are listed 19 on the first page, then 18 on each further one.
constexpr int kFirstPageVolumes = 19;
constexpr int kFurtherPageVolumes = 18;

// Key V: one line per volume in label order, routed as a report.
void volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui);

// The numbered volume list, page by page, until the user types the number
// of a volume. Its volume number, with state.selectedVolume and
// state.currentVolume set to it and *total (when given) the sum of all
// volumes' entry counts; -1 when nothing was chosen or the database has no
// volume.
int pickVolume(std::string_view verb, const Settings& settings, store::StoreState& state, WorkBuffer& work,
               FrontEnd& ui, std::uint32_t* total = nullptr);

// Every entry of state.selectedVolume in index order, below the disk line of
// state.currentVolume; archive members only with archiveAnswer 'Y'. `total`
// is the sum over all volumes, shown in the progress line. ESC stops the
// pass; what was written so far is still routed.
void volumeContentsReport(const Settings& settings, const store::StoreState& state, std::uint32_t total,
                          char archiveAnswer, WorkBuffer& work, FrontEnd& ui);

// Key L: the picker, the archive question (unless the archive switch is
// on), then the contents report.
void listVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui);

// Key D: the picker; the volume chosen there is deleted without a further
// question.
void deleteVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui);

// The number typed at the picker's prompt: its leading decimal digits, 0
// when it does not start with one. A number too large for 16 bits gives
// 65536, which no volume has.
unsigned pickerNumber(std::string_view line);

}  // namespace mox::search
