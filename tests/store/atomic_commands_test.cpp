// Every writing command is all or nothing and one writer at a time: the
// process stopped at every crash point of a registration with archives, a
// re-registration, a deletion and a rebuild that renumbers, a file limit
// that fails a write anywhere in them, and a second writer. After each, the
// database is byte for byte the one before the command or the one after it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/register/label.h"
#include "core/register/registration.h"
#include "core/store/rebuild.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/store/database.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/journal.h"
#include "platform/files.h"
#include "register/fake_disk.h"
#include "support/read_only_directory.h"
#include "support/report_sinks.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // extension -> bytes

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A front end that keeps what it was told, as the window program would show it.
class Recorder : public testing::SilentFrontEnd {
public:
    void status(const Status& status) override { statuses.push_back(status.text); }
    std::vector<std::string> statuses;
};

class AtomicCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is needed";
        dir_ = fs::path(scratch_.path());
        settings_ = defaultSettings();
        settings_.databaseName = (dir_ / "db" / "CAT").string();
        fs::create_directories(dir_ / "db");
        ASSERT_TRUE(work_.reserve());
        // An archive made by zip, with two members.
        fs::create_directories(dir_ / "zip");
        std::ofstream(dir_ / "zip/HELLO.TXT") << "hello\n";
        std::ofstream(dir_ / "zip/NOTES.DOC") << std::string(300, 'n');
        ASSERT_EQ(std::system(("cd '" + (dir_ / "zip").string() + "' && zip -q -X ../TOOLS.ZIP HELLO.TXT NOTES.DOC")
                                  .c_str()),
                  0);
        zip_ = readBytes(dir_ / "TOOLS.ZIP");
    }

    // A disk of a few files, a comment file, a subdirectory and the archive,
    // and `more` files beside them.
    void makeDisk(const std::string& label, const std::string& extra = "", int more = 0) {
        fake_.disk = testing::FakeDisk();
        fake_.disk.setLabel(label)
            .file("\\README.TXT", "read me")
            .file("\\_.hi", "README   TXT 最初に読む\n")
            .file("\\TOOLS.ZIP", zip_)
            .directory("\\SRC\\")
            .file("\\SRC\\MAIN.C", "int main;")
            .file("\\SRC\\" + (extra.empty() ? std::string("UTIL.C") : extra), "x");
        for (int i = 0; i < more; ++i) fake_.disk.file("\\SRC\\F" + std::to_string(i) + ".C" + std::to_string(i % 7), "y");
    }

    registration::Outcome registerDisk(FrontEnd& ui) {
        state_.currentDisk = store::CurrentDisk{};
        state_.currentDisk.drive = 'A';
        registration::DriveServices services = fake_.services();
        std::unique_ptr<platform::Drive> drive = services.openDrive('A');
        registration::readLabel(*drive, state_.currentDisk);
        registration::readFreeSpace(*drive, state_.currentDisk);
        // Each disk from an image of its own, so that every command below
        // writes, frees or renumbers the source table too.
        store::SourceRecord source;
        source.path = "/shelf/" + state_.currentDisk.label + ".img";
        source.size = 737280;
        source.checksum = state_.currentDisk.freeBytes;
        return registration::storeDisk(registration::RegistrationMode::Directory,
                                          registration::ArchiveAnswer::Yes, settings_, state_, work_, ui, services,
                                          nullptr, &source);
    }

    void deleteFirstVolume(FrontEnd& ui) {
        store::VolumeList list;
        ASSERT_GT(store::readVolumeList(settings_.databaseName, work_, list), 0);
        state_.selectedVolume = list.volumes[0].volumeNumber;
        state_.currentVolume = list.volumes[0].record;
        store::deleteVolume(settings_.databaseName, work_, state_, ui);
    }

    // Every file of the database, its lock file aside (it stays).
    Files database() const {
        Files files;
        for (const auto& entry : fs::directory_iterator(dir_ / "db")) {
            std::string ext = entry.path().filename().string().substr(3);  // after "CAT"
            if (ext != ".LCK" && fs::is_regular_file(entry.symlink_status())) files[ext] = readBytes(entry.path());
        }
        return files;
    }
    void restore(const Files& files) const {
        fs::remove_all(dir_ / "db");
        fs::create_directories(dir_ / "db");
        for (const auto& [ext, bytes] : files) std::ofstream(dir_ / "db" / ("CAT" + ext), std::ios::binary) << bytes;
    }

    // Runs `command` in a child process stopped at its n-th crash point; the
    // child's exit status (platform::kCrashStatus when it was stopped).
    int runStoppedAt(unsigned long n, const std::function<void()>& command) {
        pid_t child = fork();
        if (child == 0) {
            platform::stopAtCrashPoint(n);
            command();
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Stops `command` at every crash point it passes, from the database
    // `before`; after each stop the next start finds the database as it was
    // before or as the whole command leaves it. The number of stops tried.
    unsigned long sweep(const char* what, const Files& before, const std::function<void()>& command) {
        restore(before);
        command();
        const Files after = database();
        EXPECT_NE(after, before) << what << ": the command changed nothing";
        unsigned long n = 1;
        for (;; ++n) {
            restore(before);
            int status = runStoppedAt(n, command);
            if (status == 0) break;  // the command passed fewer crash points
            EXPECT_EQ(status, platform::kCrashStatus) << what << " at " << n;
            testing::SilentFrontEnd next;
            EXPECT_TRUE(store::recoverDatabase(settings_.databaseName, next)) << what << " at " << n;
            const Files now = database();
            EXPECT_TRUE(now == before || now == after) << what << ": stopped at crash point " << n
                                                       << " and recovered, the database is neither";
            if (now != before && now != after) break;
        }
        return n - 1;
    }

    // Makes each host call of `command` fail in turn (the n-th crash point
    // returns `error`), from the database `before`. After each, and the next
    // start, the database is the one before with a failure said and no
    // success told, or the one after with success told and no failure said.
    // `succeeded` reads what the command told. The number of calls failed.
    unsigned long faultSweep(const char* what, int error, const Files& before,
                             const std::function<void(Recorder&)>& command,
                             const std::function<bool(const Recorder&)>& succeeded) {
        restore(before);
        {
            Recorder clean;
            command(clean);
            EXPECT_TRUE(succeeded(clean)) << what << ": the command fails without a fault";
        }
        const Files after = database();
        unsigned long n = 1;
        for (;; ++n) {
            restore(before);
            Recorder ui;
            platform::failAtCrashPoint(n, error);
            command(ui);
            const bool reached = platform::crashPointsPassed() >= n;
            platform::failAtCrashPoint(0, 0);
            testing::SilentFrontEnd next;
            EXPECT_TRUE(store::recoverDatabase(settings_.databaseName, next)) << what << " at " << n;
            const Files now = database();
            const bool told = succeeded(ui);
            const bool said = !ui.failures.empty();
            if (now == before) {
                EXPECT_TRUE(said && !told) << what << ": call " << n << " failed, the database is as before, but "
                                           << (told ? "success was told" : "nothing was said");
            } else if (now == after) {
                EXPECT_TRUE(told && !said) << what << ": call " << n << " failed, the database is as after, but "
                                           << (said ? ui.failures.front() : std::string("no success was told"));
            } else {
                ADD_FAILURE() << what << ": call " << n << " failed, and the database is neither before nor after"
                              << (said ? ": " + ui.failures.front() : std::string());
                break;
            }
            if (!reached) break;  // the command passed fewer calls: every one has failed once
        }
        return n - 1;
    }

    testing::ScratchDirectory scratch_;
    fs::path dir_;
    std::string zip_;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    testing::FakeServices fake_;
};

TEST_F(AtomicCommandsTest, EveryCrashPointLeavesTheDatabaseBeforeOrAfter) {
    testing::SilentFrontEnd ui;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(ui), registration::Outcome::Registered);
    const Files oneDisk = database();

    // A second disk, with its archive opened.
    makeDisk("DISK02");
    unsigned long registration = sweep("registration", oneDisk, [&] { registerDisk(ui); });
    restore(oneDisk);
    registerDisk(ui);
    const Files twoDisks = database();

    // The first disk again, changed.
    makeDisk("DISK01", "NEW.C");
    fake_.disk.space.freeBytes = 100000;
    unsigned long reRegistration = sweep("re-registration", twoDisks, [&] { registerDisk(ui); });

    unsigned long deletion = sweep("deletion", twoDisks, [&] { deleteFirstVolume(ui); });
    restore(twoDisks);
    deleteFirstVolume(ui);
    const Files deleted = database();

    unsigned long rebuild =
        sweep("rebuild", deleted, [&] { store::rebuildDatabase(settings_.databaseName, work_, ui); });

    EXPECT_GT(registration, 20u);
    EXPECT_GT(reRegistration, 20u);
    EXPECT_GT(deletion, 5u);
    EXPECT_GT(rebuild, 20u);
    std::printf("crash points tried: registration %lu, re-registration %lu, deletion %lu, rebuild %lu\n",
                registration, reRegistration, deletion, rebuild);
    EXPECT_TRUE(ui.failures.empty()) << ui.failures.front();
}

