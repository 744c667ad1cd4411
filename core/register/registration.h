// The registration of disks, the one road of the menu's A and O, of
// `mox --register` and of the window program's Register: the volumes
// counted, for each disk its drive (the front end chooses it), its label
// (read, confirmed, typed, generated, written and read back, as the request
// says), the question for a disk registered before, the archive answer, the
// walk (or the OASYS import) and the final status, until the front end
// stops. The front ends differ only in how they answer the road's prompts
// and questions (core/frontend.h).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/register/drive_services.h"
#include "core/register/walker.h"
#include "core/settings/settings.h"
#include "core/store/records.h"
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

// How a disk gets the label it is registered under.
enum class LabelPolicy {
    Confirm,   // the user confirms the label, or types another or has one generated; a new one is written
    Generate,  // a disk without a label gets a generated one, written (unless not to) and read back
    Require,   // a disk without a label is not registered
};

struct RegistrationRequest {
    RegistrationMode mode = RegistrationMode::Directory;
    LabelPolicy labels = LabelPolicy::Confirm;
    ArchiveAnswer archives = ArchiveAnswer::Ask;
    // Generate: the label goes onto the disk (false: the disk is left as it
    // is, and registered under the label all the same).
    bool writeLabels = true;
    // New disks registered into one transaction, committed after this many
    // or after this long, and at the end (1: each disk its own). A disk
    // known to the catalogue is registered by a transaction of its own.
    unsigned groupDisks = 1;
    unsigned groupMilliseconds = 0;
    // A disk whose label a volume of another source carries (another
    // image or folder, or another partition) is registered under a label
    // derived from its own (deriveLabel) rather than taken for that volume.
    bool distinctSources = false;
    // A disk whose source the table knows is registered again only when
    // its size, time or checksum differ from the table's (else Unchanged).
    bool onlyChanged = false;
};

enum class Outcome {
    Registered,    // the entries are stored (or none could be: reported)
    Declined,      // a known disk that the user did not want again
    DatabaseFull,  // the database takes no new disk (reported)
    NotWritten,    // the volume record could not be written (reported)
    Kept,          // read only in part, and what the catalogue knew of it stays (said)
};

// The number of registered volumes (-1: none, or no volume table); a
// count other than -1 that is negative as a 16-bit number means the table
// takes no more disks.
int countVolumes(const Settings& settings, WorkBuffer& work);
bool tableIsFull(int count);

// Registers disks until the front end stops (kEsc at the drive prompt, No
// to another disk), the label step is cancelled or the OASYS tool gives no
// volume name, or the database takes no more.
void registerDisks(const RegistrationRequest& request, const Settings& settings, store::StoreState& state,
                   WorkBuffer& work, FrontEnd& ui, const DriveServices& services);

// The labels a run of the road has generated, so that no two disks of it
// get the same.
using GivenLabels = std::set<std::string>;

// The road's label step for the disk in drive `letter`: kYes with the
// disk's label, date, time and bytes filled (under Generate, a disk without
// a label takes `catalogued` when given: the label a volume of its source
// carries); kNo when this disk cannot be
// registered (said: no label under Require, a label that cannot be read,
// one that could not be written); kEsc when the user cancelled;
// kChooseDriveAgain when the letter names nothing (said).
constexpr int kChooseDriveAgain = -2;
int settleLabel(char letter, const RegistrationRequest& request, const Settings& settings, WorkBuffer& work,
                store::CurrentDisk& disk, FrontEnd& ui, const DriveServices& services, GivenLabels& given,
                const std::optional<std::string>& catalogued = std::nullopt);

// The next generated label: the prefix and the number of volume records
// plus one, at least four digits ("MOX#0013"), or the next number after it
// that no volume of the database carries and `given` does not hold.
// Nothing when the volume table cannot be read.
std::optional<std::string> nextGeneratedLabel(const Settings& settings, WorkBuffer& work, const GivenLabels& given);

// The label for a disk whose own label `label` another volume carries: the
// label cut to leave room for "~2", "~3", ... (at most kLabelMax bytes,
// never between the two bytes of a character), with the first number that
// makes one that `carried` does not hold.
std::string deriveLabel(std::string_view label, const std::set<std::string>& carried);

// The road's store part for one disk, its label and figures settled
// (state.currentDisk, in directory mode with its drive letter): the known
// disk's question, the archive answer, the walk or the OASYS import, the
// final status. In OASYS mode the tool's listing must be there; it is gone
// afterwards. `unread` gets the parts of the disk that could not be read.
// `source`, when given, is the disk's record for the source table (its
// registration time set; the volume number is the road's).
Outcome storeDisk(RegistrationMode mode, ArchiveAnswer archives, const Settings& settings,
                     store::StoreState& state, WorkBuffer& work, FrontEnd& ui, const DriveServices& services,
                     UnreadParts* unread = nullptr, const store::SourceRecord* source = nullptr);

}  // namespace mox::registration
