// Makes what bench/whole-program.sh times whole `mox` processes on: a
// catalogue with the text listing that the tools a user would use instead
// (grep) read, or a folder tree of small files to register.
//   mox_bench_catalogue DIRECTORY VOLUMES ENTRIES
//   mox_bench_catalogue --tree DIRECTORY TOPS SUBDIRECTORIES FILES
// writes DIRECTORY/BENCH.* (VOLUMES disks holding ENTRIES entries between
// them), DIRECTORY/deleted/BENCH.* (the same with every third disk
// deleted, for the rebuild) and DIRECTORY/catalogue.txt, the text catalogue
// that a user without the program would keep and grep: for every disk, in
// the volume list's order, its line of the volume list and then the entry
// texts of its entries as a search over all volumes writes them, in UTF-8.
//
// A tree is TOPS directories of SUBDIRECTORIES each, every directory with
// FILES files of a few bytes (8.3 names in upper case), and the label file
// BENCHTREE.
//
// Every 16th entry of a disk is an LZH archive whose four members follow
// it. Names come from 16,000 over the 27 name files; four entries in ten
// have a comment, half of those hold one of the three kana forms of
// "text" (てきすと, テキスト, ﾃｷｽﾄ), which the comment search takes as one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/quiet_front_end.h"
#include "bench/synthetic_names.h"
#include "core/search/report_format.h"
#include "core/search/volume_reports.h"
#include "core/store/file_index.h"
#include "core/store/open_file_table.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/encoding.h"