bool toldRegistered(const Recorder& ui) {
    for (const std::string& text : ui.statuses) {
        if (text.find("登録しました") != std::string::npos) return true;
    }
    return false;
}

// Every host call of a registration with archives, a re-registration, a
// deletion and a rebuild made to fail in turn, with each kind of error.
TEST_F(AtomicCommandsTest, EveryFailedCallIsSaidAndUndone) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    const Files oneDisk = database();
    makeDisk("DISK02");
    registerDisk(setup);
    const Files twoDisks = database();
    restore(oneDisk);

    auto registers = [&](Recorder& ui) { registerDisk(ui); };
    store::VolumeList list;
    restore(twoDisks);
    ASSERT_GT(store::readVolumeList(settings_.databaseName, work_, list), 0);
    const store::VolumeNode first = list.volumes[0];
    restore(oneDisk);
    auto deletes = [&](Recorder& ui) {
        state_.selectedVolume = first.volumeNumber;
        state_.currentVolume = first.record;
        store::deleteVolume(settings_.databaseName, work_, state_, ui);
    };
    auto rebuilds = [&](Recorder& ui) { store::rebuildDatabase(settings_.databaseName, work_, ui); };
    auto quiet = [](const Recorder& ui) { return ui.failures.empty(); };
    auto rebuilt = [](const Recorder& ui) {
        for (const std::string& text : ui.statuses) {
            if (text.find("再構成が終了しました") != std::string::npos) return true;
        }
        return false;
    };

    for (int error : {EIO, ENOSPC, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        makeDisk("DISK02");
        unsigned long registration = faultSweep("registration", error, oneDisk, registers, toldRegistered);
        makeDisk("DISK01", "NEW.C");
        fake_.disk.space.freeBytes = 100000;
        unsigned long reRegistration = faultSweep("re-registration", error, twoDisks, registers, toldRegistered);
        unsigned long deletion = faultSweep("deletion", error, twoDisks, deletes, quiet);
        restore(twoDisks);
        deleteFirstVolume(setup);
        const Files deleted = database();
        unsigned long rebuild = faultSweep("rebuild", error, deleted, rebuilds, rebuilt);
        EXPECT_GT(registration, 20u);
        EXPECT_GT(reRegistration, 20u);
        EXPECT_GT(deletion, 5u);
        EXPECT_GT(rebuild, 20u);
        std::printf("%s: calls failed: registration %lu, re-registration %lu, deletion %lu, rebuild %lu\n",
                    std::strerror(error), registration, reRegistration, deletion, rebuild);
    }
}

