#include "core/register/registration.h"

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <set>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/register/label.h"
#include "core/register/oasys.h"
#include "core/register/source_identity.h"
#include "core/register/walker.h"
#include "core/store/command.h"
#include "core/store/database.h"
#include "core/store/disk_line.h"
#include "core/store/file_index.h"
#include "core/store/open_file_table.h"
#include "core/store/source_table.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/quoting.h"

namespace mox::registration {

namespace {

// The label prompt reads into an 80-byte line buffer.
constexpr std::size_t kLabelLineBuffer = 80;
// Parts of a disk named in its warning; the rest are counted.
constexpr std::size_t kPartsNamed = 5;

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

// One differing figure is enough. The entry count is not compared, since the current disk's count
// is still 0 when the question is built.
bool figuresDiffer(const store::VolumeRecord& stored, const store::CurrentDisk& disk) {
    return stored.labelDate != disk.labelDate || stored.labelTime != disk.labelTime ||
           stored.totalBytes != disk.totalBytes || stored.freeBytes != disk.freeBytes;
}

// The notice for a disk found under its label, with both disk lines.
Question reRegistrationQuestion(const store::VolumeRecord& stored, const store::CurrentDisk& disk) {
    std::string notice = format("%s は登録済みです", shownText(disk.label).c_str());
    if (figuresDiffer(stored, disk)) notice += "が，デイスク内容が変更されています";
    Question question;
    question.paragraphs.push_back({Marker::Notice, {notice}});
    question.paragraphs.push_back(
        {std::nullopt,
         {format("ＤＢ : %s %6d 件", store::formatDiskLine(stored).c_str(), static_cast<int>(stored.entryCount)),
          format("ﾃﾞｨｽｸ: %s", store::formatDiskLine(disk).c_str())}});
    question.prompt = "再登録しますか？";
    question.defaultAnswer = kYes;
    question.kind = QuestionKind::KnownDisk;
    return question;
}

// What could not be read, for the warning: the count, then the first
// parts by name.
std::string unreadText(const UnreadParts& unread) {
    std::vector<std::string> parts;
    if (unread.label) parts.push_back("ラベル");
    for (const std::string& path : unread.directories) parts.push_back(path);
    for (const std::string& path : unread.archives) parts.push_back(path);
    for (const std::string& path : unread.commentFiles) parts.push_back(path);
    std::string text = format("%u か所", static_cast<unsigned>(parts.size()));
    for (std::size_t i = 0; i < parts.size() && i < kPartsNamed; ++i) text += (i == 0 ? "：" : "，") + parts[i];
    if (parts.size() > kPartsNamed) text += " ほか";
    return text;
}

// A disk read only in part, registered before: the old entries stay unless
// the user wants the part that was read instead (default No).
Question replaceWithPartialQuestion(const store::CurrentDisk& disk, const UnreadParts& unread) {
    Question question;
    question.paragraphs.push_back({Marker::Warning, {messages::failureText({FailureKind::PartsUnread, unreadText(unread)})}});
    question.prompt = format("%s の登録済みの内容を，読めた部分だけで置き換えますか？", shownText(disk.label).c_str());
    question.defaultAnswer = kNo;
    question.kind = QuestionKind::ReplaceWithPartial;
    return question;
}

// The OASYS tool's listing lives to the end of the registration, whichever
// way it ends.
class ListingRemover {
public:
    // An empty path means there is nothing to delete, which is how directory mode passes through
    // the same code.
    explicit ListingRemover(std::string path) : path_(std::move(path)) {}
    ~ListingRemover() {
        if (!path_.empty()) platform::removeFile(path_);
    }
    // A copy would delete the same listing a second time, and at the end of the wrong scope.
    ListingRemover(const ListingRemover&) = delete;
    ListingRemover& operator=(const ListingRemover&) = delete;

private:
    std::string path_;
};

// A run of new disks registered into one transaction (a shelf by the
// command line): the database, its files and their look-ups are opened once
// for all of them, and committed every so many disks and at the end. A disk
// is whole or absent at every commit; a failure undoes the disks since the
// last one.
struct Group {
    std::unique_ptr<store::Database> database;
    std::unique_ptr<store::OpenFileTable> files;
    std::vector<DiskSummary> pending;  // told when they are committed
    std::chrono::steady_clock::time_point started;
};

class Registration {
public:
    Registration(RegistrationMode mode, const Settings& settings, store::StoreState& state, WorkBuffer& work,
                 FrontEnd& ui, const DriveServices& services, UnreadParts& unread, Group* group = nullptr,
                 const store::SourceRecord* source = nullptr, int sourceVolume = -1)
        : mode_(mode), settings_(settings), state_(state), work_(work), ui_(ui), services_(services),
          unread_(unread), group_(group), source_(source), sourceVolume_(sourceVolume) {}

