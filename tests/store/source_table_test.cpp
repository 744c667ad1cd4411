// The source table beside the catalogue: each volume's record written by
// its registration, replaced by a re-registration, freed by a deletion or a
// registration from a drive, and numbered anew by the rebuild with its
// volume; a table of a layout this program does not know is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "core/register/label.h"
#include "core/register/registration.h"
#include "core/store/database.h"
#include "core/store/rebuild.h"
#include "core/store/source_table.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/encoding.h"
#include "register/fake_disk.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SourceTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(scratch_.path());
        settings_ = defaultSettings();
        settings_.databaseName = (dir_ / "CAT").string();
        ASSERT_TRUE(work_.reserve());
    }

    // A disk of one file registered, from `path` when it is not empty.
    registration::Outcome registerDisk(const std::string& label, const std::string& path, std::uint64_t checksum = 1,
                                       FrontEnd* ui = nullptr) {
        fake_.disk = testing::FakeDisk();
        fake_.disk.setLabel(label).file("\\" + label + ".TXT", label);
        state_.currentDisk = store::CurrentDisk{};
        state_.currentDisk.drive = 'A';
        registration::DriveServices services = fake_.services();
        std::unique_ptr<platform::Drive> drive = services.openDrive('A');
        registration::readLabel(*drive, state_.currentDisk);
        registration::readFreeSpace(*drive, state_.currentDisk);
        store::SourceRecord source;
        source.path = path;
        source.size = 737280;
        source.checksum = checksum;
        source.registered = 1800000000;
        return registration::storeDisk(registration::RegistrationMode::Directory, registration::ArchiveAnswer::No,
                                       settings_, state_, work_, ui ? *ui : ui_, services, nullptr,
                                       path.empty() ? nullptr : &source);
    }

    // label -> path of every volume with a source, as the table has them.
    std::map<std::string, std::string> sourcesByLabel() {
        std::map<std::string, std::string> found;
        std::unique_ptr<store::Database> database = store::Database::openForReading(settings_.databaseName, ui_);
        store::VolumeList list;
        store::readVolumeList(*database, work_, list);
        for (const store::SourceRecord& record : store::readSources(*database)) {
            const store::VolumeNode* node = list.find(record.volume);
            found[node ? node->record.labelText() : "?"] = record.path;
        }
        return found;
    }

    int volumeOf(const std::string& label) {
        store::VolumeList list;
        store::readVolumeList(settings_.databaseName, work_, list);
        for (const store::VolumeNode& node : list.volumes) {
            if (node.record.labelText() == label) return node.volumeNumber;
        }
        return -1;
    }

    void deleteVolume(const std::string& label) {
        state_.selectedVolume = volumeOf(label);
        store::deleteVolume(settings_.databaseName, work_, state_, ui_);
    }

    testing::ScratchDirectory scratch_;
    fs::path dir_;
    Settings settings_;
    WorkBuffer work_;
    store::StoreState state_;
    testing::FakeServices fake_;
    testing::SilentFrontEnd ui_;
};

using Sources = std::map<std::string, std::string>;

