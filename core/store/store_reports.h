// What the store tells the user, one function per kind of report: every
// message of the store's operations goes through these, so that where and
// how they appear is decided here alone.
#pragma once

#include <string_view>

#include "core/frontend.h"

namespace mox::store {

// "<path> がオープンできません": a file that could be neither opened nor,
// where that is allowed, created.
void reportCannotOpen(FailureReport& ui, std::string_view path);
// "<path> に書き込めません": what was written did not all reach the file.
void reportCannotWrite(FailureReport& ui, std::string_view path);
// "<path> を置き換えられません": a rebuilt file could not take its place.
void reportCannotReplace(FailureReport& ui, std::string_view path);
// "索引が登録できませんでした": an index entry that was not stored.
void reportEntryRefused(FailureReport& ui);
// The volume table holds as many volumes as the index can number.
void reportVolumeTableFull(FailureReport& ui, std::string_view databaseName);
// The end of a rebuild.
void reportRebuildFinished(FrontEnd& ui, std::string_view databaseName);

}  // namespace mox::store
