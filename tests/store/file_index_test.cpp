// The file index: splitting names into dictionary keys, inserting entries
// (appended, or refilling free entries on re-registration), the readers,
// and the limits of the 16-bit numbers. Expected files are written out from
// the record layouts: 20-byte little-endian entries, 8- and 3-byte keys,
// 16k-byte text records.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using namespace std::string_literals;

using testing::readAll;
using testing::writeAll;

// The mask keeps the low 16 bits, so a value wider than a word loses its upper part. The
// two-element braces build a string of exactly two bytes, zeros included: 0x1A2F gives 2F 1A.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Low word first, so the size 0x12345 becomes 45 23 01 00.
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// One index entry by its layout: first word (volume | letter << 11), name,
// extension, date, time, size, comment, directory, parent.
std::string entryBytes(unsigned first, unsigned name, unsigned extension, unsigned date, unsigned time,
                       std::uint32_t size, unsigned comment, unsigned directory, unsigned parent) {
    // Five words, one double word and three words make 10 + 4 + 6 = 20 bytes. The offsets used
    // with substr in the tests below rely on that size.
    return le16(first) + le16(name) + le16(extension) + le16(date) + le16(time) + le32(size) + le16(comment) +
           le16(directory) + le16(parent);
}

// The first byte holds the room for text in the record, not the length of the text. textRecord(15,
// "abc") is 0F, the three letters and 12 zero bytes, 16 bytes in all; a text longer than the given
// length would be cut by the resize.
std::string textRecord(unsigned length, const std::string& text) {
    std::string record(1, static_cast<char>(length));
    record += text;
    record.resize(1 + length, '\0');
    return record;
}

// Makes NUL and CP932 bytes visible in failure messages. The loop variable is unsigned so that
// bytes from 0x80 up format as two hex digits instead of a sign-extended value.
std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : format("\\x%02X", c);
    return out;
}

// In Key mode a part that is shorter than its key and belongs to a name with a dot gets one NUL
// before the space padding, while a name without a dot gets spaces alone. That keeps "README" and
// "README." apart in the extension key: three spaces against NUL and two spaces. Padded mode uses
// spaces only and Plain mode does not pad; neither cuts the name to 8 bytes or lets the extension
// exceed 3.
TEST(SplitFileName, CutsAtTheFirstDotInEachMode) {
    struct Case {
        std::string fileName;
        SplitMode mode;
        std::string name;
        std::string extension;
    };
    // Expected texts with a NUL inside need the s suffix, because a plain literal would end at the
    // NUL when converted to a string.
    const Case cases[] = {
        {"README", SplitMode::Key, "README  ", "   "},
        {"README.TXT", SplitMode::Key, "README\0 "s, "TXT"},
        {".X", SplitMode::Key, "\0       "s, "X\0 "s},
        {"README.", SplitMode::Key, "README\0 "s, "\0  "s},
        {"EXACTLY8.C", SplitMode::Key, "EXACTLY8", "C\0 "s},
        // Only the first 8 and 3 bytes belong to the keys.
        {"LONGERNAME.HTML", SplitMode::Key, "LONGERNA", "HTM"},
        {"A.B.C", SplitMode::Key, "A\0      "s, "B.C"},
        {"12345678", SplitMode::Key, "12345678", "   "},
        // CP932: 93 FA 96 7B 8C EA, cut as bytes like any other name.
        {"日本語.TXT", SplitMode::Key, "\x93\xfa\x96\x7b\x8c\xea\0 "s, "TXT"},
        {"日本語ファイル", SplitMode::Key, "\x93\xfa\x96\x7b\x8c\xea\x83\x74", "   "},
        {"README", SplitMode::Padded, "README  ", "   "},
        {"A.C", SplitMode::Padded, "A       ", "C  "},
        {"LONGERNAME.HTML", SplitMode::Padded, "LONGERNAME", "HTM"},
        {"README.TXT", SplitMode::Plain, "README", "TXT"},
        {"README", SplitMode::Plain, "README", ""},
        {".HTML", SplitMode::Plain, "", "HTM"},
    };
    for (const Case& c : cases) {
        // Both outputs start with old contents, so a split that appended to them or left one unset
        // would fail, also where the expected text is empty.
        std::string name = "junk", extension = "junk";
        splitFileName(c.fileName, c.mode, name, extension);
        EXPECT_EQ(name, c.name) << printable(c.fileName) << " mode " << static_cast<int>(c.mode);
        EXPECT_EQ(extension, c.extension) << printable(c.fileName) << " mode " << static_cast<int>(c.mode);
    }
}