    Outcome run(ArchiveAnswer archives) {
        // All or nothing, and no other writer meanwhile (a group's
        // transaction, or the disk's own).
        std::unique_ptr<store::Database> own;
        if (!group_) {
            own = store::Database::openForWriting(settings_.databaseName, ui_);
            if (!own) return Outcome::NotWritten;
        }
        store::Database& database = group_ ? *group_->database : *own;
        store::CommandContext command{database, work_, state_, ui_};
        store::CurrentDisk& disk = state_.currentDisk;
        ListingRemover removeListing(mode_ == RegistrationMode::Oasys ? oasysListingPath(settings_.databaseName)
                                                                      : std::string());
        disk.entryCount = 0;
        // A disk of a group has been looked up already, and is new (see
        // registerDisks).
        if (group_) state_.selectedVolume = -1;
        if (!group_ && (knownBySource(database) || store::findVolumeByLabel(database, work_, state_) >= 0)) {
            if (ui_.ask(reRegistrationQuestion(state_.currentVolume, disk)) != kYes) return Outcome::Declined;
            reRegistration_ = true;
        } else if (database.failed()) {
            return Outcome::NotWritten;
        } else if (!roomForNewDisk(database, work_)) {
            ui_.failure({FailureKind::DatabaseFull, settings_.databaseName});
            return Outcome::DatabaseFull;
        }

        bool openArchives = false;
        if (mode_ == RegistrationMode::Directory) {
            Question question = messages::archiveQuestion();
            question.kind = QuestionKind::Archives;
            openArchives = archives == ArchiveAnswer::Yes || (archives == ArchiveAnswer::Ask && ui_.ask(question) == kYes);
        }
        ui_.status({StatusKind::Stage,
                    std::string(mode_ == RegistrationMode::Directory ? messages::kSearchingDirectories
                                                                     : messages::kSearchingOasys)});

        // The first write fixes the volume number that every entry carries.
        // Without it nothing can be registered (the write has said why).
        if (store::writeVolumeRecord(database, work_, state_) < 0) return Outcome::NotWritten;
        unsigned entries = produceEntries(command, openArchives);
        disk.entryCount = static_cast<std::uint16_t>(entries);
        store::writeVolumeRecord(database, work_, state_);
        // What could not be read never replaces what the catalogue knew of
        // the disk unless the user wants it so: the old entries stay as
        // they are, and nothing of this walk is kept. (A group takes no
        // known disk: see registerDisks.)
        if (reRegistration_ && unread_.any() && !database.failed() &&
            ui_.ask(replaceWithPartialQuestion(disk, unread_)) != kYes) {
            ui_.failure({FailureKind::PartialKept, shownText(disk.label)});
            return Outcome::Kept;
        }
        // Where the entries came from, in the same transaction: a volume
        // registered again from a drive that is no image or folder has no
        // source any more.
        if (!database.failed()) {
            if (source_) {
                store::SourceRecord record = *source_;
                record.volume = static_cast<std::uint16_t>(state_.selectedVolume);
                // A folder is signed by the walk that registered it.
                if (signsFolder()) {
                    record.size = signature_.size();
                    record.checksum = signature_.value();
                }
                store::writeSource(database, record);
            } else if (reRegistration_) {
                store::freeSource(database, state_.selectedVolume);
            }
        }
        // A write that went wrong undoes the whole disk (said): no count of
        // entries that are not all there. A group's disk stands at the
        // group's commit.
        if (database.failed() || (own && !own->commit())) return Outcome::NotWritten;

        ui_.status({StatusKind::Final, messages::registered(disk.label, entries),
                    mode_ == RegistrationMode::Directory ? disk.drive : '\0'});
        if (unread_.any()) ui_.failure({FailureKind::PartsUnread, unreadText(unread_)});
        return Outcome::Registered;
    }

private:
    // The volume the source table names for the disk's source: its record
    // becomes the current volume record, as a look-up by label makes it.
    bool knownBySource(store::Database& database) {
        if (sourceVolume_ < 0) return false;
        store::VolumeList list;
        store::readVolumeList(database, work_, list);
        const store::VolumeNode* node = list.find(sourceVolume_);
        if (!node) return false;
        state_.currentVolume = node->record;
        state_.selectedVolume = sourceVolume_;
        return true;
    }

