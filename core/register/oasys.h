// OASYS word-processor floppies, which DOS cannot read as directories: the
// OASYS directory tool lists a floppy into a text file, the listing, whose
// fixed columns give the floppy's volume name and usage and one line per
// document. Each document becomes one index entry whose comment is its title.
#pragma once

#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/store_state.h"

namespace mox::registration {

// The listing: the database name and ".DB$", the name of a report's result
// file (no report runs while a registration does).
std::string oasysListingPath(std::string_view databaseName);

// Takes the volume name from the listing the tool has written. kYes with
// the current disk's label and figures set (label date, time and total 0,
// free bytes the usage percentage) and the listing kept for
// importOasysDocuments; kEsc when no volume name was found, with the
// message and the listing deleted.
int readOasysVolumeName(const Settings& settings, store::CurrentDisk& disk, FailureReport& ui);

// Inserts one entry of insertion.volume per document line of the listing,
// then deletes the listing. The index must be open for update and the cache
// prepared.
void importOasysDocuments(store::OpenFileTable& files, store::Insertion& insertion, const Settings& settings,
                          FrontEnd& ui);

}  // namespace mox::registration
