// Registrations of real disks through the drive map: a host directory and
// FAT images made by mkfs.fat and mtools, assigned to drive A by a link in
// $XDG_CONFIG_HOME/mox/dosdevices, with the label tool on PATH (POSIX).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/registration_dialogue.h"
#include "core/register/registration.h"
#include "core/search/report_format.h"
#include "core/store/volume_table.h"
#include "platform/drive.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "register/fake_disk.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

namespace fs = std::filesystem;

// 1993-01-15 12:00:00 as DOS packs it.
constexpr std::uint16_t kDate = 0x1A2F;
// The hour sits in the top five bits, so 12 << 11 gives 0x6000, with minutes and two-second units
// zero. In the date word, 1993 is stored as 13 years after 1980.
constexpr std::uint16_t kTime = 0x6000;

// Gathers what the command writes to standard output. The exit status is dropped, and a pipe that
// can't be opened yields an empty string, so callers judge by the text alone.
std::string shellOutput(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The && chain makes the shell's status zero only if all four lookups succeed.
bool haveFatTools() {
    return std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && "
                       "command -v mdir >/dev/null && command -v mattrib >/dev/null") == 0;
}

// Binary mode keeps the bytes and line ends as given. The parent directory has to exist already;
// an existing file is replaced.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs registration against a private config directory and database under a scratch directory. A
// test builds a disk, assigns it to drive A, queues the keys and calls run(), then compares the
// console text with the table and index left on disk.
class HostRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(scratch_.path());
        // assignDriveA() puts its link in here and doesn't create the directory itself.
        fs::create_directories(root_ / "config/mox/dosdevices");
        fs::create_directories(root_ / "db");
        // Copied into strings before the variables are replaced, because the pointer from getenv
        // need not stay valid after the environment changes.
        oldXdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        // Kept apart from the value so that TearDown can tell a variable that was unset from one
        // that was set but empty.
        hadXdg_ = std::getenv("XDG_CONFIG_HOME") != nullptr;
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", (root_ / "config").c_str());
        // The label tool is built beside mox.
        std::string path = std::string(MOX_BINARY_DIR) + "/console:" + oldPath_;
        platform::setEnvironmentVariable("PATH", path.c_str());
        // A path stem, not a file: the volume table is this name plus .VOL and the index is this
        // name plus .IDX.
        settings_.databaseName = (root_ / "db/DB").string();
        settings_.labelPrefix = "MOX#";
        ASSERT_TRUE(work_.reserve());
    }

    void TearDown() override {
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", hadXdg_ ? oldXdg_.c_str() : nullptr);
        platform::setEnvironmentVariable("PATH", oldPath_.c_str());
    }

    // Drive A: names `target`.
    void assignDriveA(const fs::path& target) {
        fs::path link = root_ / "config/mox/dosdevices/a:";
        // create_symlink fails if the name is taken, and a test may assign the drive more than
        // once. remove() deletes the link itself, not what it points to, and doesn't mind if there
        // is none.
        fs::remove(link);
        fs::create_symlink(target, link);
    }

    // A host directory with a label, comment file and a subdirectory, all
    // dated 1993-01-15 12:00:00.
    fs::path makeHostDisk() {
        // Creating SRC creates the disk directory above it too.
        fs::path disk = root_ / "disk";
        fs::create_directories(disk / "SRC");
        writeFile(disk / ".windows-label", "HOSTDISK\n");
        writeFile(disk / "README.TXT", "read me\n");
        // Host text files may be UTF-8; the drive gives them as CP932.
        const char8_t* hi = u8"README   TXT 最初に読む\n";
        // A line of the comment file holds the name padded to eight characters, a space, the
        // extension and then the comment. The cast is needed because u8 literals have their own
        // character type.
        writeFile(disk / "_.hi", reinterpret_cast<const char*>(hi));
        writeFile(disk / "SRC/HELLO.C", "int main(void) { return 0; }\n");
        // Has to come last: creating a file changes the time of the directory that holds it.
        touchAll(disk);
        return disk;
    }

    // find passes the top directory itself as well as its contents, so directories get the fixed
    // time too. A failed ASSERT leaves this helper, not the test that called it.
    void touchAll(const fs::path& disk) {
        std::string command = "find '" + disk.string() + "' -exec touch -h -d '1993-01-15 12:00:00' {} +";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Queue the keys before calling this. The output is cleared first, so a second run in the same
    // test returns just its own text, while state_, work_ and the database carry over. Leftover
    // keys mean a question the test expected wasn't asked.
    std::string run() {
        console_.output.clear();
        registration::registerDisks(console::menuRegistration(RegistrationMode::Directory, settings_), settings_, state_, work_, ui_, console::hostDriveServices(ui_));
        EXPECT_TRUE(console_.finished()) << "keys left over";
        return console_.output;
    }

    // Reads the table straight from the file, without going through the store's own lookup.
    // Records are 38 bytes with no header, so 76 bytes give records at offsets 0 and 38. A missing
    // file gives an empty list, and a trailing piece shorter than a record is ignored.
    std::vector<store::VolumeRecord> records() {
        std::vector<store::VolumeRecord> out;
        std::string bytes;
        std::ifstream in(settings_.databaseName + ".VOL", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        for (std::size_t at = 0; at + 38 <= bytes.size(); at += 38) {
            out.push_back(store::VolumeRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
        }
        return out;
    }

    std::vector<std::string> index() { return testing::dumpIndex(settings_.databaseName, work_, ui_); }

    // A negative count selects the wording for a database that doesn't exist or is empty; other
    // values are printed as the number of registered disks.
    std::string countLine(int count) const {
        if (count < 0) return "\nDataBase : " + settings_.databaseName + " は存在しないか，何も登録されていません\n";
        return "\nDataBase : " + settings_.databaseName + " には " + std::to_string(count) +
               " 個のディスク情報が登録されています\n";
    }

    // The extra line offering drive A on Enter is expected once a pass has already used that
    // drive.
    std::string drivePrompt(bool withDefault) const {
        std::string text = "\nDataBase : " + settings_.databaseName +
                           " に登録するディスクをディスク装置に入れて下さい\n"
                           "用意ができたら，そのディスク装置のドライブ名の文字を押して下さい\n"
                           "中止する場合は，ESCｷｰを押して下さい\n";
        if (withDefault) text += "ドライブ A: でよい場合は，CRｷｰを押して下さい\n";
        return text;
    }

    testing::ScratchDirectory scratch_;
    fs::path root_;
    std::string oldXdg_, oldPath_;
    bool hadXdg_ = false;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    mox::testing::ScriptedConsole console_;
    // Bound to console_, so it must stay declared after it: members are constructed in order of
    // declaration and destroyed in reverse.
    ConsoleFrontEnd ui_{console_};
};

// Expected walk of the disk from makeHostDisk(). The comment from _.hi appears under README.TXT,
// the label file isn't listed, and the two directories are scanned but not counted, leaving 3
// entries.
const std::string kHostWalk =
    "\nデイレクトリ＆ファイルを検索します\n"
    "Scan to A:\\\n"
    "Found README.TXT in A:\\\n"
    "      最初に読む\n"
    "Found _.hi in A:\\\n"
    "Scan to A:\\SRC\\\n"
    "Found HELLO.C in A:\\SRC\\\n"
    "\nドライブ A: の HOSTDISK として 3 件登録しました\n";

TEST_F(HostRegistrationTest, AHostDirectoryRegistersWhole) {
    assignDriveA(makeHostDisk());
    // Drive letter, yes to the label shown, no to looking inside archives, no to another disk.
    console_.keys("a").keys("y").keys("n").keys("n");
    std::string output = run();

    std::vector<store::VolumeRecord> table = records();
    ASSERT_EQ(table.size(), 1u);
    const store::VolumeRecord& record = table[0];
    EXPECT_EQ(record.labelText(), "HOSTDISK");
    EXPECT_EQ(record.labelDate, kDate);
    EXPECT_EQ(record.labelTime, kTime);
    EXPECT_EQ(record.entryCount, 3);
    // The size is that of whatever file system holds the scratch directory, so no exact figure can
    // be expected.
    EXPECT_GT(record.totalBytes, 0u);
    // The disk line is formatted from the stored record because its sizes differ from machine to
    // machine; the rest of the text is fixed.
    EXPECT_EQ(output, countLine(-1) + drivePrompt(false) + "\nディスクは " + search::formatDiskLine(record) +
                          " です\n" + "\nよろしいですか  [Yes]|No: Yes\n" +
                          "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: No\n" + kHostWalk +
                          "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n");
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 README.TXT|\\|最初に読む|-1", "1 0 _.hi|\\||-1",
                                                 "2 0 HELLO.C|\\SRC\\||-1"}));
}