class IndexTest : public ::testing::Test {
protected:
    // The rest of insertion_ stays at its defaults; the first test depends on these meaning no
    // parent and a count of zero. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        // A path without an extension: path() adds .IDX, .EXT, .FNA and so on, so the files of one
        // index share this stem.
        db_ = dir_ + "/USER";
        ASSERT_TRUE(work_.reserve());
        insertion_.volume = 0;
        insertion_.kind = kNewRegistration;
    }

    // One command on the index.
    std::unique_ptr<OpenFileTable> command(IndexMode mode = IndexMode::UpdateOrCreate) {
        // Each command gets its own table over the shared work buffer and front end. Tests end the
        // table, by leaving a block or by reset(), before they read the written files back as
        // bytes.
        auto files = std::make_unique<OpenFileTable>(db_, work_, ui_);
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
        // used in a function that returns something.
        EXPECT_TRUE(files->openIndex(mode));
        files->prepareCache();
        return files;
    }
    std::string path(const char* extension) const { return db_ + extension; }

    // Date and time are fixed and the other arguments have defaults, so two calls with the same
    // name, volume and parent produce the same 20 bytes. The test for equal entries needs that.
    int insert(OpenFileTable& files, const std::string& fileName, std::uint32_t size = 100, const std::string& directory = "\\",
               const std::string& comment = "") {
        return insertIndexEntry(files, insertion_, fileName, size, 0x1A2F, 0x6000, directory, comment);
    }
    // A hint of -1 makes the search for a free entry begin at the first record. The counter
    // restarts so that it counts the insertions of this registration alone.
    void startReRegistration(int volume) {
        insertion_.volume = volume;
        insertion_.kind = kReRegistration;
        insertion_.freeEntryHint = -1;
        insertion_.entryCounter = 0;
    }
    // Searches all output collected so far, so one refusal keeps this true until console_.output
    // is cleared. Clear it before checking a later insertion.
    bool refused() const { return console_.output.find("索引が登録できませんでした") != std::string::npos; }

    // The names of the entries of one volume, as the volume report reads them.
    std::vector<std::string> namesOf(int volume) {
        // Opens a table of its own on the files, so callers end their writing table first.
        auto files = command(IndexMode::ReadOnly);
        IndexReader reader;
        EntryTexts texts;
        std::vector<std::string> names;
        while (readNextIndexEntryResolved(*files, volume, reader, texts) != -1) {
            std::string name(texts.name.begin(), texts.name.end());
            // The set needs its explicit length of 2 because its second character is a NUL. If the
            // name is nothing but padding, the search gives npos, npos + 1 wraps to 0, and the
            // whole name is erased.
            name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
            names.push_back(name);
        }
        return names;
    }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    // Must stay declared before ui_, which is constructed from it; members are initialized in the
    // order of their declaration.
    testing::ScriptedConsole console_;
    ConsoleFrontEnd ui_{console_};
    Insertion insertion_;
};

