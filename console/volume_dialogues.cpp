/*
 * Runs the console's volume dialogues: it lists the volumes, lets the user pick one by number, and
 * reports on or deletes the one picked. The picker leaves its choice in the shared store state,
 * and the contents report and the deletion work from that state, so they must follow a successful
 * pick. Reports go through a result file that has to close without error before it is routed to
 * the user. A negative result from the picker ends a command quietly, since the picker has already
 * printed what there was to say.
 */
#include "console/volume_dialogues.h"

#include <string>

#include "console/result_file_report.h"
#include "console/search_dialogue.h"
#include "core/search/volume_reports.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::console {

namespace {

constexpr std::size_t kPickerLineSize = 80;

}  // namespace

// Stops at the first character that is no digit, so "12abc" gives 12 and an empty line gives 0.
// The limit is tested after each digit, before the next multiplication, so the number cannot wrap
// round to a valid one: "70000" returns 65536 at its fifth digit.
unsigned pickerNumber(std::string_view line) {
    constexpr unsigned kTooLarge = 65536;
    unsigned number = 0;
    for (char c : line) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number >= kTooLarge) return kTooLarge;
    }
    return number;
}

void volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui) {
    ResultFileReport result(settings, ui);
    if (!search::volumeListReport(settings, state, work, result, ui)) return;
    if (result.close()) ui.routeReport(kVerbShow, result.path());
}

int pickVolume(std::string_view verb, const Settings& settings, store::StoreState& state, WorkBuffer& work,
               ConsoleUi& ui, std::uint32_t* total) {
    store::VolumeList list;
    if (store::readVolumeList(settings.databaseName, work, list) < 0) {
        ui.printNoVolumes(settings.databaseName);
        return -1;
    }
    const int count = static_cast<int>(list.volumes.size());
    ui.printVolumeCount(settings.databaseName, list.count);
    ui.print("\n");

    // The number typed at a prompt, or 0 when it names no volume.
    auto ask = [&](const char* otherwise) -> int {
        // A string_view need not end in a null byte, which %s relies on, hence the copy.
        std::string verbText(verb);
        ui.print(format("\n%sする番号を指定して下さい（CRｷｰのみで%s）\n", verbText.c_str(), otherwise));
        ui.print("No: ");
        unsigned number = pickerNumber(ui.readLine(kPickerLineSize));
        // Zero, an empty line and a number beyond the list all come back as 0, which the callers
        // below treat as the plain return key.
        return number >= 1 && number <= static_cast<unsigned>(count) ? static_cast<int>(number) : 0;
    };

    int chosen = 0;
    for (int position = 1; position <= count; ++position) {
        // True before the first line of each further page: with 19 and 18 lines a page, at
        // positions 20, 38, 56 and so on.
        bool pageEnds = position > kFirstPageVolumes &&
                        (position - kFirstPageVolumes - 1) % kFurtherPageVolumes == 0;
        if (pageEnds && (chosen = ask("次を表示")) != 0) break;
        const store::VolumeNode& node = list.volumes[static_cast<std::size_t>(position - 1)];
        state.currentVolume = node.record;
        ui.print(search::volumeListLine(position, node.record));
    }
    if (chosen == 0) chosen = ask("中止");
    if (chosen == 0) return -1;

    const store::VolumeNode& node = list.volumes[static_cast<std::size_t>(chosen - 1)];
    state.selectedVolume = node.volumeNumber;
    // The listing loop has overwritten currentVolume with each line it printed, so it must be set
    // again to the chosen record.
    state.currentVolume = node.record;
    if (total) *total = list.total;
    return node.volumeNumber;
}

void volumeContentsReport(const Settings& settings, const store::StoreState& state, std::uint32_t total,
                          char archiveAnswer, WorkBuffer& work, ConsoleUi& ui) {
    ResultFileReport result(settings, ui);
    // An empty optional means the report failed, while zero means that it ran and wrote nothing.
    std::optional<std::uint32_t> written =
        search::volumeContentsReport(settings, state, total, archiveAnswer, work, result, ui);
    if (!written || !result.close()) return;
    if (*written != 0) {
        ui.routeReport(kVerbShow, result.path());
    } else {
        ui.print(messages::nothingFound(kVerbShow) + "\n");
    }
}

void listVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui) {
    std::uint32_t total = 0;
    if (pickVolume(kVerbShow, settings, state, work, ui, &total) < 0) return;
    char archiveAnswer = askArchiveAnswer(settings, ui);
    volumeContentsReport(settings, state, total, archiveAnswer, work, ui);
}

void deleteVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, ConsoleUi& ui) {
    if (pickVolume(kVerbDelete, settings, state, work, ui) < 0) return;
    // The number typed is easily the wrong one: the volume is named first.
    const std::string label = state.currentVolume.labelText();
    if (ui.askDefaultNo("\n" + messages::deleteQuestion(label)) != kYes) return;
    if (store::deleteVolume(settings.databaseName, work, state, ui)) ui.print(messages::volumeDeleted(label) + "\n");
}

}  // namespace mox::console
