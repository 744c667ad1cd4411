// The records of the query words (--format tsv, --format json) from the
// built program: disks made by mkfs.fat, mtools, zip and iconv with a
// Japanese name, label and comment and control bytes in a comment; the
// records read back field by field, the JSON by Python's json module, and
// each word's command lines with their exit status, standard output and
// standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/mox_scratch.h"
#include "support/host_files.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

const std::string kMox = MOX_PROGRAM;
const std::string kLabelToolDirectory = MOX_LABEL_TOOL_DIRECTORY;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The lines of a text ended by "\n", without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A TSV field back to its text: \\, \t, \n, \r and \xHH.
std::string unescapeTsv(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        if (c == 't') out += '\t';
        else if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == '\\') out += '\\';
        else if (c == 'x' && i + 2 < field.size() + 1) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            ADD_FAILURE() << "unknown escape in " << field;
        }
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

const char* const kEntryFields[] = {"database", "label",    "directory", "name",    "extension",
                                    "size",     "datetime", "comment",   "archive", "edition"};
const char* const kVolumeFields[] = {"database", "label", "total", "free", "entries", "datetime", "source"};

// Python reads each line with json.loads, which refuses a raw control
// character in a string, checks the keys and their order, and gives the
// values back separated by US, each record ended by RS (null as <null>).
const char* const kPythonReader = R"(import json, sys
data = sys.stdin.buffer.read().decode('utf-8')
assert data == '' or data.endswith('\n'), 'no line end at the end'
keys = sys.argv[1].split(',')
out = []
for line in data.split('\n')[:-1]:
    record = json.loads(line)
    assert isinstance(record, dict) and list(record) == keys, list(record)
    for key in keys:
        value = record[key]
        assert value is None or isinstance(value, (str, int)) and not isinstance(value, bool), (key, value)
    out.append('\x1f'.join('<null>' if record[k] is None else str(record[k]) for k in keys))
sys.stdout.buffer.write(''.join(v + '\x1e' for v in out).encode('utf-8'))
)";

class MoxRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mox-records-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        env_ = testing::prepareMoxScratch(dir_, kLabelToolDirectory);
        fs::create_directories(dir_ / "shelf");
        makeDisks();
        ASSERT_EQ(run({"--register", "--archives", "--database", "A", "../shelf/one.img", "../shelf/docs"}).status, 0);
        ASSERT_EQ(run({"--register", "--database", "B", "../shelf/two.img"}).status, 0);
        writeFile(dir_ / "config/mox/MOX.CFG", "-F=" + (dir_ / "work/A").string() + "\n-F=" + (dir_ / "work/B").string() + "\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A floppy of one dated file (mkfs.fat --invariant dates its label
    // 2015-03-14 09:26:52) and a folder with a Japanese label, a Japanese
    // name, a comment file in CP932 (a Japanese comment, and one with a
    // tab, a control byte and a backslash) and a ZIP.
    void makeDisks() {
        const std::string stamp = "TZ=UTC touch -d '1994-03-05 12:34:56' ";
        const fs::path files = dir_ / "files";
        writeFile(files / "DATA.BIN", "data\n");
        for (const char* image : {"one", "two"}) {
            const std::string path = (dir_ / "shelf" / (std::string(image) + ".img")).string();
            const std::string label = image == std::string("one") ? "ONE" : "TWO";
            ASSERT_TRUE(sh("mkfs.fat -C --invariant -n " + label + " " + quoted(path) + " 720 >/dev/null && " + stamp +
                           quoted((files / "DATA.BIN").string()) + " && TZ=UTC MTOOLS_SKIP_CHECK=1 mcopy -m -i " +
                           quoted(path) + " " + quoted((files / "DATA.BIN").string()) + " ::"));
        }
        const fs::path docs = dir_ / "shelf" / "docs";
        fs::create_directories(docs / "SUB");
        writeFile(docs / u8(u8"会議.TXT"), "x\n");
        writeFile(docs / "MEMO.TXT", "memo\n");
        writeFile(docs / "SUB" / "MAIN.C", "int main;\n");
        writeFile(docs / ".windows-label", u8(u8"資料\n"));
        writeFile(files / "README.TXT", "read me\n");
        writeFile(files / "comments.txt", u8(u8"会議     TXT 議事録の要約\r\n") + "MEMO     TXT tab\there\x01" "end\\x\r\n");
        ASSERT_TRUE(sh("cd " + quoted(files.string()) + " && " + stamp + "README.TXT && TZ=UTC zip -q -X " +
                       quoted((docs / "GAME.ZIP").string()) + " README.TXT && iconv -f UTF-8 -t CP932 comments.txt > " +
                       quoted((docs / "_.hi").string()) + " && cd " + quoted(docs.string()) + " && " + stamp +
                       "* SUB/MAIN.C .windows-label"));
        zipSize_ = std::to_string(fs::file_size(docs / "GAME.ZIP"));
        hiSize_ = std::to_string(fs::file_size(docs / "_.hi"));
    }

    // The program with its standard error apart.
    Outcome run(const std::vector<std::string>& words) {
        const fs::path err = dir_ / "stderr";
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + quoted(err.string()), kMox};
        argv.insert(argv.end(), words.begin(), words.end());
        testing::ProcessResult r = testing::runProcess(argv, nullptr, env_, (dir_ / "work").string(), 60);
        EXPECT_FALSE(r.timedOut);
        return {r.status, r.output, readFile(err)};
    }

    // The records of a JSON Lines text as Python's json module reads them;
    // false when Python is missing.
    bool readByPython(const std::string& jsonLines, const char* const* keys, std::size_t count,
                      std::vector<std::vector<std::string>>& records) {
        std::string keyList;
        for (std::size_t i = 0; i < count; ++i) keyList += (i ? "," : "") + std::string(keys[i]);
        testing::ProcessResult r =
            testing::runProcess({"/usr/bin/env", "python3", "-c", kPythonReader, keyList}, &jsonLines, env_, "", 30);
        if (r.status == 127) return false;
        EXPECT_EQ(r.status, 0) << r.output << "\n" << jsonLines;
        records.clear();
        std::vector<std::string> lines = split(r.output, '\x1e');
        lines.pop_back();
        for (const std::string& line : lines) records.push_back(split(line, '\x1f'));
        return true;
    }

    fs::path dir_;
    std::vector<std::string> env_;
    std::string zipSize_;
    std::string hiSize_;  // of its CP932 bytes
};

