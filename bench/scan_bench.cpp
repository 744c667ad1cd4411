// Speed of a search: a scan of a 65,000-entry catalogue (the dialogue, the
// pre-scans, the pass over the index and the result file, without the
// viewer) must take at most as long as grep over a text listing of the same
// entries. Prints the ratio for Wild, Grep and the comment search, and for
// information also the time of the whole `mox` process doing the same
// search as a user does it (start, menu key, dialogue, scan with its
// progress lines on a pipe, `true` as the viewer, quit). The scan and grep
// take turns on one processor, 30 runs each, and each keeps its best, so
// that both start with the caches the other left, as a program run does.
//   mox_scan_bench [scratch-directory]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/search/report_format.h"
#include "core/search/scan.h"
#include "core/settings/settings.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "bench/quiet_front_end.h"
#include "bench/synthetic_names.h"
#include "console/result_file_report.h"
#include "platform/encoding.h"
#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using namespace mox;
using namespace mox::store;
using namespace mox::bench;

constexpr int kVolumes = 65;
constexpr int kPerVolume = 1000;

// Shows nothing and keeps the number of entries the last progress figure
// reported.
class BenchFrontEnd : public bench::QuietFrontEnd {
public:
    void passProgress(std::uint32_t, std::uint32_t, std::uint32_t written) override { hits = written; }
    std::uint32_t hits = 0;
};

