/*
 * Reports duplicate files across the given databases: copies from all of them go into one list,
 * which is grouped and written as a single report. A database that fails does not stop the others.
 */
#include <optional>
#include <string>
#include <vector>

#include "console/catalogue_words.h"
#include "console/command_output.h"
#include "console/command_words.h"
#include "core/frontend.h"
#include "core/messages.h"
#include "core/search/duplicates.h"
#include "core/work_buffer.h"

namespace mox::console {

namespace {

constexpr int kError = 2;

}  // namespace

int runDuplicatesWords(const std::vector<std::string>& databases, bool archives, const Settings& settings) {
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kError;
    }
    std::vector<search::CataloguedCopy> copies;
    std::vector<std::string> names;
    bool error = false;
    SaidFailures ui;
    for (const std::string& name : databases) {
        std::optional<Settings> named = withDatabase(settings, name);
        if (!named) {
            error = true;
            continue;
        }
        const Settings& one = *named;
        // Added before the collection, so size() - 1 is this database's index in names. A refused
        // database takes no index: if the second of three is refused, the third gets 1.
        names.push_back(one.databaseName);
        if (!search::collectCataloguedCopies(one, static_cast<int>(names.size() - 1), archives, work, ui, copies)) {
            error = true;
        }
    }
    const std::vector<search::DuplicateGroup> groups = search::findDuplicates(std::move(copies));
    if (!groups.empty()) {
        if (!writeToStandardOutput(search::duplicatesReportText(groups, names))) {
            complain("標準出力に書き込めません");
            return kError;
        }
    }
    // An error outranks hits: the report may have been written and the status still be 2.
    if (error) return kError;
    return groups.empty() ? 1 : 0;
}

}  // namespace mox::console
