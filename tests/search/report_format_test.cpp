/*
 * Pins the exact text of report lines: dates, times, sizes, disk lines, entry lines and the banner
 * line. The small formatters come first, because their fixed widths (8 for a date or time, at
 * least 11 for a size) add up to the columns expected of the longer lines. Entry lines take the
 * volume list from a fixture and go through a sink, either into a string or into a temporary file.
 * Widths are counted in bytes, so a double-byte character takes two columns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/search/report_format.h"
#include "support/report_sinks.h"

namespace mox::search {
namespace {

using testing::FileSink;
using testing::StringSink;

// Makes padding countable: an expected line can state the sum of its column widths instead of a
// long run of blanks.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

TEST(FormatDate, YearMonthDayWithTwoDigitYear) {
    struct Case {
        // Packed as year since 1980 in the top seven bits, month in four, day in five. 0x1A2F
        // splits into 13, 1 and 15, hence 93-01-15. No field is validated, so zero gives month 00
        // and day 00.
        std::uint16_t date;
        const char* expected;
    } cases[] = {
        {0x0000, "80-00-00"},
        {0x1A2F, "93-01-15"},
        {(19 << 9) | (12 << 5) | 31, "99-12-31"},
        {(20 << 9) | (1 << 5) | 1, "00-01-01"},
        {(27 << 9) | (7 << 5) | 7, "07-07-07"},
        {0xFFFF, "07-15-31"},  // 2107 and fields out of range stay two digits
    };
    for (const Case& c : cases) EXPECT_EQ(formatDate(c.date), c.expected) << c.date;
}

TEST(FormatTime, HoursMinutesAndDoubledSeconds) {
    struct Case {
        // Hours sit above bit 11, minutes above bit 5, and the low five bits count two-second
        // steps: 0x0011 is 17 steps, shown as 34 seconds.
        std::uint16_t time;
        const char* expected;
    } cases[] = {
        {0x0000, "00:00:00"},
        {0x6000, "12:00:00"},
        {0x0011, "00:00:34"},
        {(23 << 11) | (59 << 5) | 29, "23:59:58"},
        {0x001F, "00:00:62"},  // an invalid seconds field shows as it is
    };
    for (const Case& c : cases) EXPECT_EQ(formatTime(c.time), c.expected) << c.time;
}

// Eleven columns is a minimum, not a limit. 999,999,999 fills it exactly, and a ten-digit value
// widens to 13 characters, so lines holding one shift to the right.
TEST(FormatSize, ThousandsSeparatedInElevenColumns) {
    struct Case {
        std::uint32_t size;
        const char* expected;
    } cases[] = {
        {0, "          0"},
        {999, "        999"},
        {1000, "      1,000"},
        {1001, "      1,001"},
        {123456, "    123,456"},
        {999999, "    999,999"},
        {1000000, "  1,000,000"},
        {1457664, "  1,457,664"},
        {999999999, "999,999,999"},
        // Ten digits: grouped by threes all the same.
        {1000000000, "1,000,000,000"},
        {2147483647u, "2,147,483,647"},
        {4294967295u, "4,294,967,295"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatSize(c.size), c.expected) << c.size;
}

TEST(FormatDiskLine, BytesFormAndPercentageForm) {
    struct Case {
        const char* label;
        // Zero, or a value with the top bit set, selects the percentage form, which shows neither
        // date nor time.
        std::uint32_t total;
        // Free bytes in the byte form, but the percentage itself when the total selects the other
        // form: 45 is printed as 45 ％.
        std::uint32_t freeBytes;
        // In the percentage form label, padding and number add up to 54: 6 + 46 + 2 for DISK01, 16
        // + 35 + 3 for the 16-byte label.
        std::string expected;
    } cases[] = {
        {"DISK01", 1457664, 123456, "DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残"},
        {"DISK01BACKU", 1457664, 0, "DISK01BACKU 93-01-15 12:00:00           0 /  1,457,664 Byte 残"},
        // A longer label is not cut; it pushes the figures to the right.
        {"LONGER-LABEL", 1000, 0, "LONGER-LABEL 93-01-15 12:00:00           0 /      1,000 Byte 残"},
        // A folder's figures (capped at 2,147,483,647): apart from the slash.
        {"FOLDER", 2147483647u, 2147483647u, "FOLDER      93-01-15 12:00:00 2,147,483,647 / 2,147,483,647 Byte 残"},
        {"DISK01", 0, 45, "DISK01" + spaces(10 + 30 + 6) + "45 ％ 使用"},
        // A total that is negative as a signed number: a damaged record.
        {"DISK01", 0x80000000u, 45, "DISK01" + spaces(46) + "45 ％ 使用"},
        {"OASYS-VOLUME-16B", 0, 100, "OASYS-VOLUME-16B" + spaces(35) + "100 ％ 使用"},
    };
    for (const Case& c : cases) {
        std::string line = formatDiskLine(c.label, 0x1A2F, 0x6000, c.total, c.freeBytes);
        EXPECT_EQ(line, c.expected) << c.label;
    }
}

TEST(FormatDiskLine, FiguresEndInColumn54) {
    for (std::uint32_t total : {0u, 1457664u}) {
        std::string line = formatDiskLine("A", 0, 0, total, 999999);
        std::string tail = total ? " Byte 残" : " ％ 使用";
        // Must stop the test on failure, since substr(54) throws on a line shorter than 54 bytes.
        ASSERT_EQ(line.size(), 54 + tail.size());
        EXPECT_EQ(line.substr(54), tail);
    }
}

// Both overloads must hand on the same five fields. Total and free differ, so swapping them would
// show; the line prints free first.
TEST(FormatDiskLine, FromVolumeRecordAndCurrentDisk) {
    store::VolumeRecord record;
    record.setLabel("DISK01");
    record.labelDate = 0x1A2F;
    record.labelTime = 0x6000;
    record.totalBytes = 1457664;
    record.freeBytes = 123456;
    store::CurrentDisk disk;
    disk.label = "DISK01";
    disk.labelDate = 0x1A2F;
    disk.labelTime = 0x6000;
    disk.totalBytes = 1457664;
    disk.freeBytes = 123456;
    std::string expected = "DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残";
    EXPECT_EQ(formatDiskLine(record), expected);
    EXPECT_EQ(formatDiskLine(disk), expected);
}

class EntryLineTest : public ::testing::Test {
protected:
    // Both records carry number 3 under different labels, so a lookup that took the later one
    // would print OTHER. The count is a separate field and has to agree with the entries pushed.
    void SetUp() override {
        store::VolumeRecord record;
        record.setLabel("DISK01");
        volumes_.volumes.push_back({3, record});
        record.setLabel("OTHER");
        volumes_.volumes.push_back({3, record});  // the first match counts
        volumes_.count = 2;
    }

    static EntryLine file(std::string_view comment = {}, bool member = false) {
        EntryLine e;
        e.volume = 3;
        e.name = "README";
        e.extension = "TXT";
        e.size = 1234;
        e.date = 0x1A2F;
        e.time = 0x6000;
        // A member's path is relative to its archive and has no leading backslash.
        e.directory = member ? "DOCS\\" : "\\DOCS\\";
        e.comment = comment;
        e.archiveMember = member;
        return e;
    }
    // Unlike file(), leaves the name empty and sets no directory; the number 001 travels in the
    // extension.
    static EntryLine document(std::string_view title) {
        EntryLine e;
        e.volume = 3;
        e.name = "";
        e.extension = "001";
        // Two numbers in one field. With a title the line shows the high half, 3, in the size
        // column and the low half, 2, before 版. Without a title the whole value is printed as one
        // size, 196,610.
        e.size = (3u << 16) | 2u;
        e.date = 0x1A2F;
        e.time = 0x6000;
        e.comment = title;
        return e;
    }

    store::VolumeList volumes_;
};

// The second line's indent is the width of what precedes the comment: 8 + 1 + 3 + 1 = 13 for name
// and extension, plus 13 for an 11-column label and its colon, giving 26. The "- " of a member is
// not added to it.
TEST_F(EntryLineTest, LinesOfEveryKindInBothModes) {
    const std::string body = "      1,234 93-01-15 12:00:00 ";
    EntryLine unknownVolume = file();
    // No record has number 9, so the label column shows "?" at its usual width.
    unknownVolume.volume = 9;
    EntryLine rawKeys = file();
    // The explicit length keeps the bytes after the NUL in the view; the line must stop at the NUL
    // and pad with blanks instead.
    rawKeys.name = std::string_view("README\0 ", 8);
    rawKeys.extension = std::string_view("C\0 ", 3);
    EntryLine noExtension = file();
    noExtension.name = "MAKEFILE";
    // A blank extension still takes its three columns, so the size stays aligned with other
    // entries.
    noExtension.extension = "   ";
    EntryLine untitled = document("");

    struct Case {
        const char* what;
        EntryLine entry;
        // A volume number leaves the label column out; -1 means all volumes and puts it in.
        int selected;
        std::string expected;
    } cases[] = {
        {"file, one volume", file(), 3, "README   TXT " + body + "\\DOCS\\\n"},
        {"file, all volumes", file(), -1, "DISK01     : README   TXT " + body + "\\DOCS\\\n"},
        {"commented file, one volume", file("説明"), 3,
         "README   TXT 説明\n" + spaces(13) + body + "\\DOCS\\\n"},
        {"commented file, all volumes", file("説明"), -1,
         "DISK01     : README   TXT 説明\n" + spaces(26) + body + "\\DOCS\\\n"},
        {"member, one volume", file({}, true), 3, "- README   TXT " + body + "DOCS\\\n"},
        {"member, all volumes", file({}, true), -1, spaces(13) + "- README   TXT " + body + "DOCS\\\n"},
        {"commented member, all volumes", file("説明", true), -1,
         spaces(13) + "- README   TXT 説明\n" + spaces(26) + body + "DOCS\\\n"},
        {"document, one volume", document("企画書"), 3,
         "001 企画書\n" + spaces(13) + "          3 93-01-15 12:00:00   2 版\n"},
        {"document, all volumes", document("企画書"), -1,
         "DISK01" + spaces(10) + ": 001 企画書\n" + spaces(26) + "          3 93-01-15 12:00:00   2 版\n"},
        {"document without title", untitled, 3, spaces(9) + "001     196,610 93-01-15 12:00:00 \n"},
        {"unknown volume", unknownVolume, -1, "?          : README   TXT " + body + "\\DOCS\\\n"},
        {"dictionary keys", rawKeys, 3, "README   C   " + body + "\\DOCS\\\n"},
        {"no extension", noExtension, 3, "MAKEFILE     " + body + "\\DOCS\\\n"},
    };
    for (const Case& c : cases) {
        StringSink sink;
        writeEntryLine(sink, c.entry, c.selected, volumes_);
        EXPECT_EQ(sink.text, c.expected) << c.what;
    }
}

TEST_F(EntryLineTest, SizeOfSecondLineStartsUnderTheComment) {
    std::string text = entryLineText(file("COMMENT"), 3, volumes_);
    std::size_t secondLine = text.find('\n') + 1;
    // The searched text includes the size's own padding, so the match gives the start of the
    // 11-column field, not of the digit. Both sides are 13 here.
    EXPECT_EQ(text.find("COMMENT"), text.find("      1,234", secondLine) - secondLine);
}

TEST_F(EntryLineTest, FileSinkWritesTheTextAsItIs) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    FileSink sink(stream);
    writeEntryLine(sink, file("説明"), -1, volumes_);
    // Needed between writing and reading the same stream; it also flushes what the sink wrote.
    std::rewind(stream);
    char buffer[256] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, n), entryLineText(file("説明"), -1, volumes_));
}

TEST(ReportHeaderLine, BannerInFiftyFourColumnsThenEnglishDate) {
    // The last field is the weekday counted from Sunday as 0, so 5 is Fri and 6 is Sat.
    LocalTime friday{1993, 1, 15, 12, 0, 0, 5};
    LocalTime early{2026, 12, 5, 7, 8, 9, 6};
    const std::string banner = "MOX Ver 1.06  (C) 1993-2026 MOX developers";
    // Guards the subtractions below: they are unsigned and would wrap to a huge padding if the
    // banner were longer than 54.
    ASSERT_LE(banner.size(), 54u);
    EXPECT_EQ(reportHeaderLine(friday, HeaderForm::Console),
              banner + spaces(54 - banner.size()) + "Fri Jan 15 12:00:00 1993\n\n");
    EXPECT_EQ(reportHeaderLine(friday, HeaderForm::Window),
              banner + spaces(54 - banner.size()) + "Fri Jan 15 12:00:00 1993\n");
    EXPECT_EQ(reportHeaderLine(early, HeaderForm::Window).substr(54), "Sat Dec 05 07:08:09 2026\n");
}

// The clock differs on every run, so only ranges can be checked; a machine set to a year before
// 2024 fails here.
TEST(ReportHeaderLine, CurrentTimeIsAPlausibleDate) {
    LocalTime now = currentLocalTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.weekday, 0);
    EXPECT_LE(now.weekday, 6);
}

}  // namespace
}  // namespace mox::search
