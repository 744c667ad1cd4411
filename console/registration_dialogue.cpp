#include "console/registration_dialogue.h"

#include <memory>
#include <string>

#include "core/register/label.h"
#include "core/register/oasys.h"
#include "core/store/disk_line.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace mox::console {

namespace {

using registration::DriveServices;
using registration::RegistrationMode;

// The label prompt reads into an 80-byte line buffer.
constexpr std::size_t kLabelLineBuffer = 80;

// The label when the drive has one; the drive may be missing altogether.
void readLabelOf(platform::Drive* drive, store::CurrentDisk& disk) {
    if (drive) {
        registration::readLabel(*drive, disk);
    } else {
        disk.label.clear();
        disk.labelDate = 0;
        disk.labelTime = 0;
    }
}

void printNotReadyHint(const DriveServices& services, char letter, ConsoleUi& ui) {
    std::string hint = services.notReadyHint(letter);
    if (hint.empty()) return;
    if (hint.back() != '\n') hint += "\n";
    ui.print(hint);
}

class Dialogue {
public:
    Dialogue(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
             ConsoleUi& ui, const DriveServices& services)
        : mode_(mode), settings_(settings), state_(state), work_(work), ui_(ui), services_(services) {}

    void run() {
        if (!reportVolumeCount()) return;
        for (;;) {
            store::CurrentDisk& disk = state_.currentDisk;
            if (mode_ == RegistrationMode::Directory) {
                if (!chooseDrive()) return;
                if (obtainLabel(disk.drive, settings_, disk, ui_, services_) == kEsc) return;
            } else {
                if (runOasysToolForVolumeName(settings_, disk, ui_, services_) == kEsc) return;
            }
            registration::ArchiveAnswer archives =
                settings_.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::Ask;
            registration::Outcome outcome =
                registration::registerDisk(mode_, archives, settings_, state_, work_, ui_, services_);
            if (outcome == registration::Outcome::DatabaseFull) return;
            // The OASYS tool has no prompt to stop at, and the same floppy
            // is most likely still in the drive: running it again at once
            // would ask the same question for ever. The user says instead
            // whether another floppy follows.
            if (outcome == registration::Outcome::Declined && mode_ == RegistrationMode::Directory) continue;
            if (ui_.askDefaultYes("\n続けて別のディスクも処理しますか？") != kYes) return;
        }
    }

private:
    const char* databaseName() const { return settings_.databaseName.c_str(); }

    // False when the database takes no more disks.
    bool reportVolumeCount() {
        int count = registration::countVolumes(settings_, work_);
        if (count == -1) {
            ui_.printNoVolumes(settings_.databaseName);
            return true;
        }
        ui_.printVolumeCount(settings_.databaseName, count);
        if (registration::tableIsFull(count)) {
            ui_.failure({FailureKind::DatabaseFull, settings_.databaseName});
            return false;
        }
        return true;
    }

    // Waits for a drive letter (or CR for the previous one); false on ESC.
    bool chooseDrive() {
        ui_.print(format("\nDataBase : %s に登録するディスクをディスク装置に入れて下さい\n", databaseName()));
        ui_.print("用意ができたら，そのディスク装置のドライブ名の文字を押して下さい\n");
        ui_.print("中止する場合は，ESCｷｰを押して下さい\n");
        if (defaultDrive_) ui_.print(format("ドライブ %c: でよい場合は，CRｷｰを押して下さい\n", defaultDrive_));
        for (;;) {
            int key = ui_.readKey();
            if (key == kEsc) return false;
            char letter = 0;
            if (key == kCr && defaultDrive_) letter = defaultDrive_;
            if (key >= 'A' && key <= 'Z') letter = static_cast<char>(key);
            if (key >= 'a' && key <= 'z') letter = static_cast<char>(key - 'a' + 'A');
            if (letter) {
                defaultDrive_ = letter;
                state_.currentDisk.drive = letter;
                return true;
            }
        }
    }

    RegistrationMode mode_;
    const Settings& settings_;
    store::StoreState& state_;
    WorkBuffer& work_;
    ConsoleUi& ui_;
    const DriveServices& services_;
    // The drive of the previous disk of this call, offered with CR.
    char defaultDrive_ = 0;
};

}  // namespace

DriveServices hostDriveServices() {
    DriveServices services;
    services.openDrive = [](char letter) { return platform::openDrive(letter); };
    services.notReadyHint = [](char letter) { return platform::driveNotReadyHint(letter); };
    services.labelCommand = [](char letter, std::string_view label) { return platform::labelCommand(letter, label); };
    services.runCommand = [](std::string_view command) { return platform::runCommandLine(command); };
    return services;
}

void registerDisks(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                   ConsoleUi& ui, const DriveServices& services) {
    Dialogue(mode, settings, state, work, ui, services).run();
}

int obtainLabel(char letter, const Settings& settings, store::CurrentDisk& disk, ConsoleUi& ui,
                const DriveServices& services) {
    bool hintShown = false;
    for (;;) {
        // Opened anew on every pass: the label command has just changed the
        // disk behind any drive opened before it.
        std::unique_ptr<platform::Drive> drive = services.openDrive(letter);
        readLabelOf(drive.get(), disk);

        bool generate = false;
        if (!disk.label.empty()) {
            registration::readFreeSpace(*drive, disk);
            ui.print(format("\nディスクは %s です\n", store::formatDiskLine(disk).c_str()));
            if (ui.askDefaultYes("\nよろしいですか") == kYes) return kYes;
        } else {
            ui.print("\n");
            ui.failure({FailureKind::NoLabel, {}});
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
                    newLabel = registration::generatedLabel(settings.labelPrefix, records);
                    break;
                }
                ui.failure({FailureKind::LabelNotMade, {}});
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

int runOasysToolForVolumeName(const Settings& settings, store::CurrentDisk& disk, ConsoleUi& ui,
                              const DriveServices& services) {
    const std::string listing = registration::oasysListingPath(settings.databaseName);
    // The listing is made here, ours and empty, for the interpreter's ">"
    // to fill: one left by an earlier run goes first, and a link in its
    // place, which ">" would follow, is refused and left alone before
    // anything runs.
    std::unique_ptr<platform::File> made = platform::createOwnFile(platform::toHostPath(listing));
    if (!made || !made->close()) {
        if (made) platform::removeFile(listing);
        ui.failure({FailureKind::CannotOpen, listing});
        return kEsc;
    }
    // The tool's own command line is the user's; the file name is ours and
    // is taken literally by the interpreter.
    const std::string command = settings.oasysTool + " > " + platform::quoteForInterpreter(listing);
    ui.print("\n" + command + "\n");
    // A tool that fails leaves an empty or unusable listing, which says so
    // below; its exit status tells nothing more.
    services.runCommand(command);
    return registration::readOasysVolumeName(settings, disk, ui);
}

}  // namespace mox::console
