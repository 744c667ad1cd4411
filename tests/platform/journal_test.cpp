// The rollback journal: what is written reads back; a journal cut short or
// damaged gives its records up to the last whole one that checks; the
// layouts of the earlier version read as they were written; a link is
// never followed and an error never taken for the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/journal.h"
#include "support/temp_dir.h"

namespace mox::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Kind = JournalRecord::Kind;

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((i * 131 + seed * 7) >> 1);
    return out;
}

// The earlier writers' pieces, as they laid them out: little-endian
// numbers, FNV-1a over a record's bytes (the database's) or over all after
// the mark (the image's).
void putLe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
std::uint32_t fnv(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = from; i < to; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}
// The owned journal's record checksum: FNV-1a (64 bits) over the record's
// little-endian 64-bit words, then its last bytes, folded to 32 bits.
std::uint32_t wordFnv(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k) word = word << 8 | bytes[i + static_cast<std::size_t>(k)];
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < to; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// A record as the journals lay them out: the earlier version's checksum
// byte by byte, the owned journal's a word at a time.
void putOldRecord(Bytes& out, char kind, const std::string& extension, std::uint64_t a, std::uint64_t b,
                  const Bytes& data = {}, bool owned = false) {
    const std::size_t start = out.size();
    out.push_back(static_cast<unsigned char>(kind));
    out.push_back(static_cast<unsigned char>(extension.size()));
    out.insert(out.end(), extension.begin(), extension.end());
    putLe(out, a, 8);
    putLe(out, b, 8);
    out.insert(out.end(), data.begin(), data.end());
    putLe(out, owned ? wordFnv(out, start, out.size()) : fnv(out, start, out.size()), 4);
}

struct Expected {
    Kind kind;
    std::string name;
    std::uint64_t a, b;
    Bytes data;
};

class JournalTest : public ::testing::Test {
protected:
    void TearDown() override { failAtCrashPoint(0, 0); }

