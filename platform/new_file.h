// A file copied out of a disk onto the host: made under a name of its own
// beside its place and put there only when it is whole, so that a copy cut
// short never stands under the file's name and nothing already there is
// lost unless it is to be replaced.
#pragma once

#include <functional>
#include <string_view>

#include "platform/dos_names.h"

namespace mox::platform {

enum class NewFileResult {
    Written,
    Exists,    // something stands under the name (a file, a directory, a link) and is left as it was
    NotFound,  // the directory is not there
    Failed,    // it could not be written (nothing is left of it)
};

// Writes `bytes` as the file `cp932Name` (a name without separators) in the
// directory `cp932Directory` (empty: the current one), with `stamp` (local
// time, as DOS keeps it; a date of 0 is none) as its modification time. The bytes go into a
// temporary of that directory made exclusively (no link is followed), are
// put on the disk, and the temporary then takes the name: beside a file of
// that name only with `replace` (a link there is replaced, never
// followed).
NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name, std::string_view bytes,
                           DosDateTime stamp, bool replace);

// Where a file's bytes go piece by piece: false when they could not be
// written (the writer then wants no more).
using BytesSink = std::function<bool(std::string_view piece)>;
// The same with the bytes given in pieces by `produce`, which hands each
// to the sink it gets and returns false when it could not give them all
// (the file is then not made: Failed, and nothing is left of it).
NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name,
                           const std::function<bool(const BytesSink&)>& produce, DosDateTime stamp, bool replace);

// Whether something stands under the name (a link too, even a dangling one).
bool nameTaken(std::string_view cp932Directory, std::string_view cp932Name);

}  // namespace mox::platform
