// Where each volume came from, in the command words' reports (--volumes,
// --contents): a line of its own below the volume's line. The menu's
// result files keep their lines as they were.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/store/records.h"

namespace mox::console {

// The source lines of the database's volumes by volume number; none for a
// volume without a source, or a database without the table.
std::map<int, std::string> sourceLines(const std::string& databaseName, FailureReport& ui);

// The report of --volumes with each volume's source line below its line;
// `order` gives the volume number of the report's n-th volume line.
std::string withVolumeSources(const std::string& report, const std::vector<int>& order,
                              const std::map<int, std::string>& lines);
// The report of --contents with the volume's source line below its disk
// line (the first line after the header).
std::string withContentsSource(const std::string& report, const std::string& line);

}  // namespace mox::console
