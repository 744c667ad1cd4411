// The status band's line for a volume picked in the window: where the
// volume was registered from, as the source table beside the database
// records it.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace mox::moxw {

// The texts of the volumes of one list shown, each read from the table the
// first time its volume is picked: moving through the list with the arrow
// keys opens the table once a volume, not once a keystroke.
class VolumeSourceTexts {
public:
    // A new list of the database: what was read of another is forgotten.
    void reset(const std::string& databaseName);
    // "出所: ..." of the volume; nothing when it has no source (a drive, an
    // older database) or the table cannot be read.
    std::optional<std::string> textOf(int volume);

private:
    std::string databaseName_;
    std::unordered_map<int, std::optional<std::string>> texts_;
};

}  // namespace mox::moxw
