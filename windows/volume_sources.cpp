#include "windows/volume_sources.h"

#include "core/frontend.h"
#include "core/messages.h"
#include "core/store/source_table.h"

namespace mox::moxw {

namespace {

// A table that cannot be read only leaves the status without a source: a
// box at every move through the list would be worse than the missing line.
class UnsaidFailures final : public FailureReport {
public:
    void failure(const Failure&) override {}
};

}  // namespace

void VolumeSourceTexts::reset(const std::string& databaseName) {
    databaseName_ = databaseName;
    texts_.clear();
}

std::optional<std::string> VolumeSourceTexts::textOf(int volume) {
    if (volume < 0 || databaseName_.empty()) return std::nullopt;
    auto known = texts_.find(volume);
    if (known != texts_.end()) return known->second;
    UnsaidFailures ui;
    std::optional<std::string> text;
    if (std::optional<store::SourceRecord> record = store::sourceOfVolume(databaseName_, volume, ui)) {
        text = messages::sourceText(*record);
    }
    texts_.emplace(volume, text);
    return text;
}

}  // namespace mox::moxw
