// The files that more than one disk holds: the same name and extension,
// size, date and time on two volumes or more, of one database or of
// several. Copies on one disk alone are no duplicates across disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "core/work_buffer.h"

namespace mox::search {

// One catalogued file as the comparison sees it.
struct CataloguedCopy {
    int database = 0;  // its database's place in the list searched
    int volume = 0;
    std::string label;
    // "\\SUB\\"; an archive member's is its archive's path, a backslash,
    // and the member's own directory: "\\SUB\\TOOLS.LZH\\DOC\\".
    std::string directory;
    std::string name;  // "NAME.EXT" as the catalogue holds it
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// The name of an entry as its 8- and 3-byte dictionary keys give it:
// each up to its first NUL, without trailing spaces, joined by a dot when
// there is an extension.
std::string catalogueFileName(const unsigned char* nameKey, const unsigned char* extensionKey);

// Adds every file of the database of `settings` (archive members too with
// `archives`; OASYS documents never) to `into`. False when the database
// could not be read (said through `ui`); a database without volumes adds
// nothing and is no failure.
bool collectCataloguedCopies(const Settings& settings, int database, bool archives, WorkBuffer& work,
                             FailureReport& ui, std::vector<CataloguedCopy>& into);

// The copies of one file, at least two disks among them, in the order
// database, label, volume, directory.
struct DuplicateGroup {
    std::vector<CataloguedCopy> copies;
    int disks = 0;
};

// The groups in the order name, size, date, time; the names compare
// without regard to the case of single-byte letters, as DOS finds a file.
std::vector<DuplicateGroup> findDuplicates(std::vector<CataloguedCopy> copies);

// The report: a line for each group (name, size, date, time, the number of
// disks), under it a line for each copy (label and directory; the
// database's name before them when `databaseNames` holds more than one).
std::string duplicatesReportText(const std::vector<DuplicateGroup>& groups,
                                 const std::vector<std::string>& databaseNames);

}  // namespace mox::search