TEST_F(SourceTableTest, EachRecordFollowsItsVolumeThroughEveryCommand) {
    ASSERT_EQ(registerDisk("ONE", "/shelf/one.img"), registration::Outcome::Registered);
    ASSERT_EQ(registerDisk("TWO", "/shelf/two.img"), registration::Outcome::Registered);
    ASSERT_EQ(registerDisk("THREE", "/shelf/three.img"), registration::Outcome::Registered);
    EXPECT_EQ(sourcesByLabel(), (Sources{{"ONE", "/shelf/one.img"}, {"TWO", "/shelf/two.img"},
                                         {"THREE", "/shelf/three.img"}}));
    const std::string table = readBytes(dir_ / "CAT.SRC");
    ASSERT_GE(table.size(), 16u);
    EXPECT_EQ(table.substr(0, 10), std::string("MOX SRC\x1A\x01\x00", 10));
    {
        std::unique_ptr<store::Database> database = store::Database::openForReading(settings_.databaseName, ui_);
        store::SourceRecord two;
        two.path = "/shelf/two.img";
        EXPECT_EQ(store::volumeOfSource(*database, two), volumeOf("TWO"));
        two.partition = 2;  // another partition of the same image is another source
        EXPECT_EQ(store::volumeOfSource(*database, two), std::nullopt);
    }

    // TWO again, changed: one record for it, the new one.
    ASSERT_EQ(registerDisk("TWO", "/shelf/two.img", 2), registration::Outcome::Registered);
    {
        std::unique_ptr<store::Database> database = store::Database::openForReading(settings_.databaseName, ui_);
        EXPECT_EQ(store::readSources(*database).size(), 3u);
        std::optional<store::SourceRecord> two = store::sourceOfVolume(*database, volumeOf("TWO"));
        ASSERT_TRUE(two);
        EXPECT_EQ(two->checksum, 2u);
        EXPECT_EQ(two->registered, 1800000000);
    }

    // THREE from a drive that is no image: it has no source any more.
    ASSERT_EQ(registerDisk("THREE", ""), registration::Outcome::Registered);
    EXPECT_EQ(sourcesByLabel(), (Sources{{"ONE", "/shelf/one.img"}, {"TWO", "/shelf/two.img"}}));

    deleteVolume("ONE");
    EXPECT_EQ(sourcesByLabel(), (Sources{{"TWO", "/shelf/two.img"}}));

    // The rebuild drops ONE's volume record: TWO and THREE move down, and
    // the record goes with TWO.
    const int before = volumeOf("TWO");
    store::rebuildDatabase(settings_.databaseName, work_, ui_);
    EXPECT_LT(volumeOf("TWO"), before);
    EXPECT_EQ(sourcesByLabel(), (Sources{{"TWO", "/shelf/two.img"}}));
    {
        std::unique_ptr<store::Database> database = store::Database::openForReading(settings_.databaseName, ui_);
        std::optional<store::SourceRecord> two = store::sourceOfVolume(*database, volumeOf("TWO"));
        ASSERT_TRUE(two);
        EXPECT_EQ(two->path, "/shelf/two.img");
        EXPECT_EQ(two->checksum, 2u);
    }
    // Its freed records are gone too.
    EXPECT_LT(readBytes(dir_ / "CAT.SRC").size(), table.size());
    EXPECT_TRUE(ui_.failures.empty()) << ui_.failures.front();
}

TEST_F(SourceTableTest, ADatabaseWithoutSourcesHasNoTable) {
    ASSERT_EQ(registerDisk("ONE", ""), registration::Outcome::Registered);
    deleteVolume("ONE");
    store::rebuildDatabase(settings_.databaseName, work_, ui_);
    EXPECT_FALSE(fs::exists(dir_ / "CAT.SRC"));
    EXPECT_TRUE(ui_.failures.empty()) << ui_.failures.front();
}