TEST_F(IndexTest, InsertStoresTheEntryAndItsTexts) {
    {
        auto files = command();
        insertion_.volume = 3;
        EXPECT_EQ(insertIndexEntry(*files, insertion_, "README.TXT", 0x12345, 0x1A2F, 0x6000, "\\DOC", "abc"), 0);
        // Makes the next entry a member of record 0, which shows as 00 00 in the last word instead
        // of FF FF.
        insertion_.parentEntry = 0;
        EXPECT_EQ(insertIndexEntry(*files, insertion_, "readme.txt", 7, 0x1A30, 0x6001, "\\DOC", "abc"), 1);
        insertion_.parentEntry = -1;
        // A name that does not begin with a letter gets letter code 0 and goes into .FN#. The size
        // is the largest the 32-bit field can hold.
        EXPECT_EQ(insertIndexEntry(*files, insertion_, "日本語.DOC", 0xFFFFFFFF, 0, 0, "\\", ""), 2);
        // 2047 fills all 11 volume bits, so any overlap with the letter code above them would show
        // in the first word.
        insertion_.volume = 2047;
        EXPECT_EQ(insertIndexEntry(*files, insertion_, ".X", 0, 0, 0, "\\", ""), 3);
        EXPECT_EQ(insertIndexEntry(*files, insertion_, "zz", 1, 0, 0, "\\", ""), 4);
        EXPECT_EQ(insertion_.entryCounter, 5u);
    }
    // Letter R is code 18: first word 3 | 18 << 11 = 0x9003. Volume 2047
    // with letter 0 is 0x07FF, with Z (26) 0xD7FF.
    EXPECT_EQ(readAll(path(".IDX")),
              "\x03\x90" "\0\0" "\0\0" "\x2f\x1a" "\x00\x60" "\x45\x23\x01\x00" "\0\0" "\0\0" "\xff\xff"s
              "\x03\x90" "\x01\0" "\x01\0" "\x30\x1a" "\x01\x60" "\x07\0\0\0" "\0\0" "\0\0" "\0\0"s
              "\x03\x00" "\0\0" "\x02\0" "\0\0" "\0\0" "\xff\xff\xff\xff" "\x01\0" "\x01\0" "\xff\xff"s
              "\xff\x07" "\x01\0" "\x03\0" "\0\0" "\0\0" "\0\0\0\0" "\x01\0" "\x01\0" "\xff\xff"s
              "\xff\xd7" "\0\0" "\x04\0" "\0\0" "\0\0" "\x01\0\0\0" "\x01\0" "\x01\0" "\xff\xff"s);
    // Upper and lower case share the dictionary of their letter, but the keys are compared with
    // case: two texts, numbers 0 and 1.
    EXPECT_EQ(readAll(path(".FNR")), "README\0 readme\0 "s);
    EXPECT_EQ(readAll(path(".FN#")), "\x93\xfa\x96\x7b\x8c\xea\0 \0       "s);
    EXPECT_EQ(readAll(path(".FNZ")), "zz      ");
    // Five keys of 3 bytes. Of the four spaces at the end, the first completes the key of X and
    // the other three are the key for no extension.
    EXPECT_EQ(readAll(path(".EXT")), "TXTtxtDOCX\0    "s);
    // "abc" is stored once though two entries use it, and the empty comment gets a record of its
    // own, number 1. The literal is split after \x0f because a, b and c are hex digits and would
    // be read as part of the escape.
    EXPECT_EQ(readAll(path(".DSC")), "\x0f" "abc"s + std::string(12, '\0') + "\x0f"s + std::string(15, '\0'));
    EXPECT_EQ(readAll(path(".DIR")), "\x0f" "\\DOC"s + std::string(11, '\0') + "\x0f" "\\"s + std::string(14, '\0'));
    EXPECT_EQ(console_.output, "");
}

// A two-byte character is either kept whole or dropped. With 78 single bytes before it, the pair
// would take bytes 79 and 80, so only 78 bytes are stored; with 77 before it, the pair ends
// exactly at byte 79 and stays.
TEST_F(IndexTest, CommentsAndDirectoriesAreCutAt79Bytes) {
    struct Case {
        const char* what;
        std::string text;
        std::string stored;
    };
    // 表 is 95 5C in CP932: its trail byte is a backslash.
    const Case cases[] = {
        {"100 bytes", std::string(100, 'a'), std::string(79, 'a')},
        {"a pair across byte 79", std::string(78, 'b') + "表", std::string(78, 'b')},
        {"a pair ending at byte 79", std::string(77, 'c') + "表", std::string(77, 'c') + "\x95\x5c"},
        {"a pair after byte 79", std::string(79, 'd') + "表", std::string(79, 'd')},
    };
    std::string dsc, dir;
    auto files = command();
    for (const Case& c : cases) {
        int record = insert(*files, "F.C", 1, c.text + "\\", c.text);
        ASSERT_GE(record, 0) << c.what;
        // The length byte is 79 even for the text of 78 bytes: records come in multiples of 16
        // bytes, so that text also takes an 80-byte record, with one zero at its end.
        dsc += textRecord(79, c.stored);
        IndexReader reader;
        EntryTexts texts;
        // A new reader starts at the first entry, so the loop below steps forward to the record
        // just inserted. The ASSERT on -1 ends the test if the record is not found, where the loop
        // would otherwise go on.
        ASSERT_NE(readNextIndexEntryResolved(*files, 0, reader, texts), -1);
        while (reader.recordNumber != record) ASSERT_NE(readNextIndexEntryResolved(*files, 0, reader, texts), -1);
        EXPECT_EQ(texts.comment, c.stored) << c.what;
    }
    files.reset();
    EXPECT_EQ(readAll(path(".DSC")), dsc);
    // The directory is cut the same way: the backslash added above falls
    // beyond byte 79 in every case.
    EXPECT_EQ(readAll(path(".DIR")), dsc);
}

