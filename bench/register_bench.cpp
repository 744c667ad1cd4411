// Registering whole disks against the tools listing them: `mox` registers a
// FAT image of 10,000 files in 500 directories, which must take at most
// twice what `mdir -/ -a` takes to list it, and a host tree of 50,000
// files, at most three times `find TREE -printf '%s %t %p\n'`. Both sides
// are whole processes, timed from fork to exit, best of three, their
// output read through a pipe: mox is driven as a user drives it (menu A,
// drive A, the disk is right, no archives, no further disk, quit), so its
// time holds the start of the program, the label and free space, the walk
// with a progress line per file, every index insertion and the volume
// record; every run registers into an empty database.
//   mox_register_bench [scratch-directory]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using mox::testing::ProcessResult;
using mox::testing::runProcess;

constexpr int kRuns = 3;
constexpr double kImageLimit = 2.0;
constexpr double kTreeLimit = 3.0;

const std::string kMox = MOX_BINARY_DIR "/console/mox";

// The path of a program on PATH, or "" (the runner takes no search).
std::string programPath(const std::string& name) {
    std::string path;
    if (std::FILE* pipe = popen(("command -v " + name).c_str(), "r")) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, pipe)) path = buffer;
        pclose(pipe);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}

// Host text (the program writes UTF-8 under LANG=C.UTF-8).
std::string text(const char8_t* utf8) { return reinterpret_cast<const char*>(utf8); }

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// `top` directories of `below` subdirectories each, every directory with
// `files` files of a few bytes, all names 8.3 in upper case.
void makeTree(const fs::path& root, int top, int below, int files) {
    int n = 0;
    auto fill = [&](const fs::path& directory) {
        fs::create_directories(directory);
        for (int i = 0; i < files; ++i, ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d.TXT", n % 100000);
            writeFile(directory / name, "file " + std::to_string(n) + "\r\n");
        }
    };
    for (int t = 0; t < top; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "D%02d", t);
        fill(root / name);
        for (int b = 0; b < below; ++b) {
            char sub[16];
            std::snprintf(sub, sizeof sub, "S%02d", b);
            fill(root / name / sub);
        }
    }
}

// The seconds of the best of kRuns runs, or -1 when one of them failed
// (`check` tells from the output whether the run did its work).
template <class Check>
double best(
    const std::vector<std::string>& argv, const std::string* input, const std::vector<std::string>& env,
    const fs::path& workDir, Check check, const std::function<void()>& before = [] {}) {
    double fastest = -1;
    for (int run = 0; run < kRuns; ++run) {
        before();
        ProcessResult r = runProcess(argv, input, env, workDir.string(), 600);
        if (r.status != 0 || !check(r.output)) {
            std::fprintf(stderr, "%s failed (status %d):\n%.2000s\n", argv[0].c_str(), r.status,
                         r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0).c_str());
            return -1;
        }
        if (fastest < 0 || r.seconds < fastest) fastest = r.seconds;
    }
    return fastest;
}

struct Ratio {
    double mox = -1;
    double tool = -1;
    double value() const { return mox > 0 && tool > 0 ? mox / tool : 1e9; }
};

// mox registers drive A, which the drive map links to `disk`; the count
// line must name `files` entries.
Ratio timeRegistration(const fs::path& scratch, const fs::path& disk, int files, const std::vector<std::string>& tool,
                       const std::vector<std::string>& toolEnv) {
    fs::path config = scratch / "config";
    fs::path work = scratch / "work";
    fs::create_directories(config / "mox/dosdevices");
    fs::remove(config / "mox/dosdevices/a:");
    fs::create_symlink(disk, config / "mox/dosdevices/a:");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.string(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    const std::string keys = "aaynnq";
    const std::string counted = text(u8" として ") + std::to_string(files) + text(u8" 件登録しました\n");
    Ratio ratio;
    ratio.mox = best(
        {kMox}, &keys, env, work, [&](const std::string& output) { return output.find(counted) != std::string::npos; },
        [&] {
            fs::remove_all(work);
            fs::create_directories(work);
        });
    // A line at least for every file.
    ratio.tool = best(tool, nullptr, toolEnv, scratch, [&](const std::string& output) {
        return std::count(output.begin(), output.end(), '\n') >= files;
    });
    return ratio;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch =
        fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mox-register-bench");
    const std::string mkfs = programPath("mkfs.fat"), mcopy = programPath("mcopy"), mdir = programPath("mdir"),
                      find = programPath("find");
    if (mkfs.empty() || mcopy.empty() || mdir.empty() || find.empty()) {
        std::fprintf(stderr, "mkfs.fat, mtools and find are needed\n");
        return 2;
    }
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    // 25 directories of 19 each: 500 directories of 20 files.
    makeTree(scratch / "stage", 25, 19, 20);
    const fs::path image = scratch / "disk.img";
    std::string make = "cd '" + scratch.string() +
                       "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -F 16 -n BENCH -C disk.img 65536 >/dev/null && "
                       "mcopy -s -m -i disk.img stage/* ::";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "making the image failed\n");
        return 2;
    }
    fs::remove_all(scratch / "stage");
    Ratio imageRatio = timeRegistration(scratch, image, 10000, {mdir, "-/", "-a", "-i", image.string(), "::"},
                                        {"MTOOLS_SKIP_CHECK=1"});
    std::printf("image of 10,000 files in 500 directories: mox %.3f s, mdir -/ -a %.3f s\n", imageRatio.mox,
                imageRatio.tool);
    std::printf("image ratio: %.2f (must be at most %.0f)\n", imageRatio.value(), kImageLimit);

    // 40 directories of 24 each: 1,000 directories of 50 files.
    const fs::path tree = scratch / "tree";
    makeTree(tree, 40, 24, 50);
    writeFile(tree / ".windows-label", "BENCHTREE\n");
    Ratio treeRatio = timeRegistration(scratch, tree, 50000, {find, tree.string(), "-printf", "%s %t %p\n"}, {});
    std::printf("host tree of 50,000 files: mox %.3f s, find -printf %.3f s\n", treeRatio.mox, treeRatio.tool);
    std::printf("host tree ratio: %.2f (must be at most %.0f)\n", treeRatio.value(), kTreeLimit);

    fs::remove_all(scratch);
    return imageRatio.value() <= kImageLimit && treeRatio.value() <= kTreeLimit ? 0 : 1;
}
