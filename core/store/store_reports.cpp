/*
 * Turns each outcome of a store operation into a kind plus a text and passes it straight to the
 * caller's ui; nothing is returned.
 */
#include "core/store/store_reports.h"

#include <string>

#include "core/messages.h"

namespace mox::store {

void reportCannotOpen(FailureReport& ui, std::string_view path) {
    ui.failure({FailureKind::CannotOpen, std::string(path)});
}

void reportCannotWrite(FailureReport& ui, std::string_view path) {
    ui.failure({FailureKind::CannotWrite, std::string(path)});
}

void reportCannotReplace(FailureReport& ui, std::string_view path) {
    ui.failure({FailureKind::CannotReplace, std::string(path)});
}

// The text stays empty, so the report cannot tell which entry was refused.
void reportEntryRefused(FailureReport& ui) { ui.failure({FailureKind::EntryNotStored, {}}); }

void reportVolumeTableFull(FailureReport& ui, std::string_view databaseName) {
    ui.failure({FailureKind::DatabaseFull, std::string(databaseName)});
}

void reportRebuildFinished(FrontEnd& ui, std::string_view databaseName) {
    // Unlike the failures, which carry a bare path or name, this passes a finished message.
    ui.status({StatusKind::Finished, messages::rebuildEnded(databaseName)});
}

}  // namespace mox::store
