// The registration of one disk: recognises a disk registered before (and
// asks whether to register it again), writes the disk's volume record, lets
// the walker (or the OASYS import) produce the index entries and stores
// their number. The disk's label and figures are obtained by the caller:
// the console program lets the user confirm or make a label
// (console/registration_dialogue.h), the window program only reads it
// (registerDrive below).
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

// Whether archives and self-extractors are opened.
enum class ArchiveAnswer {
    Yes,
    No,
    Ask,  // the front end is asked, after the disk is known to be registered
};

enum class Outcome {
    Registered,    // the entries are stored (or none could be: reported)
    Declined,      // a known disk that the user did not want again
    DatabaseFull,  // the database takes no new disk (reported)
    NotWritten,    // the volume record could not be written (reported)
};

// The number of registered volumes (-1: none, or no volume table); a
// count other than -1 that is negative as a 16-bit number means the table
// takes no more disks.
int countVolumes(const Settings& settings, WorkBuffer& work);
bool tableIsFull(int count);

// Registers state.currentDisk (its label and figures filled, and in
// directory mode its drive letter) with the drives that `services` opens.
// In OASYS mode the tool's listing must be there; it is gone afterwards.
Outcome registerDisk(RegistrationMode mode, ArchiveAnswer archives, const Settings& settings,
                     store::StoreState& state, WorkBuffer& work, FrontEnd& ui, const DriveServices& services);

// The window program's registration of the disk in drive `letter`: the
// label is read, never asked for or written (a disk without one is not
// registered), and the archive switch gives the archive answer. The end
// is told as a final status.
void registerDrive(char letter, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                   FrontEnd& ui, const DriveServices& services);

}  // namespace mox::registration
