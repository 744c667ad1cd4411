/*
 * Changes the label of a volume inside an image. The path version settles which access it can get
 * and hands the bytes to the other, which opens a Volume, scans the root directory for a slot,
 * writes that slot, then the boot sector copies, and flushes. The outcomes other than Failed and
 * Written are decided before the first write, so they leave the bytes alone; Failed may come after
 * the slot has already changed.
 */
#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/cp932.h"
#include "disks/fat_drive.h"
#include "disks/fat_volume.h"
#include "disks/image_change.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

using fat::Slot;
using fat::Volume;

constexpr std::size_t kLabelBytes = 11;
// What the boot sector says when the volume has no label.
constexpr char kNoLabel[] = "NO NAME    ";

// DOS's LABEL: at most 11 bytes, single-byte letters in upper case, blanks
// after.
std::string labelField(std::string_view cp932Label) {
    // The cut comes before the padding, so the resize only adds blanks: "abc" ends as "ABC" and
    // eight blanks.
    std::string label = cutAtCharacterBoundary(cp932Label, kLabelBytes);
    upperCaseOutsideDoubleByte(label);
    label.resize(kLabelBytes, ' ');
    return label;
}

void stampNow(unsigned char* slot) {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    std::uint16_t date = 0x21;  // 1980-01-01
    std::uint16_t time = 0;
    // tm_year counts from 1900 and the DOS date from 1980 in seven bits, hence the floor of 80 and
    // the cap of 127 (2107). 2024-05-17 packs as 44 << 9 | 5 << 5 | 17 = 0x58B1. Seconds are
    // stored halved.
    if (local && local->tm_year >= 80) {
        int year = std::min(local->tm_year - 80, 127);
        date = static_cast<std::uint16_t>(year << 9 | (local->tm_mon + 1) << 5 | local->tm_mday);
        time = static_cast<std::uint16_t>(local->tm_hour << 11 | local->tm_min << 5 | std::min(local->tm_sec, 59) / 2);
    }
    fat::writeU16(slot + 22, time);
    fat::writeU16(slot + 24, date);
}

}  // namespace

LabelWrite writeFatImageLabel(const HostPath& image, std::string_view cp932Label) {
    auto bytes = openImageForChange(image);
    const bool writable = bytes != nullptr;
    // Opened again just for reading, so that an image we cannot change is still told apart as
    // ReadOnly or Damaged.
    if (!writable) bytes = openImageFile(image);
    if (!bytes) return LabelWrite::Failed;
    return fat::writeLabel(std::move(bytes), writable, cp932Label);
}

LabelWrite fat::writeLabel(std::unique_ptr<ImageBytes> bytes, bool writable, std::string_view cp932Label) {
    std::shared_ptr<Volume> volume = Volume::open(std::move(bytes));
    if (!volume) return LabelWrite::Damaged;
    if (!writable) return LabelWrite::ReadOnly;

    // The label entry if there is one, else the first free slot.
    std::optional<Slot> label, free;
    fat::DirectoryCursor cursor(volume, fat::rootDirectory(*volume));
    Slot slot;
    while (cursor.next(slot)) {
        if (slot.isFree()) {
            // The first free slot is only remembered: the label may still follow a deleted entry,
            // though not the end mark.
            if (!free) free = slot;
            if (slot.isEnd()) break;
            continue;
        }
        if (slot.isLabel()) {
            label = slot;
            break;
        }
    }

    const bool removing = cp932Label.empty();
    std::optional<Slot> target = label ? label : free;
    // Removing a label that is not there is no error; the boot sector fields are still reset.
    if (!target && !removing) return cursor.damaged() ? LabelWrite::Damaged : LabelWrite::RootFull;

    const std::string field = removing ? std::string(kNoLabel) : labelField(cp932Label);
    fat::Volume& out = *volume;
    if (removing) {
        // No label left to write: the entry goes, as DOS's LABEL deletes it.
        if (label) {
            label->bytes[0] = fat::kSlotDeleted;
            if (!out.write(label->offset, label->bytes, 1)) return LabelWrite::Failed;
        }
    } else {
        if (!label) {
            // A reused slot still holds the deleted file's cluster and size, so it is cleared; an
            // existing label keeps its other bytes.
            std::memset(target->bytes, 0, fat::kSlotSize);
            target->bytes[11] = kAttrLabel;
        }
        std::memcpy(target->bytes, field.data(), kLabelBytes);
        if (target->bytes[0] == fat::kSlotDeleted) target->bytes[0] = fat::kSlotE5Stand;
        stampNow(target->bytes);
        if (!out.write(target->offset, target->bytes, fat::kSlotSize)) return LabelWrite::Failed;
    }
    for (std::uint64_t at : {std::uint64_t{volume->geometry().bootLabelOffset}, volume->geometry().backupLabelOffset}) {
        if (at != 0 && !out.write(at, field.data(), kLabelBytes)) return LabelWrite::Failed;
    }
    return out.flush() ? LabelWrite::Written : LabelWrite::Failed;
}

}  // namespace mox::disks
