// The identity of a disk: its volume label with the label's date and time,
// and the drive's total and free bytes, as the drive gives them. What a
// registration does with a label (confirmed, typed, generated, written) is
// the registration road's (core/register/registration.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/store/store_state.h"
#include "platform/drive.h"

namespace mox::registration {

// The longest label that a disk gives us; the volume record's 24-byte field
// then always holds a terminator.
constexpr std::size_t kLabelMax = 23;

// A label as the directory search returns it, in file-name form, back in
// its 11-character form: "DISK01BA.CKU" is "DISK01BACKU", "DATA.001" is
// "DATA    001". A name without such a dot stays as it is.
std::string rebuildLabel(std::string_view fileNameForm);

enum class LabelRead {
    Found,
    None,        // the disk has no label
    Unreadable,  // the directory that would hold it could not be read: the disk's error, not a missing label
};

// Fills label, label date and label time of the disk; an empty label (and
// date and time 0) when the drive has none or it cannot be read.
LabelRead readLabel(platform::Drive& drive, store::CurrentDisk& disk);
// Fills total and free bytes; 0 for a drive that is not ready.
void readFreeSpace(platform::Drive& drive, store::CurrentDisk& disk);

// The generated label: the prefix followed by the number of records in the
// volume table plus one, at least four digits ("MOX#0013").
std::string generatedLabel(std::string_view prefix, int volumeRecords);

}  // namespace mox::registration
