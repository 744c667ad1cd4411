// Random sequences of registrations, re-registrations, deletions and
// rebuilds, checked after every step against a plain model of what the
// catalogue holds: the readers must deliver exactly the model's volumes and
// entries, whatever free records and free entries lie in the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/rebuild.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/environment.h"
#include "support/damaged_files.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

struct ModelEntry {
    std::string fileName;
    std::uint32_t size;
    std::uint16_t date;
    std::uint16_t time;
    std::string directory;
    std::string comment;
    int parent;  // position of the archive's entry in the disk's list, or -1
};

using Disk = std::vector<ModelEntry>;

class StoreModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/MODEL";
        ASSERT_TRUE(work_.reserve());
    }

    // One registration as the driver runs it: the record first (to fix the
    // number), the entries, the record again with the count. `damaged`:
    // the files may be damaged, so what fails only ends the registration,
    // and the model is left alone.
    void registerDisk(const std::string& label, const Disk& disk, bool damaged = false) {
        StoreState& s = state_;
        s.currentDisk = CurrentDisk{};
        s.currentDisk.label = label;
        s.currentDisk.totalBytes = 1440 * 1024;
        s.currentDisk.freeBytes = static_cast<std::uint32_t>(disk.size());
        int known = findVolumeByLabel(db_, work_, s);
        s.currentDisk.entryCount = 0;
        if (writeVolumeRecord(db_, work_, s, ui_) < 0) {
            EXPECT_TRUE(damaged) << label;
            return;
        }
        OpenFileTable files(db_, work_, ui_);
        if (!files.openIndex(IndexMode::UpdateOrCreate)) {
            EXPECT_TRUE(damaged) << label;
            return;
        }
        files.prepareCache();
        Insertion insertion;
        insertion.volume = s.selectedVolume;
        if (known >= 0) {
            insertion.kind = kReRegistration;
            markVolumeEntriesFree(files, insertion.volume);
        }
        std::vector<int> records;
        for (const ModelEntry& e : disk) {
            insertion.parentEntry = e.parent < 0 ? -1 : records[static_cast<std::size_t>(e.parent)];
            int record = insertIndexEntry(files, insertion, e.fileName, e.size, e.date, e.time, e.directory, e.comment);
            if (record < 0) {
                EXPECT_TRUE(damaged) << e.fileName;
            }
            records.push_back(record);
        }
        files.releaseCache();
        files.closeIndex();
        s.currentDisk.entryCount = static_cast<std::uint16_t>(insertion.entryCounter);
        const bool written = writeVolumeRecord(db_, work_, s, ui_) >= 0;
        if (!damaged) {
            EXPECT_TRUE(written) << label;
            model_[label] = disk;
        }
    }

    void deleteDisk(const std::string& label) {
        state_.currentDisk = CurrentDisk{};
        state_.currentDisk.label = label;
        ASSERT_GE(findVolumeByLabel(db_, work_, state_), 0);
        deleteVolume(db_, work_, state_, ui_);
        model_.erase(label);
    }

    void expectMatchesModel(const std::string& step) {
        VolumeList list;
        int count = readVolumeList(db_, work_, list);
        ASSERT_EQ(count, model_.empty() ? -1 : static_cast<int>(model_.size())) << step;
        std::uint32_t total = 0;
        auto expectedLabel = model_.begin();
        for (const VolumeNode& node : list.volumes) {
            ASSERT_NE(expectedLabel, model_.end()) << step;
            EXPECT_EQ(node.record.labelText(), expectedLabel->first) << step;  // label order
            EXPECT_EQ(node.record.entryCount, expectedLabel->second.size()) << step;
            total += node.record.entryCount;
            ++expectedLabel;

            const Disk& disk = model_.at(node.record.labelText());
            OpenFileTable files(db_, work_, ui_);
            ASSERT_TRUE(files.openIndex(IndexMode::ReadOnly)) << step;
            files.prepareCache();
            IndexReader reader;
            EntryTexts texts;
            std::vector<int> records;
            while (readNextIndexEntryResolved(files, node.volumeNumber, reader, texts) != -1) {
                ASSERT_LT(records.size(), disk.size()) << step << " " << node.record.labelText();
                const ModelEntry& e = disk[records.size()];
                std::string name, extension;
                splitFileName(e.fileName, SplitMode::Key, name, extension);
                EXPECT_EQ(std::string(texts.name.begin(), texts.name.end()), name) << step;
                EXPECT_EQ(std::string(texts.extension.begin(), texts.extension.end()), extension) << step;
                EXPECT_EQ(texts.size, e.size) << step;
                EXPECT_EQ(texts.date, e.date) << step;
                EXPECT_EQ(texts.time, e.time) << step;
                EXPECT_EQ(texts.directory, e.directory) << step;
                EXPECT_EQ(texts.comment, e.comment) << step;
                EXPECT_EQ(reader.archiveMember, e.parent >= 0) << step;
                if (e.parent >= 0) {
                    EXPECT_EQ(reader.parentEntry, records[static_cast<std::size_t>(e.parent)]) << step;
                }
                records.push_back(reader.recordNumber);
            }
            EXPECT_EQ(records.size(), disk.size()) << step << " " << node.record.labelText();
            files.releaseCache();
        }
        EXPECT_EQ(list.total, total) << step;
    }

    Disk randomDisk(std::mt19937& random, int generation) {
        static const char* const kComments[] = {"", "ゲーム", "ﾃｷｽﾄ", "source code", "同じコメント"};
        static const char* const kDirectories[] = {"\\", "\\DOC", "\\SRC\\SUB", "\\日本語"};
        Disk disk;
        int files = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < files; ++i) {
            ModelEntry e;
            // Names stay distinct within one registration.
            e.fileName = (i % 3 == 0 ? "ｱ" : (i % 3 == 1 ? "file" : "Z")) + std::to_string(generation) + "_" +
                         std::to_string(i) + (i % 4 == 0 ? ".LZH" : ".TXT");
            e.size = static_cast<std::uint32_t>(random());
            e.date = static_cast<std::uint16_t>(random());
            e.time = static_cast<std::uint16_t>(random());
            e.directory = kDirectories[random() % 4];
            e.comment = kComments[random() % 5];
            e.parent = -1;
            disk.push_back(e);
            if (i % 4 == 0) {  // an archive and a few members right after it
                int archive = static_cast<int>(disk.size()) - 1;
                int members = std::uniform_int_distribution<int>(0, 3)(random);
                for (int m = 0; m < members; ++m) {
                    ModelEntry member = e;
                    member.fileName = "M" + std::to_string(generation) + "_" + std::to_string(i) + "_" +
                                      std::to_string(m) + ".C";
                    member.parent = archive;
                    disk.push_back(member);
                }
            }
        }
        return disk;
    }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    testing::ScriptedConsole console_;
    ConsoleFrontEnd ui_{console_};
    StoreState state_;
    std::map<std::string, Disk> model_;  // by label: the readers' order
};

