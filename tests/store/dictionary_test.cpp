// The name, extension, comment and directory dictionaries, checked against
// file bytes written out from the record layouts: 8- and 3-byte keys, and
// records of one length byte L (16k - 1) and L bytes of text and NULs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/search/scan.h"
#include "core/settings/settings.h"
#include "core/store/open_file_table.h"
#include "core/store/rebuild.h"
#include "core/store/store_state.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "support/file_bytes.h"
#include "support/report_sinks.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace mox::store {
namespace {

using namespace std::string_literals;

using testing::readAll;
using testing::writeAll;

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A comment or directory as the dictionaries take it: the text in an
// 80-byte buffer of NULs.
std::array<unsigned char, kTextBufferSize> textKey(const std::string& text) {
    std::array<unsigned char, kTextBufferSize> key{};
    for (std::size_t i = 0; i < text.size() && i < kTextMax; ++i) key[i] = static_cast<unsigned char>(text[i]);
    return key;
}

// One record of ".DSC" or ".DIR": the length byte, then the text padded
// with NULs to that length.
std::string textRecord(unsigned length, const std::string& text) {
    std::string record(1, static_cast<char>(length));
    record += text;
    record.resize(1 + length, '\0');
    return record;
}

// What the pre-scan's walk meets: number, record length, text.
struct Walked {
    int number;
    int length;
    std::string text;
    bool operator==(const Walked&) const = default;
};

void PrintTo(const Walked& w, std::ostream* os) { *os << "{" << w.number << ", " << w.length << ", \"" << w.text << "\"}"; }

class DictionaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
        db_ = dir_ + "/USER";
        ASSERT_TRUE(work_.reserve());
    }

    // One command: a fresh open-file table and a prepared cache.
    std::unique_ptr<OpenFileTable> command() {
        auto files = std::make_unique<OpenFileTable>(db_, work_, ui_);
        files->prepareCache();
        return files;
    }
    std::string path(const char* extension) const { return db_ + extension; }

    int addText(OpenFileTable& files, DictionaryKind kind, const std::string& text, bool* full = nullptr) {
        auto key = textKey(text);
        return files.addDictionaryText(kind, 0, key.data(), full);
    }
    // The text of a comment or directory number, or "<-1>".
    std::string readText(OpenFileTable& files, DictionaryKind kind, int number) {
        unsigned char out[kTextBufferSize];
        if (files.readDictionaryText(kind, 0, number, out) == -1) return "<-1>";
        return reinterpret_cast<const char*>(out);
    }
    std::string readKey(OpenFileTable& files, DictionaryKind kind, int letter, int number) {
        unsigned char out[kNameKeySize];
        if (files.readDictionaryText(kind, letter, number, out) == -1) return "<-1>";
        return std::string(reinterpret_cast<const char*>(out), kind == DictionaryKind::Names ? 8 : 3);
    }

    // The pre-scan's walk over ".DSC" or ".DIR".
    std::vector<Walked> walk(OpenFileTable& files, DictionaryKind kind) {
        std::vector<Walked> seen;
        unsigned char out[kTextBufferSize];
        int length = 0;
        for (int p = 0; files.readDictionaryRecord(kind, 0, kTextBufferSize, p, out, &length) != -1;
             p += (length + 1) / 16) {
            seen.push_back({p, length, reinterpret_cast<const char*>(out)});
            if (seen.size() > 100000) break;  // a walk that never ends
        }
        return seen;
    }

    testing::ScratchDirectory scratch_;
    std::string dir_;
    std::string db_;
    WorkBuffer work_;
    testing::ScriptedConsole console_;
    ConsoleFrontEnd ui_{console_};
};

TEST_F(DictionaryTest, KeysAreStoredRawAndFoundAtTheirFirstRecord) {
    // Two "TXT" records: the first one is the text's number.
    writeAll(path(".EXT"), "TXTDOCTXT");
    writeAll(path(".FNR"), "README  README\0 "s);
    {
        auto files = command();
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("TXT")), 0);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("DOC")), 1);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("LZH")), 3);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("X\0 "s)), 4);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 18, bytesOf("README\0 "s)), 1);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 18, bytesOf("README  ")), 0);
        // Case makes another record of the same letter file.
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 18, bytesOf("readme\0 "s)), 2);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("LZH")), 3);
    }
    EXPECT_EQ(readAll(path(".EXT")), "TXTDOCTXTLZHX\0 "s);
    EXPECT_EQ(readAll(path(".FNR")), "README  README\0 readme\0 "s);
    // A new command finds the appended records in the files.
    auto files = command();
    EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 18, bytesOf("readme\0 "s)), 2);
    EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("X\0 "s)), 4);
    EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 3), "LZH");
    EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 5), "<-1>");
    EXPECT_EQ(readAll(path(".EXT")), "TXTDOCTXTLZHX\0 "s);
    EXPECT_EQ(console_.output, "");
}

