// Where each volume came from, in the command words' reports (--volumes,
// --contents): a line of its own below the volume's line. The menu's
// result files keep their lines as they were.
#pragma once

#include <map>
#include <string>

#include "core/frontend.h"
#include "core/work_buffer.h"

namespace mox::console {

// Where each volume came from, by volume number: the CP932 path of its image
// or folder, a partition after "#" ("DISK.HDI#2"); none for a volume
// without a source, or a database without the table.
std::map<int, std::string> volumeSources(const std::string& databaseName, FailureReport& ui);

// The text report of --volumes, or of --contents LABEL, with each volume's
// source below its line.
void addSourceLines(const std::string& command, const std::string& label, const std::string& databaseName,
                    WorkBuffer& work, std::string& report, FailureReport& ui);

}  // namespace mox::console