    // The entries of the disk under the volume number that the volume
    // record has just been given; how many were stored.
    unsigned produceEntries(store::CommandContext& command, bool openArchives) {
        store::Insertion insertion;
        insertion.volume = state_.selectedVolume;
        insertion.kind = reRegistration_ ? store::kReRegistration : store::kNewRegistration;
        // The index and the dictionaries are open only within this scope,
        // or a group's.
        std::unique_ptr<store::OpenFileTable> own;
        if (!group_) own = std::make_unique<store::OpenFileTable>(command.database, command.work);
        store::OpenFileTable& files = group_ ? *group_->files : *own;
        if (!files.indexOpen() && !files.openIndex(store::IndexMode::UpdateOrCreate)) return 0;
        if (reRegistration_ && !store::markVolumeEntriesFree(files, insertion.volume)) return 0;
        files.prepareCache();
        if (mode_ == RegistrationMode::Directory) {
            std::unique_ptr<platform::Drive> drive = services_.openDrive(state_.currentDisk.drive);
            if (drive && drive->ready()) {
                WalkContext walk{*drive, state_.currentDisk.drive, files, insertion, settings_, ui_, openArchives,
                                 unread_};
                if (signsFolder()) walk.signature = &signature_;
                walkDrive(walk);
            } else {
                // The disk whose label was just read is gone: its root is a
                // part that could not be read, not an empty disk.
                unread_.directories.push_back(std::string(1, state_.currentDisk.drive) + ":\\");
            }
        } else {
            importOasysDocuments(files, insertion, settings_, ui_);
        }
        if (!group_) {
            files.closeIndex();
            files.releaseCache();
        }
        return insertion.entryCounter;
    }

    RegistrationMode mode_;
    const Settings& settings_;
    store::StoreState& state_;
    WorkBuffer& work_;
    FrontEnd& ui_;
    const DriveServices& services_;
    UnreadParts& unread_;
    Group* group_;
    bool signsFolder() const { return source_ && source_->kind == store::SourceKind::Folder; }

