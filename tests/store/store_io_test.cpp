// The store's file access: the block reader that joins records over block
// ends, and the index file with its block walk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/store/block_reader.h"
#include "core/store/index_file.h"
#include "platform/files.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using testing::readAll;
using testing::writeAll;

// A file handed out in blocks of a fixed size, as small as a test likes.
class SmallBlocks final : public BlockSource {
public:
    SmallBlocks(std::string bytes, std::size_t blockSize) : bytes_(std::move(bytes)), blockSize_(blockSize) {}
    std::span<const unsigned char> bytesFrom(std::uint64_t offset) override {
        ++fetches;
        if (offset >= bytes_.size()) return {};
        std::size_t end = std::min<std::size_t>((offset / blockSize_ + 1) * blockSize_, bytes_.size());
        return {reinterpret_cast<const unsigned char*>(bytes_.data()) + offset, end - offset};
    }
    int fetches = 0;

private:
    std::string bytes_;
    std::size_t blockSize_;
};

std::string pattern(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 7 + i / 256);
    return bytes;
}

std::string bytesAt(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(BlockReader, JoinsRecordsOverAnyNumberOfBlockEnds) {
    const std::string file = pattern(1000);
    // Records of several sizes read forward, some within a block, some over
    // one block end, some over several (blocks smaller than the record).
    const struct {
        std::size_t blockSize;
        std::size_t recordSize;
    } cases[] = {{64, 20}, {64, 1}, {7, 20}, {1, 16}, {100, 256}, {1000, 256}, {999, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.blockSize << ", record " << c.recordSize);
        SmallBlocks source(file, c.blockSize);
        BlockReader reader(source);
        std::size_t offset = 0;
        for (; offset + c.recordSize <= file.size(); offset += c.recordSize) {
            const unsigned char* record = reader.at(offset, c.recordSize);
            ASSERT_NE(record, nullptr) << offset;
            ASSERT_EQ(bytesAt(record, c.recordSize), file.substr(offset, c.recordSize)) << offset;
        }
        // The rest of the file is too short for a whole record, but upTo
        // gives what there is.
        EXPECT_EQ(reader.at(offset, c.recordSize), nullptr);
        const unsigned char* rest = nullptr;
        EXPECT_EQ(reader.upTo(offset, c.recordSize, &rest), file.size() - offset);
        if (offset < file.size()) {
            EXPECT_EQ(bytesAt(rest, file.size() - offset), file.substr(offset));
        }
    }
}

TEST(BlockReader, SkipsAheadAndRefusesWhatItCannotGive) {
    const std::string file = pattern(500);
    SmallBlocks source(file, 64);
    BlockReader reader(source);
    ASSERT_NE(reader.at(10, 4), nullptr);
    // A jump past several blocks reads only the block it lands in.
    const int before = source.fetches;
    const unsigned char* far = reader.at(300, 8);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(bytesAt(far, 8), file.substr(300, 8));
    EXPECT_EQ(source.fetches, before + 1);
    // Back before the block, longer than a record, past the end.
    EXPECT_EQ(reader.at(10, 4), nullptr);
    EXPECT_EQ(reader.at(300, BlockReader::kLongestRecord + 1), nullptr);
    EXPECT_EQ(reader.at(500, 1), nullptr);
    EXPECT_EQ(reader.at(5000, 1), nullptr);
}

TEST(BlockReader, ReadsAFileThroughTheBufferItIsGiven) {
    testing::ScratchDirectory scratch;
    const std::string path = scratch.path() + "/F";
    const std::string file = pattern(5000);
    writeAll(path, file);
    testing::SilentFrontEnd ui;
    std::unique_ptr<Database> database = Database::openUnguarded(scratch.path() + "/", ui);
    DatabaseFile* f = database->file("F", FileAccess::Read);
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> buffer(1024);
    FileBlocks blocks(f, buffer);
    BlockReader reader(blocks);
    for (std::size_t offset = 0; offset + 38 <= file.size(); offset += 38) {
        const unsigned char* record = reader.at(offset, 38);
        ASSERT_NE(record, nullptr) << offset;
        ASSERT_EQ(bytesAt(record, 38), file.substr(offset, 38)) << offset;
    }
    EXPECT_EQ(reader.at(file.size() - 10, 38), nullptr);
    EXPECT_FALSE(database->failed());
}

// A read that fails is no end of the file: the block reader stops there,
// and the database has said so and failed the command.
TEST(BlockReader, AFailedReadIsSaidAndFailsTheCommand) {
    testing::ScratchDirectory scratch;
    writeAll(scratch.path() + "/DB.VOL", pattern(5000));
    testing::SilentFrontEnd ui;
    std::unique_ptr<Database> database = Database::openUnguarded(scratch.path() + "/DB", ui);
    DatabaseFile* f = database->file(".VOL", FileAccess::Read);
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> buffer(1024);
    FileBlocks blocks(f, buffer);
    BlockReader reader(blocks);
    platform::failAtCrashPoint(2, EIO);  // the second block
    ASSERT_NE(reader.at(0, 38), nullptr);
    EXPECT_EQ(reader.at(2000, 38), nullptr);
    platform::failAtCrashPoint(0, 0);
    EXPECT_TRUE(database->failed());
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0], "★エラー★　" + scratch.path() + "/DB.VOL が読めません");
}

