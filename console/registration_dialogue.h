// Keys A and O of the console program: disks registered one after the
// other, each from the drive prompt (or the OASYS tool) through the label
// to the result line, until the user stops.
#pragma once

#include "console/console_ui.h"
#include "core/register/drive_services.h"
#include "core/register/registration.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::console {

// The drive map, the native drives, the label command and the command
// interpreter.
registration::DriveServices hostDriveServices();

// Registers disks until the user declines another one, presses ESC at the
// drive prompt, cancels the label step or the OASYS tool gives no volume
// name, with the drives, the label command and the command interpreter that
// `services` gives.
void registerDisks(registration::RegistrationMode mode, const Settings& settings, store::StoreState& state,
                   WorkBuffer& work, ConsoleUi& ui, const registration::DriveServices& services);

// The label of the drive of `letter`, confirmed by the user: the user
// accepts it, types another or has one generated, a new label is written
// with the label command and read again, until a label is accepted (kYes;
// the disk's label, date, time and bytes are filled) or the user gives an
// empty line at the label prompt (kEsc).
int obtainLabel(char letter, const Settings& settings, store::CurrentDisk& disk, ConsoleUi& ui,
                const registration::DriveServices& services);

// Runs the OASYS tool into its listing and takes the volume name from it:
// kYes with the disk's label and figures set, or kEsc (reported).
int runOasysToolForVolumeName(const Settings& settings, store::CurrentDisk& disk, ConsoleUi& ui,
                              const registration::DriveServices& services);

}  // namespace mox::console
