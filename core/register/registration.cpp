#include "core/register/registration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/register/label.h"
#include "core/register/oasys.h"
#include "core/register/walker.h"
#include "core/search/report_format.h"
#include "core/store/command_files.h"
#include "core/store/file_index.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/files.h"

namespace mox::registration {

namespace {

void printDatabaseFull(const Settings& settings, FrontEnd& ui) {
    ui.print(format("\nDataBase : %s にはもう登録できません\n", settings.databaseName.c_str()));
}

// A new disk takes the first free record or is appended; either must get a
// volume number that the index's 11 bits can hold.
bool roomForNewDisk(const Settings& settings, WorkBuffer& work) {
    int records = store::volumeRecordCount(settings.databaseName);
    // An unreadable table is reported by the record write.
    if (records < store::kMaxVolumes) return true;
    store::VolumeList list;
    store::readVolumeList(settings.databaseName, work, list);
    std::vector<bool> used(store::kMaxVolumes, false);
    for (const store::VolumeNode& node : list.volumes) {
        if (node.volumeNumber >= 0 && node.volumeNumber < store::kMaxVolumes) used[node.volumeNumber] = true;
    }
    for (bool u : used) {
        if (!u) return true;
    }
    return false;
}

bool figuresDiffer(const store::VolumeRecord& stored, const store::CurrentDisk& disk) {
    return stored.labelDate != disk.labelDate || stored.labelTime != disk.labelTime ||
           stored.totalBytes != disk.totalBytes || stored.freeBytes != disk.freeBytes;
}

class Registration {
public:
    Registration(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                 FrontEnd& ui, const DriveServices& services)
        : mode_(mode), settings_(settings), state_(state), work_(work), ui_(ui), services_(services) {}

    void run() {
        if (!reportVolumeCount()) return;
        for (;;) {
            Outcome outcome = registerOneDisk();
            if (outcome == Outcome::Stop) return;
            if (outcome == Outcome::Declined) continue;
            if (ui_.askDefaultYes("\n続けて別のディスクも処理しますか？") != kYes) return;
        }
    }

private:
    const char* databaseName() const { return settings_.databaseName.c_str(); }

