/*
 * Runs the program from its command line with nobody to answer questions. The options before the
 * first long word are laid over the configuration's settings, the words after it are parsed into
 * one structure, and the command then goes to registration, to the duplicates report, to
 * extraction or to a query over one or more databases. Registration is driven from below: the
 * registering code calls back into a front end that hands it one path after another, answers its
 * questions and prints a line for each finished disk. Queries run database by database and join
 * their outcomes into one exit status.
 */
#include "console/command_words.h"
#include "console/source_lines.h"

#include "console/catalogue_words.h"
#include "console/command_output.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/reused_drive.h"
#include "console/record_output.h"
#include "console/registration_dialogue.h"
#include "core/frontend.h"
#include "core/messages.h"
#include "core/register/label.h"
#include "core/register/registration.h"
#include "core/search/report_format.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "core/store/database.h"
#include "core/store/store_state.h"
#include "core/store/volume_table.h"
#include "core/work_buffer.h"
#include "platform/defaults.h"
#include "platform/drive.h"

namespace mox::console {

namespace {

// Also the status when memory runs out, standard output cannot be written or a queried database
// fails, so a script cannot take 2 to mean bad words alone.
constexpr int kUsageError = 2;

// The front end of a command without a user: failures to standard error
// (without colours), the question of a known disk answered from the command
// line, no progress.
class UnattendedFrontEnd : public FrontEnd {
public:
    // The answer is fixed for the object's life; reset() leaves it alone.
    explicit UnattendedFrontEnd(int answer) : answer_(answer) {}

