/*
 * Carries out one command without a user: it registers disks given by path, or queries one or more
 * databases and prints their hits. runCommandWords loads the settings, parses the words, and hands
 * both to registerPaths or runQuery. Both drive the core through an UnattendedFrontEnd, which
 * answers its questions with a fixed value and counts its failures. A query's report is gathered
 * in memory and written only once its hit count is known. Functions report an error where it
 * arises and pass back a plain result, from which the exit status is built.
 */
#include "console/command_words.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/messages.h"
#include "core/register/label.h"
#include "core/register/registration.h"
#include "core/search/report_format.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/store/volume_table.h"
#include "core/work_buffer.h"
#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/result_file.h"

namespace mox::console {

namespace {

// Besides wrong words, this status covers refused settings, lack of memory, a query that fails and
// a failed write to standard output.
constexpr int kUsageError = 2;

void writeTo(std::FILE* stream, std::string_view cp932) {
    std::string host = platform::fromCp932(cp932, platform::terminalCharset());
    std::fwrite(host.data(), 1, host.size(), stream);
}

void say(std::string_view cp932) {
    writeTo(stdout, std::string(cp932) + "\n");
    std::fflush(stdout);
}

void complain(std::string_view cp932) {
    // Standard output is flushed first, so that messages keep their order when both streams go to
    // the same place.
    std::fflush(stdout);
    writeTo(stderr, "mox: " + std::string(cp932) + "\n");
    std::fflush(stderr);
}

// The front end of a command without a user: failures to standard error
// (without colours), the question of a known disk answered from the command
// line, no progress.
class UnattendedFrontEnd : public FrontEnd {
public:
    // The answer is the same for every question: registerPaths passes kYes under --update and kNo
    // otherwise, and queries pass kNo.
    explicit UnattendedFrontEnd(int answer) : answer_(answer) {}