// ---- The index file ----

std::string entry(unsigned first, unsigned fill) {
    std::string bytes(kIndexEntrySize, static_cast<char>(fill));
    bytes[0] = static_cast<char>(first & 0xFF);
    bytes[1] = static_cast<char>(first >> 8);
    return bytes;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

class IndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = scratch_.path() + "/DB.IDX";
        database_ = Database::openUnguarded(scratch_.path() + "/DB", ui_);
    }

    testing::ScratchDirectory scratch_;
    std::string path_;
    testing::SilentFrontEnd ui_;
    std::unique_ptr<Database> database_;
};

TEST_F(IndexFileTest, OpensAsEachModeAllowsAndCreatesOnlyAMissingIndex) {
    const std::string twoAndAHalf = entry(1, 'a') + entry(2, 'b') + "0123456789";
    const struct {
        IndexMode mode;
        bool exists;
        bool opens;
        std::uint32_t entries;
        const char* after;  // the file's bytes afterwards
    } cases[] = {
        {IndexMode::ReadOnly, false, false, 0, "<missing>"},
        {IndexMode::Update, false, false, 0, "<missing>"},
        {IndexMode::UpdateOrCreate, false, true, 0, ""},
        {IndexMode::ReadOnly, true, true, 2, nullptr},
        {IndexMode::Update, true, true, 2, nullptr},
        {IndexMode::UpdateOrCreate, true, true, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << (c.exists ? " existing" : " missing"));
        platform::removeFile(path_);
        if (c.exists) writeAll(path_, twoAndAHalf);
        IndexFile index;
        EXPECT_EQ(index.open(*database_, c.mode), c.opens);
        EXPECT_EQ(index.isOpen(), c.opens);
        EXPECT_EQ(index.entryCount(), c.entries);
        EXPECT_TRUE(index.close());
        EXPECT_EQ(readAll(path_), c.after ? std::string(c.after) : twoAndAHalf);
    }
}