    void failure(const Failure& failure) override {
        ++failures_;
        complain(messages::boxText(failure));
    }
    int ask(const Question&) override {
        asked_ = true;
        return answer_;
    }
    void status(const Status& status) override {
        // Only a final status is kept, and a later one replaces it; passing ones are dropped,
        // since there is no status line to show them on.
        if (status.kind == StatusKind::Final) final_ = status.text;
    }
    void logLine(std::string_view) override {}
    void progressStart(std::string_view, std::uint32_t) override {}
    void progressStep(long) override {}
    void passStart(std::uint32_t, std::string_view) override {}
    void passProgress(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void passEnd() override {}
    bool goOn() override { return true; }
    void prescanStep(std::string_view, char) override {}
    void prescanHits(std::uint32_t) override {}
    void volumeCount(std::string_view, int) override {}
    int chooseDrive(const DrivePrompt&) override { return kEsc; }
    std::string promptLine(const LinePrompt&) override { return {}; }
    void diskDone(const DiskSummary&) override {}

    // Lets one front end serve several disks: after this, failures() and asked() speak only of
    // what has happened since.
    void reset() {
        failures_ = 0;
        asked_ = false;
        final_.clear();
    }
    int failures() const { return failures_; }
    bool asked() const { return asked_; }
    const std::string& finalText() const { return final_; }

private:
    int answer_;
    int failures_ = 0;
    bool asked_ = false;
    std::string final_;
};

// A report kept whole, then written to standard output when it has hits.
class KeptReport : public search::ReportSink {
public:
    bool begin() override {
        // The text of an earlier report would otherwise stay in front of the new one.
        text.clear();
        return true;
    }
    search::HeaderForm headerForm() const override { return search::HeaderForm::Console; }
    void write(std::string_view piece) override { text += piece; }
    std::string text;
};

// What parseWords found. A flag left false means the word was not given, so the settings' own
// value can still apply, as runQuery does with archives and directories.
struct Words {
    std::string command;
    std::string argument;            // the pattern, text or label
    std::vector<std::string> paths;  // --register
    std::vector<std::string> databases;
    std::optional<std::string> labelPrefix;
    bool archives = false;
    bool noArchives = false;  // --register: archive members left out
    bool directories = false;
    bool update = false;
    bool writeLabels = false;
    bool all = false;
    ReportFormat format = ReportFormat::Text;
};

// For these commands the next word is the argument whatever it looks like, so a search text may
// itself begin with "--".
bool takesArgument(std::string_view command) {
    return command == "--wild" || command == "--grep" || command == "--comment" || command == "--contents";
}

const char* const kCommands[] = {"--register", "--wild",       "--grep",   "--comment",
                                 "--volumes",  "--contents", "--duplicates", "--extract"};

// The words after the command; false (said) on a word that does not fit.
bool parseWords(const std::vector<std::string>& arguments, Words& words) {
    // Needs the command at element 1, where runCommandWords puts it after taking out the options
    // that stood before it.
    words.command = arguments[1];
    std::size_t i = 2;
    if (takesArgument(words.command)) {
        if (i >= arguments.size()) {
            complain(words.command + " には検索する文字列（または --contents にはラベル）が要ります");
            return false;
        }
        words.argument = arguments[i++];
    }
    const bool registering = words.command == "--register";
    for (; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Takes the following word as the value and moves i onto it, so that the loop's own step
        // then passes over it. As with a command's argument, a value beginning with "--" is taken
        // as it stands.
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                complain(word + " には値が要ります");
                return false;
            }
            into = arguments[++i];
            return true;
        };
        if (word == "--archives") {
            words.archives = true;
        } else if (word == "--no-archives" && registering) {
            words.noArchives = true;
        } else if (word == "--directories" && !registering && words.command != "--duplicates") {
            words.directories = true;
        } else if (word == "--all" && !registering) {
            words.all = true;
        } else if (word == "--format" && !registering && words.command != "--duplicates") {
            std::string name;
            if (!value(name)) return false;
            std::optional<ReportFormat> format = reportFormatNamed(name);
            if (!format) {
                complain(name + " という形式はありません（--format は text，tsv，json のどれかです）");
                return false;
            }
            words.format = *format;
        } else if (word == "--database") {
            std::string name;
            if (!value(name)) return false;
            // May be repeated: a query reads the databases in the order given. More than one is
            // refused for --register after the loop, once all the words are known.
            words.databases.push_back(name);
        } else if (word == "--update" && registering) {
            words.update = true;
        } else if (word == "--write-labels" && registering) {
            words.writeLabels = true;
        } else if (word == "--no-write" && registering) {
            // Nothing is written by default: kept for the scripts that say so.
        } else if (word == "--label-prefix" && registering) {
            std::string prefix;
            if (!value(prefix)) return false;
            words.labelPrefix = prefix;
        } else if (registering && !(word.size() >= 2 && word[0] == '-' && word[1] == '-')) {
            // Only a leading "--" makes a word an option here, so a path such as "-disk" is
            // accepted after --register. For the other commands a stray word falls through to the
            // refusal below.
            words.paths.push_back(word);
        } else {
            complain(word + " は " + words.command + " に使えません");
            return false;
        }
    }
    if (registering && words.databases.size() > 1) {
        complain("--register の --database は一つだけです");
        return false;
    }
    // PathRegistration relies on this: its path() falls back on element 0, which must exist.
    if (registering && words.paths.empty()) {
        complain("--register には登録するディスクイメージかフォルダのパスが要ります");
        return false;
    }
    return true;
}

// ---- --register ----

std::string troubleText(const std::string& path) {
    // The path is looked at afresh to find out why its drive was not ready. If this second look
    // finds no trouble, or only that it is unreadable, the general message after the switch is
    // used.
    const platform::PathTrouble trouble = platform::pathDriveTrouble(path);
    switch (trouble.kind) {
        case platform::PathTrouble::Missing: return messages::noSuchPath(path);
        case platform::PathTrouble::NotADisk: return messages::notADiskImage(path);
        case platform::PathTrouble::NoSuchPartition: return messages::noSuchPartition(trouble.image, trouble.partition);
        case platform::PathTrouble::Unreadable:
        case platform::PathTrouble::None: break;
    }
    return messages::pathUnreadable(path);
}

// The road's front end for the paths of the command line, one disk each:
// the drive it chooses is the next path (drive A: stands for it), every
// question is answered from the words, and each disk ends in a line of its
// own.
class PathRegistration final : public UnattendedFrontEnd {
public:
    // The stored answer is used for the question of a known disk: yes with --update, no without
    // it, which ends in the "already registered" line. The words are held by reference and must
    // outlive this object.
    PathRegistration(const Words& words) : UnattendedFrontEnd(words.update ? kYes : kNo), words_(words) {}

