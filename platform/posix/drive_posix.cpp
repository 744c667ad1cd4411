// Drive letters on a POSIX host: the drive map of symbolic links, as Wine
// keeps its dosdevices, and the label tool that writes through it.
#include "platform/drive.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding.h"
#include "disks/image_drive.h"
#include "platform/path_source.h"
#include "platform/quoting.h"
#include "platform/real_path.h"

namespace mox::platform {

namespace {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string driveMapFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored (XDG Base Directory).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/mox/dosdevices";
    return homeDirectory() + "/.config/mox/dosdevices";
}

bool isDriveLetter(char letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }

char lowerLetter(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }
char upperLetter(char letter) { return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter; }

struct MappedTarget {
    enum Kind { None, Directory, Image } kind = None;
    std::string path;
    unsigned partition = 0;
};

// What the link "x:" (or "X:") points at. A link to anything but a directory
// or a regular file assigns nothing.
MappedTarget mappedTarget(char letter) {
    if (!isDriveLetter(letter)) return {};
    std::string folder = driveMapFolder();
    for (char name : {lowerLetter(letter), upperLetter(letter)}) {
        std::string link = folder + "/" + name + ":";
        struct stat st {};
        if (::stat(link.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return {MappedTarget::Directory, link};
            if (S_ISREG(st.st_mode)) return {MappedTarget::Image, link};
        }
        // A link to "disk.hdi#2", which names no file itself: partition 2
        // of the image.
        std::string target(4096, '\0');
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n <= 0) continue;
        target.resize(static_cast<std::size_t>(n));
        if (target[0] != '/') target = folder + "/" + target;
        if (auto partition = disks::splitPartitionSuffix(target);
            partition && ::stat(partition->first.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return {MappedTarget::Image, partition->first, partition->second};
    }
    return {};
}

// What the map has for the letter, whatever it leads to (nothing, a pipe,
// an image that is no disk): a link's own text, or the path of an entry
// that is no link. Empty when the letter is not in the map at all.
std::string assignedTarget(char letter) {
    if (!isDriveLetter(letter)) return {};
    std::string folder = driveMapFolder();
    for (char name : {lowerLetter(letter), upperLetter(letter)}) {
        std::string link = folder + "/" + name + ":";
        struct stat st {};
        if (::lstat(link.c_str(), &st) != 0) continue;
        if (!S_ISLNK(st.st_mode)) return link;
        std::string target(4096, '\0');
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n <= 0) return link;
        target.resize(static_cast<std::size_t>(n));
        return target;
    }
    return {};
}

// The label tool beside the running program (the build and an installation
// put them together), else the one on PATH.
std::string labelToolCommand() {
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        self.resize(static_cast<std::size_t>(n));
        std::string tool = self.substr(0, self.rfind('/') + 1) + "mox-label";
        // The command line is CP932 and goes back to UTF-8 when it runs: a
        // directory name that CP932 cannot hold would name another file.
        std::string cp932 = fromHostPath(tool);
        if (access(tool.c_str(), X_OK) == 0 && toHostPath(cp932) == tool) return quoteForInterpreter(cp932);
    }
    return "mox-label";
}

}  // namespace

std::unique_ptr<Drive> openDrive(char letter) {
    MappedTarget target = mappedTarget(letter);
    switch (target.kind) {
    case MappedTarget::Directory: return openHostDirectoryDrive(target.path);
    case MappedTarget::Image: return disks::openImageDrive(target.path, target.partition);
    case MappedTarget::None: break;
    }
    return std::make_unique<NotReadyDrive>();
}

std::optional<std::string> mappedSourcePath(char letter) {
    MappedTarget target = mappedTarget(letter);
    if (target.kind == MappedTarget::None) return std::nullopt;
    std::optional<HostPath> real = realHostPath(target.path);
    if (!real) return std::nullopt;
    std::string cp932 = fromHostPath(*real);
    if (toHostPath(cp932) != *real) return std::nullopt;
    if (target.partition != 0) cp932 += "#" + std::to_string(target.partition);
    return cp932;
}

bool driveAssigned(char letter) { return !assignedTarget(letter).empty(); }

std::string driveNotReadyHint(char letter) {
    char upper = upperLetter(letter), lower = lowerLetter(letter);
    if (MappedTarget target = mappedTarget(letter); target.kind == MappedTarget::Image) {
        if (std::string journal = disks::imageJournalHint(letter, target.path); !journal.empty()) return journal;
    }
    // A letter that the map assigns to what cannot be read: the link is
    // there, its disk is not.
    if (std::string target = assignedTarget(letter); !target.empty()) {
        return "ドライブ " + std::string(1, upper) + ": の割り当て先 " + fromHostPath(target) +
               " は準備ができていないか，読めません";
    }
    std::string folder = driveMapFolder();
    std::string home = homeDirectory();
    if (!home.empty() && home != "/" && folder.compare(0, home.size() + 1, home + "/") == 0) {
        std::string shortened(1, '~');
        shortened.append(folder, home.size(), std::string::npos);
        folder = shortened;
    }
    std::string hint = "ドライブ ";
    hint += upper;
    hint += ": は割り当てられていません，";
    hint += fromHostPath(folder);
    hint += '/';
    hint += lower;
    hint += ": にディスクイメージかディレクトリへのシンボリックリンクを作って下さい";
    return hint;
}

std::string labelCommand(char letter, std::string_view cp932Label) {
    std::string argument = std::string(1, upperLetter(letter)) + ":" + std::string(cp932Label);
    return labelToolCommand() + " " + quoteForInterpreter(argument);
}

LabelWrite writeMappedDriveLabel(char letter, std::string_view cp932Label) {
    MappedTarget target = mappedTarget(letter);
    switch (target.kind) {
    case MappedTarget::Directory: return writeHostDirectoryLabel(target.path, cp932Label);
    case MappedTarget::Image: return disks::writeImageLabel(target.path, target.partition, cp932Label);
    case MappedTarget::None: break;
    }
    return LabelWrite::NotMapped;
}

}  // namespace mox::platform