TEST_F(DictionaryTest, TextRecordsTakeWholeParagraphs) {
    struct Case {
        const char* what;
        std::string text;
        int number;
        std::string record;
    };
    const std::string fifteen = "ABCDEFGHIJKLMNO";
    const std::string full(79, 'z');
    const Case cases[] = {
        {"empty", "", 0, "\x0f"s + std::string(15, '\0')},
        {"15 bytes, no NUL", fifteen, 1, "\x0f"s + fifteen},
        {"16 bytes", fifteen + "P", 2, "\x1f"s + fifteen + "P" + std::string(15, '\0')},
        {"79 bytes, no NUL", full, 4, "\x4f"s + full},
        {"after five paragraphs", "next", 9, "\x0f" "next"s + std::string(11, '\0')},
    };
    for (DictionaryKind kind : {DictionaryKind::Comments, DictionaryKind::Directories}) {
        const char* extension = kind == DictionaryKind::Comments ? ".DSC" : ".DIR";
        std::string expected;
        {
            auto files = command();
            for (const Case& c : cases) {
                EXPECT_EQ(addText(*files, kind, c.text), c.number) << extension << " " << c.what;
                expected += c.record;
            }
            for (const Case& c : cases) EXPECT_EQ(readText(*files, kind, c.number), c.text) << c.what;
        }
        EXPECT_EQ(readAll(path(extension)), expected) << extension;

        // Another command finds every text in the file and writes nothing.
        auto files = command();
        for (const Case& c : cases) EXPECT_EQ(addText(*files, kind, c.text), c.number) << extension << " " << c.what;
        EXPECT_EQ(readAll(path(extension)), expected) << extension;
        std::vector<Walked> seen = walk(*files, kind);
        std::vector<Walked> want = {{0, 15, ""}, {1, 15, fifteen}, {2, 31, fifteen + "P"}, {4, 79, full}, {9, 15, "next"}};
        EXPECT_EQ(seen, want) << extension;
    }
    EXPECT_EQ(console_.output, "");
}

TEST_F(DictionaryTest, TextMatchesOnlyARecordHoldingExactlyIt) {
    writeAll(path(".DSC"), textRecord(31, "abc") +              // p0: a longer record holding "abc"
                               textRecord(15, "abc\0x"s) +      // p2: not "abc": a byte follows the NUL
                               textRecord(15, "\0junk"s) +      // p3: first text byte NUL
                               textRecord(15, "") +             // p4
                               textRecord(15, "ab") +           // p5
                               textRecord(15, "abc") +          // p6: "abc" again
                               textRecord(31, "ab"));           // p7: "ab" again, longer
    const std::string before = readAll(path(".DSC"));
    struct Case {
        const char* text;
        int number;
    };
    const Case cases[] = {{"abc", 0}, {"ab", 5}, {"", 3}, {"abcd", 9}, {"a", 10}};
    for (int pass = 0; pass < 2; ++pass) {  // from the file, then with the cache filled
        auto files = command();
        for (const Case& c : cases) EXPECT_EQ(addText(*files, DictionaryKind::Comments, c.text), c.number) << c.text;
        for (const Case& c : cases) EXPECT_EQ(addText(*files, DictionaryKind::Comments, c.text), c.number) << c.text;
    }
    EXPECT_EQ(readAll(path(".DSC")), before + textRecord(15, "abcd") + textRecord(15, "a"));
}