// Bytes the database had past its last whole record (a record cut short by
// an older program) are written over by the next record: an undo puts them
// back byte for byte.
TEST_F(AtomicCommandsTest, RecordsWrittenOverACutShortEndAreUndoneByteForByte) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    Files before = database();
    before[".VOL"] += "PARTIALREC";  // a new volume record goes here
    before[".EXT"] += "Z";           // and the next extension
    before[".DIR"] += std::string("\x05\\SR", 4);
    makeDisk("DISK02");
    unsigned long points = faultSweep("registration over cut-short records", EIO, before,
                                      [&](Recorder& ui) { registerDisk(ui); }, toldRegistered);
    EXPECT_GT(points, 20u);
}

// Files planted beside a catalogue (one handed over in an archive) are not
// obeyed: a journal that names anything but the database's own files, and
// links in the place of the journal or the lock.
TEST_F(AtomicCommandsTest, NothingPlantedBesideTheDatabaseIsObeyed) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    const Files before = database();
    const fs::path victim = dir_ / "victim.txt";
    std::ofstream(victim) << "not the catalogue's";
    const std::string journal = (dir_ / "db" / "CAT.JNL").string();
    const std::string lock = (dir_ / "db" / "CAT.LCK").string();

    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string said;  // the message every command gives
    };
    const std::string foreign = "★エラー★　" + journal + " はこのデータベースの更新記録ではありません（何も変更していません）";
    const Case cases[] = {
        {"a journal naming a file outside the database",
         [&] {
             auto writer = platform::JournalWriter::create(platform::toHostPath(journal), "CAT");
             ASSERT_NE(writer, nullptr);
             const unsigned char junk[4] = {'J', 'U', 'N', 'K'};
             writer->addLength(".x/../../victim.txt", 0);
             writer->addBytes(".x/../../victim.txt", 0, junk, sizeof junk);
             ASSERT_TRUE(writer->sync());
             writer->close();
         },
         foreign},
        {"a journal of another database",
         [&] {
             auto writer = platform::JournalWriter::create(platform::toHostPath(journal), "OTHER");
             ASSERT_NE(writer, nullptr);
             writer->addLength(".IDX", 0);
             ASSERT_TRUE(writer->sync());
             writer->close();
         },
         foreign},
        {"a dangling link in place of the journal",
         [&] { fs::create_symlink(dir_ / "made-by-journal", journal); },
         "★エラー★　" + journal + " はリンクです，リンク先には書き込みません"},
        {"a dangling link in place of the lock",
         [&] {
             fs::remove(lock);
             fs::create_symlink(dir_ / "made-by-lock", lock);
         },
         "★エラー★　" + lock + " はリンクです，リンク先には書き込みません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(before);
        fs::create_directories(dir_ / "db" / "CAT.x");
        c.plant();
        const std::string victimBefore = readBytes(victim);
        makeDisk("DISK02");
        testing::SilentFrontEnd ui;
        EXPECT_EQ(registerDisk(ui), registration::Outcome::NotWritten);
        store::rebuildDatabase(settings_.databaseName, work_, ui);
        EXPECT_EQ(store::Database::openForReading(settings_.databaseName, ui), nullptr);
        EXPECT_EQ(ui.failures, std::vector<std::string>(3, c.said));
        EXPECT_EQ(readBytes(victim), victimBefore);
        EXPECT_FALSE(fs::exists(dir_ / "made-by-journal"));
        EXPECT_FALSE(fs::exists(dir_ / "made-by-lock"));
        Files now = database();
        now.erase(".JNL");
        now.erase(".x");
        EXPECT_EQ(now, before);
        fs::remove_all(dir_ / "db" / "CAT.x");
        fs::remove(journal);
        fs::remove(lock);
    }
}

