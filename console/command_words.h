// The console program's long command words, for scripts and other
// programs: disks registered by their paths and queries written to
// standard output, without the menu.
//
//   mox --register [--no-archives] [--label-prefix P] [--update] [--write-labels]
//                  [--database PATH] PATH...
//   (archive members are registered unless --no-archives; --archives is
//   taken and changes nothing)
//   mox --wild PATTERN | --grep TEXT | --comment TEXT [--archives] [--directories]
//   mox --volumes | --contents LABEL [--archives]
//   mox --duplicates [--archives]
//   mox --extract LABEL PATH [--to DIR] [--force] [--from SOURCE]
//                  (console/catalogue_words.h)
//   queries also take --all (every database of the configuration's -F lines)
//   and --database PATH (repeatable), and --format text|tsv|json (the
//   records of console/record_output.h instead of the report's lines)
//
// A command word is the first word of the command line that begins with
// "--"; the DOS-style options before it apply to it ("mox -F DB --grep X").
#pragma once

#include "core/settings/settings.h"

#include <optional>
#include <string>
#include <vector>

namespace mox::console {

// True when the command line holds a command word.
bool isCommandWord(const std::vector<std::string>& arguments);
// A word that begins with "--" and is none of the program's (a command
// word, --help, --version): said on standard error with the usage hint
// before any menu starts. True when there was one (the exit status is 2).
bool refuseUnknownWord(const std::vector<std::string>& arguments);

// Runs the command of the words (CP932, element 0 the program) with the
// settings of the configuration file at `configurationPath`. The exit
// status: for --register 0 when every disk was registered or skipped, 1
// when one failed, 2 on a usage error or a database folder that is not
// there; for a query 0 with hits, 1 without,
// 2 on an error (as grep).
// The settings with the database that a --database word names, read and
// normalised as the command line's -F is; nothing (said on standard error)
// when the name cannot be a database's.
std::optional<Settings> withDatabase(const Settings& settings, const std::string& name);

int runCommandWords(const std::vector<std::string>& arguments, const std::string& configurationPath);

}  // namespace mox::console