TEST_F(DictionaryTest, NamesOfTwoLetterFilesWithEqualNumbersStayApart) {
    const std::string sjis = "日本\0   "s;  // CP932 93 FA 96 7B
    ASSERT_EQ(sjis.substr(0, 4), "\x93\xfa\x96\x7b");
    {
        auto files = command();
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 1, bytesOf("APPLE   ")), 0);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 2, bytesOf("BANANA  ")), 0);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 1, bytesOf("apple   ")), 1);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 0, bytesOf("#HASH   ")), 0);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 0, bytesOf(sjis)), 1);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 1, bytesOf("APPLE   ")), 0);
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 1, 0), "APPLE   ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 2, 0), "BANANA  ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 0, 0), "#HASH   ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 0, 1), sjis);
    }
    EXPECT_EQ(readAll(path(".FNA")), "APPLE   apple   ");
    EXPECT_EQ(readAll(path(".FNB")), "BANANA  ");
    EXPECT_EQ(readAll(path(".FN#")), "#HASH   " + sjis);
    // Reading alone: the files in turn, and again from the cache.
    auto files = command();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 1, 0), "APPLE   ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 2, 0), "BANANA  ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 0, 0), "#HASH   ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 1, 1), "apple   ");
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 0, 1), sjis);
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 2, 1), "<-1>");
    }
}

TEST_F(DictionaryTest, MoreNamesThanTheCacheHoldsKeepTheirNumbers) {
    auto name = [](int i) { return format("N%05d  ", i); };
    const int kNames = 300;
    std::string expected;
    {
        auto files = command();
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kNames; ++i) {
                EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 14, bytesOf(name(i))), i) << i;
            }
        }
        for (int i = kNames - 1; i >= 0; --i) EXPECT_EQ(readKey(*files, DictionaryKind::Names, 14, i), name(i));
    }
    for (int i = 0; i < kNames; ++i) expected += name(i);
    EXPECT_EQ(readAll(path(".FNN")), expected);
    auto files = command();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kNames; i += 7) EXPECT_EQ(readKey(*files, DictionaryKind::Names, 14, i), name(i));
    }
}

TEST_F(DictionaryTest, RecordsStraddlingBlocksAreFound) {
    // Short records up to 16288, an 80-byte record across 16320, short ones
    // again, another 80-byte record across 16384.
    std::string file;
    std::vector<Walked> want;
    auto add = [&](unsigned length, const std::string& text) {
        want.push_back({static_cast<int>(file.size() / 16), static_cast<int>(length), text});
        file += textRecord(length, text);
    };
    for (int i = 0; file.size() < 16288; ++i) add(15, format("d%04d", i));
    const std::string first = "first long " + std::string(60, 'x');
    const std::string second = "second long " + std::string(60, 'y');
    add(79, first);
    while (file.size() < 16368) add(15, format("e%04d", static_cast<int>(file.size())));
    add(79, second);
    add(15, "last");
    ASSERT_EQ(want[1018].number * 16, 16288);
    writeAll(path(".DIR"), file);

    auto files = command();
    EXPECT_EQ(walk(*files, DictionaryKind::Directories), want);
    for (const Walked& w : want) {
        EXPECT_EQ(addText(*files, DictionaryKind::Directories, w.text), w.number) << w.text;
    }
    auto other = command();
    EXPECT_EQ(addText(*other, DictionaryKind::Directories, second), 1023);
    EXPECT_EQ(addText(*other, DictionaryKind::Directories, first), 1018);
    EXPECT_EQ(readText(*other, DictionaryKind::Directories, 1023), second);
    EXPECT_EQ(addText(*other, DictionaryKind::Directories, "new"), static_cast<int>(file.size() / 16));
}

