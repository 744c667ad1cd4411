#include "core/register/registration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/register/label.h"
#include "core/register/oasys.h"
#include "core/register/walker.h"
#include "core/store/disk_line.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/command.h"
#include "core/store/database.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/files.h"

namespace mox::registration {

namespace {

// A new disk takes the first free record or is appended; either must get a
// volume number that the index's 11 bits can hold.
bool roomForNewDisk(store::Database& database, WorkBuffer& work) {
    int records = store::volumeRecordCount(database);
    // An unreadable table has been said, and fails the command.
    if (records < store::kMaxVolumes) return true;
    store::VolumeList list;
    store::readVolumeList(database, work, list);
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

// The notice for a disk found under its label, with both disk lines.
Question reRegistrationQuestion(const store::VolumeRecord& stored, const store::CurrentDisk& disk) {
    std::string notice = format("%s は登録済みです", disk.label.c_str());
    if (figuresDiffer(stored, disk)) notice += "が，デイスク内容が変更されています";
    Question question;
    question.paragraphs.push_back({Marker::Notice, {notice}});
    question.paragraphs.push_back(
        {std::nullopt,
         {format("ＤＢ : %s %6d 件", store::formatDiskLine(stored).c_str(), static_cast<int>(stored.entryCount)),
          format("ﾃﾞｨｽｸ: %s", store::formatDiskLine(disk).c_str())}});
    question.prompt = "再登録しますか？";
    question.defaultAnswer = kYes;
    return question;
}

// The OASYS tool's listing lives to the end of the registration, whichever
// way it ends.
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

class Registration {
public:
    Registration(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                 FrontEnd& ui, const DriveServices& services)
        : mode_(mode), settings_(settings), state_(state), work_(work), ui_(ui), services_(services) {}

    Outcome run(ArchiveAnswer archives) {
        // All or nothing, and no other writer meanwhile.
        std::unique_ptr<store::Database> database = store::Database::openForWriting(settings_.databaseName, ui_);
        if (!database) return Outcome::NotWritten;
        store::CommandContext command{*database, work_, state_, ui_};
        store::CurrentDisk& disk = state_.currentDisk;
        ListingRemover removeListing(mode_ == RegistrationMode::Oasys ? oasysListingPath(settings_.databaseName)
                                                                      : std::string());
        disk.entryCount = 0;
        if (store::findVolumeByLabel(*database, work_, state_) >= 0) {
            if (ui_.ask(reRegistrationQuestion(state_.currentVolume, disk)) != kYes) return Outcome::Declined;
            reRegistration_ = true;
        } else if (database->failed()) {
            return Outcome::NotWritten;
        } else if (!roomForNewDisk(*database, work_)) {
            ui_.failure({FailureKind::DatabaseFull, settings_.databaseName});
            return Outcome::DatabaseFull;
        }

        bool openArchives = false;
        if (mode_ == RegistrationMode::Directory) {
            openArchives = archives == ArchiveAnswer::Yes ||
                           (archives == ArchiveAnswer::Ask && ui_.ask(messages::archiveQuestion()) == kYes);
        }
        ui_.status({StatusKind::Stage,
                    std::string(mode_ == RegistrationMode::Directory ? messages::kSearchingDirectories
                                                                     : messages::kSearchingOasys)});

        // The first write fixes the volume number that every entry carries.
        // Without it nothing can be registered (the write has said why).
        if (store::writeVolumeRecord(*database, work_, state_) < 0) return Outcome::NotWritten;
        unsigned entries = produceEntries(command, openArchives);
        disk.entryCount = static_cast<std::uint16_t>(entries);
        store::writeVolumeRecord(*database, work_, state_);
        // A write that went wrong undoes the whole disk (said): no count of
        // entries that are not all there.
        if (!database->commit()) return Outcome::NotWritten;

        ui_.status({StatusKind::Final, messages::registered(disk.label, entries),
                    mode_ == RegistrationMode::Directory ? disk.drive : '\0'});
        return Outcome::Registered;
    }

private:
    // The entries of the disk under the volume number that the volume
    // record has just been given; how many were stored.
    unsigned produceEntries(store::CommandContext& command, bool openArchives) {
        store::Insertion insertion;
        insertion.volume = state_.selectedVolume;
        insertion.kind = reRegistration_ ? store::kReRegistration : store::kNewRegistration;
        // The index and the dictionaries are open only within this scope.
        store::OpenFileTable files(command.database, command.work);
        if (!files.openIndex(store::IndexMode::UpdateOrCreate)) return 0;
        if (reRegistration_ && !store::markVolumeEntriesFree(files, insertion.volume)) return 0;
        files.prepareCache();
        if (mode_ == RegistrationMode::Directory) {
            std::unique_ptr<platform::Drive> drive = services_.openDrive(state_.currentDisk.drive);
            if (drive) {
                WalkContext walk{*drive, state_.currentDisk.drive, files, insertion, settings_, ui_, openArchives, unread_};
                walkDrive(walk);
            }
        } else {
            importOasysDocuments(files, insertion, settings_, ui_);
        }
        files.closeIndex();
        files.releaseCache();
        return insertion.entryCounter;
    }

    RegistrationMode mode_;
    const Settings& settings_;
    store::StoreState& state_;
    WorkBuffer& work_;
    FrontEnd& ui_;
    const DriveServices& services_;
    bool reRegistration_ = false;  // the disk was found under its label
    UnreadParts unread_;
};

}  // namespace

int countVolumes(const Settings& settings, WorkBuffer& work) {
    store::VolumeList list;
    return store::readVolumeList(settings.databaseName, work, list);
}

bool tableIsFull(int count) { return count != -1 && static_cast<std::int16_t>(count) < 0; }

Outcome registerDisk(RegistrationMode mode, ArchiveAnswer archives, const Settings& settings,
                     store::StoreState& state, WorkBuffer& work, FrontEnd& ui, const DriveServices& services) {
    return Registration(mode, settings, state, work, ui, services).run(archives);
}

void registerDrive(char letter, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                   FrontEnd& ui, const DriveServices& services) {
    int count = countVolumes(settings, work);
    if (count == -1) ui.status({StatusKind::Stage, messages::noVolumes(settings.databaseName)});
    if (tableIsFull(count)) {
        ui.failure({FailureKind::DatabaseFull, settings.databaseName});
        return;
    }
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    state.currentDisk.drive = letter;
    std::unique_ptr<platform::Drive> drive = services.openDrive(letter);
    if (!drive) {
        state.currentDisk.label.clear();
        ui.failure({FailureKind::NoLabel, {}});
        return;
    }
    if (obtainLabelWithoutPrompt(*drive, state.currentDisk, ui) != kYes) return;
    drive.reset();
    Outcome outcome = registerDisk(RegistrationMode::Directory, settings.archives ? ArchiveAnswer::Yes : ArchiveAnswer::No,
                                   settings, state, work, ui, services);
    if (outcome == Outcome::Declined) ui.status({StatusKind::Final, std::string(messages::kReRegistrationDeclined)});
}

}  // namespace mox::registration