    // The functions made here ignore the drive letter and ask path() at the moment they are
    // called, so they follow the disk chosen last. They capture this object, which must stay in
    // place as long as they are used.
    registration::DriveServices services() {
        registration::DriveServices services;
        services.openDrive = [this](char) { return drives_.open(path()); };
        services.writeLabel = [this](char, std::string_view label) {
            // The label is written through the path and not through the drive that drives_ gave
            // out, so drives_ is told to forget before the disk changes.
            drives_.forget();
            return platform::writePathDriveLabel(path(), label);
        };
        services.sourcePath = [this](char) { return std::optional<std::string>(path()); };
        return services;
    }

    int chooseDrive(const DrivePrompt&) override {
        // Must come before next_ moves and reset() clears the count, or the failures of the disk
        // just left would be lost to its line.
        noteDisk();
        for (;;) {
            // next_ starts at the largest size_t, so the first step wraps it round to 0. With two
            // paths the calls try 0 and 1, and the third value, 2, ends the registration with
            // kEsc.
            ++next_;
            if (next_ >= words_.paths.size()) return kEsc;
            reset();
            labelSaid_ = false;
            if (drives_.open(path())->ready()) {
                // Only a path that opened is queued for a line from diskDone. One that did not is
                // complained of and counted below, and the loop goes on to the next path without
                // returning.
                told_.push_back({next_, 0, false});
                return 'A';
            }
            complain(troubleText(path()));
            ++failed_;
        }
    }

    int ask(const Question& question) override {
        switch (question.kind) {
            // The only question whose answer depends on --update; the others have fixed answers,
            // or follow --no-archives.
            case QuestionKind::KnownDisk: return UnattendedFrontEnd::ask(question);
            // A disk read only in part never replaces what was known of it;
            // what could not be read is said all the same.
            case QuestionKind::ReplaceWithPartial:
                for (const Question::Paragraph& paragraph : question.paragraphs) {
                    for (const std::string& line : paragraph.lines) {
                        complain(paragraph.marker ? std::string(markerText(*paragraph.marker)) + "　" + line : line);
                    }
                }
                return kNo;
            case QuestionKind::Archives: return words_.noArchives ? kNo : kYes;
            case QuestionKind::LabelRight:
            case QuestionKind::GenerateLabel:
            case QuestionKind::AnotherDisk:
            case QuestionKind::Other: return kYes;
        }
        // Reached only by a kind the switch does not name, which gets the answer that agrees to
        // nothing.
        return kNo;
    }

    void failure(const Failure& failure) override {
        // The label's failures name the path they belong to, and end the
        // disk's line.
        if (failure.kind == FailureKind::LabelNotWritten) {
            complain(path() + " にラベル " + failure.subject + " を書き込めません（--write-labels がなければ書かずに登録します）");
            // Returns without counting a failure: diskDone counts the disk by how it ended, and
            // this flag only keeps it from saying a second time that the disk was not registered.
            labelSaid_ = true;
            return;
        }
        if (failure.kind == FailureKind::LabelNotReadBack) {
            complain(path() + " に書いたラベル " + failure.subject + " が読めません");
            labelSaid_ = true;
            return;
        }
        // What could not be read is a warning of the disk's line, not a
        // failure of the disk.
        if (failure.kind == FailureKind::PartsUnread || failure.kind == FailureKind::PartialKept) {
            complain(messages::boxText(failure));
            // Passing this on to the base class would raise failures(), and diskDone would then
            // report a registered disk as failed.
            return;
        }
        // Counted, and so enough to turn the disk's line into "could not be registered", even if
        // its end is given as Registered.
        UnattendedFrontEnd::failure(failure);
    }

