// Keys V, L and D of the console program: the volume list as a report, the
// numbered volume picker shown page by page, a volume's contents and the
// deletion of a volume.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_ui.h"
#include "core/messages.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::console {

// The verbs that the picker's prompt and the routing's question show.
inline constexpr std::string_view kVerbShow = messages::kVerbShow;
inline constexpr std::string_view kVerbDelete = messages::kVerbDelete;

// The volumes are listed 19 on the first page, then 18 on each further one.
constexpr int kFirstPageVolumes = 19;
constexpr int kFurtherPageVolumes = 18;

// Key V: one line per volume in label order, routed as a report.
void volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui);

// The numbered volume list, page by page, until the user types the number
// of a volume. Its volume number, with state.selectedVolume and
// state.currentVolume set to it and *total (when given) the sum of all
// volumes' entry counts; -1 when nothing was chosen or the database has no
// volume.
int pickVolume(std::string_view verb, const Settings& settings, store::StoreState& state, WorkBuffer& work,
               ConsoleUi& ui, std::uint32_t* total = nullptr);

// The contents of state.selectedVolume into the result file, then routed;
// "表示するデータがありません" when nothing was written.
void volumeContentsReport(const Settings& settings, const store::StoreState& state, std::uint32_t total,
                          char archiveAnswer, WorkBuffer& work, ConsoleUi& ui);

// Key L: the picker, the archive question (unless the archive switch is
// on), then the contents report.
void listVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui);

// Key D: the picker; the volume chosen there is deleted without a further
// question.
void deleteVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui);

// The number typed at the picker's prompt: its leading decimal digits, 0
// when it does not start with one. A number too large for 16 bits gives
// 65536, which no volume has.
unsigned pickerNumber(std::string_view line);

}  // namespace mox::console
