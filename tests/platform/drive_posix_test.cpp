// Drives on a POSIX host: what only POSIX trees have (links, pipes, names
// that are no UTF-8, permissions), the dosdevices drive map, and the label
// tool on host directories and on images made by mkfs.fat.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "platform/shell.h"
#include "support/drive_listing.h"
#include "support/run_process.h"

namespace mox::platform {
namespace {

namespace fs = std::filesystem;

using testing::entries;
using testing::names;
using testing::statusName;
using testing::readFile;
using testing::writeFile;

// Opens the drive anew at each call, so a test sees the label as the disk and the drive map are at
// that moment. A drive that is not ready gives an empty list.
std::vector<std::string> labelOf(char letter) { return names(*openDrive(letter), "\\", kAttrLabel); }

// The name goes into the shell line unquoted, so it has to be one plain word. The shell's status
// is 0 when it can resolve the name.
bool haveProgram(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// system() returns a wait status, not an exit code: a command that ends with "exit 1" gives 256
// here, which WEXITSTATUS turns into 1. Death by a signal, or a shell that could not be started,
// becomes -1.
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch directory; XDG_CONFIG_HOME, HOME and PATH as the test sets them,
// put back afterwards.
class PosixDriveTest : public ::testing::Test {
protected:
    // Builds the scratch tree and points XDG_CONFIG_HOME into it, so that drive letters resolve
    // through map_ and not through the map of the user who runs the tests.
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be a writable string, and
        // afterwards it holds the real name.
        std::string pattern = (fs::temp_directory_path() / "mox-drive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        map_ = dir_ + "/config/mox/dosdevices";
        fs::create_directories(map_);
        setEnvironment("XDG_CONFIG_HOME", (dir_ + "/config").c_str());
    }
    void TearDown() override {
        // An empty optional means the variable did not exist before; it is removed again, since
        // set to "" would be a different environment.
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // Give back what a test took away, so that everything can go.
        std::error_code ignored;
        // The iterator enters a directory when it is incremented, after the loop body has changed
        // its mode. A directory with mode 0 is therefore open again by the time its contents are
        // read.
        for (auto it = fs::recursive_directory_iterator(dir_, fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            // is_directory follows links. Without the second test, chmod would go through a link
            // and change a directory that may lie outside the scratch tree.
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
        }
        // The iterator yields what lies below dir_, never dir_ itself, so its mode is set apart;
        // entries cannot be removed from a directory without write permission.
        chmod(dir_.c_str(), 0755);
        fs::remove_all(dir_, ignored);
    }

    // Sets a variable for the length of one test; nullptr removes it, while "" leaves it set and
    // empty. TearDown undoes both.
    void setEnvironment(const std::string& name, const char* value) {
        // Only the first change saves the old value. XDG_CONFIG_HOME is set in SetUp and again in
        // some tests; saving a second time would make the scratch path the value to go back to.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Adds one letter to the drive map. The target is stored as given and need not exist. symlink
    // does not replace an entry, so a test that repoints a letter removes the old link first. A
    // failed ASSERT here leaves this helper, not the test that called it.
    void link(const std::string& entry, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), (map_ + "/" + entry).c_str()), 0) << entry;
    }

    // A 1.44 MB floppy image made by mkfs.fat, with a file and a directory.
    std::string makeImage(const std::string& name, const std::string& options = "") {
        // The image is 1440 blocks of 1024 bytes, 1474560 in all. The path stands between single
        // quotes in the shell lines below, so it must not contain one itself.
        std::string image = path(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a string. After a failure the name of an unusable image still comes back.
        EXPECT_EQ(run("mkfs.fat -C " + options + " '" + image + "' 1440 >/dev/null"), 0);
        writeFile(path("hello.txt"), "hello");
        EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mmd -i '" + image + "' ::/DOCS && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image +
                      "' '" + path("hello.txt") + "' ::/DOCS/HELLO.TXT"),
                  0);
        return image;
    }