TEST_F(DictionaryTest, DamagedFilesReadAndGrowSoundly) {
    // A length byte 0 and a length byte 5: each counts as one paragraph.
    writeAll(path(".DSC"), "\0ZZZZZZZZZZZZZZZ"s + textRecord(15, "abc") + textRecord(5, "hello") +
                               std::string(10, 'Q'));
    {
        auto files = command();
        std::vector<Walked> want = {{0, 15, ""}, {1, 15, "abc"}, {2, 15, "hello"}};
        EXPECT_EQ(walk(*files, DictionaryKind::Comments), want);
        EXPECT_EQ(readText(*files, DictionaryKind::Comments, 0), "");
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, "abc"), 1);
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, "hello"), 2);
        // A record with length byte 0 holds no text, not even the empty one.
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, ""), 3);
    }
    EXPECT_EQ(readAll(path(".DSC")).size(), 64u);

    // Partial trailing records are not read, and the next record replaces
    // them: two whole extensions and two bytes; one whole comment and 11
    // bytes of a 32-byte one.
    writeAll(path(".EXT"), "TXTDOCLZ");
    writeAll(path(".DIR"), textRecord(15, "\\") + textRecord(31, "\\PARTIAL").substr(0, 11));
    {
        auto files = command();
        EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 1), "DOC");
        EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 2), "<-1>");
        EXPECT_EQ(readText(*files, DictionaryKind::Directories, 1), "<-1>");
        std::vector<Walked> want = {{0, 15, "\\"}};
        EXPECT_EQ(walk(*files, DictionaryKind::Directories), want);
        // The readers opened both files read-only; adding reopens them.
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("LZH")), 2);
        EXPECT_EQ(addText(*files, DictionaryKind::Directories, "\\NEW"), 1);
        EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 2), "LZH");
    }
    EXPECT_EQ(readAll(path(".EXT")), "TXTDOCLZH");
    EXPECT_EQ(readAll(path(".DIR")), textRecord(15, "\\") + textRecord(15, "\\NEW"));
    EXPECT_EQ(console_.output, "");
}

// Every reader of a comment file steps from a record to the next by the
// paragraphs that hold its length byte and its bytes, whatever the length
// byte says: after a record of each length byte, damaged ones (below 15, or
// not 16k - 1) among them, the search's pre-scan, the record reader, the
// add lookup and the rebuild all find the next record in the same place.
TEST_F(DictionaryTest, EveryWalkFindsTheRecordAfterAnyLengthByteAlike) {
    std::vector<unsigned> lengths;
    for (unsigned length = 0; length <= 20; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {31, 47, 255});
    const std::string target = textRecord(15, "TARGET");
    VolumeRecord volume;
    volume.setLabel("DISK");
    volume.entryCount = 1;
    std::string volumeBytes(kVolumeRecordSize, '\0');
    volume.toBytes(reinterpret_cast<unsigned char*>(volumeBytes.data()));
    for (unsigned length : lengths) {
        SCOPED_TRACE(length);
        // The record: `length` bytes of 'a', then NULs to the end of its
        // last paragraph; "TARGET" follows in the next paragraph.
        const std::size_t paragraphs = (1 + length + 15) / 16;
        std::string first = textRecord(length, std::string(length, 'a'));
        first.resize(paragraphs * 16, '\0');
        const int next = static_cast<int>(paragraphs);
        IndexEntry entry;
        entry.volumeAndLetter = IndexEntry::firstWord(0, 1);
        entry.comment = static_cast<std::uint16_t>(next);
        std::string index(kIndexEntrySize, '\0');
        entry.toBytes(reinterpret_cast<unsigned char*>(index.data()));
        writeAll(path(".VOL"), volumeBytes);
        writeAll(path(".IDX"), index);
        writeAll(path(".DSC"), first + target);

        // The pre-scan of a comment search collects the number the entry
        // holds.
        Settings settings;
        settings.databaseName = db_;
        StoreState state;
        testing::StringSink report;
        EXPECT_EQ(search::startSearch(search::SearchKind::Desc, "TARGET", settings, state, work_, report, ui_), 1u);

        {
            auto files = command();
            const std::vector<Walked> want = {
                {0, static_cast<int>(paragraphs * 16 - 1), std::string(std::min(length, 79u), 'a')},
                {next, 15, "TARGET"}};
            EXPECT_EQ(walk(*files, DictionaryKind::Comments), want);
            EXPECT_EQ(addText(*files, DictionaryKind::Comments, "TARGET"), next);
            EXPECT_EQ(addText(*files, DictionaryKind::Comments, "NEW"), next + 1);
        }
        EXPECT_EQ(readAll(path(".DSC")), first + target + textRecord(15, "NEW"));

        // The rebuild keeps the record the entry refers to, as number 0.
        writeAll(path(".DSC"), first + target);
        rebuildDatabase(db_, work_, ui_);
        EXPECT_EQ(readAll(path(".DSC")), target);
        const std::string rebuilt = readAll(path(".IDX"));
        ASSERT_EQ(rebuilt.size(), kIndexEntrySize);
        EXPECT_EQ(IndexEntry::fromBytes(reinterpret_cast<const unsigned char*>(rebuilt.data())).comment, 0);
    }
}

