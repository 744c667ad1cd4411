// The host services that a registration uses beyond the database: drives by
// letter, the hint for a drive that is not ready, and the label command with
// the interpreter that runs it. The programs use the host's (the console's
// in console/registration_dialogue.h); the tests give drives and a label
// command of their own. The window program needs only the drives.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace mox::registration {

struct DriveServices {
    std::function<std::unique_ptr<platform::Drive>(char letter)> openDrive;
    std::function<std::string(char letter)> notReadyHint;
    std::function<std::string(char letter, std::string_view cp932Label)> labelCommand;
    // The interpreter's exit status, or -1.
    std::function<int(std::string_view cp932Command)> runCommand;
    // Writes a label onto the disk in a drive: the console runs the label
    // command (and shows it), the command line writes into the image or
    // folder it was given. Whatever it says, the label read after it is the
    // one that counts.
    std::function<platform::LabelWrite(char letter, std::string_view cp932Label)> writeLabel;
    // The image or folder (CP932 path, "disk.hdi#2" for a partition) that a
    // drive stands for, for the source table; nothing for a drive that is
    // none (a floppy), or without the function.
    std::function<std::optional<std::string>(char letter)> sourcePath;

    // Whether a letter names anything at all; unset: every letter does.
    std::function<bool(char letter)> assigned;
};

}  // namespace mox::registration