    std::string dir_, map_;

private:
    // The value from before the first change of each variable, by name; nullopt where it was not
    // set.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Puts links of four kinds and two pipes beside plain files, then checks that listing, opening and
// reading comments agree on which of them are files.
TEST_F(PosixDriveTest, OnlyFilesAndDirectoriesOfTheDiskAreListed) {
    std::string disk = path("disk");
    fs::create_directories(disk + "/sub");
    fs::create_directories(path("elsewhere"));
    writeFile(path("elsewhere/target.txt"), "twelve bytes");
    writeFile(disk + "/plain.txt", "p");
    writeFile(disk + "/sub/inner.txt", "i");
    // A relative target is resolved from the directory that holds the link, so this one points at
    // disk/sub.
    ASSERT_EQ(symlink("sub", (disk + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink(path("elsewhere").c_str(), (disk + "/link-outside").c_str()), 0);
    ASSERT_EQ(symlink(path("elsewhere/target.txt").c_str(), (disk + "/link-to-file.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (disk + "/dangling").c_str()), 0);
    // Opening a pipe for reading with no writer blocks, so a drive that opened it like a plain
    // file would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((disk + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((disk + "/_.hi").c_str(), 0644), 0);

    auto drive = openHostDirectoryDrive(disk);
    ASSERT_TRUE(drive->ready());
    // A link to a file is the file; links to directories are not followed,
    // pipes are no files.
    EXPECT_EQ(names(*drive, "\\", kAttrDirectory | kAttrHidden | kAttrSystem),
              (std::vector<std::string>{"LINK-T~1.TXT", "plain.txt", "sub"}));
    // With no attribute bits asked for, "sub" drops out of the three names above, and the linked
    // file and plain.txt remain.
    std::vector<DirectoryEntry> found = entries(*drive, "\\", 0);
    ASSERT_EQ(found.size(), 2u);
    // "twelve bytes" is 12 bytes long. The size of the link itself would be the length of the path
    // it holds.
    EXPECT_EQ(found[0].size, 12u);
    EXPECT_EQ(names(*drive, "\\LINK-TO-DIR\\", kAttrDirectory), std::vector<std::string>{});
    EXPECT_EQ(names(*drive, "\\LINK-OUTSIDE\\", kAttrDirectory), std::vector<std::string>{});
    // Neither waits on a pipe.
    EXPECT_EQ(drive->open("\\FIFO"), nullptr);
    EXPECT_EQ(drive->readCommentFile("\\_.HI"), std::nullopt);
    // The listing shows this file under its alias LINK-T~1.TXT; the full name has to lead to it as
    // well.
    auto linked = drive->open("\\LINK-TO-FILE.TXT");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->size(), 12u);
}

TEST_F(PosixDriveTest, HostNamesThatDosCannotHoldBecomeUnderscores) {
    std::string disk = path("disk");
    fs::create_directories(disk);
    struct Case {
        std::string host;
        std::string shown;
    };
    const Case cases[] = {
        {"back\\slash", "back_slash"},
        {"new\nline", "new_line"},
        {"latin1-\xE9", "latin1-_"},
        {"emoji-\xF0\x9F\x98\x80", "emoji-_"},
    };
    // Each file contains its own host name, so its size is known later: "back\slash" gives 10
    // bytes, and the emoji name 6 + 4 = 10.
    for (const Case& c : cases) writeFile(disk + "/" + c.host, c.host);
    auto drive = openHostDirectoryDrive(disk);
    std::vector<DirectoryEntry> shown = entries(*drive, "\\", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // As the name, or (no 8.3 name) as the long name beside an alias.
        auto at = std::find_if(shown.begin(), shown.end(), [&](const DirectoryEntry& e) {
            // "new_line" has 8 characters and can stand as a name by itself; "back_slash" has 10
            // and can only be a long name with an alias in front of it.
            return (e.name == c.shown && e.longName.empty()) || e.longName == c.shown;
        });
        ASSERT_NE(at, shown.end());
        // The name as listed leads back to the host file.
        auto file = drive->open("\\" + at->name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), c.host.size());
    }
}

// Runs `body` in a child process for which the modes of this process's
// files hold: its own user namespace, where root owns nothing and may only
// what the modes let anyone do. What `body` gives back, or nullopt with
// the reason where no such process can be made.
std::optional<std::string> asStranger(const std::function<std::string()>& body, std::string& reason) {
    // Carries the child's text back to the parent. Its first byte tells the outcome: '+' before
    // the result of body, '-' before a reason for failure, so even an empty result differs from no
    // answer.
    int out[2];
    if (pipe(out) != 0) {
        reason = "no pipe";
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        // For a user other than root the modes hold already, and unshare is not called. Root
        // enters a new user namespace, where its right to override modes no longer covers these
        // files.
        std::string text = geteuid() != 0 || unshare(CLONE_NEWUSER) == 0
                               ? "+" + body()
                               : "-no user namespace of its own could be made: " + std::string(std::strerror(errno));
        // write may take less than it is given, so the loop goes on from where the last call
        // stopped.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // _exit ends the child without exit handlers and without flushing stdio buffers copied by
        // fork. Returning instead would let a second process run the rest of the tests and delete
        // the scratch directory.
        _exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end of the pipe before waiting for the child: a child with more text than the
    // pipe holds could not finish otherwise. The end comes only because the parent has closed its
    // own write end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The exit status plays no part; a child that died before it wrote shows up as empty text. For
    // '-' the rest of the text is the reason.
    if (child < 0 || text.empty() || text[0] != '+') {
        reason = child < 0 ? "no child process" : text.empty() ? "the child gave nothing" : text.substr(1);
        return std::nullopt;
    }
    return text.substr(1);
}


// Checks the attributes as the current user first, then reads the same disk as a process bound by
// the modes. What cannot be read has to be reported as Unreadable, not as missing or empty.
TEST_F(PosixDriveTest, ReadOnlyFilesAndUnreadableDirectories) {
    std::string disk = path("disk");
    fs::create_directories(disk + "/closed");
    writeFile(disk + "/closed/secret.txt", "s");
    writeFile(disk + "/fixed.txt", "f");
    writeFile(disk + "/locked.lzh", "l");
    writeFile(disk + "/.windows-label", "LOCKED\n");
    chmod((disk + "/fixed.txt").c_str(), 0444);
    chmod((disk + "/closed").c_str(), 0);
    chmod((disk + "/locked.lzh").c_str(), 0);
    auto drive = openHostDirectoryDrive(disk);
    std::vector<DirectoryEntry> found = entries(*drive, "\\", kAttrDirectory);
    // Four entries were made in the disk's root, but .windows-label is not listed, so three
    // remain: closed, fixed.txt and locked.lzh.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "closed");
    EXPECT_EQ(found[0].attributes, kAttrDirectory);
    EXPECT_EQ(found[1].attributes, kAttrArchive | kAttrReadOnly);

    // Whoever runs the test, a process that the modes hold for reads it as a
    // walk does: the root, then the closed folder, a closed file, a closed
    // label file.
    const auto readAsAWalk = [&] {
        // The drive is opened here, in the child, so that opening as well as reading happens with
        // the stranger's rights.
        auto stranger = openHostDirectoryDrive(disk);
        std::string text;
        const DirectoryListing root = stranger->list("\\");
        text += std::string("root ") + statusName(root.status) + " " + std::to_string(root.entries.size()) + "\n";
        const DirectoryListing closed = stranger->list("\\CLOSED\\");
        text += std::string("closed ") + statusName(closed.status) + " " + std::to_string(closed.entries.size()) + "\n";
        DriveStatus status = DriveStatus::Okay;
        stranger->open("\\LOCKED.LZH", status);
        text += std::string("open ") + statusName(status) + "\n";
        stranger->readCommentFile("\\LOCKED.LZH", status);
        text += std::string("comment ") + statusName(status) + "\n";
        stranger->open("\\CLOSED\\SECRET.TXT", status);
        text += std::string("inside ") + statusName(status) + "\n";
        // The child shares the file system with the test, so this change is real for both; the
        // mode is put back before the text is returned.
        chmod((disk + "/.windows-label").c_str(), 0);
        auto label = openHostDirectoryDrive(disk)->search("\\", kAttrLabel);
        DirectoryEntry entry;
        const bool labelFound = label->next(entry);
        // next() returns false both for a disk without a label and for a label that could not be
        // read; status() tells the two apart.
        text += "label " + std::string(labelFound ? "found " : "") + statusName(label->status()) + "\n";
        chmod((disk + "/.windows-label").c_str(), 0644);
        return text;
    };
    std::string reason;
    const std::optional<std::string> read = asStranger(readAsAWalk, reason);
    // The attribute checks above have run by now, so a skip here gives up the stranger's part
    // only.
    if (!read) GTEST_SKIP() << "the modes do not hold for this user, and " << reason;
    // A folder that may not be read is not an empty one: "." and ".." and
    // that it could not be read.
    EXPECT_EQ(*read,
              "root Okay 3\n"
              "closed Unreadable 2\n"
              "open Unreadable\n"
              "comment Unreadable\n"
              "inside Unreadable\n"
              "label Unreadable\n");
}

// Opens letters whose links lead to a directory, an image, a partition of an image, a pipe or
// nothing, and checks readiness and label for each. Links and letters differ in case on purpose:
// 'A' finds "a:" and 'b' finds "B:".
TEST_F(PosixDriveTest, DriveMapLinksNameDirectoriesAndImages) {
    std::string disk = path("disk");
    fs::create_directories(disk + "/docs");
    writeFile(disk + "/.windows-label", "HOSTDIR\n");
    link("a:", disk);
    mkfifo(path("pipe").c_str(), 0644);
    link("d:", path("pipe"));
    link("e:", path("missing"));
    link("h:", path("missing.img#1"));
    if (haveProgram("mkfs.fat") && haveProgram("mmd")) {
        link("B:", makeImage("floppy.img", "-n FLOPPY"));
        // A partition number after the image's path: a floppy has only the
        // first.
        link("f:", path("floppy.img#1"));
        link("g:", path("floppy.img#2"));
    }

    struct Case {
        char letter;
        bool ready;
        std::vector<std::string> label;
    };
    std::vector<Case> cases = {
        {'A', true, {"HOSTDIR"}},
        {'a', true, {"HOSTDIR"}},
        {'C', false, {}},  // no link
        {'D', false, {}},  // a pipe
        {'E', false, {}},  // dangling
        {'H', false, {}},  // a partition of no image
        {'@', false, {}},
    };
    // The link exists only if the image tools were found, so it also serves as the flag for the
    // image cases.
    if (fs::is_symlink(map_ + "/B:")) {
        cases.push_back({'b', true, {"FLOPPY"}});
        cases.push_back({'F', true, {"FLOPPY"}});
        cases.push_back({'G', false, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        auto drive = openDrive(c.letter);
        EXPECT_EQ(drive->ready(), c.ready);
        EXPECT_EQ(names(*drive, "\\", kAttrLabel), c.label);
        if (!c.ready) {
            // A drive that is not ready still answers when asked for its space, with zero.
            EXPECT_EQ(drive->freeSpace().totalBytes, 0u);
        }
    }
    EXPECT_EQ(names(*openDrive('A'), "\\", kAttrDirectory), std::vector<std::string>{"docs"});
    if (fs::is_symlink(map_ + "/B:")) {
        EXPECT_EQ(names(*openDrive('B'), "\\DOCS\\", 0), std::vector<std::string>{"HELLO.TXT"});
    }

    // Repointing the link is inserting the next disk.
    fs::create_directories(path("disk2"));
    // This label file has no newline at its end while the first one had; both read as a plain
    // label.
    writeFile(path("disk2/.windows-label"), "SECOND");
    fs::remove(map_ + "/a:");
    link("a:", path("disk2"));
    EXPECT_EQ(labelOf('A'), std::vector<std::string>{"SECOND"});
}

// A letter that the map assigns to something that cannot be read is not
// told to be assigned: the hint names what the link points at.
TEST_F(PosixDriveTest, NotReadyHintOfAnAssignedLetterNamesItsTarget) {
    writeFile(path("garbage.img"), "no disk at all");
    mkfifo(path("pipe").c_str(), 0644);
    link("d:", path("pipe"));
    link("e:", path("missing.img"));
    link("G:", path("garbage.img"));
    // A relative target appears in the hint just as the link holds it, not made absolute.
    link("m:", "relative/disk");
    struct Case {
        char letter;
        std::string target;
    } cases[] = {
        {'D', path("pipe")},
        {'e', path("missing.img")},
        {'g', path("garbage.img")},
        {'M', "relative/disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        EXPECT_FALSE(openDrive(c.letter)->ready());
        // toupper is defined for values of unsigned char and EOF, so a char that may be negative
        // is converted first.
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c.letter)));
        EXPECT_EQ(driveNotReadyHint(c.letter), "ドライブ " + std::string(1, upper) + ": の割り当て先 " +
                                                   fromHostPath(c.target) + " は準備ができていないか，読めません");
    }
    // C has no link at all, which gives the other message: the letter is not assigned.
    EXPECT_NE(driveNotReadyHint('C').find("は割り当てられていません"), std::string::npos);
}

TEST_F(PosixDriveTest, DriveMapWithoutXdgConfigHomeIsInTheHomeDirectory) {
    setEnvironment("HOME", dir_.c_str());
    fs::create_directories(path(".config/mox/dosdevices"));
    fs::create_directories(path("disk"));
    writeFile(path("disk/.windows-label"), "AT HOME");
    ASSERT_EQ(symlink(path("disk").c_str(), path(".config/mox/dosdevices/q:").c_str()), 0);
    // Unset, empty and relative all count as no XDG_CONFIG_HOME, and the map under HOME is used.
    // The cast gives the three elements one type, without which the list could not be deduced.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        setEnvironment("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(labelOf('Q'), std::vector<std::string>{"AT HOME"});
        EXPECT_EQ(driveNotReadyHint('r'), "ドライブ R: は割り当てられていません，~/.config/mox/dosdevices/r: "
                                           "にディスクイメージかディレクトリへのシンボリックリンクを作って下さい");
    }
    // The config directory now lies inside HOME, so the hint shortens it to "~/config"; once HOME
    // points elsewhere, the same map is shown with its full path.
    setEnvironment("XDG_CONFIG_HOME", (dir_ + "/config").c_str());
    EXPECT_NE(driveNotReadyHint('R').find("，~/config/mox/dosdevices/r: に"), std::string::npos);
    setEnvironment("HOME", "/nonexistent");
    EXPECT_NE(driveNotReadyHint('R').find("，" + fromHostPath(map_) + "/r: に"), std::string::npos);
}

// Runs the label tool as a process of its own and reads the label back through the drive map,
// first on a host directory, then on images where the tools to make them exist.
TEST_F(PosixDriveTest, LabelToolWritesThroughTheDriveMap) {
    const bool images = haveProgram("mkfs.fat") && haveProgram("mmd") && haveProgram("mlabel");
    fs::create_directories(path("disk"));
    link("a:", path("disk"));
    std::string image, readOnly, full;
    if (images) {
        image = makeImage("floppy.img");
        link("b:", image);
        readOnly = makeImage("readonly.img");
        chmod(readOnly.c_str(), 0444);
        link("r:", readOnly);
        // A root directory of 16 entries, all taken by files.
        full = path("full.img");
        run("mkfs.fat -C -r 16 '" + full + "' 1440 >/dev/null");
        // F0.TXT to F15.TXT fit the 8.3 form and take one directory entry each, so 16 files fill
        // the 16 entries and none is left for a label.
        for (int i = 0; i < 16; ++i)
            run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + full + "' '" + path("hello.txt") + "' ::/F" + std::to_string(i) +
                ".TXT");
        link("f:", full);
        // As long as a 1.44 MB image (1440 * 1024 bytes), but one repeated byte throughout, so it
        // is the content and not the size that makes it no FAT volume.
        writeFile(path("junk.img"), std::string(1474560, '\xF6'));
        link("j:", path("junk.img"));
    }

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // The tool's exit status: 1 for arguments it refuses or an image that already has a label,
        // 2 for an unassigned letter, 3 for a read-only image, 4 for a full root directory, 5 for
        // no FAT volume.
        int status;
        char letter;                     // whose label is read afterwards, 0: none
        std::vector<std::string> label;  // as a search returns it
        bool needsImages;
    };
    // The order matters, because cases see what earlier ones wrote: the refused NEW.LBL must leave
    // the Japanese label, and DATA.001 fails because IMGDISK is there. A label holds 11 bytes and
    // a search puts a dot after 8. The six Japanese characters are 12 bytes, so five are kept,
    // shown as four, a dot and one.
    const Case cases[] = {
        {"host directory", {"A:mydisk"}, 0, 'A', {"MYDISK"}, false},
        {"11 characters", {"a:DISK01BACKU"}, 0, 'A', {"DISK01BA.CKU"}, false},
        {"blanks are kept", {"A:MY", "DISK"}, 0, 'A', {"MY DISK"}, false},
        {"Japanese", {"A:写真アルバム"}, 0, 'A', {"写真アル.バ"}, false},
        {"no argument", {}, 1, 0, {}, false},
        {"no label", {"A:"}, 1, 0, {}, false},
        {"no colon", {"Alabel"}, 1, 0, {}, false},
        {"no letter", {"1:LABEL"}, 1, 0, {}, false},
        {"a character LABEL refuses", {"A:NEW.LBL"}, 1, 'A', {"写真アル.バ"}, false},
        {"unassigned letter", {"C:LABEL"}, 2, 'C', {}, false},
        {"image", {"B:imgdisk"}, 0, 'B', {"IMGDISK"}, true},
        {"image again", {"B:DATA.001"}, 1, 'B', {"IMGDISK"}, true},
        {"full root directory", {"F:FULL"}, 4, 'F', {}, true},
        {"no FAT volume", {"J:JUNK"}, 5, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsImages && !images) continue;
        std::vector<std::string> argv{MOX_LABEL_TOOL};
        // The literals are CP932; the tool gets its arguments in the host's encoding, as from a
        // shell.
        for (const std::string& a : c.arguments) argv.push_back(toHostPath(a));
        mox::testing::ProcessResult result = mox::testing::runProcess(argv, nullptr, {}, dir_);
        EXPECT_EQ(result.status, c.status) << result.output;
        if (c.status != 0) {
            EXPECT_FALSE(result.output.empty());
        }
        if (c.letter) {
            EXPECT_EQ(labelOf(c.letter), c.label);
        }
    }
    // The label file holds the five characters that fit, in the host's encoding and without the
    // dot that a search adds.
    EXPECT_EQ(readFile(path("disk/.windows-label")), toHostPath("写真アルバ") + "\n");
    if (!images) GTEST_SKIP() << "mkfs.fat and mtools are needed for the image cases";

    // mtools sees the label that was written.
    EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mlabel -i '" + image + "' -s :: | grep -q IMGDISK"), 0);

    // A file mode keeps nobody but root out: root runs the tool as nobody.
    std::vector<std::string> argv{MOX_LABEL_TOOL, "R:NEW"};
    // access succeeds for root in spite of mode 0444, so a refusal can only be seen after the tool
    // has been moved to another user.
    if (access(readOnly.c_str(), W_OK) == 0) {
        if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "cannot make an image read-only";
        // mkdtemp makes the directory with mode 0700, and the other user has to pass through it to
        // reach the map and the image.
        chmod(dir_.c_str(), 0755);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    // Status 3 alone would not show that the image was left alone, so its bytes are compared as
    // well.
    std::string before = readFile(readOnly);
    mox::testing::ProcessResult result = mox::testing::runProcess(argv, nullptr, {}, dir_);
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_EQ(readFile(readOnly), before);
}

// --help and --version are the whole first word or nothing: anywhere else
// they are part of the label, and other spellings are no label at all.
TEST_F(PosixDriveTest, LabelToolLongOptionsOnlyAsTheWholeFirstWord) {
    fs::create_directories(path("disk"));
    link("a:", path("disk"));
    const std::string version = "mox-label (MOX Ver " MOX_PROJECT_VERSION ")  (C) 1993-2026 MOX developers\nMIT License\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // "" and nullptr differ: "" demands that the tool prints nothing, nullptr leaves the check
        // to `shown`.
        const char* output;  // the whole output when set
        const char* shown;   // else a text it shows
        const char* label;   // the folder's label afterwards
    };
    // In "A:NEW --help" the words are joined by a blank and put in upper case, giving the 10
    // characters "NEW --HELP".
    const Case cases[] = {
        {{"--help"}, 0, nullptr, "mox-label --version", "OLD\n"},
        {{"--version"}, 0, version.c_str(), nullptr, "OLD\n"},
        {{"--help", "A:NEW"}, 0, nullptr, "mox-label --version", "OLD\n"},
        {{"--version", "A:NEW"}, 0, version.c_str(), nullptr, "OLD\n"},
        {{"A:NEW", "--help"}, 0, "", nullptr, "NEW --HELP\n"},
        {{"A:--version"}, 0, "", nullptr, "--VERSION\n"},
        {{"--helpx"}, 1, nullptr, "mox-label X:", "OLD\n"},
        {{"--HELP"}, 1, nullptr, "mox-label X:", "OLD\n"},
        {{"-?"}, 1, nullptr, "mox-label X:", "OLD\n"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& w : c.arguments) words += " " + w;
        SCOPED_TRACE(words);
        // Written again before each case, so "OLD" afterwards means that this case did not touch
        // the label.
        writeFile(path("disk/.windows-label"), "OLD\n");
        std::vector<std::string> argv{MOX_LABEL_TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        mox::testing::ProcessResult result = mox::testing::runProcess(argv, nullptr, {}, dir_);
        EXPECT_EQ(result.status, c.status) << result.output;
        if (c.output) {
            EXPECT_EQ(result.output, c.output);
        }
        if (c.shown) {
            EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
        }
        EXPECT_EQ(readFile(path("disk/.windows-label")), c.label);
    }
}

TEST_F(PosixDriveTest, LabelToolChangesOnlyTheLabelOfAnImage) {
    if (!haveProgram("mkfs.fat") || !haveProgram("mmd")) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string image = makeImage("floppy.img", "-n OLDLABEL");
    link("b:", image);
    std::string before = readFile(image);
    mox::testing::ProcessResult result = mox::testing::runProcess({MOX_LABEL_TOOL, "B:NEWLABEL"}, nullptr, {}, dir_);
    ASSERT_EQ(result.status, 0) << result.output;
    std::string after = readFile(image);
    // Equal sizes are required before the loop, which uses one index for both images.
    ASSERT_EQ(after.size(), before.size());
    // The boot sector's label field (bytes 43 to 53 of a FAT12 volume) and
    // the label entry in the root directory: sectors reserved + FATs.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(before[at]) | static_cast<unsigned char>(before[at + 1]) << 8; };
    const std::size_t sector = u16(11);
    // The root directory follows the reserved sectors (count at 14) and the FATs (number at 16,
    // sectors each at 22). With 512-byte sectors, 1 reserved sector and two FATs of 9, it starts
    // at (1 + 2 * 9) * 512 = 9728; 224 entries of 32 bytes would end it at 16896.
    const std::size_t rootStart = (u16(14) + static_cast<unsigned char>(before[16]) * u16(22)) * sector;
    const std::size_t rootEnd = rootStart + u16(17) * 32;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        EXPECT_TRUE((i >= 43 && i < 54) || (i >= rootStart && i < rootEnd)) << "byte " << i << " changed";
    }
    // The field has a fixed width of 11 bytes, so the 8 letters are followed by three blanks.
    EXPECT_EQ(after.substr(43, 11), "NEWLABEL   ");
    EXPECT_EQ(labelOf('B'), std::vector<std::string>{"NEWLABEL"});
}

TEST_F(PosixDriveTest, LabelCommandRunsTheToolWithTheLabelQuoted) {
    fs::create_directories(path("disk"));
    link("a:", path("disk"));
    // The tool is not beside this test program: the command finds it on PATH.
    const std::string tools = fs::path(MOX_LABEL_TOOL).parent_path().string();
    const char* oldPath = std::getenv("PATH");
    // The new value is put together completely before the call changes PATH, so oldPath is no
    // longer needed once the old string may be gone.
    setEnvironment("PATH", (tools + ":" + (oldPath ? oldPath : "/usr/bin:/bin")).c_str());
    setEnvironment("COMSPEC", "/bin/sh");
    struct Case {
        std::string label;
        std::string name;  // as a search returns it
    };
    // Each label has something that sh would act on if unquoted: a command substitution, a quote
    // and backquotes, an ampersand, or trail bytes equal to a backslash. "$(TOUCH X)" has a blank
    // as its eighth character, which the search drops before the dot.
    const Case cases[] = {
        {"MOX#0001", "MOX#0001"},
        {"$(TOUCH X)", "$(TOUCH.X)"},  // 8.3 form of "$(TOUCH X)"
        {"IT'S `A`", "IT'S `A`"},
        {"ソ表 & X", "ソ表 & X"},  // trail bytes 0x5C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string command = labelCommand('a', c.label);
        // The command has to begin with the bare tool name, since it is the lookup on PATH that
        // finds the tool here.
        EXPECT_EQ(command.rfind("mox-label ", 0), 0u) << command;
        EXPECT_EQ(runCommandLine(command), 0) << command;
        // Status 0 could also come from a label that the shell had altered, so the label is read
        // back from the disk.
        EXPECT_EQ(labelOf('A'), std::vector<std::string>{c.name});
    }
}

}  // namespace
}  // namespace mox::platform
