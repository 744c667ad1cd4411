/*
 * Checks rebuildDatabase on real files against results worked out in memory. A test describes a
 * database as a map from extension to bytes; the fixture writes it to a scratch directory, runs
 * the rebuild, reads back what is there and compares. Expected bytes come either from literals put
 * together by the record builders or from ReferenceRebuild, a slow model that does the same job on
 * the map. The front end gathers messages and progress in one string, so the order of the work is
 * compared as well as its result. The last test runs both rebuilds on databases made from seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/store/rebuild.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/recording_front_end.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using namespace std::string_view_literals;

using testing::Bytes;
using testing::put16;
// A database in memory: extension -> contents; an absent extension is a
// missing file.
using Files = std::map<std::string, Bytes>;

// Everything the rebuild tells the user, progress included, in one text,
// laid out as the console prints it.
class RecordingFrontEnd : public testing::SilentFrontEnd {
public:
    // Failures, status lines and progress share one string, so a test sees their order among each
    // other and not just that each was given.
    void failure(const Failure& failure) override { log += messages::boxText(failure) + "\n"; }
    void status(const Status& status) override { log += "\n\n" + status.text + "\n"; }
    void progressStart(std::string_view extension, std::uint32_t length) override {
        log += "[" + std::string(extension) + " " + std::to_string(length) + "]";
    }
    void progressStep(long position) override { log += "(" + std::to_string(position) + ")"; }
    // It grows from run to run. Whoever starts a rebuild clears it first, as the fixture's
    // rebuild() does, or the text of the run before stays in front.
    std::string log;
};

// Letter 0 keeps the '#', and 1 to 26 give A to Z: 18 is 'A' + 17, so ".FNR".
std::string letterExtension(int letter) {
    std::string ext = ".FN#";
    if (letter > 0) ext[3] = static_cast<char>('A' + letter - 1);
    return ext;
}

// ---- Bytes written out from the record layouts ----

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// 38 bytes: total and free bytes, label date and time, entry count, label.
Bytes volumeRecord(std::string_view label, unsigned count) {
    // Twelve fixed bytes, two for the count and 24 for the label make the 38. A longer label is
    // cut at 24 bytes, and one of exactly 24 has no NUL after it.
    Bytes b = {0x00, 0x40, 0x16, 0x00, 0x00, 0x02, 0x00, 0x00, 0x21, 0x1A, 0x00, 0x60};
    put16(b, count);
    for (std::size_t i = 0; i < 24; ++i) b.push_back(i < label.size() ? static_cast<unsigned char>(label[i]) : 0);
    return b;
}

// Fixed records: the raw keys one after the other.
Bytes keys(std::initializer_list<std::string_view> list) {
    Bytes b;
    // Nothing is padded here, so each key must already have its table's record size. A key with a
    // NUL inside needs the sv suffix, since a plain literal would end at the NUL.
    for (std::string_view k : list) b.insert(b.end(), k.begin(), k.end());
    return b;
}

// A comment or directory record: L = 16k - 1, then the text and NULs.
Bytes textRecord(std::string_view text) {
    // Length byte and text together fill whole paragraphs of 16 bytes. A text of 18 bytes gives (1
    // + 1) * 16 - 1 = 31, so 32 bytes in all; one of 15 gives 15 and fills its paragraph with no
    // NUL. Texts must stay below 256 bytes for the length to fit its byte.
    std::size_t length = (text.size() / 16 + 1) * 16 - 1;
    Bytes b = {static_cast<unsigned char>(length)};
    for (std::size_t i = 0; i < length; ++i) b.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return b;
}

// An index entry as the tests write it. The defaults are volume 0, letter 0 and "none" (0xFFFF) in
// every other reference, so a test names only the fields it is about. Designated initializers must
// follow the order of the fields here.
struct Entry {
    unsigned volume = 0;
    unsigned letter = 0;
    unsigned name = 0xFFFF;
    unsigned extension = 0xFFFF;
    unsigned comment = 0xFFFF;
    unsigned directory = 0xFFFF;
    unsigned parent = 0xFFFF;
    // A different seed for each entry makes it recognisable after it has moved, because the
    // rebuild renumbers references but leaves these bytes alone.
    unsigned seed = 0;  // date, time and size
    // Marks only the first word. The other fields are still written as given, so a free entry can
    // go on naming records and a test can show that such references do not count.
    bool free = false;
};

// 20 bytes: volume and letter, name, extension, date, time, size, comment,
// directory, parent entry.
Bytes entryBytes(const Entry& e) {
    Bytes b;
    // The volume takes the low 11 bits and the letter the high 5: volume 3 with letter 1 is
    // 0x0803. Volume 2047 with letter 31 would come out as 0xFFFF, the mark of a free entry.
    put16(b, e.free ? 0xFFFF : (e.volume | (e.letter << 11)));
    put16(b, e.name);
    put16(b, e.extension);
    put16(b, 0x1A21 + e.seed);
    put16(b, 0x6000 + e.seed);
    put16(b, 0x1000 + e.seed);
    put16(b, e.seed);
    put16(b, e.comment);
    put16(b, e.directory);
    put16(b, e.parent);
    return b;
}

// An entry's place in the list is its record number, which is what `parent` refers to.
Bytes entries(std::initializer_list<Entry> list) {
    Bytes b;
    for (const Entry& e : list) {
        Bytes x = entryBytes(e);
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}

// ---- The plain rebuild, step by step: a search of the index for every
// record, and the compaction by swapping. Slow, obvious, in memory. ----

class ReferenceRebuild {
public:
    // The references an entry holds. The first five point into table files; Parent points at
    // another record of the index itself.
    enum Field { Volume, Name, Extension, Directory, Comment, Parent };

    // The map is held by reference and changed in place, so it must outlive this object, and the
    // caller finds the result in it.
    ReferenceRebuild(Files& files, std::string databaseName) : files_(files), name_(std::move(databaseName)) {}

    // Each table is compacted and its new numbers written to the index before the next table
    // starts. The index comes last, when its entries already hold their final table numbers. The
    // log follows this order, so changing it breaks every comparison of messages.
    void run() {
        // Without an index nothing could be found to be in use, and every table would be emptied.
        // The run ends here with the files untouched and no end message.
        if (!files_.count(".IDX")) {
            log += std::string(markerText(Marker::Error)) + "　" + name_ + ".IDX がオープンできません\n";
            return;
        }
        compactFixed(".VOL", 38, Volume, 0);
        // The letter field can hold up to 31, but only 0 to 26 have a name file. Entries with a
        // higher letter keep their name number as it is.
        for (int letter = 0; letter <= 26; ++letter) compactFixed(letterExtension(letter), 8, Name, letter);
        compactFixed(".EXT", 3, Extension, 0);
        compactText(".DIR", Directory);
        compactText(".DSC", Comment);
        compactIndex();
        log += "\n\n" + name_ + " の再構成が終了しました\n";
    }

    std::string log;

private:
    // operator[] would create an empty index where there is none; run() has made sure that the
    // file exists before anything gets here.
    Bytes& index() { return files_[".IDX"]; }
    // The division leaves out a tail shorter than a record: 43 bytes are two entries.
    std::size_t entryCount() { return index().size() / 20; }
    unsigned word(std::size_t record, std::size_t offset) {
        const Bytes& x = index();
        return x[record * 20 + offset] | (x[record * 20 + offset + 1] << 8);
    }
    void setWord(std::size_t record, std::size_t offset, unsigned v) {
        index()[record * 20 + offset] = static_cast<unsigned char>(v & 0xFF);
        index()[record * 20 + offset + 1] = static_cast<unsigned char>(v >> 8);
    }
    static std::size_t offsetOf(Field f) {
        switch (f) {
            case Volume: return 0;
            case Name: return 2;
            case Extension: return 4;
            case Comment: return 14;
            case Directory: return 16;
            case Parent: return 18;
        }
        return 0;
    }
    // The test for a free entry must come first: 0xFFFF masked to 11 bits is 2047, so a free entry
    // would otherwise count as a use of volume 2047. The letter matters for names alone, because
    // each letter's file numbers its records from 0.
    bool holds(std::size_t record, Field f, unsigned number, int letter) {
        unsigned first = word(record, 0);
        if (first == 0xFFFF) return false;
        // Only the stored value is masked, not `number`, so volume record 2048 matches nothing
        // instead of passing for volume 0.
        if (f == Volume) return (first & 0x7FF) == number;
        if (f == Name && static_cast<int>(first >> 11) != letter) return false;
        return word(record, offsetOf(f)) == number;
    }
    long firstReferring(Field f, unsigned number, int letter) {
        // 0xFFFF is "none" in every field: nothing refers to it.
        if (number >= 0xFFFF) return -1;
        for (std::size_t r = 0; r < entryCount(); ++r) {
            if (holds(r, f, number, letter)) return static_cast<long>(r);
        }
        return -1;
    }
    // Replaces a number from the first entry found to hold it onwards; the entries before it were
    // already searched. Callers go through the old numbers upwards and a new number is at most the
    // old one, so a value written here is not taken for an old number again later.
    void rewrite(std::size_t start, Field f, unsigned oldNumber, unsigned newNumber, int letter) {
        for (std::size_t r = start; r < entryCount(); ++r) {
            if (!holds(r, f, oldNumber, letter)) continue;
            // Volume and letter share a word, so the high 5 bits are put back: 0x0803 moved to
            // volume 1 becomes 0x0801.
            if (f == Volume) setWord(r, 0, (word(r, 0) & 0xF800) | newNumber);
            else setWord(r, offsetOf(f), newNumber);
        }
    }
    void start(const std::string& extension, std::size_t length) {
        log += "[" + extension + " " + std::to_string(length) + "]";
    }
    void step(std::size_t position) { log += "(" + std::to_string(position) + ")"; }

    // Copies the records some used entry refers to and renumbers them in that order. A missing
    // file is passed over without a word in the log. A file with nothing in use becomes empty but
    // stays in the map.
    void compactFixed(const std::string& extension, std::size_t size, Field f, int letter) {
        if (!files_.count(extension)) return;
        const Bytes old = files_[extension];
        start(extension, old.size());
        Bytes temporary;
        unsigned newNumber = 0;
        // Only whole records are looked at, so a partial one at the end is not carried over.
        for (std::size_t k = 0; (k + 1) * size <= old.size(); ++k) {
            long found = firstReferring(f, static_cast<unsigned>(k), letter);
            if (found < 0) continue;
            // Tells the end of the kept record in the old file. Records that are dropped give no
            // step.
            step((k + 1) * size);
            temporary.insert(temporary.end(), old.begin() + static_cast<long>(k * size),
                             old.begin() + static_cast<long>((k + 1) * size));
            // With records 0 and 2 in use, 2 is rewritten to 1. No entry can still mean the old 1
            // at that point, because the search for 1 has just found nobody.
            rewrite(static_cast<std::size_t>(found), f, static_cast<unsigned>(k), newNumber, letter);
            ++newNumber;
        }
        // The end is told even when the last record was kept, so the same position can appear
        // twice, as in (76)(76).
        step(old.size());
        files_[extension] = temporary;
    }

    // Text records vary in length, so their number is the paragraph they start at, not their
    // count. Dropping a record of three paragraphs lowers the numbers behind it by three.
    void compactText(const std::string& extension, Field f) {
        if (!files_.count(extension)) return;
        const Bytes old = files_[extension];
        start(extension, old.size());
        Bytes temporary;
        std::size_t position = 0;
        while (position < old.size()) {
            // A record fills the paragraphs that hold its length byte and
            // its L bytes, whatever L is (a damaged 0 counts as one).
            std::size_t length = old[position];
            // Rounds up to whole paragraphs with the length byte counted: L = 31 gives 47 / 16 =
            // 2, L = 16 gives 2, and L = 0 gives 1, so the walk moves on even then.
            std::size_t paragraphs = (1 + length + 15) / 16;
            // A record whose bytes run past the end also ends the walk, since nothing can follow
            // it.
            if (position + 1 + length > old.size()) break;  // cut short: dropped
            // A damaged length may leave all L bytes present but the last paragraph unfilled at
            // the end of the file; the copy then stops with the file.
            std::size_t end = std::min(position + paragraphs * 16, old.size());
            unsigned oldNumber = static_cast<unsigned>(position / 16);
            long found = firstReferring(f, oldNumber, 0);
            if (found >= 0) {
                step(end);
                // The size so far is a multiple of 16, because only the last record of the file
                // can be shorter than its paragraphs.
                unsigned newNumber = static_cast<unsigned>(temporary.size() / 16);
                temporary.insert(temporary.end(), old.begin() + static_cast<long>(position),
                                 old.begin() + static_cast<long>(end));
                rewrite(static_cast<std::size_t>(found), f, oldNumber, newNumber, 0);
            }
            position += paragraphs * 16;
        }
        step(old.size());
        files_[extension] = temporary;
    }

    // Moves the used entries to the front without changing their order. After each round the used
    // entries among the first r records fill exactly the records below w, and those from w up to r
    // are free.
    void compactIndex() {
        start(".IDX", index().size());
        std::size_t r = 0, w = 0;  // in records
        for (;;) {
            while (r < entryCount() && word(r, 0) == 0xFFFF) ++r;
            if (r >= entryCount()) {
                // The index ends its progress at its last whole record, 40 for a file of 43 bytes,
                // where the tables tell their full size.
                step(r * 20);
                break;
            }
            // Here the step is where the entry starts, not where it ends as with the tables.
            step(r * 20);
            std::size_t f = w;
            while (f < r && word(f, 0) != 0xFFFF) ++f;
            if (f == r) {
                w = r + 1;
            } else {
                // Swapping puts the free entry at r, so that slot can take a later entry. Copying
                // would leave the entry there a second time.
                for (std::size_t i = 0; i < 20; ++i) std::swap(index()[f * 20 + i], index()[r * 20 + i]);
                w = f + 1;
                // The move changes the entry's number, so its members must follow from r to f. As
                // r only grows and f lies below it, a parent rewritten here is not moved a second
                // time.
                long first = firstReferring(Parent, static_cast<unsigned>(r), 0);
                if (first >= 0) rewrite(static_cast<std::size_t>(first), Parent, static_cast<unsigned>(r),
                                        static_cast<unsigned>(f), 0);
            }
            ++r;
        }
        // w is now the number of used entries. Cutting there drops the free ones and any partial
        // record behind them.
        index().resize(w * 20);
    }

    Files& files_;
    std::string name_;
};

// ---- Fixture ----

class RebuildTest : public ::testing::Test {
protected:
    // db_ is the path without an extension; each file name is made by adding one. The work buffer
    // is reserved here because every rebuild in these tests is handed it.
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/DB";
        ASSERT_TRUE(work_.reserve());
    }

    // The directory holds the database and nothing else.
    void writeFiles(const Files& files) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
            // Removes directories too, such as one a test has put in the way of a temporary file.
            std::filesystem::remove_all(entry.path());
        }
        for (const auto& [ext, bytes] : files) {
            std::FILE* f = platform::openFile(db_ + ext, "wb");
            ASSERT_NE(f, nullptr);
            // An empty entry still leaves a file of length 0 on disk, which is not the same as a
            // missing file.
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    // Every file in the directory, temporaries, journals and strays
    // included, by extension; not the database's lock file, which stays
    // for the next program to lock.
    Files readFiles() const {
        Files files;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
            // A directory is not counted, so the one that blocks a temporary file does not show up
            // in the comparison.
            if (!entry.is_regular_file()) continue;
            // Relies on every name starting with the two letters of the database: "DB.VOL" gives
            // ".VOL".
            std::string ext = entry.path().filename().string().substr(2);  // after "DB"
            if (ext == ".LCK") continue;
            std::FILE* f = platform::openFile(db_ + ext, "rb");
            if (!f) continue;
            Bytes b;
            int c;
            while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
            std::fclose(f);
            files[ext] = b;
        }
        return files;
    }

    // Rebuilds `files` on disk and returns what is there afterwards.
    Files rebuild(const Files& files) {
        writeFiles(files);
        ui_.log.clear();
        rebuildDatabase(db_, work_, ui_);
        return readFiles();
    }

    // The plain rebuild's result for the same files, and its messages.
    std::pair<Files, std::string> reference(Files files) {
        // `files` is a copy of the caller's map. The model changes it through its reference, so
        // the map returned is the result while the caller's stays as the input.
        ReferenceRebuild r(files, db_);
        r.run();
        return {files, r.log};
    }

    std::string end() const { return "\n\n" + db_ + " の再構成が終了しました\n"; }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    RecordingFrontEnd ui_;
};

// Two entries have name 0 but mean different keys, one in .FNR and one in .FN#. With every record
// in use, all numbers stay as they are.
TEST_F(RebuildTest, DatabaseWhoseRecordsAreAllReferredKeepsItsBytes) {
    const Files files = {
        {".VOL", concat({volumeRecord("DISK1", 2), volumeRecord("DISK2", 1)})},
        {".FN#", keys({"1ST\0    "sv})},
        {".FNR", keys({"README  "sv, "README\0 "sv})},
        {".EXT", keys({"   ", "TXT"})},
        {".DSC", concat({textRecord(""), textRecord("a comment of 18 b.")})},
        {".DIR", concat({textRecord("\\"), textRecord("\\DOC")})},
        {".IDX", entries({{.letter = 18, .name = 0, .extension = 0, .comment = 0, .directory = 0},
                          {.letter = 18, .name = 1, .extension = 1, .comment = 1, .directory = 1, .seed = 1},
                          {.volume = 1, .name = 0, .extension = 1, .comment = 0, .directory = 0, .seed = 2}})},
    };
    Files after = rebuild(files);
    // Comparing the whole maps also shows that no temporary or journal is left behind.
    EXPECT_EQ(after, files);
    EXPECT_EQ(ui_.log, reference(files).second);
    EXPECT_NE(ui_.log.find(end()), std::string::npos);
}

// Volume records 1 and 2 have no used entry, so 3 becomes 1. Among the names 1 is dropped and 2
// becomes 1, while 0 is shared by both volumes and stays.
TEST_F(RebuildTest, DeletedVolumeAndEmptyDiskLeaveAndLaterVolumesMoveDown) {
    const Files files = {
        {".VOL", concat({volumeRecord("A", 1), volumeRecord("", 0), volumeRecord("EMPTY", 0),
                         volumeRecord("D", 2)})},
        {".FNA", keys({"AAAAAAAA", "ABABABAB", "ACACACAC"})},
        {".IDX", entries({{.letter = 1, .name = 0},
                          {.volume = 1, .seed = 9, .free = true},  // an entry of the deleted volume
                          {.volume = 3, .letter = 1, .name = 2, .seed = 3},
                          {.volume = 3, .letter = 1, .name = 0, .seed = 4}})},
    };
    Files after = rebuild(files);
    EXPECT_EQ(after[".VOL"], concat({volumeRecord("A", 1), volumeRecord("D", 2)}));
    EXPECT_EQ(after[".FNA"], keys({"AAAAAAAA", "ACACACAC"}));
    EXPECT_EQ(after[".IDX"], entries({{.letter = 1, .name = 0},
                                      {.volume = 1, .letter = 1, .name = 1, .seed = 3},
                                      {.volume = 1, .letter = 1, .name = 0, .seed = 4}}));
}

// The 34-byte text takes three paragraphs, 1 to 3, so "kept too" starts at 4, and at 1 once that
// text is gone. "kept, shared" is named by a free entry as well, but the used one is what keeps
// it.
TEST_F(RebuildTest, TextsOnlyDeletedEntriesUsedAreDropped) {
    const Files files = {
        {".DSC", concat({textRecord("kept, shared"), textRecord("only deleted entries use this text"),
                         textRecord("kept too")})},
        {".DIR", concat({textRecord("\\OLD"), textRecord("\\")})},
        {".EXT", keys({"LZH", "ZIP", "TXT"})},
        {".IDX", entries({{.extension = 0, .comment = 0, .directory = 0, .free = true},
                          {.extension = 1, .comment = 1, .directory = 0, .free = true},
                          {.extension = 2, .comment = 0, .directory = 1},
                          {.extension = 0, .comment = 4, .directory = 1}})},
    };
    Files after = rebuild(files);
    EXPECT_EQ(after[".DSC"], concat({textRecord("kept, shared"), textRecord("kept too")}));
    EXPECT_EQ(after[".DIR"], textRecord("\\"));
    EXPECT_EQ(after[".EXT"], keys({"LZH", "TXT"}));
    EXPECT_EQ(after[".IDX"], entries({{.extension = 1, .comment = 0, .directory = 0},
                                      {.extension = 0, .comment = 1, .directory = 0}}));
}

// The archive moves from record 3 to 1, as records 0 and 2 are free, and its members' parent goes
// from 3 to 1 with it. The last entry keeps parent 2: record 2 was free, so no used entry moved
// away from that number.
TEST_F(RebuildTest, ArchiveMembersFollowTheirMovedArchive) {
    // Two free entries ahead of an archive with two members; a file of the
    // same volume after them, and a member whose archive entry is free.
    const Files files = {
        {".IDX", entries({{.seed = 1, .free = true},
                          {.seed = 2},
                          {.seed = 3, .free = true},
                          {.seed = 4},                 // the archive, record 3
                          {.parent = 3, .seed = 5},
                          {.parent = 3, .seed = 6},
                          {.seed = 7},
                          {.parent = 2, .seed = 8}})},  // its archive entry is free
    };
    Files after = rebuild(files);
    EXPECT_EQ(after[".IDX"], entries({{.seed = 2},
                                      {.seed = 4},
                                      {.parent = 1, .seed = 5},
                                      {.parent = 1, .seed = 6},
                                      {.seed = 7},
                                      {.parent = 2, .seed = 8}}));
    EXPECT_EQ(after, reference(files).first);
}

// The volume record claims three entries, yet it goes: what counts is whether the index refers to
// it, not its own count.
TEST_F(RebuildTest, IndexOfFreeEntriesIsCutToZeroAndUnreferredFilesStayEmpty) {
    const Files files = {
        {".VOL", volumeRecord("", 3)},
        {".FNB", keys({"BBBBBBBB"})},
        {".FNC", {}},
        {".IDX", concat({entries({{.letter = 2, .name = 0, .free = true}, {.free = true}}), Bytes{1, 2, 3}})},
    };
    Files after = rebuild(files);
    EXPECT_EQ(after, (Files{{".VOL", {}}, {".FNB", {}}, {".FNC", {}}, {".IDX", {}}}));
    EXPECT_EQ(ui_.log, "[.VOL 38](38)[.FNB 8](8)[.FNC 0](0)[.IDX 43](40)" + end());
}

// Entries 0, 3, 5 and 6 are in use. The last three move to records 1, 2 and 3, each into the first
// free one, and the index is cut at 4 * 20 = 80 bytes.
TEST_F(RebuildTest, FreeEntriesBetweenUsedOnesLeaveTheUsedContiguousInOrder) {
    const Files files = {
        {".IDX", entries({{.seed = 1},
                          {.free = true},
                          {.free = true},
                          {.seed = 2},
                          {.free = true},
                          {.seed = 3},
                          {.seed = 4},
                          {.free = true}})},
    };
    Files after = rebuild(files);
    EXPECT_EQ(after[".IDX"], entries({{.seed = 1}, {.seed = 2}, {.seed = 3}, {.seed = 4}}));
}

TEST_F(RebuildTest, ProgressNamesEachFileThenEachKeptRecordAndTheEnd) {
    const Files files = {
        {".VOL", concat({volumeRecord("", 0), volumeRecord("B", 1)})},
        {".FN#", keys({"12345678"sv, "#       "sv})},
        {".DSC", concat({textRecord(""), textRecord("sixteen bytes...")})},
        {".IDX", entries({{.free = true}, {.volume = 1, .name = 1, .comment = 1}})},
    };
    rebuild(files);
    // The steps give the byte position reached in the file being read.
    EXPECT_EQ(ui_.log, "[.VOL 76](76)(76)[.FN# 16](16)(16)[.DSC 48](48)(48)[.IDX 40](20)(40)" + end());
    // Volume, name and comment all go from 1 to 0, since record 0 of each table was unused; volume
    // 0 is the default and so is not written out.
    EXPECT_EQ(readFiles()[".IDX"], entries({{.name = 0, .comment = 0}}));
}

TEST_F(RebuildTest, FailuresAreReportedAndUndoTheWholeRebuild) {
    // No index: nothing is changed, and there is no end message.
    const Files noIndex = {{".VOL", volumeRecord("", 0)}};
    EXPECT_EQ(rebuild(noIndex), noIndex);
    EXPECT_EQ(ui_.log, "★エラー★　" + db_ + ".IDX がオープンできません\n");

    // A temporary that cannot be made: said, and every file keeps its
    // records and its numbers.
    const Files files = {
        {".EXT", keys({"OLD"sv, "TXT"sv})},
        {".FNA", keys({"OLDOLDOL"sv, "ARCHIVE "sv})},
        {".IDX", entries({{.free = true}, {.letter = 1, .name = 1, .extension = 1}})},
    };
    writeFiles(files);
    // A directory with the temporary's name keeps the file from being opened. It must be made
    // after writeFiles, which clears the directory, so the steps of rebuild() are done by hand
    // here.
    std::filesystem::create_directory(std::filesystem::u8path(db_ + ".~EX"));
    ui_.log.clear();
    rebuildDatabase(db_, work_, ui_);
    Files after = readFiles();
    EXPECT_EQ(after, files);
    // .FNA had been gone through before .EXT failed, as its progress shows, and yet it is
    // unchanged on disk. The missing [.EXT ...] means the temporary is opened before progress
    // starts.
    EXPECT_EQ(ui_.log, "[.FNA 16](16)(16)★エラー★　" + db_ + ".~EX がオープンできません\n★エラー★　" + db_ +
                           " の更新を取り消しました\n");
    std::filesystem::remove(std::filesystem::u8path(db_ + ".~EX"));
}

TEST_F(RebuildTest, DamagedAndCutShortTextRecords) {
    Bytes dsc = concat({textRecord("first")});
    dsc.push_back(0);  // a length byte 0 counts as one paragraph
    dsc.insert(dsc.end(), 15, 'z');
    Bytes cutShort = textRecord("cut short at the end");
    // The full record has L = 31 and 32 bytes. It starts at 32 and would end at 64, but with 20
    // bytes left the file ends at 52.
    cutShort.resize(20);
    dsc.insert(dsc.end(), cutShort.begin(), cutShort.end());
    const Files files = {
        {".DSC", dsc},
        {".IDX", entries({{.comment = 1}, {.comment = 2}, {.comment = 0xFFFF}})},
    };
    Files after = rebuild(files);
    Bytes kept(dsc.begin() + 16, dsc.begin() + 32);
    EXPECT_EQ(after[".DSC"], kept);
    // The reference to the dropped record keeps its number: nothing else can
    // be made of it.
    EXPECT_EQ(after[".IDX"], entries({{.comment = 0}, {.comment = 2}, {.comment = 0xFFFF}}));
    EXPECT_EQ(after, reference(files).first);
}

TEST_F(RebuildTest, RecordsPastWhatTheirFieldCanHoldAreNeverReferred) {
    // Volume record 2048 would be volume 0 in 11 bits, and name record 65535
    // would be "no name": neither is kept.
    Bytes table;
    for (int v = 0; v <= 2048; ++v) {
        Bytes r = volumeRecord("V" + std::to_string(v), 1);
        table.insert(table.end(), r.begin(), r.end());
    }
    Bytes names;
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        // Each key carries its own number, so the one kept can be told from its bytes.
        Bytes k = {'N', static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), ' ', ' ', ' ', ' ', ' '};
        names.insert(names.end(), k.begin(), k.end());
    }
    const Files files = {
        {".VOL", table},
        {".FN#", names},
        {".IDX", entries({{.volume = 2047, .name = 0xFFFF}, {.volume = 0, .name = 5}})},
    };
    Files after = rebuild(files);
    // Volumes 0 and 2047 are in use, so 2047 becomes 1. Had 2048 been masked to 11 bits, it would
    // have been kept as a second volume 0.
    EXPECT_EQ(after[".VOL"], concat({volumeRecord("V0", 1), volumeRecord("V2047", 1)}));
    EXPECT_EQ(after[".FN#"], Bytes(names.begin() + 5 * 8, names.begin() + 6 * 8));
    EXPECT_EQ(after[".IDX"], entries({{.volume = 1, .name = 0xFFFF}, {.volume = 0, .name = 0}}));
    auto [expected, log] = reference(files);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(ui_.log, log);
}

// ---- The fast rebuild against the plain one ----

class RandomDatabase {
public:
    // The seed decides every draw, so a failing database can be made again from its number, given
    // the same standard library, as distributions may differ between libraries.
    explicit RandomDatabase(unsigned seed) : rng_(seed) {}

    // Call it once per object: the counts and start numbers it gathers are added to and not
    // cleared. The index is made last, because it draws its references from what the tables before
    // it have noted.
    Files make() {
        Files f;
        int volumes = pick(7);
        // With no volumes the file is half the time empty and half the time missing, two cases the
        // rebuild treats differently.
        if (volumes > 0 || chance(50)) {
            Bytes vol;
            for (int v = 0; v < volumes; ++v) {
                Bytes r = volumeRecord(chance(20) ? "" : "V" + std::to_string(pick(4)), static_cast<unsigned>(pick(9)));
                vol.insert(vol.end(), r.begin(), r.end());
            }
            f[".VOL"] = vol;
        }
        for (int letter : kLetters) {
            if (!chance(60)) continue;
            nameCount_[letter] = pick(6);
            f[letterExtension(letter)] = randomBytes(8 * static_cast<std::size_t>(nameCount_[letter]));
        }
        if (chance(80)) {
            extensionCount_ = pick(6);
            f[".EXT"] = randomBytes(3 * static_cast<std::size_t>(extensionCount_));
        }
        if (chance(85)) f[".DSC"] = textFile(comments_);
        if (chance(85)) f[".DIR"] = textFile(directories_);
        // The few databases without an index go down the path that reports an error and changes
        // nothing.
        if (chance(97)) f[".IDX"] = index(volumes);
        return f;
    }

private:
    // Both ends of the range, '#' and Z, and some between; the other name files are missing in
    // every database made.
    static constexpr int kLetters[] = {0, 1, 2, 13, 26};

    // Gives 0 to n - 1, and 0 for an empty range, where the distribution would have no valid
    // bounds.
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    Bytes randomBytes(std::size_t n) {
        Bytes b(n);
        for (auto& c : b) c = static_cast<unsigned char>(pick(256));
        return b;
    }

    Bytes textFile(std::vector<unsigned>& starts) {
        Bytes b;
        bool damaged = chance(10);
        int records = pick(7);
        for (int i = 0; i < records; ++i) {
            // The paragraph where the record is put, rounded down. After a damaged record of
            // uneven length this need not be a place the rebuild's walk reaches, so such files
            // also test references to no record.
            starts.push_back(static_cast<unsigned>(b.size() / 16));
            Bytes r;
            if (damaged && chance(40)) {
                r = randomBytes(1 + static_cast<std::size_t>(pick(40)));
                // The length is drawn apart from the number of bytes, so it can claim more or less
                // than is there.
                r[0] = static_cast<unsigned char>(chance(30) ? 0 : pick(40));
            } else {
                // 79 bytes fill five paragraphs exactly with the length byte, leaving no NUL at
                // the end.
                std::string text(static_cast<std::size_t>(chance(10) ? 79 : pick(40)), 'x');
                for (auto& c : text) c = static_cast<char>('a' + pick(26));
                r = textRecord(text);
            }
            b.insert(b.end(), r.begin(), r.end());
        }
        if (chance(15)) {  // a record cut short at the end
            Bytes r = textRecord("cut short cut short");
            // The text makes a record of 32 bytes and at most 30 are kept, so it is cut short
            // whatever is drawn.
            r.resize(1 + static_cast<std::size_t>(pick(30)));
            b.insert(b.end(), r.begin(), r.end());
        }
        return b;
    }

    // Mostly the start of a real record. Otherwise "none", or a small number that may fall inside
    // a record or past the end.
    unsigned textNumber(const std::vector<unsigned>& starts) {
        if (!starts.empty() && chance(85)) return starts[static_cast<std::size_t>(pick(static_cast<int>(starts.size())))];
        return chance(50) ? 0xFFFF : static_cast<unsigned>(pick(12));
    }
    // A table has at most five records, so the stray numbers up to 7 can point past its end.
    unsigned recordNumber(int count) {
        if (count > 0 && chance(85)) return static_cast<unsigned>(pick(count));
        return chance(50) ? 0xFFFF : static_cast<unsigned>(pick(8));
    }

    Bytes index(int volumes) {
        int n = pick(30);
        std::vector<Entry> list;
        for (int r = 0; r < n; ++r) {
            Entry e;
            e.seed = static_cast<unsigned>(pick(0x10000));
            if (chance(30)) {
                e.free = true;
                // Random references in a free entry would keep records or be renumbered if a
                // rebuild forgot to skip it.
                e.name = static_cast<unsigned>(pick(0x10000));
                e.parent = static_cast<unsigned>(pick(0x10000));
            } else {
                e.volume = volumes > 0 && chance(92) ? static_cast<unsigned>(pick(volumes)) : static_cast<unsigned>(pick(2048));
                e.letter = chance(95) ? static_cast<unsigned>(kLetters[pick(5)]) : static_cast<unsigned>(27 + pick(4));
                if (e.volume == 2047 && e.letter == 31) e.letter = 30;  // that would be a free entry
                // Letters above 26 have no file, so a count of 0 is passed and the number is
                // "none" or one that refers to nothing.
                e.name = recordNumber(e.letter <= 26 ? nameCount_[e.letter] : 0);
                e.extension = recordNumber(extensionCount_);
                e.comment = textNumber(comments_);
                e.directory = textNumber(directories_);
                // Archive members point back at their archive; now and then
                // at a free entry, ahead, or past the end.
                if (r > 0 && chance(45)) e.parent = static_cast<unsigned>(pick(r));
                else if (chance(5)) e.parent = static_cast<unsigned>(pick(40));
            }
            list.push_back(e);
        }
        if (volumes > 0 && chance(50)) {  // a deletion: every entry of one volume freed
            unsigned deleted = static_cast<unsigned>(pick(volumes));
            for (Entry& e : list) {
                // Only the mark changes. The entry's references stay, as with a volume whose texts
                // and names nobody else may use any more.
                if (!e.free && e.volume == deleted) e.free = true;
            }
        }
        Bytes b;
        for (const Entry& e : list) {
            Bytes x = entryBytes(e);
            b.insert(b.end(), x.begin(), x.end());
        }
        if (chance(10)) {
            // One to 19 bytes, less than an entry, so the rebuild has to drop them.
            Bytes tail = randomBytes(1 + static_cast<std::size_t>(pick(19)));
            b.insert(b.end(), tail.begin(), tail.end());
        }
        return b;
    }

    std::mt19937 rng_;
    std::map<unsigned, int> nameCount_;
    int extensionCount_ = 0;
    std::vector<unsigned> comments_;
    std::vector<unsigned> directories_;
};

TEST_F(RebuildTest, SameFilesAndMessagesAsThePlainRebuildOnRandomDatabases) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        Files files = RandomDatabase(seed).make();
        Files after = rebuild(files);
        auto [expected, log] = reference(files);
        // Stops at the first seed that differs and names it. The files are compared before the
        // messages, so a difference in the log alone means the same result was reached with other
        // steps or texts.
        ASSERT_EQ(after, expected) << "seed " << seed;
        ASSERT_EQ(ui_.log, log) << "seed " << seed;
    }
}

}  // namespace
}  // namespace mox::store
