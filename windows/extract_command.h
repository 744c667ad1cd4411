// Taking a file that a search or a disk's contents found out of the image
// or folder its disk was registered from. The report still goes to the
// clipboard as ever; the entries it found are kept beside it, and the
// extract dialog lists them to pick from.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/search/records.h"

namespace mox::moxw {

// A found entry that can be taken out: a file, or an archive member whose
// archive is known.
struct KeptHit {
    std::string label;  // the volume's, as the catalogue holds it
    int volume = -1;
    std::string path;   // "\\SUB\\FILE.EXT", a member after its archive
    std::string shown;  // the dialog's line
};

// The sink of a report's records: each goes on to the text report, and the
// files among them are kept for the extract command.
class HitKeeper final : public search::RecordSink {
public:
    HitKeeper(search::RecordSink& text, std::vector<KeptHit>& hits) : text_(text), hits_(hits) {}

    bool begin(const search::ReportStart& start) override;
    void entry(const search::EntryRecord& entry) override;
    void volume(int position, int number, const store::VolumeRecord& volume) override {
        text_.volume(position, number, volume);
    }
    void end(std::string_view footer) override { text_.end(footer); }

private:
    search::RecordSink& text_;
    std::vector<KeptHit>& hits_;
    // The last entry that is no member, "\\DIR\\NAME.EXT": the archive of
    // the members that follow it.
    std::string archivePath_;
};

// The entries of the last search or view (replaced by the next one).
std::vector<KeptHit>& keptHits();

// The extract command: the dialog, then the copy, its result in a box; a
// name that stands in the folder is replaced only when the user says so.
void extractCommand(HWND owner);

}  // namespace mox::moxw