    // A disk's line comes when it is in the catalogue (the disks of a shelf
    // are committed together): by then the next disks may have been read.
    void diskDone(const DiskSummary& summary) override {
        // The disk may still be the current one, with its failures not yet copied into told_;
        // chooseDrive does that only on moving to the next path.
        noteDisk();
        if (told_.empty()) return;
        // Lines are matched to paths by order alone: the summaries must arrive in the order the
        // disks were chosen, one for each. If disks 0, 1 and 2 are read before a commit, the three
        // calls take 0, 1 and 2 from the front.
        const Disk disk = told_.front();
        told_.pop_front();
        const std::string& name = words_.paths[disk.path];
        const std::string label = shownText(summary.label);
        // The ends handled here say their line, add to one count and return; only Registered goes
        // on to the code below.
        switch (summary.end) {
            case DiskEnd::Declined:
                say(name + ": " + label + " は登録済みです（--update で登録しなおします）");
                ++skipped_;
                return;
            case DiskEnd::Kept:
                say(name + ": " + label + " は一部が読めなかったので更新していません");
                ++failed_;
                return;
            case DiskEnd::NotRegistered:
            case DiskEnd::DatabaseFull:
                if (!disk.labelSaid) say(name + ": " + label + " は登録できませんでした");
                ++failed_;
                return;
            // Counted apart from the skipped disks, and no reason for a failing exit status.
            case DiskEnd::Unchanged:
                say(name + ": " + messages::unchanged(summary.label));
                ++unchanged_;
                return;
            case DiskEnd::Registered: break;
        }
        // Tested before anything is added, so a disk with failures adds neither its entries nor
        // itself to the registered total.
        if (disk.failures > 0) {
            say(name + ": " + label + " は登録できませんでした");
            ++failed_;
            return;
        }
        entries_ += summary.entries;
        ++registered_;
        // Not a failure: the disk is in the catalogue, under another name.
        if (!summary.derivedFrom.empty()) {
            say(name + ": " + messages::derivedLabel(summary.derivedFrom, summary.label));
            // A derived or partly read disk is counted in registered_ as well, so these counts are
            // parts of that total and not to be added to it.
            ++derived_;
        }
        std::string line = name + ": " + messages::registered(summary.label, summary.entries);
        if (summary.unreadParts > 0) {
            line += format("（%u か所が読めませんでした）", static_cast<unsigned>(summary.unreadParts));
            ++partialCount_;
        }
        say(line);
    }

    // The summary line, and the exit status: 1 when a disk failed or was
    // read only in part.
    int finish() const {
        std::string text = format("登録 %d 枚，スキップ %d 枚，失敗 %d 枚，%lu 件", registered_, skipped_, failed_, entries_);
        if (unchanged_ > 0) text += format("，変更なし %d 枚", unchanged_);
        if (derived_ > 0) text += format("，別ラベル %d 枚", derived_);
        if (partialCount_ > 0) text += format("，一部読めず %d 枚", partialCount_);
        say(text);
        return failed_ > 0 || partialCount_ > 0 ? 1 : 0;
    }

private:
    struct Disk {
        std::size_t path;
        int failures;   // said while it was registered
        bool labelSaid;  // its label's failure ended its line already
    };

    // Before the first chooseDrive and after the last, next_ is no valid index; element 0 then
    // stands in, so that a late call still gets a path.
    const std::string& path() const { return words_.paths[next_ < words_.paths.size() ? next_ : 0]; }
    // What was said of the disk being registered, kept for its line.
    void noteDisk() {
        // Changes only the entry of the current path. If that path never opened, or its line has
        // already been said, no entry matches and nothing happens.
        for (Disk& disk : told_) {
            if (disk.path != next_) continue;
            disk.failures = failures();
            disk.labelSaid = labelSaid_;
        }
    }

