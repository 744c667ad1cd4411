#include "core/register/label.h"

#include "core/search/report_format.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::registration {

namespace {

// The label prompt reads into an 80-byte line buffer.
constexpr std::size_t kLabelLineBuffer = 80;

// The 8 characters before the dot of a label in file-name form.
constexpr std::size_t kLabelNamePart = 8;
constexpr std::size_t kLabelExtensionPart = 3;

void clearLabel(store::CurrentDisk& disk) {
    disk.label.clear();
    disk.labelDate = 0;
    disk.labelTime = 0;
}

// The label when the drive has one; the drive may be missing altogether.
void readLabelOf(platform::Drive* drive, store::CurrentDisk& disk) {
    if (drive) {
        readLabel(*drive, disk);
    } else {
        clearLabel(disk);
    }
}

void printNotReadyHint(const DriveServices& services, char letter, FrontEnd& ui) {
    std::string hint = services.notReadyHint(letter);
    if (hint.empty()) return;
    if (hint.back() != '\n') hint += "\n";
    ui.print(hint);
}

}  // namespace

std::string rebuildLabel(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 1 || name.size() - dot - 1 > kLabelExtensionPart) {
        return std::string(name);
    }
    std::string label(name.substr(0, dot));
    if (label.size() < kLabelNamePart) label.resize(kLabelNamePart, ' ');
    label += name.substr(dot + 1);
    return label;
}

void readLabel(platform::Drive& drive, store::CurrentDisk& disk) {
    clearLabel(disk);
    std::unique_ptr<platform::DirectorySearch> search = drive.search("\\", platform::kAttrLabel);
    platform::DirectoryEntry entry;
    if (!search || !search->next(entry) || !(entry.attributes & platform::kAttrLabel)) return;
    disk.label = cutAtCharacterBoundary(rebuildLabel(entry.name), kLabelMax);
    disk.labelDate = entry.date;
    disk.labelTime = entry.time;
}

void readFreeSpace(platform::Drive& drive, store::CurrentDisk& disk) {
    platform::FreeSpace space = drive.ready() ? drive.freeSpace() : platform::FreeSpace{};
    disk.totalBytes = space.totalBytes;
    disk.freeBytes = space.freeBytes;
}

std::string generatedLabel(std::string_view prefix, int volumeRecords) {
    std::string text(prefix);
    return format("%s%04lu", text.c_str(), static_cast<unsigned long>(volumeRecords) + 1ul);
}

int obtainLabel(char letter, const Settings& settings, store::CurrentDisk& disk, FrontEnd& ui,
                const DriveServices& services) {
    bool hintShown = false;
    for (;;) {
        // Opened anew on every pass: the label command has just changed the
        // disk behind any drive opened before it.
        std::unique_ptr<platform::Drive> drive = services.openDrive(letter);
        readLabelOf(drive.get(), disk);

        bool generate = false;
        if (!disk.label.empty()) {
            readFreeSpace(*drive, disk);
            ui.print(format("\nディスクは %s です\n", search::formatDiskLine(disk).c_str()));
            if (ui.askDefaultYes("\nよろしいですか") == kYes) return kYes;
        } else {
            ui.print("\n");
            ui.report(Marker::Warning, "ラベルがありません\n");
            if ((!drive || !drive->ready()) && !hintShown) {
                printNotReadyHint(services, letter, ui);
                hintShown = true;
            }
            generate = ui.askDefaultYes("\nラベルを自動生成しますか") == kYes;
        }

        std::string newLabel;
        for (;;) {
            if (generate) {
                int records = store::volumeRecordCount(settings.databaseName);
                if (records >= 0) {
                    newLabel = generatedLabel(settings.labelPrefix, records);
                    break;
                }
                ui.report(Marker::Error, "ラベルを自動生成できません\n");
                generate = false;
            }
            ui.print("\nラベルを指定して下さい（CRｷｰのみで中止，/ｷｰで自動生成）\n");
            ui.print("新ラベル名: ");
            std::string typed = ui.readLine(kLabelLineBuffer);
            if (typed.empty()) return kEsc;
            if (typed[0] == '/') {
                generate = true;
                continue;
            }
            newLabel = typed;
            break;
        }

        // Whatever the command does, the label read that follows shows it.
        std::string command = services.labelCommand(letter, newLabel);
        ui.print(command);
        services.runCommand(command);
    }
}

int obtainLabelWithoutPrompt(platform::Drive& drive, store::CurrentDisk& disk, FrontEnd& ui) {
    readLabel(drive, disk);
    if (disk.label.empty()) {
        ui.report(Marker::Warning, "ラベルがありません\n");
        return kEsc;
    }
    readFreeSpace(drive, disk);
    return kYes;
}

}  // namespace mox::registration
