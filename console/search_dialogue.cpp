/*
 * Asks for a file name or a comment, then for the archive answer, and runs the scan with them into
 * a result file. An empty file name moves a Grep search on to the comment question and ends a Wild
 * one; an empty comment ends the dialogue. Both ways meet in scanIntoResultFile, which tells the
 * user the outcome or passes the file on for routing.
 */
#include "console/search_dialogue.h"

#include <string>

#include "console/result_file_report.h"
#include "core/messages.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::console {

namespace {

using search::SearchConditions;
using search::SearchKind;

constexpr std::size_t kLineBufferSize = 80;

// The scan into the result file; the file is routed when it holds
// something and was written whole, and deleted in any case.
void scanIntoResultFile(SearchKind kind, const SearchConditions& conditions, char answer, const Settings& settings,
                        store::StoreState& state, WorkBuffer& work, ConsoleUi& ui) {
    // The destructor deletes the file on every way out, so the routing must finish inside this
    // function while the file still exists.
    ResultFileReport result(settings, ui);
    std::optional<std::uint32_t> hits =
        search::scanCatalogue(kind, conditions, answer, settings, state, work, result, ui);
    if (!hits) return;
    // Closed before routing, so that the pending text is in the file when other programs read it.
    // The sink's own message is switched off because a failed write is told below only when there
    // were hits.
    bool written = result.close(false);
    if (*hits == 0) {
        ui.print(messages::nothingFound(messages::kVerbSearch) + "\n");
    } else if (!written) {
        ui.failure({FailureKind::CannotWrite, result.path()});
    } else {
        ui.routeReport(messages::kVerbSearch, result.path());
    }
}

}  // namespace

// Gives only 'Y' or 'N': any answer but kYes counts as no.
char askArchiveAnswer(const Settings& settings, ConsoleUi& ui) {
    if (settings.archives) return 'Y';
    return ui.ask(messages::archiveQuestion()) == kYes ? 'Y' : 'N';
}

void runSearchDialogue(SearchKind kind, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                       ConsoleUi& ui) {
    // The count is what the user is told before the prompts; the scan reads
    // the volume list again under its own hold.
    const std::string& database = settings.databaseName;
    store::VolumeList volumes;
    int count = store::readVolumeList(database, work, volumes);
    if (count < 0) {
        ui.printNoVolumes(database);
        return;
    }
    ui.printVolumeCount(database, count);
    const char* commentLabel = settings.directories ? "コメント，ディレクトリ名" : "コメント";

    if (kind != SearchKind::Desc) {
        const std::string kindText(search::searchKindText(kind));
        ui.print(format("\n%s検索するファイル名を指定して下さい\n", kindText.c_str()));
        ui.print("ファイル名を省略した場合は，");
        if (kind == SearchKind::Grep) {
            ui.print(format("%s検索となります\n", commentLabel));
        } else {
            ui.print("検索を中止します\n");
        }
        ui.print("ファイル名: ");
        std::string fileName = ui.readLine(kLineBufferSize);
        if (!fileName.empty()) {
            char answer = askArchiveAnswer(settings, ui);
            scanIntoResultFile(kind, search::fileNameConditions(fileName), answer, settings, state, work, ui);
            return;
        }
        // Grep falls through to the comment question, as the prompt above has announced.
        if (kind == SearchKind::Wild) return;
    }

    ui.print(format("\nGREP検索する%sを指定して下さい\n", commentLabel));
    ui.print(format("%sを省略した場合は，検索を中止します\n", commentLabel));
    ui.print(format("%s: ", commentLabel));
    std::string comment = ui.readLine(kLineBufferSize);
    if (comment.empty()) return;
    char answer = askArchiveAnswer(settings, ui);
    SearchConditions conditions;
    conditions.comment = comment;
    // Only the comment is set in the conditions here; Desc keeps its kind, and the Grep search
    // that came through the empty file name scans as Grep.
    scanIntoResultFile(kind == SearchKind::Desc ? SearchKind::Desc : SearchKind::Grep, conditions, answer, settings,
                       state, work, ui);
}

}  // namespace mox::console