using Records = std::vector<std::vector<std::string>>;

TEST_F(MoxRecordsTest, TsvAndJsonHoldTheSameRecordsReadBackFieldByField) {
    const std::string a = (dir_ / "work/A").string();
    const std::string b = (dir_ / "work/B").string();
    const std::string when = "1994-03-05T12:34:56";
    const std::string none = "<null>";
    // Each word's records (TSV's empty field stands for JSON's null).
    struct Case {
        std::vector<std::string> words;
        bool volumes;
        Records expected;
    };
    const std::string docs = u8(u8"資料");
    const Case cases[] = {
        {{"--wild", "*", "--archives", "--all"},
         false,
         {
             {a, "ONE", "\\", "DATA", "BIN", "5", when, "", none, none},
             {a, docs, "\\", "GAME", "ZIP", zipSize_, when, "", none, none},
             {a, docs, "", "README", "TXT", "8", when, "", "GAME.ZIP", none},
             {a, docs, "\\", "MEMO", "TXT", "5", when, "tab\there\x01" "end\\x", none, none},
             {a, docs, "\\", "_", "hi", hiSize_, when, "", none, none},
             {a, docs, "\\", u8(u8"会議"), "TXT", "2", when, u8(u8"議事録の要約"), none, none},
             {a, docs, "\\SUB\\", "MAIN", "C", "10", when, "", none, none},
             {b, "TWO", "\\", "DATA", "BIN", "5", when, "", none, none},
         }},
        {{"--grep", u8(u8"会"), "--database", "A"},
         false,
         {{"A", docs, "\\", u8(u8"会議"), "TXT", "2", when, u8(u8"議事録の要約"), none, none}}},
        {{"--comment", u8(u8"ノ要約"), "--database", "A"},
         false,
         {{"A", docs, "\\", u8(u8"会議"), "TXT", "2", when, u8(u8"議事録の要約"), none, none}}},
        {{"--contents", u8(u8"資料"), "--archives", "--database", "A"},
         false,
         {
             {"A", docs, "\\", "GAME", "ZIP", zipSize_, when, "", none, none},
             {"A", docs, "", "README", "TXT", "8", when, "", "GAME.ZIP", none},
             {"A", docs, "\\", "MEMO", "TXT", "5", when, "tab\there\x01" "end\\x", none, none},
             {"A", docs, "\\", "_", "hi", hiSize_, when, "", none, none},
             {"A", docs, "\\", u8(u8"会議"), "TXT", "2", when, u8(u8"議事録の要約"), none, none},
             {"A", docs, "\\SUB\\", "MAIN", "C", "10", when, "", none, none},
         }},
        {{"--volumes", "--all"},
         true,
         {
             // Each with the image or folder it was registered from.
             {a, "ONE", "730112", "729088", "1", "2015-03-14T09:26:52", (dir_ / "shelf/one.img").string()},
             {a, docs, "2147483647", "2147483647", "6", when, (dir_ / "shelf/docs").string()},
             {b, "TWO", "730112", "729088", "1", "2015-03-14T09:26:52", (dir_ / "shelf/two.img").string()},
         }},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        SCOPED_TRACE(shown);
        const char* const* keys = c.volumes ? kVolumeFields : kEntryFields;
        const std::size_t count = c.volumes ? std::size(kVolumeFields) : std::size(kEntryFields);

        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--format", "tsv"});
        const Outcome tsv = run(words);
        EXPECT_EQ(tsv.status, 0) << tsv.err;
        EXPECT_EQ(tsv.err, "");
        std::vector<std::string> lines = linesOf(tsv.out);
        ASSERT_EQ(lines.size(), c.expected.size() + 1) << tsv.out;
        std::string header;
        for (std::size_t i = 0; i < count; ++i) header += (i ? "\t" : "") + std::string(keys[i]);
        EXPECT_EQ(lines[0], header);
        for (std::size_t r = 0; r < c.expected.size(); ++r) {
            const std::vector<std::string> fields = split(lines[r + 1], '\t');
            ASSERT_EQ(fields.size(), count) << lines[r + 1];
            for (std::size_t f = 0; f < count; ++f) {
                const std::string expected = c.expected[r][f] == none ? "" : c.expected[r][f];
                EXPECT_EQ(unescapeTsv(fields[f]), expected) << "record " << r << " field " << keys[f];
            }
        }

        words = c.words;
        words.insert(words.end(), {"--format", "json"});
        const Outcome json = run(words);
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err, "");
        Records records;
        if (!readByPython(json.out, keys, count, records)) {
            ADD_FAILURE() << "python3 is needed to read the JSON back";
            continue;
        }
        ASSERT_EQ(records.size(), c.expected.size()) << json.out;
        for (std::size_t r = 0; r < c.expected.size(); ++r) {
            ASSERT_EQ(records[r].size(), count);
            for (std::size_t f = 0; f < count; ++f) {
                EXPECT_EQ(records[r][f], c.expected[r][f]) << "record " << r << " field " << keys[f];
            }
        }
        // The same records again: nothing in them changes from run to run.
        EXPECT_EQ(run(words).out, json.out);
    }
}

