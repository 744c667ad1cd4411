// The host services that a registration uses beyond the database: drives by
// letter, the hint for a drive that is not ready, and the label command with
// the interpreter that runs it. The programs use the host's (the console's
// in console/registration_dialogue.h); the tests give drives and a label
// command of their own. The window program needs only the drives.
#pragma once

#include <functional>
#include <memory>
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
};

}  // namespace mox::registration