TEST_F(IndexTest, ReadersDeliverUsedEntriesOfTheSelectedVolume) {
    // Texts are numbered by position: in .FNA, ARC is 0 and A is 1. The entries below refer to
    // these numbers, and the letter code in their first word selects the name dictionary.
    writeAll(path(".FNA"), "ARC     A       ");
    writeAll(path(".FN#"), "_       ");
    writeAll(path(".FNZ"), "ZED     ");
    writeAll(path(".EXT"), "LZHC\0 "s);
    writeAll(path(".DSC"), textRecord(15, "note"));
    writeAll(path(".DIR"), textRecord(15, "\\") + textRecord(15, "\\SUB"));
    writeAll(path(".IDX"), entryBytes(0x00FF, 0, kNone, 1, 2, 3, kNone, 0, kNone) +  // volume 255, letter 0
                               entryBytes(0x0801, 0, 0, 4, 5, 6, 0, 1, kNone) +     // volume 1, A: ARC.LZH
                               entryBytes(0xFFFF, 0, 0, 0, 0, 0, 0, 0, kNone) +     // free
                               entryBytes(0x0801, 1, 1, 7, 8, 9, kNone, 1, 1) +     // volume 1: A.C in record 1
                               entryBytes(0xD1FF, 0, 0, 10, 11, 12, 0, 0, kNone) +  // volume 511, Z
                               "\x01\x08\0\0\0\0\0"s);                              // a partial entry
    auto files = command(IndexMode::ReadOnly);
    struct Read {
        int volume;
        int record;
        bool member;
        int parent;
    };
    // A fresh reader for each call makes each pass start at record 0. Volume -1 selects all
    // volumes, and the return value is the volume of the entry, with -1 for the end.
    auto readAllOf = [&](int volume) {
        std::vector<Read> seen;
        IndexReader reader;
        int v;
        while ((v = readNextIndexEntry(*files, volume, reader)) != -1) {
            seen.push_back({v, reader.recordNumber, reader.archiveMember, reader.parentEntry});
        }
        return seen;
    };
    // Read has no equality operator, so the fields are compared one by one. The sizes are checked
    // first, which keeps the index into b in range.
    auto same = [](const std::vector<Read>& a, const std::vector<Read>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].volume != b[i].volume || a[i].record != b[i].record || a[i].member != b[i].member ||
                a[i].parent != b[i].parent) {
                return false;
            }
        }
        return true;
    };
    // Record 2 is free and is skipped, but it still counts in the numbering, so the entry after it
    // is record 3.
    EXPECT_TRUE(same(readAllOf(-1), {{255, 0, false, -1}, {1, 1, false, -1}, {1, 3, true, 1}, {511, 4, false, -1}}));
    EXPECT_TRUE(same(readAllOf(1), {{1, 1, false, -1}, {1, 3, true, 1}}));
    EXPECT_TRUE(same(readAllOf(511), {{511, 4, false, -1}}));
    EXPECT_TRUE(same(readAllOf(2), {}));

    // Texts: a text number -1 leaves its field as it was.
    IndexReader reader;
    EntryTexts texts;
    texts.comment = "kept";
    texts.extension = {'k', 'e', 'p'};
    ASSERT_EQ(readNextIndexEntryResolved(*files, -1, reader, texts), 255);
    EXPECT_EQ(std::string(texts.name.begin(), texts.name.end()), "_       ");
    EXPECT_EQ(std::string(texts.extension.begin(), texts.extension.end()), "kep");
    EXPECT_EQ(texts.comment, "kept");
    EXPECT_EQ(texts.directory, "\\");
    EXPECT_EQ(texts.size, 3u);
    EXPECT_EQ(texts.date, 1);
    EXPECT_EQ(texts.time, 2);
    ASSERT_EQ(readNextIndexEntryResolved(*files, -1, reader, texts), 1);
    EXPECT_EQ(std::string(texts.name.begin(), texts.name.end()), "ARC     ");
    EXPECT_EQ(std::string(texts.extension.begin(), texts.extension.end()), "LZH");
    EXPECT_EQ(texts.comment, "note");
    EXPECT_EQ(texts.directory, "\\SUB");
    ASSERT_EQ(readNextIndexEntryResolved(*files, -1, reader, texts), 1);
    EXPECT_EQ(std::string(texts.name.begin(), texts.name.end()), "A       ");
    EXPECT_EQ(std::string(texts.extension.begin(), texts.extension.end()), "C\0 "s);
    // Record 3 has no comment number, so this is still the text left by record 1. A caller that
    // wants an empty field has to clear the texts between reads.
    EXPECT_EQ(texts.comment, "note");
    EXPECT_TRUE(reader.archiveMember);
    ASSERT_EQ(readNextIndexEntryResolved(*files, -1, reader, texts), 511);
    EXPECT_EQ(std::string(texts.name.begin(), texts.name.end()), "ZED     ");
    EXPECT_EQ(readNextIndexEntryResolved(*files, -1, reader, texts), -1);
    EXPECT_EQ(console_.output, "");
}

