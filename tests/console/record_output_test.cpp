/*
 * Checks the machine-readable reports, in which each volume or entry becomes one line of JSON or
 * of tab-separated text. Records are built by hand in the catalogue's own form, passed to a
 * RecordOutput between begin and end, and the collected text is compared byte for byte. The same
 * record goes through both formats, so the cases also show how they differ on missing values: null
 * in JSON, an empty field in the other. The column names and the parsing of format names are
 * checked separately.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "console/record_output.h"

namespace mox::console {
namespace {

using namespace std::string_literals;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The label is given in UTF-8, as the Japanese one below shows. Every other field is fixed, so
// tests that use this record differ only in the label.
store::VolumeRecord volumeRecord(const std::string& label) {
    store::VolumeRecord record;
    record.setLabel(label);
    record.totalBytes = 1457664;
    record.freeBytes = 123456;
    record.entryCount = 7;
    record.labelDate = static_cast<std::uint16_t>(14 << 9 | 3 << 5 | 5);  // 1994-03-05
    record.labelTime = static_cast<std::uint16_t>(12 << 11 | 34 << 5 | 28);
    return record;
}

// The DOS date layout: years since 1980 from bit 9 up, the month from bit 5, the day in the low
// five bits. So 14 is 1994.
constexpr std::uint16_t kDate = 14 << 9 | 3 << 5 | 5;       // 1994-03-05
// Seconds are stored in steps of two, so 28 stands for 56.
constexpr std::uint16_t kTime = 12 << 11 | 34 << 5 | 28;  // 12:34:56

// The defaults let a case give just its four texts and get a dated plain file of 10 bytes on a
// known volume. Cases that need a later argument must spell out the ones before it.
struct Entry {
    Entry(std::string n, std::string x, std::string d, std::string c, std::uint32_t s = 10,
          std::uint16_t dt = kDate, std::uint16_t t = kTime, bool m = false, std::string a = "", bool k = true)
        : name(std::move(n)), extension(std::move(x)), directory(std::move(d)), comment(std::move(c)), size(s),
          date(dt), time(t), member(m), archive(std::move(a)), knownVolume(k) {}
    std::string name, extension, directory, comment;
    std::uint32_t size;
    std::uint16_t date, time;
    bool member;
    std::string archive;
    bool knownVolume;
};

// One entry's record in both forms, from the texts as the catalogue keeps
// them (CP932, keys padded): what another program reads back.
TEST(RecordOutput, EntriesInUtf8WithTheirTextsEscaped) {
    // The s suffix matters: it keeps the zero byte inside a padded name, so "README\0 " has all 8
    // bytes, where a plain literal would stop after 6. In the control byte case the literal is
    // split after \x01, since the e that follows would otherwise be read as another hex digit.
    struct Case {
        const char* what;
        Entry entry;
        const char8_t* json;
        const char8_t* tsv;
    } cases[] = {
        {"plain file",
         {"README\0 "s, "TXT"s, "\\DOCS\\", ""},
         u8R"({"database":"DB","label":"DISK01","directory":"\\DOCS\\","name":"README","extension":"TXT","size":10,"datetime":"1994-03-05T12:34:56","comment":"","archive":null,"edition":null})",
         u8"DB\tDISK01\t\\\\DOCS\\\\\tREADME\tTXT\t10\t1994-03-05T12:34:56\t\t\t"},
        // The trail byte of 表 is a backslash in CP932: escaped only after
        // the text is UTF-8, it stays one character.
        {"Japanese name and comment",
         {"会議\0   "s, "TXT"s, "\\"s, "議事録の表"s},
         u8R"({"database":"DB","label":"DISK01","directory":"\\","name":"会議","extension":"TXT","size":10,"datetime":"1994-03-05T12:34:56","comment":"議事録の表","archive":null,"edition":null})",
         u8"DB\tDISK01\t\\\\\t会議\tTXT\t10\t1994-03-05T12:34:56\t議事録の表\t\t"},
        {"control bytes, quotes and backslashes in a comment",
         {"MEMO\0   "s, "TXT"s, "\\"s, "a\tb\nc\rd\x01" "e\x7f\"q\"\\z"s},
         u8R"({"database":"DB","label":"DISK01","directory":"\\","name":"MEMO","extension":"TXT","size":10,"datetime":"1994-03-05T12:34:56","comment":"a\tb\nc\rd\u0001e\u007f\"q\"\\z","archive":null,"edition":null})",
         u8"DB\tDISK01\t\\\\\tMEMO\tTXT\t10\t1994-03-05T12:34:56\ta\\tb\\nc\\rd\\x01e\\x7f\"q\"\\\\z\t\t"},
        {"bytes that are no CP932 character",
         {"BAD\0    "s, "TXT"s, "\\"s, "x\xFFy\x81"s},
         u8R"({"database":"DB","label":"DISK01","directory":"\\","name":"BAD","extension":"TXT","size":10,"datetime":"1994-03-05T12:34:56","comment":"x�y�","archive":null,"edition":null})",
         u8"DB\tDISK01\t\\\\\tBAD\tTXT\t10\t1994-03-05T12:34:56\tx�y�\t\t"},
        {"archive member without an extension, no date",
         {"NOTES   "s, "   "s, "SUB/"s, ""s, 99, 0, 0, true, "GAME.LZH"},
         u8R"({"database":"DB","label":"DISK01","directory":"SUB/","name":"NOTES","extension":"","size":99,"datetime":null,"comment":"","archive":"GAME.LZH","edition":null})",
         u8"DB\tDISK01\tSUB/\tNOTES\t\t99\t\t\tGAME.LZH\t"},
        {"OASYS document: size and edition in the two halves",
         {"\0       "s, "001"s, "\\"s, "企画書"s, 3u << 16 | 2u},
         u8R"({"database":"DB","label":"DISK01","directory":"\\","name":"","extension":"001","size":3,"datetime":"1994-03-05T12:34:56","comment":"企画書","archive":null,"edition":2})",
         u8"DB\tDISK01\t\\\\\t\t001\t3\t1994-03-05T12:34:56\t企画書\t\t2"},
        {"a volume the list does not hold",
         {"LOST\0   "s, "BIN"s, "\\"s, ""s, 10, kDate, kTime, false, "", false},
         u8R"({"database":"DB","label":null,"directory":"\\","name":"LOST","extension":"BIN","size":10,"datetime":"1994-03-05T12:34:56","comment":"","archive":null,"edition":null})",
         u8"DB\t\t\\\\\tLOST\tBIN\t10\t1994-03-05T12:34:56\t\t\t"},
    };
    // The records below only point to this volume, so it has to outlive the loop.
    const store::VolumeRecord volume = volumeRecord("DISK01");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        search::EntryRecord record;
        record.line.volume = 1;
        record.line.name = c.entry.name;
        record.line.extension = c.entry.extension;
        record.line.directory = c.entry.directory;
        record.line.comment = c.entry.comment;
        // In the OASYS case this is 3 * 65536 + 2 = 196610, and it must come out as size 3 and
        // edition 2. The other cases keep the number whole and have no edition.
        record.line.size = c.entry.size;
        record.line.date = c.entry.date;
        record.line.time = c.entry.time;
        record.line.archiveMember = c.entry.member;
        record.archive = c.entry.archive;
        // A null pointer marks a volume that the list does not hold. The entry is still written,
        // with null or an empty field for its label.
        record.volume = c.entry.knownVolume ? &volume : nullptr;
        for (ReportFormat format : {ReportFormat::Json, ReportFormat::Tsv}) {
            // A new object for each format, so the text holds this one record and nothing from the
            // pass before.
            RecordOutput out(format, "DB");
            ASSERT_TRUE(out.begin({}));
            out.entry(record);
            out.end({});
            // Each record ends in a single newline. The tab-separated text has no heading of its
            // own here; the names come from tsvFieldNames.
            EXPECT_EQ(out.text(), u8(format == ReportFormat::Json ? c.json : c.tsv) + "\n");
        }
    }
}

TEST(RecordOutput, VolumesAndTheDatabaseNameInUtf8) {
    const store::VolumeRecord volume = volumeRecord("資料");
    for (ReportFormat format : {ReportFormat::Json, ReportFormat::Tsv}) {
        // The database name is already UTF-8 and must pass unchanged, while the source path below
        // is CP932 and has to be converted.
        RecordOutput out(format, "/home/me/目録/DISKS");
        // Volume 3 came from an image (a CP932 path), volume 4 from nowhere known.
        out.setSources({{3, "/shelf/\x8e\x91\x97\xbf.HDI#2"}});
        ASSERT_TRUE(out.begin({}));
        // The source is looked up by the second number, here 3 and then 4. The first number does
        // not appear in either format.
        out.volume(1, 3, volume);
        out.volume(2, 4, volume);
        out.end({});
        EXPECT_EQ(out.text(),
                  format == ReportFormat::Json
                      ? u8(u8R"({"database":"/home/me/目録/DISKS","label":"資料","total":1457664,"free":123456,"entries":7,"datetime":"1994-03-05T12:34:56","source":"/shelf/資料.HDI#2"})"
                           "\n"
                           u8R"({"database":"/home/me/目録/DISKS","label":"資料","total":1457664,"free":123456,"entries":7,"datetime":"1994-03-05T12:34:56","source":null})"
                           "\n")
                      : u8(u8"/home/me/目録/DISKS\t資料\t1457664\t123456\t7\t1994-03-05T12:34:56\t/shelf/資料.HDI#2\n"
                           u8"/home/me/目録/DISKS\t資料\t1457664\t123456\t7\t1994-03-05T12:34:56\t\n"));
    }
    // The names stand in the order of the fields in the records above, so a new field has to be
    // added in both places.
    EXPECT_EQ(tsvFieldNames(RecordKind::Volumes), "database\tlabel\ttotal\tfree\tentries\tdatetime\tsource\n");
    EXPECT_EQ(tsvFieldNames(RecordKind::Entries),
              "database\tlabel\tdirectory\tname\textension\tsize\tdatetime\tcomment\tarchive\tedition\n");
}

TEST(ReportFormatNamed, OnlyTheThreeNamesInLowerCase) {
    struct Case {
        const char* word;
        std::optional<ReportFormat> format;
    } cases[] = {
        {"text", ReportFormat::Text}, {"tsv", ReportFormat::Tsv}, {"json", ReportFormat::Json},
        {"JSON", std::nullopt},       {"csv", std::nullopt},      {"", std::nullopt},
        {"jsonl", std::nullopt},
    };
    // The whole word must match: "JSON" fails by its case and "jsonl" by its extra letter. An
    // unknown or empty word gives no format rather than falling back to text.
    for (const Case& c : cases) EXPECT_EQ(reportFormatNamed(c.word), c.format) << c.word;
}

}  // namespace
}  // namespace mox::console