    HostPath path(const std::string& name) const { return (fs::u8path(scratch_.path()) / name).native(); }
    Bytes read(const HostPath& file) const {
        std::ifstream in(fs::path(file), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void write(const HostPath& file, const Bytes& bytes) const {
        std::ofstream out(fs::path(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A journal of every kind of record; a range larger than what waits in
    // memory, so that it is written before the sync.
    std::vector<Expected> writeSample(const HostPath& file) {
        std::vector<Expected> records = {
            {Kind::Length, ".VOL", 4096, 0, {}},
            {Kind::Length, ".IDX", kJournalMissing, 0, {}},
            {Kind::Bytes, ".VOL", 512, 300, pattern(300, 1)},
            {Kind::Kept, ".DIR", 0, 0, {}},
            {Kind::Bytes, ".DSC", 0, 200000, pattern(200000, 2)},
            {Kind::Bytes, "", 7, 1, pattern(1, 3)},
        };
        auto writer = JournalWriter::create(file, "CATALOG");
        EXPECT_NE(writer, nullptr);
        if (!writer) return {};
        for (const Expected& r : records) {
            switch (r.kind) {
            case Kind::Length:
                EXPECT_TRUE(writer->addLength(r.name, r.a == kJournalMissing ? std::nullopt
                                                                              : std::optional<std::uint64_t>(r.a)));
                break;
            case Kind::Bytes: EXPECT_TRUE(writer->addBytes(r.name, r.a, r.data.data(), r.data.size())); break;
            case Kind::Kept: EXPECT_TRUE(writer->addKept(r.name)); break;
            case Kind::Owner: break;
            }
        }
        EXPECT_TRUE(writer->sync());
        EXPECT_TRUE(writer->close());
        return records;
    }

    static void expectRecords(const JournalContents& got, const std::vector<Expected>& want, std::size_t count) {
        ASSERT_EQ(got.records.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.records[i].kind, want[i].kind);
            EXPECT_EQ(got.records[i].name, want[i].name);
            EXPECT_EQ(got.records[i].a, want[i].a);
            EXPECT_EQ(got.records[i].b, want[i].b);
            EXPECT_TRUE(got.records[i].data == want[i].data);
        }
    }

    mox::testing::ScratchDirectory scratch_;
};

TEST_F(JournalTest, WhatIsWrittenReadsBack) {
    const std::vector<Expected> records = writeSample(path("j"));
    JournalContents got;
    ASSERT_EQ(readJournal(path("j"), got), JournalRead::Read);
    EXPECT_EQ(got.owner, "CATALOG");
    expectRecords(got, records, records.size());

    // Byte for byte the records of the earlier version, after the new mark
    // and the owner, with the checksum of words.
    Bytes laidOut = {'M', 'O', 'X', 'J', 'N', 'L', '0', '2'};
    putOldRecord(laidOut, 'O', "CATALOG", 0, 0, {}, true);
    for (const Expected& r : records) putOldRecord(laidOut, static_cast<char>(r.kind), r.name, r.a, r.b, r.data, true);
    EXPECT_TRUE(read(path("j")) == laidOut);

    EXPECT_EQ(readJournal(path("none"), got), JournalRead::None);
    EXPECT_TRUE(got.records.empty());
}

// Every length of a journal that its process could have left: the records
// that were whole, none of the one that was being written.
TEST_F(JournalTest, CutAtEveryByteKeepsTheWholeRecordsBeforeTheCut) {
    const HostPath whole = path("whole");
    auto writer = JournalWriter::create(whole, "disk.img");
    ASSERT_NE(writer, nullptr);
    std::vector<Expected> records = {
        {Kind::Bytes, "", 43, 11, pattern(11, 4)},
        {Kind::Length, ".EXT", 77, 0, {}},
        {Kind::Bytes, "", 9728, 32, pattern(32, 5)},
    };
    std::vector<std::size_t> ends;  // where each record ends, the owner's first
    for (const Expected& r : records) {
        ASSERT_TRUE(writer->sync());
        ends.push_back(read(whole).size());
        if (r.kind == Kind::Bytes) ASSERT_TRUE(writer->addBytes(r.name, r.a, r.data.data(), r.data.size()));
        else ASSERT_TRUE(writer->addLength(r.name, r.a));
    }
    ASSERT_TRUE(writer->close());
    const Bytes bytes = read(whole);
    ends.push_back(bytes.size());

    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        write(path("cut"), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        JournalContents got;
        ASSERT_EQ(readJournal(path("cut"), got), JournalRead::Read);
        std::size_t kept = 0;
        while (kept + 1 < ends.size() && ends[kept + 1] <= cut) ++kept;
        EXPECT_EQ(got.owner.has_value(), cut >= ends[0]);
        expectRecords(got, records, kept);
    }
}

// A record of its full length that does not check ends the journal there:
// the ones before it stand.
TEST_F(JournalTest, ARecordThatDoesNotCheckEndsTheJournalThere) {
    const std::vector<Expected> records = writeSample(path("j"));
    const Bytes bytes = read(path("j"));
    // The records' places: the mark, the owner (2 + 7 + 16 + 4), then each.
    std::vector<std::size_t> starts;
    std::size_t at = 8 + 2 + 7 + 16 + 4;
    for (const Expected& r : records) {
        starts.push_back(at);
        at += 2 + r.name.size() + 16 + r.data.size() + 4;
    }
    ASSERT_EQ(at, bytes.size());
    struct Case {
        const char* what;
        std::size_t record;
        std::size_t offsetInRecord;  // from its end when `fromEnd`
        bool fromEnd;
    } cases[] = {
        {"the last record's checksum", records.size() - 1, 1, true},
        {"the last record's byte", records.size() - 1, 5, true},
        {"a name in the middle", 2, 3, false},
        {"a number of the first", 0, 6, false},
        {"a kind that is none", 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = bytes;
        const std::size_t end = c.record + 1 < starts.size() ? starts[c.record + 1] : bytes.size();
        damaged[c.fromEnd ? end - c.offsetInRecord : starts[c.record] + c.offsetInRecord] ^= 0x5A;
        write(path("damaged"), damaged);
        JournalContents got;
        ASSERT_EQ(readJournal(path("damaged"), got), JournalRead::Read);
        EXPECT_EQ(got.owner, "CATALOG");
        expectRecords(got, records, c.record);
    }
}

// Lengths in a record are measured against what is left, never believed.
TEST_F(JournalTest, LengthsBeyondTheFileEndTheJournal) {
    Bytes bytes = {'M', 'O', 'X', 'J', 'N', 'L', '0', '1'};
    putOldRecord(bytes, 'L', ".VOL", 10, 0);
    // A range that claims a terabyte; its checksum is right for the bytes
    // that are there.
    putOldRecord(bytes, 'R', ".VOL", 0, std::uint64_t{1} << 40, pattern(16, 6));
    write(path("j"), bytes);
    JournalContents got;
    ASSERT_EQ(readJournal(path("j"), got), JournalRead::Read);
    ASSERT_EQ(got.records.size(), 1u);

    // An image journal that counts more ranges than it can hold.
    Bytes image = {'M', 'O', 'X', 'I', 'M', 'G', '0', '1'};
    putLe(image, 0x7FFFFFFF, 4);
    putLe(image, 0, 8);
    putLe(image, 4, 4);
    putLe(image, 0x01020304, 4);
    putLe(image, fnv(image, 8, image.size()), 4);
    write(path("i"), image);
    ASSERT_EQ(readJournal(path("i"), got), JournalRead::Read);
    EXPECT_TRUE(got.records.empty());
}

// Journals that the earlier version wrote, laid out as its writers did.
TEST_F(JournalTest, TheEarlierLayoutsReadAsTheyWereWritten) {
    Bytes database = {'M', 'O', 'X', 'J', 'N', 'L', '0', '1'};
    putOldRecord(database, 'L', ".VOL", 2048, 0);
    putOldRecord(database, 'L', ".N00", kJournalMissing, 0);
    putOldRecord(database, 'R', ".IDX", 1024, 5, {1, 2, 3, 4, 5});
    putOldRecord(database, 'K', ".DIR", 0, 0);
    write(path("CAT.JNL"), database);
    JournalContents got;
    ASSERT_EQ(readJournal(path("CAT.JNL"), got), JournalRead::Read);
    EXPECT_FALSE(got.owner.has_value());
    expectRecords(got,
                  {{Kind::Length, ".VOL", 2048, 0, {}},
                   {Kind::Length, ".N00", kJournalMissing, 0, {}},
                   {Kind::Bytes, ".IDX", 1024, 5, {1, 2, 3, 4, 5}},
                   {Kind::Kept, ".DIR", 0, 0, {}}},
                  4);

    // The image's: the count, the ranges, one checksum of all after the mark.
    const Bytes entry = pattern(32, 7), field = pattern(11, 8);
    Bytes image = {'M', 'O', 'X', 'I', 'M', 'G', '0', '1'};
    putLe(image, 2, 4);
    putLe(image, 0x2600, 8);
    putLe(image, entry.size(), 4);
    image.insert(image.end(), entry.begin(), entry.end());
    putLe(image, 43, 8);
    putLe(image, field.size(), 4);
    image.insert(image.end(), field.begin(), field.end());
    putLe(image, fnv(image, 8, image.size()), 4);
    write(path("disk.img.mox-journal"), image);
    ASSERT_EQ(readJournal(path("disk.img.mox-journal"), got), JournalRead::Read);
    EXPECT_FALSE(got.owner.has_value());
    expectRecords(got, {{Kind::Bytes, "", 0x2600, 32, entry}, {Kind::Bytes, "", 43, 11, field}}, 2);

    // It was written whole before the image was touched: cut short or
    // damaged anywhere, it has nothing to undo.
    for (std::size_t cut : {std::size_t{8}, std::size_t{12}, image.size() - 1}) {
        write(path("cut"), Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(readJournal(path("cut"), got), JournalRead::Read);
        EXPECT_TRUE(got.records.empty()) << cut;
    }
    Bytes damaged = image;
    damaged[30] ^= 1;
    write(path("damaged"), damaged);
    ASSERT_EQ(readJournal(path("damaged"), got), JournalRead::Read);
    EXPECT_TRUE(got.records.empty());
}

// A link or a directory where the journal should be is nobody's journal:
// not read through, not deleted, and what it points at is untouched.
TEST_F(JournalTest, ALinkOrADirectoryIsRefusedAndLeftAlone) {
    writeSample(path("target"));
    const Bytes target = read(path("target"));
    std::error_code error;
    fs::create_symlink(fs::path(path("target")), fs::path(path("link")), error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    fs::create_directory(fs::path(path("dir")));

    for (const char* name : {"link", "dir"}) {
        SCOPED_TRACE(name);
        JournalContents got;
        EXPECT_EQ(readJournal(path(name), got), JournalRead::Refused);
        EXPECT_TRUE(got.records.empty());
        EXPECT_FALSE(removeJournal(path(name)));
        EXPECT_NE(pathKind(path(name)), PathKind::Missing);
        EXPECT_EQ(JournalWriter::create(path(name), "X"), nullptr);
    }
    EXPECT_EQ(pathKind(path("link")), PathKind::Link);
    EXPECT_TRUE(read(path("target")) == target);
}

// An error of the host while the journal is read is no end of it: a
// journal read half would undo half of its change.
TEST_F(JournalTest, AnErrorWhileReadingIsUnreadableNeverShort) {
    const std::vector<Expected> records = writeSample(path("j"));
    unsigned unreadable = 0;
    for (unsigned long n = 1;; ++n) {
        SCOPED_TRACE("EIO at crash point " + std::to_string(n));
        failAtCrashPoint(n, EIO);
        JournalContents got;
        int error = 0;
        const JournalRead read = readJournal(path("j"), got, &error);
        const bool reached = crashPointsPassed() >= n;
        failAtCrashPoint(0, 0);
        if (read == JournalRead::Unreadable) {
            ++unreadable;
            EXPECT_EQ(error, EIO);
            EXPECT_TRUE(got.records.empty());
        } else {
            // Only the close after the last read may fail unseen.
            ASSERT_EQ(read, JournalRead::Read);
            expectRecords(got, records, records.size());
        }
        if (!reached) break;
    }
    EXPECT_GE(unreadable, 2u);  // the open, and a read
}

TEST_F(JournalTest, RemovalDeletesOnlyWhatItCan) {
    EXPECT_TRUE(removeJournal(path("none")));
    writeSample(path("j"));
    // An error at the deletion: false, and the journal still there.
    failAtCrashPoint(1, EIO);
    EXPECT_FALSE(removeJournal(path("j")));
    failAtCrashPoint(0, 0);
    EXPECT_EQ(pathKind(path("j")), PathKind::File);
    EXPECT_TRUE(removeJournal(path("j")));
    EXPECT_EQ(pathKind(path("j")), PathKind::Missing);
}

// A failed write makes every later call fail: no record after a gap.
TEST_F(JournalTest, AWriterThatFailedOnceStaysFailed) {
    for (int error : {EIO, ENOSPC}) {
        auto writer = JournalWriter::create(path("j"), "X");
        ASSERT_NE(writer, nullptr);
        const Bytes data = pattern(100, 9);
        ASSERT_TRUE(writer->addBytes("", 0, data.data(), data.size()));
        failAtCrashPoint(1, error);  // the write at the sync
        EXPECT_FALSE(writer->sync());
        failAtCrashPoint(0, 0);
        EXPECT_TRUE(writer->failed());
        EXPECT_EQ(writer->lastError(), error);
        EXPECT_FALSE(writer->addKept(".VOL"));
        EXPECT_FALSE(writer->sync());
        writer.reset();
        JournalContents got;
        ASSERT_EQ(readJournal(path("j"), got), JournalRead::Read);
        EXPECT_TRUE(got.records.empty());
    }
}

}  // namespace
}  // namespace mox::platform