// Every host call of a search, a volume list and a volume's contents made
// to fail in turn: the report is the whole one, or the failure is said and
// no report is given as the answer.
TEST_F(AtomicCommandsTest, AReadThatFailsIsSaidAndGivesNoReport) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    makeDisk("DISK02", "", 30);
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    settings_.archives = true;
    // What a report says below its header line, which carries the time.
    auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
    const std::optional<std::uint32_t> total = search::selectListedVolume(settings_, work_, state_, 1);
    ASSERT_TRUE(total.has_value());
    const store::StoreState selected = state_;
    using Report = std::function<std::optional<std::uint32_t>(Recorder&, testing::StringSink&)>;
    const struct {
        const char* what;
        Report report;
    } cases[] = {
        {"wild search",
         [&](Recorder& ui, testing::StringSink& out) {
             return search::startSearch(search::SearchKind::Wild, "*.C*", settings_, state_, work_, out, ui);
         }},
        {"comment search",
         [&](Recorder& ui, testing::StringSink& out) {
             return search::startSearch(search::SearchKind::Desc, "読む", settings_, state_, work_, out, ui);
         }},
        {"volume list",
         [&](Recorder& ui, testing::StringSink& out) -> std::optional<std::uint32_t> {
             std::optional<int> n = search::volumeListReport(settings_, state_, work_, out, ui);
             if (!n) return std::nullopt;
             return static_cast<std::uint32_t>(*n);
         }},
        {"volume contents",
         [&](Recorder& ui, testing::StringSink& out) {
             state_ = selected;
             return search::volumeContentsReport(settings_, state_, *total, 'Y', work_, out, ui);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder cleanUi;
        testing::StringSink clean;
        const std::optional<std::uint32_t> expected = c.report(cleanUi, clean);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(cleanUi.failures.empty());
        for (unsigned long n = 1;; ++n) {
            Recorder ui;
            testing::StringSink out;
            platform::failAtCrashPoint(n, EIO);
            const std::optional<std::uint32_t> got = c.report(ui, out);
            const bool reached = platform::crashPointsPassed() >= n;
            platform::failAtCrashPoint(0, 0);
            if (got) {
                EXPECT_EQ(got, expected) << "call " << n;
                EXPECT_EQ(body(out.text), body(clean.text)) << "call " << n;
                EXPECT_TRUE(ui.failures.empty()) << "call " << n << ": " << ui.failures.front();
            } else {
                EXPECT_FALSE(ui.failures.empty()) << "call " << n << " failed without a word";
            }
            if (!reached) break;
        }
    }
}

// A shelf: new disks registered by transactions of two. The front end
// chooses the drives of a list, one after the other, and counts what it
// is told in the end.
class Shelf : public Recorder {
public:
    explicit Shelf(std::string letters) : letters_(std::move(letters)) {}
    int chooseDrive(const DrivePrompt&) override { return next_ < letters_.size() ? letters_[next_++] : kEsc; }
    void diskDone(const DiskSummary& summary) override {
        if (summary.end == DiskEnd::Registered) told.insert(summary.label);
    }
    std::set<std::string> told;  // the disks told as registered

private:
    std::string letters_;
    std::size_t next_ = 0;
};

TEST_F(AtomicCommandsTest, AShelfCommitsWholeDisksEveryFewAndAtTheEnd) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    const Files before = database();
    // Three new disks, on the drives A, B and C.
    std::map<char, testing::FakeDisk> disks;
    for (char letter : {'A', 'B', 'C'}) {
        makeDisk(std::string("SHELF") + letter, "", 3);
        disks[letter] = fake_.disk;
    }
    registration::DriveServices services;
    services.openDrive = [&](char letter) -> std::unique_ptr<platform::Drive> {
        return std::make_unique<testing::FakeDrive>(disks.at(letter));
    };
    registration::RegistrationRequest request;
    request.labels = registration::LabelPolicy::Require;
    request.archives = registration::ArchiveAnswer::Yes;
    request.groupDisks = 2;
    request.groupMilliseconds = 60000;
    auto shelf = [&](Shelf& ui) { registration::registerDisks(request, settings_, state_, work_, ui, services); };

    // The catalogue after the first commit (A and B) and after the end.
    restore(before);
    {
        Shelf two("AB");
        shelf(two);
        ASSERT_EQ(two.told.size(), 2u);
    }
    const Files middle = database();
    restore(before);
    {
        Shelf all("ABC");
        shelf(all);
        ASSERT_EQ(all.told.size(), 3u);
    }
    const Files after = database();
    ASSERT_NE(middle, before);
    ASSERT_NE(middle, after);

    // Stopped at every crash point: the catalogue of a commit.
    unsigned long stops = 0;
    for (unsigned long n = 1;; ++n, ++stops) {
        restore(before);
        const int status = runStoppedAt(n, [&] {
            Shelf ui("ABC");
            shelf(ui);
        });
        if (status == 0) break;
        testing::SilentFrontEnd next;
        ASSERT_TRUE(store::recoverDatabase(settings_.databaseName, next)) << n;
        const Files now = database();
        ASSERT_TRUE(now == before || now == middle || now == after) << "stopped at " << n;
    }
    // A failed call at every point: the disks of the failed transaction
    // are undone and said, the others go on in the next; the disks told as
    // registered are those the catalogue holds.
    unsigned long faults = 0;
    for (unsigned long n = 1;; ++n, ++faults) {
        restore(before);
        Shelf ui("ABC");
        platform::failAtCrashPoint(n, EIO);
        shelf(ui);
        const bool reached = platform::crashPointsPassed() >= n;
        platform::failAtCrashPoint(0, 0);
        testing::SilentFrontEnd next;
        ASSERT_TRUE(store::recoverDatabase(settings_.databaseName, next)) << n;
        store::VolumeList list;
        store::readVolumeList(settings_.databaseName, work_, list);
        std::set<std::string> held;
        for (const store::VolumeNode& node : list.volumes) {
            if (node.record.labelText() != "DISK01") held.insert(node.record.labelText());
        }
        EXPECT_EQ(held, ui.told) << "call " << n;
        if (held.size() != 3) {
            EXPECT_FALSE(ui.failures.empty()) << "call " << n << " failed without a word";
        }
        if (!reached) break;
    }
    EXPECT_GT(stops, 20u);
    EXPECT_GT(faults, 20u);
    std::printf("a shelf of three: %lu crash points, %lu calls failed\n", stops, faults);
}

