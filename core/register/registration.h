// The registration driver: adds disks to the current database, one after
// the other, until the user stops. For each disk it obtains the identity,
// recognises a disk registered before, writes the disk's volume record,
// lets the walker (or the OASYS import) produce the index entries and
// stores their number.
#pragma once

#include "core/frontend.h"
#include "core/register/drive_services.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::registration {

enum class RegistrationMode {
    Directory,  // a drive's label and directory tree
    Oasys,      // an OASYS floppy through the OASYS directory tool
};

// Registers disks until the user declines another one, presses ESC at the
// drive prompt, cancels the label step or the OASYS tool gives no volume
// name, with the drives, the label command and the command interpreter that
// `services` gives. Reports to the user itself.
void registerVolumes(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                     FrontEnd& ui, const DriveServices& services);

// The same with the host's drives.
inline void registerVolumes(RegistrationMode mode, const Settings& settings, store::StoreState& state,
                            WorkBuffer& work, FrontEnd& ui) {
    registerVolumes(mode, settings, state, work, ui, hostDriveServices());
}

}  // namespace mox::registration
