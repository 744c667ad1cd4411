// Registering archives against listing them: `mox` registers a host
// directory holding LZH archives of levels 0, 1 and 2 (made by jlha) and a
// ZIP archive (Info-ZIP), 20,000 members in all, with archives opened; that
// must take at most 1.5 times what `lhasa l` and `unzip -l` take to list the
// same archives. Both sides are whole processes, timed from fork to exit,
// with their output thrown away: mox is driven through a pipe as a user
// would drive it (register drive A, confirm, no further disk, quit), so its
// time holds the start of the program, the disk's label and free space,
// the walk, every member's progress line and index insertion, and the
// volume record.
//   mox_archive_bench [scratch-directory]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/store/records.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDirectories = 50;
constexpr int kFilesPerDirectory = 99;
// Each archive holds every directory entry and every file.
constexpr int kMembersPerArchive = kDirectories * (kFilesPerDirectory + 1);
constexpr int kArchives = 4;
constexpr int kRuns = 7;
constexpr double kLimit = 1.5;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a program with `input` on its standard input and its output thrown
// away; the seconds from fork to its exit, or -1 when it failed.
double timedRun(const std::vector<std::string>& argv, const std::string& input, const fs::path& directory,
                const std::vector<std::string>& environment = {}) {
    int in[2];
    if (pipe(in) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(directory.c_str()) != 0) _exit(127);
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        close(in[1]);
        return -1;
    }
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool shell(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* tool : {"jlha", "zip", "lhasa", "unzip"}) {
        if (!have(tool)) {
            std::printf("archive bench skipped: %s is not installed\n", tool);
            return 0;
        }
    }
    const fs::path mox = fs::path(MOX_BINARY_DIR) / "console" / "mox";
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mox-archive-bench";
    fs::remove_all(scratch);
    const fs::path source = scratch / "source", disk = scratch / "disk", work = scratch / "work",
                   config = scratch / "config";
    fs::create_directories(config / "mox" / "dosdevices");
    fs::create_directories(disk);
    fs::create_directories(work);
    for (int d = 0; d < kDirectories; ++d) {
        char directory[16];
        std::snprintf(directory, sizeof directory, "D%02d", d);
        fs::create_directories(source / directory);
        for (int f = 0; f < kFilesPerDirectory; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.TXT", f);
            std::ofstream(source / directory / name) << "file " << d << " " << f << "\n";
        }
    }
    std::ofstream(disk / ".windows-label") << "BENCH\n";
    fs::create_symlink(disk, config / "mox" / "dosdevices" / "a:");
    const std::string into = "cd '" + source.string() + "' && ";
    for (int level = 0; level <= 2; ++level) {
        const fs::path archive = disk / ("L" + std::to_string(level) + ".LZH");
        if (!shell(into + "jlha a" + std::to_string(level) + "q '" + archive.string() + "' D* >/dev/null 2>&1")) return 1;
    }
    if (!shell(into + "zip -q -r '" + (disk / "T.ZIP").string() + "' D*")) return 1;

    std::vector<double> tools, ours;
    const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string(), "LANG=C.UTF-8",
                                                  "LC_ALL=C.UTF-8"};
    const fs::path volumes = work / "BENCH.VOL";
    for (int run = 0; run < kRuns; ++run) {
        double listing = 0;
        for (int level = 0; level <= 2; ++level) {
            listing += timedRun({"lhasa", "l", (disk / ("L" + std::to_string(level) + ".LZH")).string()}, "", work);
        }
        listing += timedRun({"unzip", "-l", (disk / "T.ZIP").string()}, "", work);
        tools.push_back(listing);

        // A new database every time.
        fs::remove_all(work);
        fs::create_directories(work);
        // Main menu A)dd, drive A, the disk is right, no other disk, Q)uit.
        ours.push_back(timedRun({mox.string(), "-F", "BENCH", "-A"}, "aaynq", work, environment));
    }
    if (*std::min_element(tools.begin(), tools.end()) < 0 || *std::min_element(ours.begin(), ours.end()) < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }

    // The volume record of the last run counts what was registered: every
    // member and the archives themselves.
    std::ifstream record(volumes, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(record)), {});
    if (bytes.size() < mox::store::kVolumeRecordSize) {
        std::fprintf(stderr, "mox registered nothing (%s)\n", volumes.c_str());
        return 1;
    }
    mox::store::VolumeRecord volume =
        mox::store::VolumeRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
    const int expected = kArchives * kMembersPerArchive + kArchives;
    std::printf("registered entries: %d (expected %d)\n", volume.entryCount, expected);

    const double toolTime = median(tools), ourTime = median(ours);
    const double ratio = ourTime / toolTime;
    std::printf("lhasa l + unzip -l over %d members: %8.3f s (median of %d)\n", kArchives * kMembersPerArchive,
                toolTime, kRuns);
    std::printf("mox registering the disk:           %8.3f s (median of %d)\n", ourTime, kRuns);
    std::printf("registration / listing: %.2f (must be at most %.1f)\n", ratio, kLimit);
    fs::remove_all(scratch);
    return volume.entryCount == expected && ratio <= kLimit ? 0 : 1;
}