    const Words& words_;
    ReusedDrive drives_;
    std::size_t next_ = static_cast<std::size_t>(-1);
    bool labelSaid_ = false;
    std::deque<Disk> told_;  // disks chosen whose line is still to come
    int registered_ = 0, skipped_ = 0, failed_ = 0, partialCount_ = 0, unchanged_ = 0, derived_ = 0;
    unsigned long entries_ = 0;
};

// The settings come by value, so the label prefix laid over them does not reach the caller's.
int runRegisterWords(const Words& words, Settings settings) {
    if (words.labelPrefix) setOption(settings, 'L', *words.labelPrefix);
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kUsageError;
    }
    store::StoreState state;
    PathRegistration ui(words);
    registration::RegistrationRequest request;
    request.mode = registration::RegistrationMode::Directory;
    request.labels = registration::LabelPolicy::Generate;
    request.writeLabels = words.writeLabels;
    request.distinctSources = true;
    // With --update the request also asks for changed disks only; a disk found the same ends as
    // Unchanged and is counted there.
    request.onlyChanged = words.update;
    // A shelf goes in by transactions of many disks: the files are opened
    // and their look-ups filled once a transaction, not once a disk.
    request.groupDisks = 64;
    request.groupMilliseconds = 2000;
    // Members are taken as the menu's question takes them by default; the
    // word of the command line stands over the configuration's -A.
    request.archives = words.noArchives ? registration::ArchiveAnswer::No : registration::ArchiveAnswer::Yes;
    const registration::DriveServices services = ui.services();
    // What happened to the disks is gathered in ui by its callbacks, so the result is taken from
    // finish() and not from this call.
    registration::registerDisks(request, settings, state, work, ui, services);
    return ui.finish();
}

// ---- queries ----

// The hits of one database, or nothing on an error (said).
std::optional<std::uint32_t> query(const Words& words, const Settings& settings, WorkBuffer& work,
                                   search::RecordSink& report, UnattendedFrontEnd& ui) {
    // Zero and nothing are different answers: zero is a search that ran and found no hit, nothing
    // is a database that could not be searched. runQuery makes status 1 of the first and 2 of the
    // second.
    store::StoreState state;
    const std::string& c = words.command;
    if (c == "--wild" || c == "--grep" || c == "--comment") {
        const search::SearchKind kind = c == "--wild"   ? search::SearchKind::Wild
                                        : c == "--grep" ? search::SearchKind::Grep
                                                        : search::SearchKind::Desc;
        return search::startSearch(kind, words.argument, settings, state, work, report, ui);
    }
    if (c == "--volumes") {
        std::optional<int> count = search::volumeListReport(settings, state, work, report, ui);
        if (!count) return std::nullopt;
        return static_cast<std::uint32_t>(*count);
    }
    // --contents LABEL: the volume of that label.
    store::VolumeList list;
    if (store::readVolumeList(settings.databaseName, work, list) < 0) {
        ui.failure({FailureKind::NoVolumes, settings.databaseName});
        return std::nullopt;
    }
    // The position in the list, counted from 0, is what selectListedVolume is given, so it must go
    // up for every volume passed over. A match on the third volume selects with 2.
    int line = 0;
    for (const store::VolumeNode& node : list.volumes) {
        // Labels are compared without regard to case, and the first match ends the search, even if
        // a later volume has the same label.
        if (equalsIgnoreCase(node.record.labelText(), words.argument)) {
            std::optional<std::uint32_t> total = search::selectListedVolume(settings, work, state, line);
            if (!total) return std::nullopt;
            return search::volumeContentsReport(settings, state, *total, settings.archives ? 'Y' : 'N', work,
                                                report, ui);
        }
        ++line;
    }
    // An unknown label is not an error: it counts as no hits and is not complained of.
    return 0u;
}