TEST_F(IndexTest, ReadersGoOnAcrossTheirBlocks) {
    // Three blocks' worth and a bit (a pass reads 3,276 entries at a time):
    // volumes 0 to 6 in turn, every 11th entry free, every 5th a member of
    // the entry before it, and a partial entry at the end.
    constexpr unsigned kEntries = 3276 * 3 + 7;
    std::string index;
    struct Expected {
        int volume;
        int record;
        bool member;
    };
    std::vector<Expected> expected;
    for (unsigned r = 0; r < kEntries; ++r) {
        const bool free = r % 11 == 10;
        const int volume = static_cast<int>(r % 7);
        // Free wins where both patterns meet, as at record 54. Members begin at record 4, so r - 1
        // cannot fall below zero. The parent itself may be free: record 44 belongs to 43, and the
        // reader is still expected to report that number.
        const bool member = !free && r % 5 == 4;
        // The size field carries the record number, so a reader that delivers the wrong entry is
        // noticed even when the volume fits. No dictionaries are written, as this test reads
        // entries without their texts.
        index += entryBytes(free ? 0xFFFF : static_cast<unsigned>(volume), r % 100, kNone, 1, 2, r, kNone, kNone,
                            member ? r - 1 : kNone);
        if (!free) expected.push_back({volume, static_cast<int>(r), member});
    }
    writeAll(path(".IDX"), index + "\x03\x00\x01"s);
    auto files = command(IndexMode::ReadOnly);
    for (int volume : {-1, 0, 6}) {
        IndexReader reader;
        std::size_t seen = 0;
        for (const Expected& e : expected) {
            if (volume != -1 && e.volume != volume) continue;
            ASSERT_EQ(readNextIndexEntry(*files, volume, reader), e.volume) << "volume " << volume << ", " << seen;
            EXPECT_EQ(reader.recordNumber, e.record);
            EXPECT_EQ(reader.archiveMember, e.member);
            EXPECT_EQ(reader.parentEntry, e.member ? e.record - 1 : -1);
            EXPECT_EQ(reader.entry.size, static_cast<std::uint32_t>(e.record));
            ++seen;
        }
        EXPECT_EQ(readNextIndexEntry(*files, volume, reader), -1);
        // A reader set back to -1 starts again from the first entry.
        reader.recordNumber = -1;
        // The first seven records are all used and have volumes 0 to 6, so the first entry of a
        // volume has the volume's own number as its record number.
        const int first = volume == -1 ? 0 : volume;
        EXPECT_EQ(readNextIndexEntry(*files, volume, reader), first);
        EXPECT_EQ(reader.recordNumber, first);
    }
}

