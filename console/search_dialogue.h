// Keys W and G of the console program: the file name (with "Grep", an
// empty one leads to the comment question) and the archive question, then
// the scan into the result file and its routing.
#pragma once

#include "console/console_ui.h"
#include "core/search/scan.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::console {

// A Desc dialogue asks for the comment at once.
void runSearchDialogue(search::SearchKind kind, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                       ConsoleUi& ui);

// 'Y' with the archive switch on, else the archive question's answer.
char askArchiveAnswer(const Settings& settings, ConsoleUi& ui);

}  // namespace mox::console