// The databases a query reads: those of --all, then those of --database,
// else the one of the settings.
std::vector<std::string> queriedDatabases(const Words& words, const Settings& settings,
                                          const std::string& configurationPath) {
    // The settings' own database is read only when both sources give nothing. A list of two with
    // one --database gives three names, and a name that occurs twice is read twice.
    std::vector<std::string> databases;
    if (words.all) databases = readDatabaseList(configurationPath);
    databases.insert(databases.end(), words.databases.begin(), words.databases.end());
    if (databases.empty()) databases.push_back(settings.databaseName);
    return databases;
}

int runQuery(const Words& words, Settings settings, const std::string& configurationPath) {
    // The words can only switch these on; without them the configuration's choice stands.
    if (words.archives) settings.archives = true;
    if (words.directories) settings.directories = true;
    const std::vector<std::string> databases = queriedDatabases(words, settings, configurationPath);
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kUsageError;
    }
    // The field names go out once, ahead of all the databases, so the records of several share one
    // heading. They are written even when no hit follows.
    if (words.format == ReportFormat::Tsv &&
        !writeRecords(tsvFieldNames(words.command == "--volumes" ? RecordKind::Volumes : RecordKind::Entries))) {
        complain("標準出力に書き込めません");
        return kUsageError;
    }
    bool error = false, hits = false;
    for (const std::string& name : databases) {
        std::optional<Settings> named = withDatabase(settings, name);
        if (!named) {
            // withDatabase has already said why. The other databases are still read, but the final
            // status will be 2.
            error = true;
            continue;
        }
        Settings& one = *named;
        // The front end and the reports are made anew for each database, so no text, records or
        // counts carry over from the one before.
        UnattendedFrontEnd ui(kNo);
        KeptReport report;
        search::TextReport text(report);
        RecordOutput records(words.format, one.databaseName);
        const bool asText = words.format == ReportFormat::Text;
        // The volumes' sources are handed over before the query runs, since that is when the
        // records are received.
        if (!asText && words.command == "--volumes") records.setSources(volumeSources(one.databaseName, ui));
        std::optional<std::uint32_t> found =
            query(words, one, work, asText ? static_cast<search::RecordSink&>(text) : records, ui);
        if (!found) {
            error = true;
            continue;
        }
        if (*found == 0) continue;
        hits = true;
        // Added to the kept text after the query and before the output, which is why a text report
        // is held whole and not printed piece by piece.
        if (asText) addSourceLines(words.command, words.argument, one.databaseName, work, report.text, ui);
        if (asText ? !writeToStandardOutput(report.text) : !writeRecords(records.text())) {
            complain("標準出力に書き込めません");
            // Ends the whole run, since the remaining databases would write to the same output.
            return kUsageError;
        }
    }
    // An error outweighs hits: if one database of three fails and another has hits, those are
    // printed and the status is still 2.
    if (error) return kUsageError;
    return hits ? 0 : 1;
}

}  // namespace

namespace {

// Where the first word beginning with "--" stands (0: none).
std::size_t firstLongWord(const std::vector<std::string>& arguments) {
    // Starts after the program's name. A bare "--" is too short to count; in "mox -A --grep text"
    // the answer is 2.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].size() > 2 && arguments[i][0] == '-' && arguments[i][1] == '-') return i;
    }
    return 0;
}

bool isCommand(std::string_view word) {
    for (const char* command : kCommands) {
        if (word == command) return true;
    }
    return false;
}

}  // namespace

// Only the first long word decides. A command standing after some other long word is not found.
bool isCommandWord(const std::vector<std::string>& arguments) {
    const std::size_t at = firstLongWord(arguments);
    return at != 0 && isCommand(arguments[at]);
}