TEST_F(HostRegistrationTest, TheSecondPassOffersTheDriveAndKnowsTheDisk) {
    assignDriveA(makeHostDisk());
    // The last y asks for another disk and starts the second pass.
    console_.keys("a").keys("y").keys("n").keys("y");
    // Enter accepts the offered drive A, then yes to the label, yes to registering again, no to
    // archives and no to another disk.
    console_.keys("\r").keys("y").keys("y").keys("n").keys("n");
    std::string output = run();

    // The prompt with the default line first appears in the second pass, so it marks where to
    // split the output.
    std::size_t second = output.find(drivePrompt(true));
    ASSERT_NE(second, std::string::npos);
    std::string firstPass = output.substr(0, second);
    std::string secondPass = output.substr(second);

    // The first pass wrote what its label confirmation showed; the second
    // pass shows that record and the disk as it is now, which is what the
    // table holds at the end.
    std::size_t shown = firstPass.find("\nディスクは ") + std::string("\nディスクは ").size();
    std::string firstLine = firstPass.substr(shown, firstPass.find(" です\n", shown) - shown);
    std::vector<store::VolumeRecord> table = records();
    ASSERT_EQ(table.size(), 1u);
    std::string nowLine = search::formatDiskLine(table[0]);
    // Free space on the host can move between the two passes through other activity, so the
    // expected notice follows whichever case occurred.
    bool changed = firstLine != nowLine;
    EXPECT_EQ(secondPass, drivePrompt(true) + "\nディスクは " + nowLine + " です\n" +
                              "\nよろしいですか  [Yes]|No: Yes\n" + "\n\x1b[7m★通知★\x1b[0m　HOSTDISK は登録済みです" +
                              (changed ? "が，デイスク内容が変更されています" : "") + "\n\nＤＢ : " + firstLine +
                              "      3 件\n" + "ﾃﾞｨｽｸ: " + nowLine + "\n" + "\n再登録しますか？  [Yes]|No: Yes\n" +
                              "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: No\n" + kHostWalk +
                              "\n続けて別のディスクも処理しますか？  [Yes]|No: No\n");
    // Registered again into its own entries.
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 README.TXT|\\|最初に読む|-1", "1 0 _.hi|\\||-1",
                                                 "2 0 HELLO.C|\\SRC\\||-1"}));
}

