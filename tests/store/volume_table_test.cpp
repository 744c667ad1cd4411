/*
 * Checks the volume table, a file of 38-byte records at the database path plus ".VOL", by
 * comparing its raw bytes and the returned record numbers with values worked out by hand. A test
 * either lays the file out itself or lets writeVolumeRecord create it, then reads it back through
 * the list, lookup and count functions or as plain bytes. The shared state_ links the calls:
 * currentDisk is the input, currentVolume receives a record that was found, and selectedVolume is
 * both input and result. It therefore has to be set to -1 again before each new disk is written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/recording_front_end.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using testing::Bytes;
using testing::put16;
using testing::put32;

using testing::RecordingFrontEnd;

// A volume record as the table holds it: total, free, label date, label
// time, entry count, then the label NUL padded to 24 bytes.
Bytes volumeRecord(std::string_view label, unsigned count = 0, unsigned long total = 0, unsigned long freeBytes = 0,
                   unsigned date = 0, unsigned time = 0) {
    Bytes b;
    put32(b, total);
    put32(b, freeBytes);
    put16(b, date);
    put16(b, time);
    put16(b, count);
    // A label of 24 bytes or more fills the field and leaves no NUL, so a record is 14 + 24 = 38
    // bytes whatever the label.
    for (std::size_t i = 0; i < 24; ++i) b.push_back(i < label.size() ? static_cast<unsigned char>(label[i]) : 0);
    return b;
}

// Nothing is put between the parts, so a record's place in the list is its volume number and its
// file offset is that number times 38.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// gtest builds a new fixture for each test, so the directory, state_ and ui_ start fresh; within
// one test they carry over from call to call.
class VolumeTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/DB";
        ASSERT_TRUE(work_.reserve());
    }

    std::string tablePath() const { return db_ + ".VOL"; }
    // Replaces the whole file, since "wb" truncates it. The return type has to be void for
    // ASSERT_NE to compile here.
    void writeTable(const Bytes& bytes) {
        std::FILE* f = platform::openFile(tablePath(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // An absent file gives nullopt, which keeps it apart from a table of zero bytes.
    std::optional<Bytes> readTable() const {
        std::FILE* f = platform::openFile(tablePath(), "rb");
        if (!f) return std::nullopt;
        Bytes b;
        // An int, so that a 0xFF byte in the table differs from EOF and does not end the loop.
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return b;
    }

    // Writes a new disk (selected volume -1) and returns its number.
    int writeNewDisk(std::string label, unsigned count = 0) {
        state_.selectedVolume = -1;
        // Clears the sizes, date and time of the disk before, because volumeRecord leaves those
        // fields at 0 in the expected bytes.
        state_.currentDisk = CurrentDisk{};
        state_.currentDisk.label = std::move(label);
        state_.currentDisk.entryCount = static_cast<std::uint16_t>(count);
        return writeVolumeRecord(db_, work_, state_, ui_);
    }

    std::vector<int> listedNumbers(VolumeList& list) {
        std::vector<int> numbers;
        for (const VolumeNode& node : list.volumes) numbers.push_back(node.volumeNumber);
        return numbers;
    }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    StoreState state_;
    RecordingFrontEnd ui_;
};

TEST_F(VolumeTableTest, RecordFieldsAreLittleEndianWithALabelOfUpTo24Bytes) {
    state_.selectedVolume = -1;
    state_.currentDisk.label = "ABCDEFGHIJKLMNOPQRSTUVWX";  // 24 bytes: no terminator
    // Each byte of the numeric fields is different, so a swapped byte or field shows up:
    // 0x01020304 has to be stored as 04 03 02 01.
    state_.currentDisk.totalBytes = 0x01020304;
    state_.currentDisk.freeBytes = 0x0A0B0C0D;
    state_.currentDisk.labelDate = 0x1234;
    state_.currentDisk.labelTime = 0x5678;
    state_.currentDisk.entryCount = 0x9ABC;
    ASSERT_EQ(writeVolumeRecord(db_, work_, state_, ui_), 0);  // creates the table
    EXPECT_EQ(state_.selectedVolume, 0);

    // The first write left 0 here; without the reset the second disk would overwrite record 0
    // instead of being appended as record 1.
    state_.selectedVolume = -1;
    state_.currentDisk = CurrentDisk{};
    // The literal is split after \x4E because a hex escape would also swallow the digits that
    // follow. 8 + 18 bytes make 26, so the final G and H are lost.
    state_.currentDisk.label = "\x83\x66\x83\x42\x83\x58\x83\x4E" "0123456789ABCDEFGH";  // 26 bytes: cut to 24
    ASSERT_EQ(writeVolumeRecord(db_, work_, state_, ui_), 1);

    const Bytes expected = {
        0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A,
        'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
        'V', 'W', 'X',
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4E, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
        'C', 'D', 'E', 'F'};
    EXPECT_EQ(readTable(), expected);
    EXPECT_EQ(ui_.log, "");

    VolumeList list;
    ASSERT_EQ(readVolumeList(db_, work_, list), 2);
    ASSERT_EQ(list.volumes.size(), 2u);
    EXPECT_EQ(list.volumes[0].record.labelText(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(list.volumes[0].record.entryCount, 0x9ABC);
    EXPECT_EQ(list.total, 0x9ABCu);

    // A lookup compares the whole 24 bytes of a label that has no NUL.
    state_.currentDisk.label = "ABCDEFGHIJKLMNOPQRSTUVWX";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), 0);
    EXPECT_EQ(state_.selectedVolume, 0);
    EXPECT_EQ(state_.currentVolume.totalBytes, 0x01020304u);
    EXPECT_EQ(state_.currentVolume.freeBytes, 0x0A0B0C0Du);
    EXPECT_EQ(state_.currentVolume.labelDate, 0x1234);
    EXPECT_EQ(state_.currentVolume.labelTime, 0x5678);
    // A 23-byte prefix of the stored label must not match, and the miss has to reset the 0 that
    // the lookup before left in selectedVolume.
    state_.currentDisk.label = "ABCDEFGHIJKLMNOPQRSTUVW";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), -1);
    EXPECT_EQ(state_.selectedVolume, -1);
}

TEST_F(VolumeTableTest, MissingTableAndTableOfFreeRecordsAreEmpty) {
    VolumeList list;
    // Stale values here and in selectedVolume below prove that a failed read or lookup resets its
    // results instead of leaving them alone.
    list.count = 7;
    EXPECT_EQ(readVolumeList(db_, work_, list), -1);
    EXPECT_TRUE(list.volumes.empty());
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(volumeRecordCount(db_), 0);
    state_.selectedVolume = 3;
    state_.currentDisk.label = "A";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), -1);
    EXPECT_EQ(state_.selectedVolume, -1);
    EXPECT_FALSE(readTable().has_value());  // readers create nothing

    // An empty label is what marks a record free, whatever its entry count. The list then reports
    // -1 as for a missing table, while volumeRecordCount still counts both records.
    writeTable(concat({volumeRecord("", 5), volumeRecord("", 9)}));
    EXPECT_EQ(readVolumeList(db_, work_, list), -1);
    EXPECT_TRUE(list.volumes.empty());
    EXPECT_EQ(list.total, 0u);
    EXPECT_EQ(volumeRecordCount(db_), 2);
}

TEST_F(VolumeTableTest, ListIsInUnsignedLabelOrderAndCountsOnlyUsedRecords) {
    writeTable(concat({
        volumeRecord("b", 1),            // 0
        volumeRecord("\x83\x41", 2),     // 1: a Shift-JIS character
        volumeRecord("ABC", 4),          // 2
        volumeRecord("AB", 8),           // 3
        volumeRecord("\xB1", 16),        // 4: a half-width katakana
        volumeRecord("", 1000),          // 5: free, its count is not counted
        volumeRecord("a", 32),           // 6
        volumeRecord("AB", 64),          // 7: equal labels stay in table order
        volumeRecord("Z", 128),          // 8
    }));
    VolumeList list;
    EXPECT_EQ(readVolumeList(db_, work_, list), 8);
    EXPECT_EQ(list.count, 8);
    // The used records have distinct powers of two as counts, so 1 + 2 + 4 + ... + 128 = 255
    // proves that each was added exactly once and the free record's 1000 was not.
    EXPECT_EQ(list.total, 255u);
    // AB, AB, ABC, Z, a, b, then 0x83 and 0xB1. Compared as signed chars, the last two would come
    // first.
    EXPECT_EQ(listedNumbers(list), (std::vector<int>{3, 7, 2, 8, 6, 0, 1, 4}));
    ASSERT_NE(list.find(4), nullptr);
    EXPECT_EQ(list.find(4)->record.labelText(), "\xB1");
    EXPECT_EQ(list.find(5), nullptr);  // free
    EXPECT_EQ(list.find(9), nullptr);

    // The lookup takes the first equal record, free ones included.
    state_.currentDisk.label = "AB";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), 3);
    // Records 3 and 7 share the label; the count of 8 shows that the data came from record 3 too.
    EXPECT_EQ(state_.currentVolume.entryCount, 8);
    state_.currentDisk.label = "";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), 5);
}

TEST_F(VolumeTableTest, NewDiskTakesTheFirstFreeRecordThenAppends) {
    // Records 1 and 3 are free, so the three new disks get 1, then 3, then 4 at the end of the
    // file.
    writeTable(concat({volumeRecord("A", 1), volumeRecord("", 2), volumeRecord("C", 3), volumeRecord("", 4)}));
    EXPECT_EQ(writeNewDisk("NEW1", 10), 1);
    EXPECT_EQ(writeNewDisk("NEW2", 11), 3);
    EXPECT_EQ(writeNewDisk("NEW3", 12), 4);
    EXPECT_EQ(readTable(), concat({volumeRecord("A", 1), volumeRecord("NEW1", 10), volumeRecord("C", 3),
                                   volumeRecord("NEW2", 11), volumeRecord("NEW3", 12)}));

    // A known volume is written in place.
    state_.selectedVolume = 2;
    state_.currentDisk.label = "C2";
    state_.currentDisk.entryCount = 99;
    EXPECT_EQ(writeVolumeRecord(db_, work_, state_, ui_), 2);
    EXPECT_EQ(state_.selectedVolume, 2);
    EXPECT_EQ(volumeRecordCount(db_), 5);
    VolumeList list;
    EXPECT_EQ(readVolumeList(db_, work_, list), 5);
    EXPECT_EQ(list.find(2)->record.entryCount, 99);
}

TEST_F(VolumeTableTest, TrailingPartialRecordIsIgnoredAndNeverGrows) {
    // XY sits at offset 14, where a label would start, so the lookup below would find it if the
    // partial record were taken for a whole one.
    const Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'X', 'Y'};  // 16 bytes
    writeTable(concat({volumeRecord("A", 1), volumeRecord("B", 2), junk}));
    VolumeList list;
    EXPECT_EQ(readVolumeList(db_, work_, list), 2);
    EXPECT_EQ(list.total, 3u);
    EXPECT_EQ(volumeRecordCount(db_), 2);
    state_.currentDisk.label = "XY";
    EXPECT_EQ(findVolumeByLabel(db_, work_, state_), -1);

    // The new record goes where the partial one began.
    EXPECT_EQ(writeNewDisk("C", 3), 2);
    // The new 38 bytes cover all 16 of the old ones, so the file is exactly three records long.
    EXPECT_EQ(readTable(), concat({volumeRecord("A", 1), volumeRecord("B", 2), volumeRecord("C", 3)}));

    // With a free record, the partial record is left as it is.
    writeTable(concat({volumeRecord("A", 1), volumeRecord(""), junk}));
    EXPECT_EQ(writeNewDisk("C", 3), 1);
    EXPECT_EQ(readTable(), concat({volumeRecord("A", 1), volumeRecord("C", 3), junk}));
}

TEST_F(VolumeTableTest, VolumeNumbersEndAt2047) {
    Bytes table;
    // Fills records 0 to 2046, which leaves 2047 as the one number still to be given out.
    for (int i = 0; i < 2047; ++i) {
        Bytes r = volumeRecord(format("V%04d", i), 1);
        table.insert(table.end(), r.begin(), r.end());
    }
    writeTable(table);
    EXPECT_EQ(writeNewDisk("LAST", 2), 2047);
    EXPECT_EQ(ui_.log, "");

    const Bytes full = *readTable();
    ASSERT_EQ(full.size(), 2048u * 38);
    const std::string refused = "\nDataBase : " + db_ + " にはもう登録できません\n";
    EXPECT_EQ(writeNewDisk("MORE"), -1);
    EXPECT_EQ(ui_.log, refused);
    EXPECT_EQ(state_.selectedVolume, -1);
    ui_.log.clear();
    // A number past the end of the range is refused like a new disk, with the same message and no
    // change to the file.
    state_.selectedVolume = 2048;
    EXPECT_EQ(writeVolumeRecord(db_, work_, state_, ui_), -1);
    EXPECT_EQ(ui_.log, refused);
    EXPECT_EQ(readTable(), full);

    // A record far past byte offset 65535 is rewritten at its own offset.
    ui_.log.clear();
    // Record 2000 starts at byte 76000; an offset cut to 16 bits would give 10464 and damage
    // another record.
    state_.selectedVolume = 2000;
    state_.currentDisk.label = "MOVED";
    state_.currentDisk.entryCount = 7;
    EXPECT_EQ(writeVolumeRecord(db_, work_, state_, ui_), 2000);
    Bytes expected = full;
    Bytes moved = volumeRecord("MOVED", 7);
    std::copy(moved.begin(), moved.end(), expected.begin() + 2000 * 38);
    EXPECT_EQ(readTable(), expected);

    // A full table still takes a new disk into a freed record.
    Bytes freed = volumeRecord("");
    // Record 5 becomes all zero, so its label is empty and it counts as free although the file
    // keeps its full length.
    std::copy(freed.begin(), freed.end(), expected.begin() + 5 * 38);
    writeTable(expected);
    EXPECT_EQ(writeNewDisk("AGAIN"), 5);
    EXPECT_EQ(ui_.log, "");
}

TEST_F(VolumeTableTest, TableThatCannotBeOpenedOrCreatedIsReported) {
    // A directory under the table's name can neither be opened for writing nor replaced by a new
    // file, so both ways of getting a table fail.
    std::filesystem::create_directory(std::filesystem::u8path(tablePath()));
    state_.selectedVolume = -1;
    state_.currentDisk.label = "A";
    EXPECT_EQ(writeVolumeRecord(db_, work_, state_, ui_), -1);
    EXPECT_EQ(ui_.log, "★エラー★　" + tablePath() + " がオープンできません\n");
    EXPECT_EQ(state_.selectedVolume, -1);
    VolumeList list;
    EXPECT_EQ(readVolumeList(db_, work_, list), -1);
}

}  // namespace
}  // namespace mox::store