TEST_F(IndexTest, ReRegistrationFillsFreeEntriesFromTheHint) {
    // Volumes 255 and 511 have 0xFF as low byte of the first word; only
    // 0xFFFF is a free entry.
    const std::string used255 = entryBytes(0x00FF, 9, 9, 9, 9, 9, 9, 9, kNone);
    const std::string used511 = entryBytes(0x01FF, 9, 9, 9, 9, 9, 9, 9, kNone);
    // Fields 1 to 8 differ from what the insertions write, so leftovers of the old entry would
    // show in the comparisons below.
    const std::string free1 = entryBytes(0xFFFF, 1, 2, 3, 4, 5, 6, 7, 8);
    writeAll(path(".IDX"), used255 + free1 + used511 + free1 + free1);
    startReRegistration(7);
    struct Step {
        const char* fileName;
        int record;
        int hint;
        int kind;
    };
    // The hint is the record filled last, and the next search goes on from there. When the search
    // finds nothing, hint and kind change together, so F5 is appended without another search.
    const Step steps[] = {
        {"F1", 1, 1, kReRegistration},
        {"F2", 3, 3, kReRegistration},
        {"F3", 4, 4, kReRegistration},
        {"F4", 5, -1, kNewRegistration},  // no free entry left: appended from now on
        {"F5", 6, -1, kNewRegistration},
    };
    auto files = command();
    for (const Step& s : steps) {
        EXPECT_EQ(insert(*files, s.fileName), s.record) << s.fileName;
        EXPECT_EQ(insertion_.freeEntryHint, s.hint) << s.fileName;
        EXPECT_EQ(insertion_.kind, s.kind) << s.fileName;
    }
    files.reset();
    EXPECT_EQ(insertion_.entryCounter, 5u);
    std::string index = readAll(path(".IDX"));
    ASSERT_EQ(index.size(), 7u * 20);
    EXPECT_EQ(index.substr(0, 20), used255);
    EXPECT_EQ(index.substr(40, 20), used511);
    // F (6) is letter code 6: 7 | 6 << 11 = 0x3007.
    EXPECT_EQ(index.substr(20, 20), entryBytes(0x3007, 0, 0, 0x1A2F, 0x6000, 100, 0, 0, kNone));
    EXPECT_EQ(index.substr(60, 20), entryBytes(0x3007, 1, 0, 0x1A2F, 0x6000, 100, 0, 0, kNone));
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, and
    // the commas in the list would split the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"F1", "F2", "F3", "F4", "F5"}), namesOf(7));
}

TEST_F(IndexTest, ReRegistrationWithFewerFilesLeavesTheRestFree) {
    {
        auto files = command();
        for (const char* name : {"A1", "A2", "A3", "A4"}) insert(*files, name);
        insertion_.volume = 1;
        insert(*files, "OTHER");
    }
    const std::string before = readAll(path(".IDX"));
    ASSERT_EQ(before.size(), 5u * 20);
    {
        auto files = command();
        startReRegistration(0);
        markVolumeEntriesFree(*files, 0);
        EXPECT_EQ(insert(*files, "B1"), 0);
        // Free entries are filled in file order, not matched by name. A3 was record 2 and now
        // takes record 1, while its old record stays free.
        EXPECT_EQ(insert(*files, "A3", 100, "\\", "changed"), 1);
        EXPECT_EQ(insertion_.freeEntryHint, 1);
        EXPECT_EQ(insertion_.entryCounter, 2u);
    }
    std::string after = readAll(path(".IDX"));
    ASSERT_EQ(after.size(), 5u * 20);
    // Records 2 and 3 stay free with their other 18 bytes; volume 1 is untouched.
    EXPECT_EQ(after.substr(40, 40), "\xff\xff"s + before.substr(42, 18) + "\xff\xff"s + before.substr(62, 18));
    EXPECT_EQ(after.substr(80), before.substr(80));
    EXPECT_EQ((std::vector<std::string>{"B1", "A3"}), namesOf(0));
    EXPECT_EQ((std::vector<std::string>{"OTHER"}), namesOf(1));
}