// A file that may grow only so far (as a full disk): the write that fails
// is reported, the command is undone, and no success is told.
TEST_F(AtomicCommandsTest, AWriteThatFailsUndoesTheCommand) {
    // The index outgrows the journal's start, so that the limit meets the
    // files of the database.
    testing::SilentFrontEnd setup;
    makeDisk("DISK01", "", 400);
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    const Files before = database();
    makeDisk("DISK02", "", 400);
    std::size_t largest = 0;
    for (const auto& [ext, bytes] : before) largest = std::max(largest, bytes.size());

    int undone = 0;
    for (rlim_t extra : {0, 20, 40, 60, 100, 200, 400, 1000, 4000}) {
        restore(before);
        pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(largest) + extra, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            Recorder ui;
            registration::Outcome outcome = registerDisk(ui);
            bool told = false;
            for (const std::string& text : ui.statuses) told |= text.find("登録しました") != std::string::npos;
            bool undoneSaid = false;
            for (const std::string& text : ui.failures) undoneSaid |= text.find("更新を取り消しました") != std::string::npos;
            // 1: registered and told; 2: undone, said so, nothing told.
            std::_Exit(outcome == registration::Outcome::Registered && told && !undoneSaid ? 1
                       : outcome != registration::Outcome::Registered && !told && undoneSaid ? 2
                                                                                           : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "extra " << extra;
        int result = WEXITSTATUS(status);
        EXPECT_NE(result, 3) << "extra " << extra;
        if (result == 2) {
            ++undone;
            EXPECT_EQ(database(), before) << "extra " << extra;
        }
    }
    EXPECT_GT(undone, 0) << "no limit made a write fail";
}

TEST_F(AtomicCommandsTest, OneWriterAtATime) {
    testing::SilentFrontEnd ui;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(ui), registration::Outcome::Registered);
    const Files before = database();

    // Another process holds the database for writing.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        testing::SilentFrontEnd quiet;
        std::unique_ptr<store::Database> held = store::Database::openForWriting(settings_.databaseName, quiet);
        char c = held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        std::_Exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    makeDisk("DISK02");
    testing::SilentFrontEnd second;
    EXPECT_EQ(registerDisk(second), registration::Outcome::NotWritten);
    ASSERT_EQ(second.failures.size(), 1u);
    EXPECT_EQ(second.failures[0], "★エラー★　" + settings_.databaseName +
                                      " は他のプログラムが更新中です，しばらくしてからやり直して下さい");
    EXPECT_EQ(store::Database::openForReading(settings_.databaseName, second), nullptr);
    // Nothing written; the holder's journal is its own.
    Files now = database();
    now.erase(".JNL");
    EXPECT_EQ(now, before);

    (void)!write(release[1], &c, 1);
    int status = 0;
    waitpid(holder, &status, 0);
    // The lock went with its process: the next writer works.
    testing::SilentFrontEnd third;
    EXPECT_EQ(registerDisk(third), registration::Outcome::Registered);
}