TEST_F(HostRegistrationTest, EscAtTheDrivePromptEndsAtOnce) {
    assignDriveA(makeHostDisk());
    console_.key(27);
    EXPECT_EQ(run(), countLine(-1) + drivePrompt(false));
    // Leaving at the prompt must not even create an empty table.
    EXPECT_FALSE(platform::fileExists(settings_.databaseName + ".VOL"));
}

// A letter that names nothing is said once, and the drive prompt comes
// back: no label to ask for, no label tool to run.
TEST_F(HostRegistrationTest, ALetterWithoutALinkIsSaidOnceAndTheDrivePromptComesBack) {
    console_.keys("b").key(27);
    std::string output = run();
    const std::string said = "ドライブ B: には何も割り当てられていません\n";
    const std::size_t at = output.find(said);
    ASSERT_NE(at, std::string::npos) << output;
    // Searching from one past the first hit finds a second copy of the message if there is one.
    EXPECT_EQ(output.find(said, at + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("ラベル"), std::string::npos) << output;
    EXPECT_EQ(output.find(platform::labelCommand('B', "")), std::string::npos) << output;
    // The prompt that returns has no default line: a letter that failed isn't offered for Enter.
    EXPECT_EQ(output.substr(at + said.size()), drivePrompt(false)) << output;
    EXPECT_FALSE(platform::fileExists(settings_.databaseName + ".VOL"));
}

// Repeats the registration on FAT images and uses mtools as an independent witness: the names and
// free space it reports for the image are compared with what was registered.
class ImageRegistrationTest : public HostRegistrationTest {
protected:
    void SetUp() override {
        if (!haveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
        HostRegistrationTest::SetUp();
        // Tells mtools to skip its sanity checks on the disk's geometry. It goes in the
        // environment because the tools run as child processes.
        platform::setEnvironmentVariable("MTOOLS_SKIP_CHECK", "1");
        image_ = (root_ / "disk.img").string();
    }

    // Returns void because ASSERT needs it; the failing command is printed with the failure.
    void mtools(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // A floppy with directories, hidden and system files and a comment file.
    void makeImage(const std::string& mkfsOptions) {
        // -C makes the image file and refuses one that exists, so a test building several must
        // delete the old one first. The size is in blocks of 1024 bytes: 1440 gives 1,474,560.
        mtools("mkfs.fat -C " + mkfsOptions + " '" + image_ + "' 1440 >/dev/null");
        fs::path files = root_ / "files";
        fs::create_directories(files);
        writeFile(files / "README.TXT", "read me\n");
        // Long enough to span several sectors: six of 512 bytes or three of 1024.
        writeFile(files / "MEMO.TXT", std::string(3000, 'm'));
        writeFile(files / "HIDDEN.DAT", "hidden");
        writeFile(files / "IO.SYS", "system");
        // Already in CP932, unlike the UTF-8 comment file in makeHostDisk().
        writeFile(files / "_.hi", "README   TXT \x8d\xc5\x8f\x89\x82\xc9\x93\xc7\x82\xde\n");  // 最初に読む
        // Must precede the copies, since mcopy -m carries each file's time into the image.
        touchAll(files);
        auto copy = [&](const char* name, const std::string& to) {
            mtools("mcopy -m -i '" + image_ + "' '" + (files / name).string() + "' '::" + to + "'");
        };
        mtools("mmd -i '" + image_ + "' ::DOCS ::DOCS/OLD ::GAMES");
        copy("README.TXT", "README.TXT");
        copy("_.hi", "_.hi");
        copy("IO.SYS", "IO.SYS");
        copy("HIDDEN.DAT", "HIDDEN.DAT");
        copy("MEMO.TXT", "DOCS/MEMO.TXT");
        copy("README.TXT", "DOCS/OLD/README.TXT");
        mtools("mattrib -i '" + image_ + "' +s +h ::IO.SYS");
        mtools("mattrib -i '" + image_ + "' +h ::HIDDEN.DAT");
        // GAMES is both hidden and empty, so it can show up in the scan but adds no file.
        mtools("mattrib -i '" + image_ + "' +h ::GAMES");
        assignDriveA(image_);
    }

    // What mtools lists ("::/DOCS/MEMO.TXT"), without directories and
    // system files, as "MEMO.TXT|\\DOCS\\".
    std::vector<std::string> mtoolsFiles() {
        std::set<std::string> system;
        std::istringstream attributes(shellOutput("mattrib -/ -i '" + image_ + "' ::"));
        for (std::string line; std::getline(attributes, line);) {
            std::size_t path = line.find("::/");
            // Only the text before the path is searched, so an S in a file name isn't taken for
            // the system attribute.
            if (path != std::string::npos && line.substr(0, path).find('S') != std::string::npos) {
                system.insert(line.substr(path));
            }
        }
        std::vector<std::string> files;
        std::istringstream lines(shellOutput("mdir -/ -a -b -i '" + image_ + "' ::"));
        for (std::string line; std::getline(lines, line);) {
            // Skips directories, which mdir ends with a slash, and system files. The lookup must
            // happen before the name is changed below, because the set holds the spelling mtools
            // printed.
            if (line.size() < 3 || line.back() == '/' || system.count(line)) continue;
            // mtools shows the long name it wrote beside the short one
            // ("_.hi" for "_.HI"); a disk's name is the short one.
            std::string path = line.substr(2);
            std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::toupper(c); });
            std::replace(path.begin(), path.end(), '/', '\\');
            // For "\DOCS\MEMO.TXT" the last backslash is at 5, so the cut is 6: "MEMO.TXT" and
            // "\DOCS\". A root file cuts at 1 and keeps "\" as its directory.
            std::size_t cut = path.rfind('\\') + 1;
            files.push_back(path.substr(cut) + "|" + path.substr(0, cut));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // mdir groups the digits with spaces, so they are removed before conversion. Returns 0 if the
    // line isn't found.
    std::uint32_t mdirFreeBytes() {
        std::string text = shellOutput("mdir -a -i '" + image_ + "' ::");
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("([0-9 ]+) bytes free"))) return 0;
        std::string digits = m[1];
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        return static_cast<std::uint32_t>(std::stoul(digits));
    }

    // Reduces index entries to the form of mtoolsFiles(), both sorted so that order on disk
    // doesn't matter.
    std::vector<std::string> registeredFiles() {
        std::vector<std::string> files;
        for (const std::string& entry : index()) {
            // Drops the two leading numbers: in "2 0 HELLO.C|..." the second space is at 3, so the
            // name starts at 4. The directory is then what lies between the first two bars.
            std::string rest = entry.substr(entry.find(' ', entry.find(' ') + 1) + 1);
            std::size_t bar = rest.find('|');
            files.push_back(rest.substr(0, bar) + "|" + rest.substr(bar + 1, rest.find('|', bar + 1) - bar - 1));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string image_;
};

TEST_F(ImageRegistrationTest, AnImageRegistersWhatMtoolsListsWithoutSystemFiles) {
    struct Case {
        const char* what;
        const char* mkfs;
    } cases[] = {
        {"FAT12, 512-byte sectors", "-n DISK01BACKU"},
        {"FAT12, 1024-byte sectors", "-S 1024 -n DISK01BACKU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one fixture, so the database, source files and image are cleared to
        // make the second start as a first registration.
        fs::remove(settings_.databaseName + ".VOL");
        fs::remove(settings_.databaseName + ".IDX");
        fs::remove_all(root_ / "files");
        fs::remove(image_);
        makeImage(c.mkfs);
        console_.keys("a").keys("y").keys("n").keys("n");
        std::string output = run();
        // The label fills all eleven characters of a FAT volume label, so one cut short would fail
        // here.
        EXPECT_NE(output.find("\nディスクは DISK01BACKU "), std::string::npos);
        // Hidden files and directories are registered and scanned; the system file is left out.
        EXPECT_NE(output.find("Found HIDDEN.DAT in A:\\\n"), std::string::npos);
        EXPECT_NE(output.find("Scan to A:\\GAMES\\\n"), std::string::npos);
        EXPECT_EQ(output.find("IO.SYS"), std::string::npos);
        EXPECT_EQ(registeredFiles(), mtoolsFiles());

        std::vector<store::VolumeRecord> table = records();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0].labelText(), "DISK01BACKU");
        EXPECT_EQ(table[0].freeBytes, mdirFreeBytes());
        EXPECT_EQ(table[0].totalBytes, platform::openDrive('A')->freeSpace().totalBytes);
        EXPECT_GT(table[0].totalBytes, table[0].freeBytes);
        std::vector<std::string> entries = index();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0], "0 0 README.TXT|\\|最初に読む|-1");
    }
}

