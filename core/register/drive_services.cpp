/*
 * Binds each service to its platform function through lambdas that capture nothing, so the
 * returned struct depends on no local state and may be copied or kept freely.
 */
#include "core/register/drive_services.h"

#include "platform/shell.h"

namespace mox::registration {

DriveServices hostDriveServices() {
    DriveServices services;
    services.openDrive = [](char letter) { return platform::openDrive(letter); };
    services.notReadyHint = [](char letter) { return platform::driveNotReadyHint(letter); };
    services.labelCommand = [](char letter, std::string_view label) { return platform::labelCommand(letter, label); };
    services.runCommand = [](std::string_view command) { return platform::runCommandLine(command); };
    return services;
}

}  // namespace mox::registration