bool refuseUnknownWord(const std::vector<std::string>& arguments) {
    const std::size_t at = firstLongWord(arguments);
    // With no long word there is nothing to refuse, and false is returned without a message, as it
    // is for a known word.
    if (at == 0) return false;
    const std::string& word = arguments[at];
    if (isCommand(word) || word == "--help" || word == "--version") return false;
    complain(word + " は mox の語ではありません（mox --help で使い方を表示します）");
    return true;
}

std::optional<Settings> withDatabase(const Settings& settings, const std::string& name) {
    Settings one = settings;
    // The first database name set is the one that stands, so the old name is cleared to let the
    // new one in. This is done on a copy, and the caller's settings keep theirs.
    one.databaseName.clear();
    if (!setOption(one, 'F', name)) {
        complain(messages::boxText(databaseNameRefused(name)));
        return std::nullopt;
    }
    normaliseDatabaseName(one, platform::defaultDatabaseName());
    return one;
}

// Meant for a line that isCommandWord accepts: it splits the line at the same first long word and
// takes what stands there as the command.
int runCommandWords(const std::vector<std::string>& commandLine, const std::string& configurationPath) {
    Settings settings;
    if (std::optional<Failure> refused = loadSettings(settings, configurationPath)) {
        complain(messages::boxText(*refused));
        return kUsageError;
    }
    // The DOS-style options before the command word apply to it as they do
    // to the menu (after the configuration's: its first -F stands); the
    // words come after them.
    const std::size_t at = firstLongWord(commandLine);
    // Element 0, the program's name, goes along with the options. "mox -A --grep text" becomes
    // "mox -A" here and "mox --grep text" in arguments below.
    std::vector<std::string> options(commandLine.begin(), commandLine.begin() + static_cast<std::ptrdiff_t>(at));
    MoxCommandLine before(options);
    for (MoxCommandLine::Item item = before.next(); item.kind != MoxCommandLine::Item::End; item = before.next()) {
        if (item.kind == MoxCommandLine::Item::Unknown) {
            complain(item.word + " というオプションはありません");
            return kUsageError;
        }
        if (!setOption(settings, item.letter, item.value)) {
            complain(messages::boxText(databaseNameRefused(item.value.value_or(std::string()))));
            return kUsageError;
        }
    }
    // Waits until the options are in, so that a database named by one of them is settled before
    // the default is considered.
    normaliseDatabaseName(settings, platform::defaultDatabaseName());
    std::vector<std::string> arguments{commandLine.empty() ? std::string() : commandLine[0]};
    arguments.insert(arguments.end(), commandLine.begin() + static_cast<std::ptrdiff_t>(at), commandLine.end());
    // Taken out before parseWords, which knows none of its words and would refuse them.
    if (arguments.size() > 1 && arguments[1] == "--extract") return runExtractWords(arguments, settings);
    Words words;
    if (!parseWords(arguments, words)) return kUsageError;
    if (words.command == "--duplicates") {
        return runDuplicatesWords(queriedDatabases(words, settings, configurationPath),
                                  words.archives || settings.archives, settings);
    }
    if (words.command == "--register") {
        // A --database names the catalogue to register into.
        if (!words.databases.empty()) {
            std::optional<Settings> named = withDatabase(settings, words.databases.front());
            if (!named) return kUsageError;
            settings = std::move(*named);
        }
        // Must follow the choice of --database, so that it works on the name that will be
        // registered into. Queries do not come this way.
        console::prepareDefaultDatabase(settings);
        // Not one disk could go in: said once, before any disk is read.
        if (std::optional<std::string> folder = store::missingDatabaseFolder(settings.databaseName)) {
            complain(messages::boxText({FailureKind::NoDatabaseFolder, *folder}));
            return kUsageError;
        }
        return runRegisterWords(words, settings);
    }
    return runQuery(words, settings, configurationPath);
}

}  // namespace mox::console
