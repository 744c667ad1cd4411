#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/recording_front_end.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using testing::Bytes;
using testing::put16;

using testing::RecordingFrontEnd;

Bytes volumeRecord(std::string_view label, unsigned count) {
    Bytes b = {0x00, 0x10, 0x0B, 0x00, 0x00, 0x04, 0x00, 0x00};  // total 0x0B1000, free 0x0400
    put16(b, 0x1A21);  // label date
    put16(b, 0x6000);  // label time
    put16(b, count);
    for (std::size_t i = 0; i < 24; ++i) b.push_back(i < label.size() ? static_cast<unsigned char>(label[i]) : 0);
    return b;
}

// An index entry: first word (volume in bits 0-10, letter code above), then
// name, extension, date, time, size (32 bits), comment, directory, parent.
// `seed` makes the other fields of each entry distinct.
Bytes indexEntry(unsigned volume, unsigned letter, unsigned seed, unsigned parent = 0xFFFF) {
    Bytes b;
    put16(b, volume | (letter << 11));
    put16(b, seed);          // name
    put16(b, seed + 1);      // extension
    put16(b, 0x1A21);        // date
    put16(b, 0x6000 + seed); // time
    put16(b, seed * 3);      // size, low word
    put16(b, 0x0001);        // size, high word
    put16(b, seed * 2);      // comment
    put16(b, seed * 4);      // directory
    put16(b, parent);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes freed(Bytes entry) {
    entry[0] = 0xFF;
    entry[1] = 0xFF;
    return entry;
}

class VolumeDeletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/DB";
        ASSERT_TRUE(work_.reserve());
    }

    void writeFile(const std::string& extension, const Bytes& bytes) {
        std::FILE* f = platform::openFile(db_ + extension, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::optional<Bytes> readFile(const std::string& extension) const {
        std::FILE* f = platform::openFile(db_ + extension, "rb");
        if (!f) return std::nullopt;
        Bytes b;
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return b;
    }

    void deleteVolumeNumber(int volume) {
        state_.selectedVolume = volume;
        state_.currentDisk.label = "STALE";
        state_.currentDisk.entryCount = 42;
        state_.currentDisk.totalBytes = 1234;
        deleteVolume(db_, work_, state_, ui_);
    }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    StoreState state_;
    RecordingFrontEnd ui_;
};

TEST_F(VolumeDeletionTest, DeletingOneOfTwoInterleavedVolumesLeavesTheOtherUntouched) {
    const Bytes a0 = indexEntry(1, 0, 10), b0 = indexEntry(2, 1, 20), a1 = indexEntry(1, 26, 11, 0);
    const Bytes b1 = indexEntry(2, 2, 21, 1), a2 = indexEntry(1, 3, 12, 0);
    const Bytes alreadyFree = freed(indexEntry(1, 0, 30));
    // Only bits 0 to 10 name the volume; a letter code of 31 (0xF9FF) is
    // still a used entry.
    const Bytes v255 = indexEntry(255, 0, 40), v511 = indexEntry(511, 31, 41);
    // The last 12 bytes start like an entry of volume 1 but are no entry.
    const Bytes partial = {0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    writeFile(".IDX", concat({a0, b0, alreadyFree, a1, v255, b1, a2, v511, partial}));
    writeFile(".VOL", concat({volumeRecord("ZERO", 0), volumeRecord("ONE", 3), volumeRecord("TWO", 2)}));

    deleteVolumeNumber(1);
    EXPECT_EQ(ui_.log, "");
    EXPECT_EQ(readFile(".IDX"),
              concat({freed(a0), b0, alreadyFree, freed(a1), v255, b1, freed(a2), v511, partial}));
    // The freed record is 38 NUL bytes; the others keep their bytes.
    EXPECT_EQ(readFile(".VOL"), concat({volumeRecord("ZERO", 0), Bytes(38, 0), volumeRecord("TWO", 2)}));
    EXPECT_EQ(state_.selectedVolume, 1);
    EXPECT_EQ(state_.currentDisk.label, "");

    VolumeList list;
    EXPECT_EQ(readVolumeList(db_, work_, list), 2);
    EXPECT_EQ(list.total, 2u);

    // Volumes whose low byte is 0xFF are used entries like any other.
    deleteVolumeNumber(255);
    EXPECT_EQ(readFile(".IDX"),
              concat({freed(a0), b0, alreadyFree, freed(a1), freed(v255), b1, freed(a2), v511, partial}));
}

TEST_F(VolumeDeletionTest, MarkingCrossesBlocks) {
    // 2500 entries: three blocks of whole entries in the work buffer.
    Bytes index, expected;
    for (unsigned i = 0; i < 2500; ++i) {
        Bytes e = indexEntry(i % 3, i % 27, i);
        index.insert(index.end(), e.begin(), e.end());
        Bytes x = i % 3 == 1 ? freed(e) : e;
        expected.insert(expected.end(), x.begin(), x.end());
    }
    writeFile(".IDX", index);
    {
        testing::SilentFrontEnd ui;
        std::unique_ptr<Database> database = Database::openUnguarded(db_, ui);
        IndexFile f;
        ASSERT_TRUE(f.open(*database, IndexMode::Update));
        EXPECT_TRUE(markVolumeEntriesFree(f, work_, 1));
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(readFile(".IDX"), expected);
}

TEST_F(VolumeDeletionTest, DeletedNumberGoesToTheNextNewDiskAndTheOneAfterIsAppended) {
    const Bytes a = indexEntry(0, 1, 1), b = indexEntry(1, 2, 2);
    writeFile(".IDX", concat({a, b}));
    writeFile(".VOL", concat({volumeRecord("A", 1), volumeRecord("B", 1)}));

    deleteVolumeNumber(0);
    EXPECT_EQ(readFile(".IDX"), concat({freed(a), b}));

    auto registerNewDisk = [&](const char* label) {
        state_.selectedVolume = -1;
        state_.currentDisk.label = label;
        return writeVolumeRecord(db_, work_, state_, ui_);
    };
    EXPECT_EQ(registerNewDisk("NEW"), 0);
    EXPECT_EQ(registerNewDisk("NEXT"), 2);
    EXPECT_EQ(readFile(".IDX"), concat({freed(a), b}));  // the freed entries wait for the rebuild
}

TEST_F(VolumeDeletionTest, VolumeWithoutEntriesOnlyLosesItsRecordAndTheTableKeepsItsLength) {
    const Bytes a = indexEntry(0, 1, 1);
    writeFile(".IDX", a);
    writeFile(".VOL", concat({volumeRecord("A", 1), volumeRecord("EMPTY", 0)}));
    deleteVolumeNumber(1);
    EXPECT_EQ(readFile(".IDX"), a);
    EXPECT_EQ(readFile(".VOL"), concat({volumeRecord("A", 1), Bytes(38, 0)}));
    EXPECT_EQ(ui_.log, "");
}

TEST_F(VolumeDeletionTest, IndexThatCannotBeOpenedChangesNothing) {
    const Bytes table = concat({volumeRecord("A", 1)});
    writeFile(".VOL", table);
    deleteVolumeNumber(0);
    EXPECT_EQ(ui_.log, "★エラー★　" + db_ + ".IDX がオープンできません\n");
    EXPECT_EQ(readFile(".VOL"), table);
    EXPECT_FALSE(readFile(".IDX").has_value());

    // Nothing chosen: nothing is written, not even a free record.
    ui_.log.clear();
    writeFile(".IDX", indexEntry(0, 1, 1));
    deleteVolumeNumber(-1);
    EXPECT_EQ(readFile(".VOL"), table);
    EXPECT_EQ(readFile(".IDX"), indexEntry(0, 1, 1));
    EXPECT_EQ(ui_.log, "");
}

}  // namespace
}  // namespace mox::store