TEST_F(AtomicCommandsTest, AJournalLeftBehindIsUndoneAndSaidOnce) {
    testing::SilentFrontEnd ui;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(ui), registration::Outcome::Registered);
    const Files before = database();
    makeDisk("DISK02");
    // Stopped late in the registration: its journal stays.
    ASSERT_EQ(runStoppedAt(40, [&] { registerDisk(ui); }), platform::kCrashStatus);
    ASSERT_TRUE(fs::exists(dir_ / "db/CAT.JNL"));
    testing::SilentFrontEnd reader;
    EXPECT_NE(store::Database::openForReading(settings_.databaseName, reader), nullptr);
    ASSERT_EQ(reader.failures.size(), 1u);
    EXPECT_EQ(reader.failures[0], "★通知★　" + settings_.databaseName + " の中断された更新を元に戻しました");
    EXPECT_EQ(database(), before);
}

// A database that cannot be written here: every writing command is refused
// with one message, and nothing is touched; it is still read.
TEST_F(AtomicCommandsTest, WritingCommandsOnAReadOnlyDatabaseAreRefused) {
    testing::SilentFrontEnd setup;
    makeDisk("DISK01");
    ASSERT_EQ(registerDisk(setup), registration::Outcome::Registered);
    fs::remove(dir_ / "db/CAT.LCK");  // as a catalogue copied onto a CD-ROM
    const Files before = database();
    makeDisk("DISK02");
    pid_t child = fork();
    if (child == 0) {
        testing::ReadOnlyDirectory readOnly((dir_ / "db").string());
        if (!readOnly.reason().empty()) {
            std::fprintf(stderr, "%s\n", readOnly.reason().c_str());
            std::_Exit(77);
        }
        const std::string refused = "★エラー★　" + settings_.databaseName +
                                    " には書き込めません（登録・削除・再構成はできません）";
        testing::SilentFrontEnd ui;
        bool ok = registerDisk(ui) == registration::Outcome::NotWritten;
        deleteFirstVolume(ui);
        store::rebuildDatabase(settings_.databaseName, work_, ui);
        ok = ok && ui.failures == std::vector<std::string>(3, refused);
        ok = ok && store::Database::openForReading(settings_.databaseName, ui) != nullptr && ui.failures.size() == 3;
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no read-only directory can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(database(), before);
}

}  // namespace
}  // namespace mox
