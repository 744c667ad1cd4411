// Speed of the catalogue store, as ratios that must hold whatever the
// machine: insertion must grow linearly with the number of entries, and the
// rebuild must cost a small multiple of copying the database's files.
//   mox_store_bench [scratch-directory]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/quiet_front_end.h"
#include "core/frontend.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/rebuild.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"

namespace {

namespace fs = std::filesystem;
using namespace mox;
using namespace mox::store;

using bench::QuietFrontEnd;

// The steady clock cannot be set back or forward while a run is being timed.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes n as three base-62 digits, filled from the right with the lowest digit last: 0 gives
// "000", 61 gives "00z" and 62 gives "010". Codes repeat after 62 * 62 * 62 = 238,328 numbers. The
// largest n used here, 59,999, gives "Fbj", so the extensions stay distinct.
std::string code3(unsigned n) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string s(3, ' ');
    for (int i = 2; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = digits[n % 62];
        n /= 62;
    }
    return s;
}

// A database of `volumes` disks of `perVolume` entries, every name,
// extension, comment and directory distinct.
void buildDatabase(const std::string& db, int volumes, int perVolume, WorkBuffer& work, FrontEnd& ui) {
    StoreState state;
    // Runs on across the disks instead of restarting for each, which keeps names distinct over the
    // whole database.
    unsigned n = 0;
    for (int v = 0; v < volumes; ++v) {
        state.currentDisk = CurrentDisk{};
        state.currentDisk.label = "BENCH" + std::to_string(v);
        state.currentDisk.totalBytes = 1457664;
        // No volume is selected before the first write. The insertion takes its volume from this
        // field afterwards, so the record has to be written before any entry.
        state.selectedVolume = -1;
        writeVolumeRecord(db, work, state, ui);
        OpenFileTable files(db, work, ui);
        files.openIndex(IndexMode::UpdateOrCreate);
        files.prepareCache();
        Insertion insertion;
        insertion.volume = state.selectedVolume;
        for (int i = 0; i < perVolume; ++i, ++n) {
            char name[32], comment[16], directory[16];
            // An 8.3 name made from n alone: 27 gives "B0000027.00R", the letter from 27 % 26 = 1
            // and the extension from code3.
            std::snprintf(name, sizeof name, "%c%07u.%s", 'A' + static_cast<char>(n % 26), n, code3(n).c_str());
            std::snprintf(comment, sizeof comment, "C%06u", n);
            std::snprintf(directory, sizeof directory, "\\D%06u\\", n);
            // One Insertion serves all entries of the disk, so the parent is set back to none
            // before each of them.
            insertion.parentEntry = -1;
            insertIndexEntry(files, insertion, name, n, 0x1A2F, 0x6000, directory, comment);
        }
        files.releaseCache();
        files.closeIndex();
        // The count is known only after the insertions, hence the second write of the record. It
        // is narrowed to 16 bits: the largest disk here, 60,000 entries, fits below 65,535, but a
        // larger perVolume could wrap.
        state.currentDisk.entryCount = static_cast<std::uint16_t>(insertion.entryCounter);
        writeVolumeRecord(db, work, state, ui);
    }
}

// Finds disks by the labels buildDatabase gave them, so both must form the label alike. With 30
// volumes it takes BENCH0, BENCH3 and so on to BENCH27, which is ten disks.
void deleteEveryThird(const std::string& db, int volumes, WorkBuffer& work, FrontEnd& ui) {
    StoreState state;
    for (int v = 0; v < volumes; v += 3) {
        state.currentDisk = CurrentDisk{};
        state.currentDisk.label = "BENCH" + std::to_string(v);
        if (findVolumeByLabel(db, work, state) >= 0) deleteVolume(db, work, state, ui);
    }
}

double timeInsertion(const fs::path& scratch, int volumes, int perVolume, WorkBuffer& work, FrontEnd& ui) {
    // Whatever the scratch directory holds is deleted, so the path given must be one that can be
    // lost. Clearing happens before the clock starts and is not part of the result.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    auto start = std::chrono::steady_clock::now();
    buildDatabase((scratch / "DB").string(), volumes, perVolume, work, ui);
    return seconds(start);
}