// What the search dialogue does once the user has answered: the volume
// list, the scan into the result file, its close; true when there was a
// report to hand to the routing. The result file is gone afterwards.
bool searchIntoResultFile(search::SearchKind kind, const std::vector<std::string>& answers, const Settings& settings,
                          StoreState& state, WorkBuffer& work, FrontEnd& ui) {
    search::SearchConditions conditions;
    if (answers[0].empty()) {
        conditions.comment = answers[1];
    } else {
        conditions = search::fileNameConditions(answers[0]);
    }
    console::ResultFileReport result(settings, ui);
    std::optional<std::uint32_t> hits =
        search::scanCatalogue(kind, conditions, 'Y', settings, state, work, result, ui);
    return result.close(false) && hits && *hits > 0;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename F>
double best(int runs, F f) {
    double t = 1e9;
    for (int i = 0; i < runs; ++i) t = std::min(t, f());
    return t;
}

const char* const kWords[] = {"ゲーム",         "ツール",   "ソース",   "データ",   "ﾃｷｽﾄ", "マニュアル",
                              "ユーティリティ", "通信",     "ドライバ", "せつめい", "画像", "音楽",
                              "ﾊﾟｽﾞﾙ",          "フォント", "辞書",     "日記"};

std::string commentOf(std::uint32_t n) {
    std::uint32_t r = mix(n ^ 0x5555u);
    if (r % 10 < 6) return {};
    std::uint32_t k = r / 10 % 3000;
    return format("%s%s 第%u版", kWords[k % 16], kWords[k / 16 % 16], k);
}

// 65 disks of 1,000 entries; every 20th file is an archive whose five
// members follow it. Writes the listing of the same entries (the report's
// entry texts, in the terminal's character set) on the way.
void buildCatalogue(const std::string& db, const std::string& listingPath, WorkBuffer& work, FrontEnd& ui) {
    StoreState state;
    VolumeList labels;
    std::string listing;
    std::uint32_t n = 0;
    for (int v = 0; v < kVolumes; ++v) {
        state.currentDisk = CurrentDisk{};
        state.currentDisk.label = format("DISK%03d", v);
        state.currentDisk.totalBytes = 1457664;
        state.selectedVolume = -1;
        int volume = writeVolumeRecord(db, work, state, ui);
        VolumeRecord record;
        record.setLabel(state.currentDisk.label);
        labels.volumes.push_back({volume, record});

        OpenFileTable files(db, work, ui);
        files.openIndex(IndexMode::UpdateOrCreate);
        files.prepareCache();
        Insertion insertion;
        insertion.volume = state.selectedVolume;
        int archive = -1;
        for (int i = 0; i < kPerVolume; ++i, ++n) {
            bool member = archive >= 0 && i % 20 >= 1 && i % 20 <= 5;
            std::string ext = i % 20 == 0 ? "LZH" : kExtensions[mix(n ^ 0x1234u) % 20];
            std::string fileName = nameOf(n) + "." + ext;
            std::string comment = commentOf(n);
            std::string directory = directoryOf(n);
            std::uint32_t size = mix(n) % 200000;
            insertion.parentEntry = member ? archive : -1;
            int recordNumber = insertIndexEntry(files, insertion, fileName, size, 0x1A2F, 0x6000, directory, comment);
            if (i % 20 == 0) archive = recordNumber;

            listing += referenceLine(volume, nameOf(n), ext, size, directory, comment, member, labels);
        }
        files.releaseCache();
        files.closeIndex();
        state.currentDisk.entryCount = static_cast<std::uint16_t>(insertion.entryCounter);
        writeVolumeRecord(db, work, state, ui);
    }
    std::string host = platform::fromCp932(listing, platform::terminalCharset());
    std::FILE* f = std::fopen(listingPath.c_str(), "wb");
    std::fwrite(host.data(), 1, host.size(), f);
    std::fclose(f);
}

// grep PATTERN listing >/dev/null, as a process of its own. Started with
// posix_spawn, which shares the memory until the exec: a fork would leave
// every page of this process to be copied or faulted in again when the
// next scan writes it, and charge that to the scan.
double timeGrep(const std::string& pattern, const std::string& listing) {
    std::string hostPattern = platform::fromCp932(pattern, platform::terminalCharset());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "grep";
    std::vector<char*> argv = {program.data(), hostPattern.data(), const_cast<char*>(listing.c_str()), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    bool started = posix_spawnp(&child, "grep", &actions, nullptr, argv.data(), environ) == 0;
    if (started) waitpid(child, &status, 0);
    double t = seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!started || !WIFEXITED(status) || WEXITSTATUS(status) > 1) std::fprintf(stderr, "grep failed\n");
    return t;
}

struct Search {
    const char* title;
    search::SearchKind kind;
    std::vector<std::string> answers;  // the dialogue's lines
    std::string grepPattern;
};

const std::string kMox = MOX_BINARY_DIR "/console/mox";

// The whole program: W or G, the dialogue's lines, CR at the routing
// question after the viewer, quit. The archive question is off (-A).
double timeMox(const Search& s, const std::string& database, const fs::path& scratch) {
    std::string keys = s.kind == search::SearchKind::Wild ? "w" : "g";
    for (const std::string& line : s.answers) keys += platform::fromCp932(line, platform::Charset::Utf8) + "\n";
    keys += "\rq";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (scratch / "config").string(), "LANG=C.UTF-8",
                                          "LC_ALL=C.UTF-8"};
    return best(3, [&] {
        testing::ProcessResult r = testing::runProcess({kMox, "-F", database, "-A", "-V", "true"}, &keys, env,
                                                       scratch.string(), 60);
        if (r.status != 0) std::fprintf(stderr, "mox failed (status %d)\n", r.status);
        return r.seconds;
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides on one processor: moving between processors costs either
    // side at random and hides the difference.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(std::max(sched_getcpu(), 0)), &one);
    sched_setaffinity(0, sizeof one, &one);
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mox-scan-bench";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    WorkBuffer work;
    work.reserve();
    BenchFrontEnd ui;

    Settings settings = defaultSettings();
    settings.databaseName = (scratch / "BENCH").string();
    std::string listing = (scratch / "listing.txt").string();
    buildCatalogue(settings.databaseName, listing, work, ui);
    std::printf("catalogue: %d entries on %d disks\n", kVolumes * kPerVolume, kVolumes);

    // A few hundred hits each; grep looks for the same in the listing.
    const Search searches[] = {
        {"Wild K0?1?", search::SearchKind::Wild, {"K0?1?"}, "K0.1."},
        {"Grep 55.B", search::SearchKind::Grep, {"55.B"}, "55 *B"},
        {"comment 99ban", search::SearchKind::Grep, {"", "９９版"}, "99版"},
    };
    // The two sides take turns, so that whatever else the machine does at
    // the time falls on both; each keeps its best run.
    constexpr int kRuns = 30;
    bool held = true;
    for (const Search& s : searches) {
        StoreState state;
        std::uint32_t hits = 0;
        double scan = 1e9;
        double grep = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            auto start = std::chrono::steady_clock::now();
            bool routed = searchIntoResultFile(s.kind, s.answers, settings, state, work, ui);
            scan = std::min(scan, seconds(start));
            hits = ui.hits;
            if (!routed) std::fprintf(stderr, "%s: nothing routed\n", s.title);
            grep = std::min(grep, timeGrep(s.grepPattern, listing));
        }
        double ratio = scan / grep;
        held = held && ratio <= 1.0;
        std::printf("%-16s %5u hits: scan %7.2f ms, grep %7.2f ms, ratio %.2f (must be at most 1)\n", s.title, hits,
                    scan * 1000, grep * 1000, ratio);
        double whole = timeMox(s, settings.databaseName, scratch);
        std::printf("%-16s whole mox process %7.2f ms, ratio to grep %.2f (for information)\n", "", whole * 1000,
                    whole / grep);
    }
    fs::remove_all(scratch);
    return held ? 0 : 1;
}
