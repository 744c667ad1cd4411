// The source table (".SRC"): where each volume was registered from (the
// image or folder, its partition), with the figures that tell whether it
// has changed since. A database without the file has no sources and works
// as ever; the file is made by the first registration that knows its
// source. Layout in records.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <vector>

#include "core/store/database.h"
#include "core/store/records.h"
#include "platform/encoding.h"

namespace mox::store {

// The source a volume was registered from; nothing when it has none (a
// drive, or a database older than the table), or the table cannot be read.
std::optional<SourceRecord> sourceOfVolume(Database& database, int volume);
// The same outside any command (the window program's status for the
// selected volume: messages::sourceText of it); nothing on an error too.
std::optional<SourceRecord> sourceOfVolume(std::string_view databaseName, int volume, FailureReport& ui);
// The record of the volume registered from a path and partition (the path
// as sourcePathOf makes it); nothing when none was.
std::optional<SourceRecord> storedSource(Database& database, const SourceRecord& source);
// Its volume alone.
std::optional<int> volumeOfSource(Database& database, const SourceRecord& source);
// Every volume's source, in the table's order.
std::vector<SourceRecord> readSources(Database& database);

// The record of source.volume: any earlier record of that volume, or of
// the same path and partition, freed first. False (said: the command has
// failed) when it could not be written, or the table is of a layout this
// program does not know.
bool writeSource(Database& database, const SourceRecord& source);
// The volume's record freed (a deleted volume); true when it had none.
bool freeSource(Database& database, int volume);

// The rebuild's part: the records of the volumes it keeps, numbered anew,
// written into `temporary`. newNumber gives a volume's new number, or
// nothing for a volume dropped. False when there is no table to rebuild
// or it failed (said).
bool compactSources(Database& database, std::string_view temporary,
                    const std::function<std::optional<int>(int)>& newNumber);

// The path fields of a record from a host path, and back.
void setSourcePath(SourceRecord& record, const platform::HostPath& path);
platform::HostPath sourcePathOf(const SourceRecord& record);

}  // namespace mox::store