struct RebuildTimes {
    double rebuild;
    double copy;
};

RebuildTimes timeRebuild(const fs::path& scratch, int volumes, int perVolume, WorkBuffer& work, FrontEnd& ui) {
    fs::remove_all(scratch);
    // The database gets a directory of its own, so that cp copies its files and nothing else, and
    // the copy lands beside it.
    fs::create_directories(scratch / "db");
    std::string db = (scratch / "db" / "DB").string();
    buildDatabase(db, volumes, perVolume, work, ui);
    deleteEveryThird(db, volumes, work, ui);

    std::string copy = "cp -r '" + (scratch / "db").string() + "' '" + (scratch / "copy").string() + "'";
    // The copy is timed before the rebuild, while the files are still as the deletions left them.
    auto start = std::chrono::steady_clock::now();
    if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    double copyTime = seconds(start);

    start = std::chrono::steady_clock::now();
    rebuildDatabase(db, work, ui);
    return {seconds(start), copyTime};
}

template <typename F>
double best(int runs, F f) {
    // Starts above any real time, so the first run replaces it. The minimum is kept because other
    // load on the machine can only lengthen a run.
    double t = 1e9;
    for (int i = 0; i < runs; ++i) t = std::min(t, f());
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mox-store-bench";
    WorkBuffer work;
    work.reserve();
    QuietFrontEnd ui;

    // N entries into an empty database in one registration. The two sizes
    // take turns, so that whatever else the machine does falls on both.
    double insert30 = 1e9;
    double insert60 = 1e9;
    for (int i = 0; i < 5; ++i) {
        insert30 = std::min(insert30, timeInsertion(scratch, 1, 30000, work, ui));
        insert60 = std::min(insert60, timeInsertion(scratch, 1, 60000, work, ui));
    }
    std::printf("insert 30,000 entries: %8.3f s\n", insert30);
    std::printf("insert 60,000 entries: %8.3f s\n", insert60);
    std::printf("insertion ratio 60k/30k: %.2f (must be at most 2.5)\n", insert60 / insert30);
    // The same spread over disks of 1,000 entries, one registration each:
    // every registration reads the dictionaries it opens once.
    double disks30 = best(3, [&] { return timeInsertion(scratch, 30, 1000, work, ui); });
    double disks60 = best(3, [&] { return timeInsertion(scratch, 60, 1000, work, ui); });
    std::printf("insert 30 disks of 1,000: %8.3f s, 60 disks: %8.3f s (ratio %.2f, for information)\n", disks30,
                disks60, disks60 / disks30);

    RebuildTimes r30{1e9, 1e9}, r60{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        RebuildTimes a = timeRebuild(scratch, 30, 1000, work, ui);
        RebuildTimes b = timeRebuild(scratch, 60, 1000, work, ui);
        // Rebuild and copy keep their minima separately, so the two figures of one ratio may come
        // from different runs.
        r30 = {std::min(r30.rebuild, a.rebuild), std::min(r30.copy, a.copy)};
        r60 = {std::min(r60.rebuild, b.rebuild), std::min(r60.copy, b.copy)};
    }
    std::printf("rebuild 30,000 entries (a third deleted): %8.3f s\n", r30.rebuild);
    std::printf("rebuild 60,000 entries (a third deleted): %8.3f s, cp of its files %8.3f s\n", r60.rebuild, r60.copy);
    std::printf("rebuild / cp: %.2f (must be at most 5)\n", r60.rebuild / r60.copy);
    std::printf("rebuild ratio 60k/30k: %.2f (must be at most 2.5)\n", r60.rebuild / r30.rebuild);
    fs::remove_all(scratch);
    // Only three ratios decide the exit status; the one over many disks is left out.
    bool ok = insert60 / insert30 <= 2.5 && r60.rebuild / r60.copy <= 5 && r60.rebuild / r30.rebuild <= 2.5;
    return ok ? 0 : 1;
}
