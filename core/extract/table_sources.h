// The sources that the database's source table records: where each volume
// was registered from, and whether that image or folder is still what it
// was then (its size, time and checksum, read again from the host).
#pragma once

#include <optional>

#include "core/extract/extraction.h"
#include "core/store/records.h"

namespace mox::extraction {

class TableSources final : public SourceRecords {
public:
    void readWith(store::Database& database, int volume) override;
    std::optional<VolumeSource> sourceOf(int volume) override;
    bool unchanged(int volume, const VolumeSource& source) override;

private:
    int volume_ = -1;
    std::optional<store::SourceRecord> record_;
};

}  // namespace mox::extraction