TEST_F(IndexFileTest, ReadsAndWritesInterleaveOnTheOneStream) {
    // Two whole entries and part of a third, which the first append replaces.
    writeAll(path_, entry(1, 'a') + entry(2, 'b') + "0123456789");
    IndexFile index;
    ASSERT_TRUE(index.open(*database_, IndexMode::Update));
    ASSERT_EQ(index.entryCount(), 2u);
    unsigned char got[3 * kIndexEntrySize];
    EXPECT_EQ(index.read(0, got, 3), 2u);
    EXPECT_EQ(bytesAt(got, 2 * kIndexEntrySize), entry(1, 'a') + entry(2, 'b'));
    EXPECT_TRUE(index.append(bytesOf(entry(3, 'c'))));
    EXPECT_EQ(index.entryCount(), 3u);
    // A read straight after a write, and a write straight after a read,
    // each at the place where the other ended and elsewhere.
    EXPECT_EQ(index.read(1, got, 1), 1u);
    EXPECT_EQ(bytesAt(got, kIndexEntrySize), entry(2, 'b'));
    EXPECT_TRUE(index.write(2, bytesOf(entry(4, 'd'))));
    EXPECT_EQ(index.read(0, got, 1), 1u);
    EXPECT_EQ(bytesAt(got, kIndexEntrySize), entry(1, 'a'));
    EXPECT_TRUE(index.markFree(1));
    EXPECT_TRUE(index.append(bytesOf(entry(5, 'e'))));
    EXPECT_EQ(index.read(1, got, 3), 3u);
    EXPECT_EQ(bytesAt(got, 3 * kIndexEntrySize), entry(0xFFFF, 'b') + entry(4, 'd') + entry(5, 'e'));
    // Nothing is written past the entry after the last.
    EXPECT_FALSE(index.write(6, bytesOf(entry(6, 'f'))));
    EXPECT_FALSE(index.markFree(4));
    EXPECT_EQ(index.entryCount(), 4u);
    EXPECT_TRUE(index.close());
    EXPECT_EQ(readAll(path_), entry(1, 'a') + entry(0xFFFF, 'b') + entry(4, 'd') + entry(5, 'e'));

    // A read-only index takes no write.
    ASSERT_TRUE(index.open(*database_, IndexMode::ReadOnly));
    EXPECT_FALSE(index.write(0, bytesOf(entry(9, 'z'))));
    EXPECT_TRUE(index.close());
    EXPECT_EQ(readAll(path_), entry(1, 'a') + entry(0xFFFF, 'b') + entry(4, 'd') + entry(5, 'e'));
}

TEST_F(IndexFileTest, CloseTellsAWriteThatNeverReachedTheFile) {
    // Appends are gathered; only the close meets the full disk.
    writeAll(path_, entry(1, 'a'));
    IndexFile index;
    ASSERT_TRUE(index.open(*database_, IndexMode::Update));
    EXPECT_TRUE(index.append(bytesOf(entry(2, 'b'))));
    platform::failAtCrashPoint(1, ENOSPC);
    EXPECT_FALSE(index.close());
    platform::failAtCrashPoint(0, 0);
    EXPECT_TRUE(database_->failed());
    ASSERT_EQ(ui_.failures.size(), 1u);
    EXPECT_EQ(ui_.failures[0], "★エラー★　" + path_ + " に書き込めません");
    EXPECT_EQ(readAll(path_), entry(1, 'a'));
}

TEST_F(IndexFileTest, BlocksCoverEveryWholeEntryAndKeepAHeldOneAcrossARefill) {
    std::string file;
    for (unsigned i = 0; i < 7; ++i) file += entry(i, 'a' + i);
    writeAll(path_, file + "partial");
    IndexFile index;
    ASSERT_TRUE(index.open(*database_, IndexMode::ReadOnly));
    std::vector<unsigned char> buffer(3 * kIndexEntrySize + 5);  // room for 3 whole entries
    IndexBlocks blocks(index, buffer);
    std::string seen;
    std::vector<std::uint32_t> firsts;
    const unsigned char* held = nullptr;
    std::string heldBytes;
    while (std::size_t count = blocks.refill(held)) {
        if (held) {
            EXPECT_EQ(bytesAt(held, kIndexEntrySize), heldBytes);
        }
        firsts.push_back(blocks.firstRecord());
        seen += bytesAt(blocks.block(), count * kIndexEntrySize);
        // The last entry of each block is held over the next refill.
        held = blocks.block() + (count - 1) * kIndexEntrySize;
        heldBytes = bytesAt(held, kIndexEntrySize);
    }
    EXPECT_EQ(seen, file);
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{0, 3, 6}));
    EXPECT_EQ(heldBytes, entry(6, 'g'));
    EXPECT_EQ(bytesAt(held, kIndexEntrySize), entry(6, 'g'));
}

}  // namespace
}  // namespace mox::store