TEST_F(DictionaryTest, FullDictionaryTakesNoNewTextButFindsItsOwn) {
    // Records 0 to 65534 exist: the next number would not fit 16 bits.
    auto extensions = [](std::uint32_t count) {
        std::string file;
        for (std::uint32_t i = 0; i < count; ++i) {
            file += static_cast<char>(i & 0xFF);
            file += static_cast<char>(i >> 8);
            file += 'x';
        }
        return file;
    };
    writeAll(path(".EXT"), extensions(65535));
    // Paragraphs 0 to 65534 hold empty comments; "last" is at 65534.
    writeAll(path(".DSC"), [] {
        std::string file;
        for (int i = 0; i < 65534; ++i) file += textRecord(15, "");
        return file + textRecord(15, "last");
    }());
    {
        auto files = command();
        bool full = false;
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("\xfe\xff" "x"), &full), 65534);
        EXPECT_FALSE(full);
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("NEW"), &full), -1);
        EXPECT_TRUE(full);
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, "last", &full), 65534);
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, "", &full), 0);
        EXPECT_FALSE(full);
        EXPECT_EQ(addText(*files, DictionaryKind::Comments, "new", &full), -1);
        EXPECT_TRUE(full);
    }
    EXPECT_EQ(readAll(path(".EXT")).size(), 65535u * 3);
    EXPECT_EQ(readAll(path(".DSC")).size(), 65535u * 16);
    EXPECT_EQ(console_.output, "");  // the insertion reports it

    // One record short of full: one more fits, with number 65534.
    writeAll(path(".EXT"), extensions(65534));
    writeAll(path(".DSC"), std::string(65534u * 16, '\0').replace(0, 1, "\x0f"));
    auto files = command();
    bool full = false;
    EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("NEW"), &full), 65534);
    EXPECT_EQ(files->addDictionaryText(DictionaryKind::Extensions, 0, bytesOf("NEX"), &full), -1);
    EXPECT_TRUE(full);
    EXPECT_EQ(readKey(*files, DictionaryKind::Extensions, 0, 65534), "NEW");
    full = false;
    EXPECT_EQ(addText(*files, DictionaryKind::Comments, "new", &full), 65534);
    EXPECT_FALSE(full);
    EXPECT_EQ(addText(*files, DictionaryKind::Comments, "newer", &full), -1);
    EXPECT_TRUE(full);
    EXPECT_EQ(readText(*files, DictionaryKind::Comments, 65534), "new");
}

TEST_F(DictionaryTest, MissingAndUnopenableFiles) {
    auto files = command();
    unsigned char out[kTextBufferSize] = "keep";
    int length = -5;
    // The pre-scan's reader takes a missing file as empty, quietly.
    EXPECT_EQ(files->readDictionaryRecord(DictionaryKind::Comments, 0, kTextBufferSize, 0, out, &length), -1);
    EXPECT_EQ(files->readDictionaryRecord(DictionaryKind::Names, 3, 8, 0, out, &length), -1);
    EXPECT_EQ(console_.output, "");
    EXPECT_EQ(files->readDictionaryText(DictionaryKind::Comments, 0, -1, out), -1);
    EXPECT_EQ(console_.output, "");
    // Reading a text of a file that is not there is reported.
    EXPECT_EQ(files->readDictionaryText(DictionaryKind::Comments, 0, 0, out), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(out), "keep");
    EXPECT_NE(console_.output.find(format("%s がオープンできません", path(".DSC").c_str())), std::string::npos)
        << console_.output;
    // That failed the command: nothing more is written in it.
    EXPECT_TRUE(files->database().failed());
    // A dictionary that can be neither opened nor created, in the next.
    files = command();
    console_.output.clear();
    std::filesystem::create_directory(std::filesystem::u8path(path(".DIR")));
    bool full = true;
    EXPECT_EQ(addText(*files, DictionaryKind::Directories, "\\", &full), -1);
    EXPECT_FALSE(full);
    EXPECT_NE(console_.output.find(format("%s がオープンできません", path(".DIR").c_str())), std::string::npos)
        << console_.output;
}

