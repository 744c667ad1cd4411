// Keys A and O of the console program: the core's registration road with
// the console's host services (the drive map, the native drives, the label
// command shown and run by the command interpreter, the OASYS tool).
#pragma once

#include "console/console_ui.h"
#include "core/register/drive_services.h"
#include "core/register/registration.h"
#include "core/settings/settings.h"

namespace mox::console {

// The drive map, the native drives, the label command (shown as it runs)
// and the command interpreter.
registration::DriveServices hostDriveServices(ConsoleUi& ui);

// A label writer over a label command and an interpreter: the command is
// shown, then run; the label read after it tells what it did.
void writeLabelsWithCommand(registration::DriveServices& services, ConsoleUi& ui);

// What the menu asks of the road: the label confirmed by the user, the
// archives asked for unless option -A.
registration::RegistrationRequest menuRegistration(registration::RegistrationMode mode, const Settings& settings);

// Before a registration into the default database: its folder made when it
// is missing (only a registration makes it; a failure is said by the
// registration, which cannot open the database).
void prepareDefaultDatabase(const Settings& settings);

}  // namespace mox::console