// Each word in each format, and the formats refused: the exit status is
// grep's, the records come on standard output alone, the complaints on
// standard error alone.
TEST_F(MoxRecordsTest, EachWordInEachFormatWithItsStatusAndStreams) {
    struct Case {
        std::vector<std::string> words;
        int status;
        int lines;                // of standard output; -1: not counted
        const char8_t* starts;    // standard output
        const char8_t* said;      // on standard error; empty: nothing
    };
    const Case cases[] = {
        {{"--wild", "*.TXT"}, 0, -1, u8"MOX Ver", u8""},
        {{"--wild", "*.TXT", "--format", "text"}, 0, -1, u8"MOX Ver", u8""},
        {{"--wild", "*.TXT", "--format", "tsv"}, 0, 3, u8"database\tlabel\tdirectory\tname\t", u8""},
        {{"--wild", "*.TXT", "--format", "json"}, 0, 2,
         u8R"({"database":"A","label":"資料","directory":"\\","name":"MEMO","extension":"TXT","size":5,)", u8""},
        {{"--wild", "*.TXT", "--archives", "--format", "json"}, 0, 4, u8R"({"database":"A","label":"資料")", u8""},
        {{"--grep", "MEMO", "--format", "tsv"}, 0, 2, u8"database\tlabel\t", u8""},
        {{"--grep", "MEMO", "--format", "json"}, 0, 1, u8R"({"database":"A","label":"資料")", u8""},
        {{"--comment", u8(u8"要約"), "--format", "tsv"}, 0, 2, u8"database\t", u8""},
        {{"--comment", u8(u8"要約"), "--format", "json"}, 0, 1, u8R"({"database":"A","label":"資料","directory":"\\","name":"会議")", u8""},
        {{"--volumes", "--format", "tsv"}, 0, 3, u8"database\tlabel\ttotal\tfree\tentries\tdatetime\tsource\nA\tONE\t730112\t729088\t1\t2015-03-14T09:26:52\t/", u8""},
        {{"--volumes", "--format", "json"}, 0, 2, u8R"({"database":"A","label":"ONE","total":730112,"free":729088,"entries":1,"datetime":"2015-03-14T09:26:52","source":"/)", u8""},
        {{"--contents", "one", "--format", "tsv"}, 0, 2, u8"database\tlabel\tdirectory\tname\textension\tsize\tdatetime\tcomment\tarchive\tedition\nA\tONE\t\\\\\tDATA\tBIN\t5\t1994-03-05T12:34:56\t\t\t\n", u8""},
        {{"--contents", "one", "--format", "json"}, 0, 1, u8R"({"database":"A","label":"ONE","directory":"\\","name":"DATA","extension":"BIN","size":5,"datetime":"1994-03-05T12:34:56","comment":"","archive":null,"edition":null})", u8""},
        // Nothing found: TSV's field names alone, JSON nothing at all.
        {{"--wild", "NOSUCH", "--format", "tsv"}, 1, 1, u8"database\t", u8""},
        {{"--wild", "NOSUCH", "--format", "json"}, 1, 0, u8"", u8""},
        {{"--contents", "NONE", "--format", "json"}, 1, 0, u8"", u8""},
        // A database that cannot be read: the others' records, status 2.
        {{"--grep", "MEMO", "--database", "MISSING", "--format", "json"}, 2, 1, u8R"({"database":"A",)",
         u8"MISSING は存在しないか，何も登録されていません"},
        {{"--volumes", "--format", "xml"}, 2, 0, u8"", u8"xml という形式はありません（--format は text，tsv，json のどれかです）"},
        {{"--volumes", "--format", "JSON"}, 2, 0, u8"", u8"JSON という形式はありません"},
        {{"--volumes", "--format"}, 2, 0, u8"", u8"--format には値が要ります"},
        {{"--format", "json", "--volumes"}, 2, 0, u8"", u8"--format は mox の語ではありません"},
        {{"--register", "--format", "json", "--database", "C", "../shelf/two.img"}, 2, 0, u8"",
         u8"--format は --register に使えません"},
    };
    for (const Case& c : cases) {
        // Database A right after the query's own words (the missing one's
        // row names it second).
        std::vector<std::string> words = c.words;
        const bool query = words[0] != "--format" && words[0] != "--register";
        if (query) words.insert(words.begin() + (words[0] == "--volumes" ? 1 : 2), {"--database", "A"});
        std::string shown;
        for (const std::string& w : words) shown += w + " ";
        SCOPED_TRACE(shown);
        const Outcome r = run(words);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.lines >= 0) {
            EXPECT_EQ(linesOf(r.out).size(), static_cast<std::size_t>(c.lines)) << r.out;
        }
        EXPECT_EQ(r.out.substr(0, u8(c.starts).size()), u8(c.starts)) << r.out;
        if (u8(c.said).empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(u8(c.said)), std::string::npos) << r.err;
        }
        // Records are for programs: no colours, no progress, no header time.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        if (std::find(words.begin(), words.end(), "--format") != words.end()) {
            EXPECT_EQ(r.out.find("MOX Ver") == 0, std::find(words.begin(), words.end(), "text") != words.end());
        }
    }
    // The text form is the default, line for line (the header's time aside).
    const Outcome plain = run({"--wild", "*.TXT", "--database", "A"});
    const Outcome text = run({"--wild", "*.TXT", "--database", "A", "--format", "text"});
    EXPECT_EQ(plain.out.substr(plain.out.find('\n')), text.out.substr(text.out.find('\n')));
}

}  // namespace
}  // namespace mox