// On re-registration, ARC.LZH takes record 0 and the first SAME.C record 1. The search for the
// second starts at the hint, record 1, and finds the equal entry there before it reaches record 2.
TEST_F(IndexTest, EqualEntryMetBeforeAFreeOneIsNotStoredAgain) {
    // An archive with two identical members, registered, then registered again.
    auto registerArchive = [&](OpenFileTable& files) {
        std::vector<int> records;
        insertion_.parentEntry = -1;
        records.push_back(insert(files, "ARC.LZH"));
        // The members store the record number that the archive really received, so the archive has
        // to be inserted first.
        insertion_.parentEntry = records[0];
        records.push_back(insert(files, "SAME.C"));
        records.push_back(insert(files, "SAME.C"));
        insertion_.parentEntry = -1;
        return records;
    };
    {
        auto files = command();
        EXPECT_EQ(registerArchive(*files), (std::vector<int>{0, 1, 2}));  // a new registration appends both
    }
    const std::string before = readAll(path(".IDX"));
    auto files = command();
    startReRegistration(0);
    markVolumeEntriesFree(*files, 0);
    // The second member meets the first one, equal in all 20 bytes, before
    // the free record 2: its record number is given and counted.
    EXPECT_EQ(registerArchive(*files), (std::vector<int>{0, 1, 1}));
    // Three insertions are counted although only two records are in use.
    EXPECT_EQ(insertion_.entryCounter, 3u);
    EXPECT_EQ(insertion_.freeEntryHint, 1);
    files.reset();
    std::string after = readAll(path(".IDX"));
    // The same texts are found again under their old numbers, so the refilled records match the
    // old ones byte for byte.
    EXPECT_EQ(after.substr(0, 40), before.substr(0, 40));
    EXPECT_EQ(after.substr(40), "\xff\xff"s + before.substr(42));
}