TEST_F(ImageRegistrationTest, AFileAddedSinceShowsAsAChangedDisk) {
    makeImage("-n DISK01");
    console_.keys("a").keys("y").keys("n").keys("n");
    run();
    writeFile(root_ / "files/NEW.TXT", std::string(5000, 'n'));
    mtools("mcopy -i '" + image_ + "' '" + (root_ / "files/NEW.TXT").string() + "' ::NEW.TXT");

    // One more y than in the first run: the disk is now known, and registering it again has to be
    // confirmed.
    console_.keys("a").keys("y").keys("y").keys("n").keys("n");
    std::string output = run();
    EXPECT_NE(output.find("DISK01 は登録済みですが，デイスク内容が変更されています\n\nＤＢ : "), std::string::npos);
    // NEW.TXT is in the image by now, so the lists agree only if the old entries were brought up
    // to date.
    EXPECT_EQ(registeredFiles(), mtoolsFiles());
    EXPECT_EQ(records()[0].freeBytes, mdirFreeBytes());
}

TEST_F(ImageRegistrationTest, AnUnlabelledImageGetsTheGeneratedLabel) {
    makeImage("");
    // The first y accepts a generated label and the second confirms the disk under it.
    console_.keys("a").keys("y").keys("y").keys("n").keys("n");
    std::string output = run();
    // The prefix from the settings followed by a four-digit number, 0001 in this empty database.
    std::string command = platform::labelCommand('A', "MOX#0001");
    EXPECT_NE(output.find("ラベルがありません\n\nラベルを自動生成しますか  [Yes]|No: Yes\n" + command), std::string::npos)
        << output;
    EXPECT_NE(output.find("\nディスクは MOX#0001    "), std::string::npos) << output;
    // Five of the six files copied in: IO.SYS is a system file and isn't counted.
    EXPECT_NE(output.find("の MOX#0001 として 5 件登録しました\n"), std::string::npos) << output;
    // Reads the label back from the image itself, which shows that the label tool really ran and
    // changed the disk, not just the table.
    EXPECT_NE(shellOutput("mlabel -s -i '" + image_ + "' ::").find("MOX#0001"), std::string::npos);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].labelText(), "MOX#0001");
}

}  // namespace
}  // namespace mox::registration