namespace {

namespace fs = std::filesystem;
using namespace mox;
using namespace mox::store;
using namespace mox::bench;

const char* const kWords[] = {"ゲーム",         "ツール",   "ソース",   "データ",   "ﾊﾟｽﾞﾙ", "マニュアル",
                              "ユーティリティ", "通信",     "ドライバ", "せつめい", "画像",  "音楽",
                              "辞書",           "フォント", "日記",     "住所録"};
const char* const kText[] = {"てきすと", "テキスト", "ﾃｷｽﾄ"};

std::string commentOf(std::uint32_t n) {
    std::uint32_t r = mix(n ^ 0x5555u);
    if (r % 10 < 6) return {};
    std::uint32_t k = r / 10 % 3000;
    if (r % 10 >= 8) return format("%s%s 第%u版", kText[k % 3], kWords[k / 3 % 16], k);
    return format("%s%s 第%u版", kWords[k % 16], kWords[k / 16 % 16], k);
}

std::string labelOf(int volume, int volumes) {
    // Labels in another order than the table's, so that the list is sorted.
    return format("VOL-%04d", static_cast<int>((static_cast<long>(volume) * 769) % volumes));
}

void writeText(const fs::path& path, const std::string& cp932) {
    std::string host = platform::fromCp932(cp932, platform::Charset::Utf8);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(host.data(), 1, host.size(), f) != host.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void build(const std::string& db, int volumes, long entries, const fs::path& dir, WorkBuffer& work, FrontEnd& ui) {
    StoreState state;
    VolumeList labels;
    std::vector<std::string> listings;  // by volume number
    std::uint32_t n = 0;
    for (int v = 0; v < volumes; ++v) {
        state.currentDisk = CurrentDisk{};
        state.currentDisk.label = labelOf(v, volumes);
        state.currentDisk.totalBytes = 1457664;
        state.currentDisk.freeBytes = 1457664 / 4;
        state.selectedVolume = -1;
        int volume = writeVolumeRecord(db, work, state, ui);
        VolumeRecord record;
        record.setLabel(state.currentDisk.label);
        labels.volumes.push_back({volume, record});
        if (static_cast<std::size_t>(volume) >= labels.positions.size()) labels.positions.resize(volume + 1, -1);
        labels.positions[static_cast<std::size_t>(volume)] = static_cast<int>(labels.volumes.size() - 1);

        OpenFileTable files(db, work, ui);
        files.openIndex(IndexMode::UpdateOrCreate);
        files.prepareCache();
        Insertion insertion;
        insertion.volume = state.selectedVolume;
        const long perVolume = entries / volumes + (v < entries % volumes ? 1 : 0);
        if (static_cast<std::size_t>(volume) >= listings.size()) listings.resize(volume + 1);
        std::string& listing = listings[static_cast<std::size_t>(volume)];
        int archive = -1;
        for (long i = 0; i < perVolume; ++i, ++n) {
            const bool member = archive >= 0 && i % 16 >= 1 && i % 16 <= 4;
            const std::string ext = i % 16 == 0 ? "LZH" : kExtensions[mix(n ^ 0x1234u) % 20];
            const std::string name = nameOf(n);
            const std::string comment = commentOf(n);
            const std::string directory = directoryOf(n);
            const std::uint32_t size = mix(n) % 200000;
            insertion.parentEntry = member ? archive : -1;
            int recordNumber =
                insertIndexEntry(files, insertion, name + "." + ext, size, 0x1A2F, 0x6000, directory, comment);
            if (recordNumber < 0) {
                std::fprintf(stderr, "entry %u not stored\n", n);
                std::exit(1);
            }
            if (i % 16 == 0) archive = recordNumber;

            listing += referenceLine(volume, name, ext, size, directory, comment, member, labels);
        }
        files.releaseCache();
        if (!files.closeIndex()) {
            std::fprintf(stderr, "index not written\n");
            std::exit(1);
        }
        state.currentDisk.entryCount = static_cast<std::uint16_t>(insertion.entryCounter);
        writeVolumeRecord(db, work, state, ui);
    }
    VolumeList list;
    readVolumeList(db, work, list);
    std::string catalogue;
    int position = 0;
    for (const VolumeNode& node : list.volumes) {
        catalogue += search::volumeListLine(++position, node.record);
        catalogue += listings[static_cast<std::size_t>(node.volumeNumber)];
    }
    writeText(dir / "catalogue.txt", catalogue);
}

void deleteEveryThird(const std::string& db, int volumes, WorkBuffer& work, FrontEnd& ui) {
    StoreState state;
    for (int v = 0; v < volumes; v += 3) {
        state.currentDisk = CurrentDisk{};
        state.currentDisk.label = labelOf(v, volumes);
        if (findVolumeByLabel(db, work, state) >= 0) deleteVolume(db, work, state, ui);
    }
}

int makeTree(const fs::path& root, int tops, int subdirectories, int files) {
    fs::remove_all(root);
    int n = 0;
    auto fill = [&](const fs::path& directory) {
        fs::create_directories(directory);
        for (int i = 0; i < files; ++i, ++n) {
            const fs::path file = directory / format("F%05d.TXT", n % 100000);
            std::FILE* f = std::fopen(file.c_str(), "wb");
            if (!f || std::fprintf(f, "file %d\r\n", n) < 0 || std::fclose(f) != 0) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                std::exit(1);
            }
        }
    };
    for (int t = 0; t < tops; ++t) {
        const fs::path top = root / format("D%02d", t);
        fill(top);
        for (int s = 0; s < subdirectories; ++s) fill(top / format("S%02d", s));
    }
    std::FILE* label = std::fopen((root / ".windows-label").c_str(), "wb");
    if (!label || std::fputs("BENCHTREE\n", label) < 0 || std::fclose(label) != 0) return 1;
    std::printf("%s: %d files in %d directories\n", root.c_str(), n, tops * (subdirectories + 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--tree") {
        return makeTree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: mox_bench_catalogue DIRECTORY VOLUMES ENTRIES\n"
                     "       mox_bench_catalogue --tree DIRECTORY TOPS SUBDIRECTORIES FILES\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int volumes = std::atoi(argv[2]);
    const long entries = std::atol(argv[3]);
    if (volumes < 1 || volumes >= kMaxVolumes || entries < volumes || entries > kMaxNumber + 1) {
        std::fprintf(stderr, "1 to %d volumes, at most %u entries, at least one a volume\n", kMaxVolumes - 1,
                     kMaxNumber + 1);
        return 2;
    }
    fs::remove_all(dir);
    fs::create_directories(dir / "deleted");
    WorkBuffer work;
    work.reserve();
    bench::QuietFrontEnd ui;
    const std::string db = (dir / "BENCH").string();
    build(db, volumes, entries, dir, work, ui);
    for (const auto& file : fs::directory_iterator(dir)) {
        if (file.path().stem() == "BENCH") fs::copy_file(file.path(), dir / "deleted" / file.path().filename());
    }
    deleteEveryThird((dir / "deleted" / "BENCH").string(), volumes, work, ui);
    std::printf("%s: %ld entries on %d disks\n", dir.c_str(), entries, volumes);
    return 0;
}