    const store::SourceRecord* source_;  // the image or folder it is read from, or none
    FolderSignature signature_;          // a folder's, from the walk
    int sourceVolume_;                   // the volume registered from that source before, or -1
    bool reRegistration_ = false;  // the disk was found under its label
};

// The local time now, as DOS dates a label.
platform::DosDateTime dosNow() {
    const std::time_t now = std::time(nullptr);
    // The programs are single-threaded: localtime's shared result is safe.
    const std::tm* t = std::localtime(&now);
    if (!t) return platform::packDosDateTime(1980, 1, 1, 0, 0, 0);
    return platform::packDosDateTime(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

// The label the disk has now; a drive that is missing altogether has none.
LabelRead labelOf(platform::Drive* drive, store::CurrentDisk& disk) {
    if (drive) return readLabel(*drive, disk);
    disk.label.clear();
    disk.labelDate = 0;
    disk.labelTime = 0;
    return LabelRead::None;
}

Question labelRightQuestion(const store::CurrentDisk& disk) {
    Question question;
    question.paragraphs.push_back({std::nullopt, {format("ディスクは %s です", store::formatDiskLine(disk).c_str())}});
    question.prompt = "よろしいですか";
    question.defaultAnswer = kYes;
    question.kind = QuestionKind::LabelRight;
    return question;
}

Question generateLabelQuestion(const std::string& hint) {
    Question question;
    Question::Paragraph warning{Marker::Warning, {messages::failureText({FailureKind::NoLabel, {}})}};
    if (!hint.empty()) warning.lines.push_back(hint);
    question.paragraphs.push_back(std::move(warning));
    question.prompt = "ラベルを自動生成しますか";
    question.defaultAnswer = kYes;
    question.kind = QuestionKind::GenerateLabel;
    return question;
}

// The label the user gives at the prompt, or a generated one ("/" there,
// or Yes to generating): nothing when the user cancelled.
std::optional<std::string> newLabelFor(bool generate, const Settings& settings, WorkBuffer& work, FrontEnd& ui,
                                       const GivenLabels& given) {
    for (;;) {
        if (generate) {
            if (std::optional<std::string> label = nextGeneratedLabel(settings, work, given)) return label;
            ui.failure({FailureKind::LabelNotMade, {}});
            generate = false;
        }
        LinePrompt prompt;
        prompt.lines.push_back("ラベルを指定して下さい（CRｷｰのみで中止，/ｷｰで自動生成）");
        prompt.prompt = "新ラベル名: ";
        prompt.capacity = kLabelLineBuffer;
        std::string typed = ui.promptLine(prompt);
        if (typed.empty()) return std::nullopt;
        if (typed[0] == '/') {
            generate = true;
            continue;
        }
        return typed;
    }
}

int settleConfirmed(char letter, const Settings& settings, WorkBuffer& work, store::CurrentDisk& disk, FrontEnd& ui,
                    const DriveServices& services, GivenLabels& given) {
    bool hintShown = false;
    for (;;) {
        // Opened anew on every pass: the label write has just changed the
        // disk behind any drive opened before it.
        std::unique_ptr<platform::Drive> drive = services.openDrive(letter);
        if (labelOf(drive.get(), disk) == LabelRead::Unreadable) {
            ui.failure({FailureKind::LabelUnreadable, std::string(1, letter)});
            return kNo;
        }
        bool generate = false;
        if (!disk.label.empty()) {
            readFreeSpace(*drive, disk);
            if (ui.ask(labelRightQuestion(disk)) == kYes) return kYes;
        } else {
            std::string hint;
            if ((!drive || !drive->ready()) && !hintShown && services.notReadyHint) {
                hint = services.notReadyHint(letter);
                while (!hint.empty() && hint.back() == '\n') hint.pop_back();
                hintShown = true;
            }
            generate = ui.ask(generateLabelQuestion(hint)) == kYes;
        }
        std::optional<std::string> label = newLabelFor(generate, settings, work, ui, given);
        if (!label) return kEsc;
        // Whatever the write does, the label read that follows shows it.
        if (services.writeLabel) services.writeLabel(letter, *label);
    }
}

int settleGenerated(char letter, const RegistrationRequest& request, const Settings& settings, WorkBuffer& work,
                    store::CurrentDisk& disk, FrontEnd& ui, const DriveServices& services, GivenLabels& given,
                    const std::optional<std::string>& catalogued) {
    std::unique_ptr<platform::Drive> drive = services.openDrive(letter);
    switch (labelOf(drive.get(), disk)) {
        case LabelRead::Found: break;
        case LabelRead::Unreadable: ui.failure({FailureKind::LabelUnreadable, std::string(1, letter)}); return kNo;
        case LabelRead::None: {
            if (request.labels == LabelPolicy::Require) {
                ui.failure({FailureKind::NoLabel, {}});
                return kNo;
            }
            // The label the menu would generate, written as it would write
            // it; a disk registered before keeps the label it had then.
            std::optional<std::string> label = catalogued ? catalogued : nextGeneratedLabel(settings, work, given);
            if (!label) {
                ui.failure({FailureKind::LabelNotMade, {}});
                return kNo;
            }
            if (!request.writeLabels) {
                disk.label = *label;
                disk.labelOfCatalogue = true;
                break;
            }
            if (!services.writeLabel || services.writeLabel(letter, *label) != platform::LabelWrite::Written) {
                ui.failure({FailureKind::LabelNotWritten, *label});
                return kNo;
            }
            // On the disk now, whatever becomes of its registration.
            given.insert(*label);
            drive = services.openDrive(letter);
            if (labelOf(drive.get(), disk) != LabelRead::Found || disk.label != *label) {
                ui.failure({FailureKind::LabelNotReadBack, *label});
                return kNo;
            }
            break;
        }
    }
    readFreeSpace(*drive, disk);
    return kYes;
}

// The drive map's OASYS tool run into its listing, and the volume name
// taken from it: kYes with the disk's label and figures set, or kEsc (said).
int runOasysTool(const Settings& settings, store::CurrentDisk& disk, FrontEnd& ui, const DriveServices& services) {
    const std::string listing = oasysListingPath(settings.databaseName);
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
    ui.status({StatusKind::Stage, command});
    // A tool that fails leaves an empty or unusable listing, which says so
    // below; its exit status tells nothing more.
    if (services.runCommand) services.runCommand(command);
    return readOasysVolumeName(settings, disk, ui);
}

// Whether one more disk follows.
bool anotherDisk(FrontEnd& ui) {
    return ui.ask({{}, "続けて別のディスクも処理しますか？", kYes, QuestionKind::AnotherDisk}) == kYes;
}

// The label of the volume the source table has for a source (its number
// and record set), or nothing when it has none.
std::optional<std::string> sourceLabel(store::Database& database, WorkBuffer& work, const store::SourceRecord& source,
                                       int& volume, store::SourceRecord& stored, store::VolumeRecord& storedVolume) {
    std::optional<store::SourceRecord> record = store::storedSource(database, source);
    if (!record) return std::nullopt;
    store::VolumeList list;
    store::readVolumeList(database, work, list);
    const store::VolumeNode* node = list.find(record->volume);
    if (!node) return std::nullopt;
    volume = record->volume;
    stored = std::move(*record);
    storedVolume = node->record;
    return node->record.labelText();
}

// Whether a volume carries the label and was registered from a source of
// its own (a volume without one, from a drive or from before the table,
// is the known disk it always was).
bool labelOfOtherSource(store::Database& database, WorkBuffer& work, const std::string& label) {
    store::StoreState probe;
    probe.currentDisk.label = label;
    const int volume = store::findVolumeByLabel(database, work, probe);
    return volume >= 0 && store::sourceOfVolume(database, volume).has_value();
}

// Every label a volume carries, and the run's.
std::set<std::string> carriedLabels(const Settings& settings, WorkBuffer& work, const GivenLabels& given) {
    std::set<std::string> carried(given.begin(), given.end());
    store::VolumeList list;
    store::readVolumeList(settings.databaseName, work, list);
    for (const store::VolumeNode& node : list.volumes) carried.insert(node.record.labelText());
    return carried;
}

DiskEnd endOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Registered: return DiskEnd::Registered;
        case Outcome::Declined: return DiskEnd::Declined;
        case Outcome::DatabaseFull: return DiskEnd::DatabaseFull;
        case Outcome::NotWritten: return DiskEnd::NotRegistered;
        case Outcome::Kept: return DiskEnd::Kept;
    }
    return DiskEnd::NotRegistered;
}

}  // namespace

int countVolumes(const Settings& settings, WorkBuffer& work) {
    return store::usedVolumeCount(settings.databaseName, work);
}

// -1 is excluded first because it means no volumes, though it is negative too. For example, 32767
// stays positive in 16 bits and is not full, while 32768 becomes -32768 and is.
bool tableIsFull(int count) { return count != -1 && static_cast<std::int16_t>(count) < 0; }

std::optional<std::string> nextGeneratedLabel(const Settings& settings, WorkBuffer& work, const GivenLabels& given) {
    const int records = store::volumeRecordCount(settings.databaseName);
    if (records < 0) return std::nullopt;
    const std::set<std::string> carried = carriedLabels(settings, work, given);
    // The number the record count gives, as ever, unless a volume or a disk
    // of this run has it already (deleted volumes leave records behind, so
    // the count can fall on a label that is still in use).
    for (int n = records;; ++n) {
        std::string label = generatedLabel(settings.labelPrefix, n);
        if (!carried.contains(label)) return label;
    }
}

int settleLabel(char letter, const RegistrationRequest& request, const Settings& settings, WorkBuffer& work,
                store::CurrentDisk& disk, FrontEnd& ui, const DriveServices& services, GivenLabels& given,
                const std::optional<std::string>& catalogued) {
    disk.drive = letter;
    // Nothing to ask about a letter that names nothing: no label to make
    // and no disk to write it onto.
    if (services.assigned && !services.assigned(letter)) {
        ui.failure({FailureKind::DriveNotAssigned, std::string(1, letter)});
        return kChooseDriveAgain;
    }
    if (request.labels == LabelPolicy::Confirm) return settleConfirmed(letter, settings, work, disk, ui, services, given);
    return settleGenerated(letter, request, settings, work, disk, ui, services, given, catalogued);
}

std::string deriveLabel(std::string_view label, const std::set<std::string>& carried) {
    for (unsigned n = 2;; ++n) {
        const std::string suffix = "~" + std::to_string(n);
        const std::size_t room = kLabelMax > suffix.size() ? kLabelMax - suffix.size() : 0;
        std::string derived = cutAtCharacterBoundary(label, room) + suffix;
        if (!carried.contains(derived)) return derived;
    }
}

Outcome storeDisk(RegistrationMode mode, ArchiveAnswer archives, const Settings& settings,
                     store::StoreState& state, WorkBuffer& work, FrontEnd& ui, const DriveServices& services,
                     UnreadParts* unread, const store::SourceRecord* source) {
    UnreadParts own;
    return Registration(mode, settings, state, work, ui, services, unread ? *unread : own, nullptr, source)
        .run(archives);
}

void registerDisks(const RegistrationRequest& request, const Settings& settings, store::StoreState& state,
                   WorkBuffer& work, FrontEnd& ui, const DriveServices& services) {
    const int count = countVolumes(settings, work);
    ui.volumeCount(settings.databaseName, count);
    if (tableIsFull(count)) {
        ui.failure({FailureKind::DatabaseFull, settings.databaseName});
        return;
    }
    const bool grouping = request.groupDisks > 1 && request.mode == RegistrationMode::Directory;
    Group group;
    // The disks of the group stand now, or none of them does (said).
    auto commitGroup = [&] {
        if (!group.database) return;
        group.files.reset();
        const bool committed = group.database->commit();
        group.database.reset();
        for (DiskSummary& summary : group.pending) {
            if (!committed) {
                summary.end = DiskEnd::NotRegistered;
                summary.entries = 0;
            }
            ui.diskDone(summary);
        }
        group.pending.clear();
    };
    auto openGroup = [&] {
        group.database = store::Database::openForWriting(settings.databaseName, ui);
        if (!group.database) return false;
        group.files = std::make_unique<store::OpenFileTable>(*group.database, work);
        group.started = std::chrono::steady_clock::now();
        return true;
    };
    // A look-up in the catalogue as the group has it, or as it stands.
    auto lookUp = [&](const std::function<void(store::Database&)>& look) {
        if (group.database) return look(*group.database);
        std::unique_ptr<store::Database> reading = store::Database::openForReading(settings.databaseName, ui);
        if (reading) look(*reading);
    };
    // Whether the disk's label is in the catalogue (as the group has it).
    auto known = [&] {
        store::StoreState probe = state;
        if (group.database) return store::findVolumeByLabel(*group.database, work, probe) >= 0;
        return store::findVolumeByLabel(settings.databaseName, work, probe) >= 0;
    };

    GivenLabels given;
    char previous = 0;
    // A folder is signed by its registration's walk; only a look at
    // whether a known one changed walks it before (--update).
    auto identified = [](std::string_view path, bool signFolder) {
        std::optional<store::SourceRecord> record = identifySource(path, signFolder);
        if (record) {
            record->registered =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
        }
        return record;
    };
    // The disk's image or folder, the volume the table has for it and its
    // record there.
    std::optional<store::SourceRecord> source;
    int sourceVolume = -1;
    store::SourceRecord stored;
    auto run = [&] {
        for (;;) {
            store::CurrentDisk& disk = state.currentDisk;
            DiskSummary summary;
            if (request.mode == RegistrationMode::Directory) {
                int letter = ui.chooseDrive({settings.databaseName, previous});
                if (letter == kEsc) return;
                if (letter >= 'a' && letter <= 'z') letter = letter - 'a' + 'A';
                if (letter < 'A' || letter > 'Z') return;
                const char before = previous;
                previous = static_cast<char>(letter);
                disk = store::CurrentDisk{};
                disk.drive = previous;
                source.reset();
                sourceVolume = -1;
                // The disk's image or folder: its volume, when the table has
                // one, found by its path before its label is settled (a disk
                // without a label keeps the one it was catalogued under).
                std::optional<std::string> path = services.sourcePath ? services.sourcePath(previous) : std::nullopt;
                std::optional<std::string> catalogued;
                store::VolumeRecord storedVolume;
                auto unreadable = [&] {
                    ui.failure({FailureKind::CannotRead, *path});
                    summary.label = disk.label;
                    commitGroup();
                    ui.diskDone(summary);
                    return anotherDisk(ui);
                };
                // The menu knows a disk by its label alone, as ever.
                if (path && request.distinctSources) {
                    std::optional<store::SourceRecord> where = locateSource(*path);
                    if (!where) {
                        if (!unreadable()) return;
                        continue;
                    }
                    lookUp([&](store::Database& database) {
                        catalogued = sourceLabel(database, work, *where, sourceVolume, stored, storedVolume);
                    });
                }
                const int settled =
                    settleLabel(previous, request, settings, work, disk, ui, services, given, catalogued);
                if (settled == kEsc) return;
                if (settled == kChooseDriveAgain) {
                    previous = before;
                    continue;
                }
                // Its figures as they are now, a label just written included.
                // An image that cannot be read to its end has none: it is
                // registered as far as it can be read (the walk says what
                // it could not), without a source, and so read again next
                // time.
                if (settled == kYes && path) source = identified(*path, catalogued && request.onlyChanged);
                if (source) {
                    if (catalogued && request.onlyChanged && stored.sameContents(*source)) {
                        summary.end = DiskEnd::Unchanged;
                        summary.label = *catalogued;
                        commitGroup();
                        ui.diskDone(summary);
                        if (!anotherDisk(ui)) return;
                        continue;
                    }
                }
                if (settled == kYes && disk.labelOfCatalogue) {
                    // A label of the catalogue's alone is dated as one
                    // written would be: when it was given.
                    const platform::DosDateTime given = catalogued
                                                            ? platform::DosDateTime{storedVolume.labelDate,
                                                                                    storedVolume.labelTime}
                                                            : dosNow();
                    disk.labelDate = given.date;
                    disk.labelTime = given.time;
                }
                if (settled == kYes && catalogued) {
                    // Its volume keeps the label it was catalogued under.
                    disk.label = *catalogued;
                } else if (settled == kYes && source && request.distinctSources) {
                    bool other = false;
                    lookUp([&](store::Database& database) { other = labelOfOtherSource(database, work, disk.label); });
                    if (other) {
                        summary.derivedFrom = disk.label;
                        disk.label = deriveLabel(disk.label, carriedLabels(settings, work, given));
                    }
                }
                // No other disk of this run gets the label this one carries.
                if (settled == kYes) given.insert(disk.label);
                if (settled != kYes) {
                    summary.label = disk.label;
                    commitGroup();
                    ui.diskDone(summary);
                    if (!anotherDisk(ui)) return;
                    continue;
                }
            } else if (runOasysTool(settings, disk, ui, services) == kEsc) {
                return;
            }
            UnreadParts unread;
            // A known disk goes alone: what it read only in part must be
            // able to go again without the disks before it.
            const bool alone = !grouping || sourceVolume >= 0 || known();
            if (alone) commitGroup();
            Outcome outcome = Outcome::NotWritten;
            const store::SourceRecord* from = source ? &*source : nullptr;
            if (alone) {
                outcome = Registration(request.mode, settings, state, work, ui, services, unread, nullptr, from,
                                       sourceVolume)
                              .run(request.archives);
            } else if (group.database || openGroup()) {
                outcome = Registration(request.mode, settings, state, work, ui, services, unread, &group, from)
                              .run(request.archives);
            }
            summary.end = endOf(outcome);
            summary.label = disk.label;
            summary.entries = outcome == Outcome::Registered ? disk.entryCount : 0;
            summary.unreadParts = unread.count();
            if (!alone && outcome == Outcome::Registered) {
                group.pending.push_back(summary);
                const auto elapsed = std::chrono::steady_clock::now() - group.started;
                if (group.pending.size() >= request.groupDisks ||
                    elapsed >= std::chrono::milliseconds(request.groupMilliseconds)) {
                    commitGroup();
                }
            } else {
                // A group that failed is undone: its disks are told with this one.
                if (!alone) commitGroup();
                ui.diskDone(summary);
            }
            if (outcome == Outcome::DatabaseFull) return;
            // The OASYS tool has no prompt to stop at, and the same floppy
            // is most likely still in the drive: running it again at once
            // would ask the same question for ever. The user says instead
            // whether another floppy follows.
            if (outcome == Outcome::Declined && request.mode == RegistrationMode::Directory) continue;
            if (!anotherDisk(ui)) return;
        }
    };
    run();
    commitGroup();
}

}  // namespace mox::registration
