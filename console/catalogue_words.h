// The command words that go from the catalogue back to the disks:
//
//   mox --duplicates [--archives]     the files that more than one disk holds
//   mox --extract LABEL PATH [--to DIR] [--force] [--from SOURCE]
//                                     a catalogued file copied out of its disk
//
// Their words are read by command_words.cpp's parser (--duplicates, which
// takes --all and --database as the queries do) or here (--extract).
#pragma once

#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace mox::console {

// The groups of every database named, written to standard output. 0 when
// there is a group, 1 when none, 2 when a database could not be read.
int runDuplicatesWords(const std::vector<std::string>& databases, bool archives, const Settings& settings);

// The words after --extract (element 0 the program, 1 "--extract"). 0 when
// the file was written, 1 when it was refused (said), 2 on words that do
// not fit.
int runExtractWords(const std::vector<std::string>& arguments, const Settings& settings);

}  // namespace mox::console