    void failure(const Failure& failure) override {
        // The count matters beyond the message: registerPath treats a disk as failed when it is
        // above zero, even if the outcome says Registered.
        ++failures_;
        complain(messages::boxText(failure));
    }
    int ask(const Question&) override {
        asked_ = true;
        return answer_;
    }
    void status(const Status& status) override {
        // Only the final text is kept, for the line registerPath prints about the disk; other
        // stages are dropped.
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

    // One front end serves all the paths of a command. Without this call before each disk, a
    // failure on the first would make every later one count as failed.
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
        text.clear();
        return true;
    }
    search::HeaderForm headerForm() const override { return search::HeaderForm::Console; }
    void write(std::string_view piece) override { text += piece; }
    std::string text;
};

bool writeToStandardOutput(const std::string& report) {
    platform::ResultFileWriter out;
    out.openStandardOutput();
    out.write(report);
    // The result of close() stands for the whole write, so it must not be dropped.
    return out.close();
}

struct Words {
    std::string command;
    std::string argument;            // the pattern, text or label
    std::vector<std::string> paths;  // --register
    std::vector<std::string> databases;
    // Empty optional means the option was not given, which leaves the configured prefix in force.
    std::optional<std::string> labelPrefix;
    bool archives = false;
    bool directories = false;
    bool update = false;
    bool noWrite = false;
    bool all = false;
};

// The word after these commands is taken as it stands, even if it looks like an option: "--grep
// --all" searches for the text "--all".
bool takesArgument(std::string_view command) {
    return command == "--wild" || command == "--grep" || command == "--comment" || command == "--contents";
}

const char* const kCommands[] = {"--register", "--wild", "--grep", "--comment", "--volumes", "--contents"};

// The words after the command; false (said) on a word that does not fit.
bool parseWords(const std::vector<std::string>& arguments, Words& words) {
    // Needs at least two arguments, which isCommandWord has checked when it returned true.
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
        // Takes the next word as the option's value and moves i onto it, so that the loop's own
        // increment then steps past it. The value is not examined: "--database --all" names a
        // database "--all".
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
        } else if (word == "--directories" && !registering) {
            words.directories = true;
        } else if (word == "--all" && !registering) {
            words.all = true;
        } else if (word == "--database") {
            std::string name;
            if (!value(name)) return false;
            words.databases.push_back(name);
        } else if (word == "--update" && registering) {
            words.update = true;
        } else if (word == "--no-write" && registering) {
            words.noWrite = true;
        } else if (word == "--label-prefix" && registering) {
            std::string prefix;
            if (!value(prefix)) return false;
            words.labelPrefix = prefix;
        } else if (registering && !(word.size() >= 2 && word[0] == '-' && word[1] == '-')) {
            // Only a leading double dash marks an option here, so "-" or "-x" is a path. In a
            // query no loose word is accepted, and an option of the other kind of command falls
            // through to the refusal below.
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
    if (registering && words.paths.empty()) {
        complain("--register には登録するディスクイメージかフォルダのパスが要ります");
        return false;
    }
    return true;
}

// ---- --register ----

enum class DiskResult { Registered, Skipped, Failed };

// Registers one path and says how it went. The state and front end are shared by all paths, so
// both are reset first; entries is a running total that grows only for disks registered.
DiskResult registerPath(const std::string& path, const Words& words, const Settings& settings,
                        store::StoreState& state, WorkBuffer& work, UnattendedFrontEnd& ui,
                        unsigned long& entries) {
    ui.reset();
    state.currentDisk = store::CurrentDisk{};
    // A path has no drive letter, so a fixed one stands in. The openDrive service below ignores
    // the letter it is handed and opens the path.
    state.currentDisk.drive = 'A';
    std::unique_ptr<platform::Drive> drive = platform::openPathDrive(path);
    if (!drive->ready()) {
        complain(path + " はディスクイメージでもフォルダでもないか，読めません");
        return DiskResult::Failed;
    }
    registration::readLabel(*drive, state.currentDisk);
    if (state.currentDisk.label.empty()) {
        // The label the menu would generate, written as it would write it.
        int records = store::volumeRecordCount(settings.databaseName);
        if (records < 0) {
            ui.failure({FailureKind::LabelNotMade, {}});
            return DiskResult::Failed;
        }
        // The number of volume records already in the database goes into the label, so it is
        // counted anew for each unlabelled disk.
        std::string label = registration::generatedLabel(settings.labelPrefix, records);
        if (words.noWrite) {
            // The label then exists only in the state and so in the catalogue; the disk stays
            // unlabelled.
            state.currentDisk.label = label;
        } else {
            if (platform::writePathDriveLabel(path, label) != platform::LabelWrite::Written) {
                complain(path + " にラベル " + label + " を書き込めません（--no-write なら書かずに登録します）");
                return DiskResult::Failed;
            }
            // The path is opened again because the first drive was opened before the label was
            // written. Reading it back and comparing ensures that the catalogue never gets a label
            // the disk does not carry.
            drive = platform::openPathDrive(path);
            registration::readLabel(*drive, state.currentDisk);
            if (state.currentDisk.label != label) {
                complain(path + " に書いたラベル " + label + " が読めません");
                return DiskResult::Failed;
            }
        }
    }
    registration::readFreeSpace(*drive, state.currentDisk);

    registration::DriveServices services;
    // Captures the path by reference, which is sound because services is a local that ends before
    // the caller's string does.
    services.openDrive = [&path](char) { return platform::openPathDrive(path); };
    registration::Outcome outcome = registration::registerDisk(
        registration::RegistrationMode::Directory,
        words.archives || settings.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::No,
        settings, state, work, ui, services);
    const std::string label = state.currentDisk.label;
    if (outcome == registration::Outcome::Declined) {
        say(path + ": " + label + " は登録済みです（--update で登録しなおします）");
        return DiskResult::Skipped;
    }
    if (outcome != registration::Outcome::Registered || ui.failures() > 0) {
        say(path + ": " + label + " は登録できませんでした");
        return DiskResult::Failed;
    }
    // The registration leaves the disk's count of stored entries.
    entries += state.currentDisk.entryCount;
    say(path + ": " + (ui.finalText().empty() ? label + " を登録しました" : ui.finalText()));
    return DiskResult::Registered;
}

int registerPaths(const Words& words, Settings settings) {
    // Settings came by value, so the prefix holds for this command only.
    if (words.labelPrefix) setOption(settings, 'L', *words.labelPrefix);
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kUsageError;
    }
    store::StoreState state;
    UnattendedFrontEnd ui(words.update ? kYes : kNo);
    int registered = 0, skipped = 0, failed = 0;
    unsigned long entries = 0;
    for (const std::string& path : words.paths) {
        switch (registerPath(path, words, settings, state, work, ui, entries)) {
        case DiskResult::Registered: ++registered; break;
        case DiskResult::Skipped: ++skipped; break;
        case DiskResult::Failed: ++failed; break;
        }
    }
    say(format("登録 %d 枚，スキップ %d 枚，失敗 %d 枚，%lu 件", registered, skipped, failed, entries));
    // A skipped disk does not count against the command: two registered, one skipped and none
    // failed gives 0.
    return failed > 0 ? 1 : 0;
}

// ---- queries ----

// The hits of one database, or nothing on an error (said).
std::optional<std::uint32_t> query(const Words& words, const Settings& settings, WorkBuffer& work,
                                   KeptReport& report, UnattendedFrontEnd& ui) {
    // The state is new for each database, so no volume selected in one carries over to the next.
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
    int line = 0;
    for (const store::VolumeNode& node : list.volumes) {
        if (equalsIgnoreCase(node.record.labelText(), words.argument)) {
            std::optional<std::uint32_t> total = search::selectListedVolume(settings, work, state, line);
            if (!total) return std::nullopt;
            return search::volumeContentsReport(settings, state, *total, settings.archives ? 'Y' : 'N', work,
                                                report, ui);
        }
        ++line;
    }
    // An unknown label is no hits rather than an error, so the command can end with 1 and not 2.
    return 0u;
}

int runQuery(const Words& words, Settings settings, const std::string& configurationPath) {
    // The words can only switch these on; what the configuration has switched on stays on without
    // them.
    if (words.archives) settings.archives = true;
    if (words.directories) settings.directories = true;
    std::vector<std::string> databases;
    // Configured databases come first, then those named on the command line, in order. Nothing
    // removes duplicates, so a database given both ways is searched and printed twice. The default
    // database is used only when both sources yield none.
    if (words.all) databases = readDatabaseList(configurationPath);
    databases.insert(databases.end(), words.databases.begin(), words.databases.end());
    if (databases.empty()) databases.push_back(settings.databaseName);
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kUsageError;
    }
    bool error = false, hits = false;
    for (const std::string& name : databases) {
        // Each database starts from a copy of the common settings, with the configured name
        // removed so that nothing of it reaches the new one.
        Settings one = settings;
        one.databaseName.clear();
        if (!setOption(one, 'F', name)) {
            complain(messages::boxText(databaseNameRefused(name)));
            // A bad name or a failed query is remembered but does not stop the loop, so the
            // remaining databases are still searched.
            error = true;
            continue;
        }
        normaliseDatabaseName(one, "USER");
        UnattendedFrontEnd ui(kNo);
        KeptReport report;
        std::optional<std::uint32_t> found = query(words, one, work, report, ui);
        if (!found) {
            error = true;
            continue;
        }
        // Whatever the report gathered is dropped when there are no hits, so headings alone never
        // reach standard output.
        if (*found == 0) continue;
        hits = true;
        if (!writeToStandardOutput(report.text)) {
            complain("標準出力に書き込めません");
            return kUsageError;
        }
    }
    // An error outranks hits: if one database has hits and another fails, the hits are printed and
    // the status is still 2.
    if (error) return kUsageError;
    return hits ? 0 : 1;
}

}  // namespace

// Compares the whole word exactly, case included, and looks at no other position.
bool isCommandWord(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return false;
    for (const char* command : kCommands) {
        if (arguments[1] == command) return true;
    }
    return false;
}

int runCommandWords(const std::vector<std::string>& arguments, const std::string& configurationPath) {
    Settings settings;
    if (std::optional<Failure> refused = loadSettings(settings, configurationPath)) {
        complain(messages::boxText(*refused));
        return kUsageError;
    }
    normaliseDatabaseName(settings, "USER");
    Words words;
    // The words are checked in full before any database is opened, so a mistake in the last one
    // leaves the catalogue untouched.
    if (!parseWords(arguments, words)) return kUsageError;
    if (words.command == "--register") {
        // A --database names the catalogue to register into.
        if (!words.databases.empty()) {
            // The named database replaces the configured one, by the same steps as runQuery uses:
            // clear, set, normalise.
            settings.databaseName.clear();
            if (!setOption(settings, 'F', words.databases.front())) {
                complain(messages::boxText(databaseNameRefused(words.databases.front())));
                return kUsageError;
            }
            normaliseDatabaseName(settings, "USER");
        }
        return registerPaths(words, settings);
    }
    return runQuery(words, settings, configurationPath);
}

}  // namespace mox::console