TEST_F(StoreModelTest, RandomSequencesMatchTheModel) {
    std::mt19937 random(20261220);
    const std::vector<std::string> labels = {"DISK01", "DISK02", "ﾃﾞｨｽｸ", "GAME", "GAME2", "日本語ラベル", "A",
                                             "AB", "\x7f"};
    for (int step = 0; step < 300; ++step) {
        int action = static_cast<int>(random() % 10);
        const std::string& label = labels[random() % labels.size()];
        std::string what;
        if (action < 5) {
            what = "register " + label;
            registerDisk(label, randomDisk(random, step));
        } else if (action < 8) {
            if (!model_.count(label)) continue;
            what = "delete " + label;
            deleteDisk(label);
        } else {
            // A rebuild before the first registration finds no index and
            // says so; that is not what this test is about.
            if (!std::filesystem::exists(std::filesystem::u8path(db_ + ".IDX"))) continue;
            what = "rebuild";
            rebuildDatabase(db_, work_, ui_);
            // A disk without entries is referred to by nothing: it goes.
            std::erase_if(model_, [](const auto& disk) { return disk.second.empty(); });
        }
        ASSERT_NO_FATAL_FAILURE(expectMatchesModel(std::to_string(step) + " " + what));
        if (HasFailure()) return;
    }
    EXPECT_EQ(console_.output.find("★エラー★"), std::string::npos) << console_.output;
}

// Damaged catalogue files (support/damaged_files.h) under registration,
// re-registration, deletion and rebuild: each ends, whatever it reports,
// and what it leaves can be read and rebuilt again (the sanitizer build
// tells any access out of bounds).
TEST_F(StoreModelTest, DamagedFilesNeverBreakAnOperation) {
    std::mt19937 random(7);
    const std::vector<std::string> labels = {"DISK01", "DISK02", "ﾃﾞｨｽｸ", "GAME"};
    for (int i = 0; i < 4; ++i) registerDisk(labels[static_cast<std::size_t>(i)], randomDisk(random, i));
    testing::DamagedFiles files(dir_, 99);
    int withVolumes = 0;  // rounds that left volumes to read
    int entriesRead = 0;
    for (int round = 0; round < 150; ++round) {
        files.nextRound();
        const std::string& label = labels[random() % labels.size()];
        switch (round % 3) {
            case 0: registerDisk(label, randomDisk(random, 100 + round), true); break;
            case 1: {
                StoreState s;
                s.currentDisk.label = label;
                if (findVolumeByLabel(db_, work_, s) >= 0) deleteVolume(db_, work_, s, ui_);
                break;
            }
            default: rebuildDatabase(db_, work_, ui_); break;
        }
        // Whatever is left reads to its end and rebuilds again.
        VolumeList list;
        if (readVolumeList(db_, work_, list) > 0) ++withVolumes;
        OpenFileTable index(db_, work_, ui_);
        if (index.openIndex(IndexMode::ReadOnly)) {
            index.prepareCache();
            IndexReader reader;
            EntryTexts texts;
            for (int n = 0; n < 100000 && readNextIndexEntryResolved(index, -1, reader, texts) != -1; ++n) {
                ++entriesRead;
            }
            index.releaseCache();
        }
        rebuildDatabase(db_, work_, ui_);
        console_.output.clear();
    }
    EXPECT_GT(withVolumes, 100);
    EXPECT_GT(entriesRead, 2000);
}

}  // namespace
}  // namespace mox::store