// Record numbers are 16-bit and 0xFFFF stands for no entry in the parent field, so the highest
// usable number is 65534 and a full index has 65535 entries.
TEST_F(IndexTest, RecordNumbersStopBelow65535) {
    // Entries of volume 9, so that no entry of volume 7 equals one of them.
    const std::string other = entryBytes(0x0809, 0, 0, 1, 1, 1, 0, 0, kNone);
    const std::string freeEntry = entryBytes(0xFFFF, 0, 0, 1, 1, 1, 0, 0, kNone);
    auto indexOf = [&](std::uint32_t entries, bool lastFree) {
        std::string index;
        index.reserve(entries * 20);
        // Stops one short, so that the last entry can be either free or used.
        for (std::uint32_t i = 0; i + 1 < entries; ++i) index += other;
        return index + (lastFree ? freeEntry : other);
    };
    struct Case {
        const char* what;
        std::uint32_t entries;
        bool lastFree;
        int kind;
        int record;  // of the first insertion
        int hint;
    };
    const Case cases[] = {
        {"one entry left, new", 65534, false, kNewRegistration, 65534, -1},
        {"full, new", 65535, false, kNewRegistration, -1, -1},
        {"full, re-registration with a free entry", 65535, true, kReRegistration, 65534, 65534},
        {"full, re-registration without one", 65535, false, kReRegistration, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the case before must go: a leftover .FNN would spoil the check at the end of
        // the loop that no dictionary was created.
        for (const char* extension : {".IDX", ".FNN", ".EXT", ".DSC", ".DIR"}) platform::removeFile(path(extension));
        writeAll(path(".IDX"), indexOf(c.entries, c.lastFree));
        console_.output.clear();
        insertion_.volume = 7;
        insertion_.kind = c.kind;
        // Starting at 65000 leaves only the last 535 records to search, and the free entry, if
        // there is one, is record 65534.
        insertion_.freeEntryHint = c.kind == kReRegistration ? 65000 : -1;
        insertion_.entryCounter = 0;
        {
            auto files = command();
            EXPECT_EQ(insert(*files, "NEW.TXT"), c.record);
            EXPECT_EQ(insertion_.freeEntryHint, c.hint);
            // Whatever the first one did, the index is full now.
            EXPECT_EQ(insert(*files, "NEWER.TXT"), -1);
        }
        EXPECT_EQ(insertion_.entryCounter, c.record < 0 ? 0u : 1u);
        EXPECT_TRUE(refused()) << console_.output;
        // Holds for each case: the first grows by one entry from 65534, and the others refill the
        // last record or write nothing.
        EXPECT_EQ(platform::fileLength(path(".IDX")).value_or(0), 65535u * 20);
        if (c.kind == kNewRegistration && c.entries == 65535) {
            // Refused before any dictionary was touched.
            EXPECT_FALSE(platform::fileExists(path(".FNN")));
        }
    }
}

TEST_F(IndexTest, PartialTrailingEntryIsNeverReadAndIsReplaced) {
    const std::string first = entryBytes(0x0800, 0, 0, 1, 1, 1, 0, 0, kNone);
    writeAll(path(".FNA"), "A       ");
    writeAll(path(".EXT"), "   ");
    writeAll(path(".DSC"), textRecord(15, ""));
    writeAll(path(".DIR"), textRecord(15, "\\"));
    // Seven bytes that would read as volume 0, letter A if they were taken for an entry.
    writeAll(path(".IDX"), first + "\x00\x08\0\0\0\0\0"s);
    EXPECT_EQ((std::vector<std::string>{"A"}), namesOf(0));
    {
        auto files = command();
        // Only whole entries count: the file has 27 bytes, which is one entry and a rest of 7.
        EXPECT_EQ(files->indexEntryCount(), 1u);
        EXPECT_EQ(insert(*files, "B"), 1);
    }
    // The new entry starts at byte 20, over the partial one, so the records after it stay on
    // multiples of 20. B is letter code 2: 2 << 11 = 0x1000.
    EXPECT_EQ(readAll(path(".IDX")), first + entryBytes(0x1000, 0, 0, 0x1A2F, 0x6000, 100, 0, 0, kNone));
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), namesOf(0));
}

TEST_F(IndexTest, RefusedOrTextlessInsertions) {
    // A full extension dictionary refuses the entry; existing extensions
    // still go in.
    std::string extensions;
    for (int i = 0; i < 65535; ++i) extensions += "\xff\xff\xff";
    writeAll(path(".EXT"), extensions);
    auto files = command();
    EXPECT_EQ(insert(*files, "A.TXT"), -1);
    EXPECT_TRUE(refused());
    EXPECT_EQ(insert(*files, "B.\xff\xff\xff"), 0);
    EXPECT_EQ(files->indexEntryCount(), 1u);
    EXPECT_EQ(insertion_.entryCounter, 1u);

    // A volume number beyond 11 bits is never written.
    console_.output.clear();
    insertion_.volume = kMaxVolumes;
    EXPECT_EQ(insert(*files, "C.\xff\xff\xff"), -1);
    EXPECT_TRUE(refused());
    EXPECT_EQ(files->indexEntryCount(), 1u);

    // A dictionary that cannot be opened fails the command (its own
    // message): the entry is not stored, and none after it.
    files.reset();
    console_.output.clear();
    insertion_.volume = 0;
    ASSERT_TRUE(platform::removeFile(path(".DIR")));
    std::filesystem::create_directory(std::filesystem::u8path(path(".DIR")));
    files = command();
    EXPECT_EQ(insert(*files, "D.\xff\xff\xff"), -1);
    EXPECT_NE(console_.output.find(format("%s がオープンできません", path(".DIR").c_str())), std::string::npos)
        << console_.output;
    EXPECT_TRUE(files->database().failed());
    EXPECT_EQ(insert(*files, "E.\xff\xff\xff"), -1);
    EXPECT_EQ(insertion_.entryCounter, 1u);
    files.reset();
    EXPECT_EQ(readAll(path(".IDX")).size(), 20u);
}

}  // namespace
}  // namespace mox::store