    // False when the database takes no more disks.
    bool reportVolumeCount() {
        int count;
        {
            store::VolumeList list;
            count = store::readVolumeList(settings_.databaseName, work_, list);
        }
        if (count == -1) {
            ui_.print(format("\nDataBase : %s は存在しないか，何も登録されていません\n", databaseName()));
            return true;
        }
        ui_.print(format("\nDataBase : %s には %d 個のディスク情報が登録されています\n", databaseName(), count));
        if (static_cast<std::int16_t>(count) < 0) {
            printDatabaseFull(settings_, ui_);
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

    enum class Outcome {
        Done,      // the disk was registered, or could not be, or was declined
        Declined,  // a known disk that the user did not want again: the next one
        Stop,      // the user or the database ends the command
    };

    // The OASYS tool's listing lives from the volume name to the end of the
    // pass, whichever way the pass ends.
    class ListingRemover {
    public:
        explicit ListingRemover(std::string path) : path_(std::move(path)) {}
        ~ListingRemover() {
            if (!path_.empty()) platform::removeFile(path_);
        }
        ListingRemover(const ListingRemover&) = delete;
        ListingRemover& operator=(const ListingRemover&) = delete;

    private:
        std::string path_;
    };

    // One disk from the drive prompt to the result line.
    Outcome registerOneDisk() {
        store::CurrentDisk& disk = state_.currentDisk;
        std::string listing;
        if (mode_ == RegistrationMode::Directory) {
            if (!chooseDrive()) return Outcome::Stop;
            if (obtainLabel(disk.drive, settings_, disk, ui_, services_) == kEsc) return Outcome::Stop;
        } else {
            if (runOasysToolForVolumeName(settings_, disk, ui_, services_.runCommand) == kEsc) return Outcome::Stop;
            listing = oasysListingPath(settings_.databaseName);
        }
        ListingRemover removeListing(std::move(listing));

        state_.registrationKind = store::kNewRegistration;
        disk.entryCount = 0;
        if (store::findVolumeByLabel(settings_.databaseName, work_, state_) >= 0) {
            // The OASYS tool has no prompt to stop at, and the same floppy
            // is most likely still in the drive: running it again at once
            // would ask the same question for ever. The user says instead
            // whether another floppy follows.
            if (!confirmReRegistration()) {
                return mode_ == RegistrationMode::Directory ? Outcome::Declined : Outcome::Done;
            }
            state_.registrationKind = store::kReRegistration;
            state_.freeEntryHint = -1;
        } else if (!roomForNewDisk(settings_, work_)) {
            printDatabaseFull(settings_, ui_);
            return Outcome::Stop;
        }

        bool openArchives = false;
        if (mode_ == RegistrationMode::Directory) {
            openArchives = settings_.archives || ui_.askDefaultYes("\nアーカイブ内ファイルも対象としますか？") == kYes;
        }
        ui_.registrationStage(mode_ == RegistrationMode::Directory ? "デイレクトリ＆ファイルを検索します"
                                                                   : "ＯＡＳＹＳ文書を検索します");

        // The first write fixes the volume number that every entry carries.
        // Without it nothing can be registered (the write has said why).
        if (store::writeVolumeRecord(settings_.databaseName, work_, state_, ui_) < 0) return Outcome::Done;
        produceEntries(openArchives);
        disk.entryCount = static_cast<std::uint16_t>(state_.entryCounter);
        store::writeVolumeRecord(settings_.databaseName, work_, state_, ui_);

        ui_.print("\n");
        if (mode_ == RegistrationMode::Directory) ui_.print(format("ドライブ %c: の ", disk.drive));
        ui_.print(format("%s として %d 件登録しました\n", disk.label.c_str(), static_cast<int>(state_.entryCounter)));
        return Outcome::Done;
    }

    // The notice for a disk found under its label, with both disk lines;
    // true when the user wants it registered again.
    bool confirmReRegistration() {
        const store::CurrentDisk& disk = state_.currentDisk;
        const store::VolumeRecord& stored = state_.currentVolume;
        ui_.print("\n");
        ui_.report(Marker::Notice, format("%s は登録済みです", disk.label.c_str()));
        if (figuresDiffer(stored, disk)) ui_.print("が，デイスク内容が変更されています");
        ui_.print(format("\n\nＤＢ : %s %6d 件\n", search::formatDiskLine(stored).c_str(),
                         static_cast<int>(stored.entryCount)));
        ui_.print(format("ﾃﾞｨｽｸ: %s\n", search::formatDiskLine(disk).c_str()));
        return ui_.askDefaultYes("\n再登録しますか？") == kYes;
    }

    void produceEntries(bool openArchives) {
        state_.entryCounter = 0;
        // The index and the dictionaries are open only within this scope.
        store::CommandFiles files(settings_.databaseName, work_, ui_);
        if (!files.openIndex(store::IndexMode::UpdateOrCreate)) {
            ui_.report(Marker::Error, format("%s がオープンできません\n", files.indexPath().c_str()));
            return;
        }
        if (state_.registrationKind == store::kReRegistration) {
            store::markVolumeEntriesFree(files, state_.selectedVolume);
        }
        files.prepareCache();
        if (mode_ == RegistrationMode::Directory) {
            std::unique_ptr<platform::Drive> drive = services_.openDrive(state_.currentDisk.drive);
            if (drive) {
                WalkContext walk{*drive, state_.currentDisk.drive, files, state_, settings_, ui_, openArchives};
                walkDrive(walk);
            }
        } else {
            importOasysDocuments(files, state_, settings_, ui_);
        }
        files.closeIndex();
        files.releaseCache();
    }

    RegistrationMode mode_;
    const Settings& settings_;
    store::StoreState& state_;
    WorkBuffer& work_;
    FrontEnd& ui_;
    const DriveServices& services_;
    // The drive of the previous disk of this call, offered with CR.
    char defaultDrive_ = 0;
};

}  // namespace

void registerVolumes(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                     FrontEnd& ui, const DriveServices& services) {
    Registration(mode, settings, state, work, ui, services).run();
}

}  // namespace mox::registration
