/*
 * Answers from one loaded source record where a volume came from and whether that source is
 * unchanged; readWith must run first, and for any volume but the loaded one there is no source and
 * the answer is false.
 */
#include "core/extract/table_sources.h"

#include <string>

#include "core/register/source_identity.h"
#include "core/store/source_table.h"
#include "platform/encoding.h"

namespace mox::extraction {

void TableSources::readWith(store::Database& database, int volume) {
    volume_ = volume;
    record_ = store::sourceOfVolume(database, volume);
}

std::optional<VolumeSource> TableSources::sourceOf(int volume) {
    if (!record_ || volume != volume_) return std::nullopt;
    return VolumeSource{platform::fromHostPath(store::sourcePathOf(*record_)), record_->partition};
}

bool TableSources::unchanged(int volume, const VolumeSource& source) {
    if (!record_ || volume != volume_) return false;
    std::string path = source.path;
    // Partition 2 of A.D88 is identified as "A.D88#2"; 0 adds nothing.
    if (source.partition > 0) path += "#" + std::to_string(source.partition);
    const std::optional<store::SourceRecord> now = registration::identifySource(path);
    return now && now->kind == record_->kind && now->sameContents(*record_);
}

}  // namespace mox::extraction
