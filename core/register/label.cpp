/*
 * Fills a CurrentDisk with what a drive reports and composes label text. Both read functions
 * overwrite their own fields on every call, so nothing of an earlier disk stays behind. The two
 * text functions keep no state; readLabel falls back on rebuildLabel when an entry carries no
 * whole label.
 */
#include "core/register/label.h"

#include "platform/cp932.h"

namespace mox::registration {

namespace {

// The 8 characters before the dot of a label in file-name form.
constexpr std::size_t kLabelNamePart = 8;
constexpr std::size_t kLabelExtensionPart = 3;

void clearLabel(store::CurrentDisk& disk) {
    disk.label.clear();
    disk.labelDate = 0;
    disk.labelTime = 0;
}

}  // namespace

std::string rebuildLabel(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 1 || name.size() - dot - 1 > kLabelExtensionPart) {
        return std::string(name);
    }
    std::string label(name.substr(0, dot));
    // Pads but never cuts: a longer first part is kept whole.
    if (label.size() < kLabelNamePart) label.resize(kLabelNamePart, ' ');
    label += name.substr(dot + 1);
    return label;
}

LabelRead readLabel(platform::Drive& drive, store::CurrentDisk& disk) {
    // Cleared first, because the early returns below leave these fields alone.
    clearLabel(disk);
    std::unique_ptr<platform::DirectorySearch> search = drive.search("\\", platform::kAttrLabel);
    platform::DirectoryEntry entry;
    if (!search) return LabelRead::None;
    if (!search->next(entry) || !(entry.attributes & platform::kAttrLabel)) {
        // Without a label entry, only the search's status tells an unlabelled disk from a failed
        // read.
        const platform::DriveStatus status = search->status();
        return status == platform::DriveStatus::Okay || status == platform::DriveStatus::NotFound ? LabelRead::None
                                                                                                  : LabelRead::Unreadable;
    }
    disk.label = cutAtCharacterBoundary(entry.wholeLabel.empty() ? rebuildLabel(entry.name) : entry.wholeLabel,
                                        kLabelMax);
    disk.labelDate = entry.date;
    disk.labelTime = entry.time;
    return LabelRead::Found;
}

void readFreeSpace(platform::Drive& drive, store::CurrentDisk& disk) {
    platform::FreeSpace space = drive.ready() ? drive.freeSpace() : platform::FreeSpace{};
    disk.totalBytes = space.totalBytes;
    disk.freeBytes = space.freeBytes;
}

std::string generatedLabel(std::string_view prefix, int volumeRecords) {
    // The view need not end in a NUL, which %s needs.
    std::string text(prefix);
    // Widened before adding, so the largest int cannot overflow; 9999 records give five digits,
    // 10000.
    return format("%s%04lu", text.c_str(), static_cast<unsigned long>(volumeRecords) + 1ul);
}

}  // namespace mox::registration
