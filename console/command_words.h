// The console program's long command words, for scripts and other
// programs: disks registered by their paths and queries written to
// standard output, without the menu.
//
//   mox --register [--archives] [--label-prefix P] [--update] [--no-write]
//                  [--database PATH] PATH...
//   mox --wild PATTERN | --grep TEXT | --comment TEXT [--archives] [--directories]
//   mox --volumes | --contents LABEL [--archives]
//   queries also take --all (every database of the configuration's -F lines)
//   and --database PATH (repeatable)
//
// They count only as the whole first word of the command line, so that every
// DOS-style option keeps its meaning.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mox::console {

// True when the first word after the program's name is a command word.
bool isCommandWord(const std::vector<std::string>& arguments);

// Runs the command of the words (CP932, element 0 the program) with the
// settings of the configuration file at `configurationPath`. The exit
// status: for --register 0 when every disk was registered or skipped, 1
// when one failed, 2 on a usage error; for a query 0 with hits, 1 without,
// 2 on an error (as grep).
int runCommandWords(const std::vector<std::string>& arguments, const std::string& configurationPath);

}  // namespace mox::console