// A later program's table, or a damaged one: nothing read from it, and a
// registration that would write into it fails whole (said) rather than
// write over what it cannot read.
TEST_F(SourceTableTest, ATableOfAnotherLayoutIsNeitherReadNorWrittenOver) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string later("MOX SRC\x1A\x02\x00\x10\x00\x00\x00\x00\x00", 16);
    later += std::string(40, '\0');
    const Case cases[] = {
        {"a later version", later},
        {"another magic", "NOT A TABLE OF OURS AT ALL"},
        {"cut inside the header", std::string("MOX SRC\x1A\x01", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_EQ(registerDisk("ONE", ""), registration::Outcome::Registered);
        std::ofstream(dir_ / "CAT.SRC", std::ios::binary) << c.bytes;
        const std::string volumes = readBytes(dir_ / "CAT.VOL");
        {
            std::unique_ptr<store::Database> database = store::Database::openForReading(settings_.databaseName, ui_);
            EXPECT_TRUE(store::readSources(*database).empty());
        }
        testing::SilentFrontEnd ui;
        EXPECT_EQ(registerDisk("TWO", "/shelf/two.img", 1, &ui), registration::Outcome::NotWritten);
        EXPECT_FALSE(ui.failures.empty());
        EXPECT_EQ(readBytes(dir_ / "CAT.SRC"), c.bytes);
        EXPECT_EQ(readBytes(dir_ / "CAT.VOL"), volumes);
        // Deleting a volume leaves the table as it is.
        deleteVolume("ONE");
        EXPECT_EQ(readBytes(dir_ / "CAT.SRC"), c.bytes);
        EXPECT_EQ(volumeOf("ONE"), -1);
    }
}

// The path as the host has it: its bytes on POSIX, UTF-16LE on Windows,
// and back the same, a name that is no ASCII too.
TEST(SourcePathTest, TheHostsPathGoesInAndComesBackAsItWas) {
    const platform::HostPath host = platform::toHostPath("C:\\\x93\xFA\x96\x7B\\DISK 1.D88");
    store::SourceRecord record;
    store::setSourcePath(record, host);
    using Unit = platform::HostPath::value_type;
    EXPECT_EQ(record.form, sizeof(Unit) == 1 ? store::PathForm::Bytes : store::PathForm::Utf16);
    EXPECT_EQ(record.path.size(), host.size() * sizeof(Unit));
    EXPECT_EQ(store::sourcePathOf(record), host);
    // Written and read back as a table's record.
    std::vector<store::PlacedSource> records;
    const std::string bytes = record.toBytes();
    ASSERT_TRUE(store::readSourceTable(
        store::sourceTableHeader(static_cast<std::uint32_t>(store::SourceRecord::kHeaderSize + bytes.size())) + bytes,
        records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(store::sourcePathOf(records[0].record), host);
    // A path of the other form names nothing here.
    record.form = sizeof(Unit) == 1 ? store::PathForm::Utf16 : store::PathForm::Bytes;
    EXPECT_TRUE(store::sourcePathOf(record).empty());
}

// What the reader takes for records: those up to the header's end, each
// whole; past the end, or cut short, nothing.
TEST(SourceTableReaderTest, RecordsUpToTheEndEachWhole) {
    store::SourceRecord one;
    one.volume = 1;
    one.path = "/shelf/one.img";
    store::SourceRecord two = one;
    two.volume = 2;
    two.path = "/shelf/two.img";
    const std::string a = one.toBytes(), b = two.toBytes();
    const std::uint32_t head = store::SourceRecord::kHeaderSize;
    const auto end = [&](std::size_t n) { return store::sourceTableHeader(static_cast<std::uint32_t>(head + n)); };
    struct Case {
        const char* name;
        std::string bytes;
        bool ours;
        std::size_t records;
    };
    const Case cases[] = {
        {"two records", end(a.size() + b.size()) + a + b, true, 2},
        {"a record past the end", end(a.size()) + a + b, true, 1},
        {"the last cut short", end(a.size() + b.size()) + a + b.substr(0, b.size() - 1), true, 1},
        {"an end past the file", end(a.size() + b.size() + 100) + a + b, true, 2},
        {"an end inside the header", store::sourceTableHeader(8) + a, false, 0},
        {"no records", end(0), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<store::PlacedSource> records;
        EXPECT_EQ(store::readSourceTable(c.bytes, records), c.ours);
        EXPECT_EQ(records.size(), c.records);
        if (!records.empty()) {
            EXPECT_EQ(records[0].record.path, "/shelf/one.img");
        }
    }
}

TEST(DeriveLabelTest, ASuffixThatNoVolumeCarriesWithinTheLabel) {
    struct Case {
        std::string label;
        std::set<std::string> carried;
        std::string expected;
    };
    const std::string full(23, 'A');
    // A double-byte character (two bytes of CP932) across the cut.
    const std::string kanji = std::string(20, 'K') + "\x93\xFA" + "X";
    const Case cases[] = {
        {"GAMEDISK", {"GAMEDISK"}, "GAMEDISK~2"},
        {"GAMEDISK", {"GAMEDISK", "GAMEDISK~2", "GAMEDISK~3"}, "GAMEDISK~4"},
        {full, {full}, std::string(21, 'A') + "~2"},
        {kanji, {kanji}, std::string(20, 'K') + "~2"},
        {"", {""}, "~2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(registration::deriveLabel(c.label, c.carried), c.expected);
    }
    // Past nine the suffix takes one byte more of the label.
    std::set<std::string> carried{full};
    for (int n = 2; n <= 9; ++n) carried.insert(std::string(21, 'A') + "~" + std::to_string(n));
    EXPECT_EQ(registration::deriveLabel(full, carried), std::string(20, 'A') + "~10");
}

}  // namespace
}  // namespace mox