// The search's walk over a whole dictionary: block by block, from any
// offset, the file's bytes as they stand; a file larger than the blocks
// kept still reads right, and the texts read by number afterwards too.
TEST_F(DictionaryTest, WholeFileWalksGiveTheFileAsItStands) {
    auto concatenated = [](OpenFileTable& files, DictionaryKind kind, std::uint64_t from) {
        std::string seen;
        for (std::uint64_t offset = from;;) {
            std::span<const unsigned char> bytes = files.dictionaryBytes(kind, 0, offset);
            if (bytes.empty()) break;
            EXPECT_LE(bytes.size(), 16384u);
            seen.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            offset += bytes.size();
        }
        return seen;
    };
    // 300 KB of comment records, more than the blocks a file keeps.
    std::string file;
    for (int i = 0; file.size() < 300000; ++i) file += textRecord(i % 3 == 0 ? 31 : 15, "text " + std::to_string(i));
    writeAll(path(".DSC"), file);
    {
        auto files = command();
        for (std::uint64_t from : {0u, 1u, 100u, 16383u, 16384u, 16385u, 299999u}) {
            EXPECT_EQ(concatenated(*files, DictionaryKind::Comments, from), file.substr(from)) << from;
        }
        EXPECT_TRUE(files->dictionaryBytes(DictionaryKind::Comments, 0, file.size()).empty());
        EXPECT_TRUE(files->dictionaryBytes(DictionaryKind::Comments, 0, file.size() + 20000).empty());
        EXPECT_EQ(readText(*files, DictionaryKind::Comments, 0), "text 0");
        EXPECT_EQ(readText(*files, DictionaryKind::Comments, 2), "text 1");
        // A missing file is empty, and nothing is said.
        EXPECT_TRUE(files->dictionaryBytes(DictionaryKind::Directories, 0, 0).empty());
        EXPECT_TRUE(files->dictionaryBytes(DictionaryKind::Names, 7, 0).empty());
        EXPECT_EQ(console_.output, "");
    }
    {
        // A file this command adds to is read with what was added.
        auto files = command();
        int number = addText(*files, DictionaryKind::Comments, "added last");
        EXPECT_EQ(static_cast<std::size_t>(number) * 16, file.size());
        EXPECT_EQ(concatenated(*files, DictionaryKind::Comments, 0), file + textRecord(15, "added last"));
    }
}

TEST_F(DictionaryTest, ReadOnlyFilesStillRead) {
    writeAll(path(".FNA"), "ALPHA   ");
    writeAll(path(".DSC"), textRecord(15, "comment"));
    namespace fs = std::filesystem;
    // Made writable again at the end, so that the directory can be removed.
    struct ReadOnly {
        std::vector<fs::path> files;
        ~ReadOnly() {
            std::error_code ignored;
            for (const fs::path& f : files) fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, ignored);
        }
    } readOnly{{fs::u8path(path(".FNA")), fs::u8path(path(".DSC"))}};
    for (const fs::path& f : readOnly.files) {
        fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    if (std::FILE* f = platform::openFile(path(".FNA"), "r+b")) {
        std::fclose(f);
        GTEST_SKIP() << "file permissions do not stop writes here (running as a superuser?)";
    }
    {
        auto files = command();
        EXPECT_EQ(readKey(*files, DictionaryKind::Names, 1, 0), "ALPHA   ");
        EXPECT_EQ(readText(*files, DictionaryKind::Comments, 0), "comment");
        std::vector<Walked> want = {{0, 15, "comment"}};
        EXPECT_EQ(walk(*files, DictionaryKind::Comments), want);
        EXPECT_EQ(console_.output, "");
        // Adding needs the update mode: reported, and the file stays as it was.
        EXPECT_EQ(files->addDictionaryText(DictionaryKind::Names, 1, bytesOf("ALPHABET")), -1);
        EXPECT_NE(console_.output.find(format("%s がオープンできません", path(".FNA").c_str())), std::string::npos);
        // The read-only handle still serves the readers.
        unsigned char out[kNameKeySize];
        int length = 0;
        EXPECT_EQ(files->readDictionaryRecord(DictionaryKind::Names, 1, kNameKeySize, 0, out, &length), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), kNameKeySize), "ALPHA   ");
    }
    EXPECT_EQ(readAll(path(".FNA")), "ALPHA   ");
}

}  // namespace
}  // namespace mox::store
