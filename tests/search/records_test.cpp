#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/search/records.h"

namespace mox::search {
namespace {

constexpr std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t dosTime(int hour, int minute, int twoSeconds) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | twoSeconds);
}

// Only a real calendar date and clock time becomes a datetime: a program
// that reads one must never be handed "1980-00-00".
TEST(IsoDateTime, RealDatesOnly) {
    struct Case {
        std::uint16_t date;
        std::uint16_t time;
        const char* expected;
    } cases[] = {
        {dosDate(1994, 3, 5), dosTime(12, 34, 28), "1994-03-05T12:34:56"},
        {dosDate(1980, 1, 1), dosTime(0, 0, 0), "1980-01-01T00:00:00"},
        {dosDate(2107, 12, 31), dosTime(23, 59, 29), "2107-12-31T23:59:58"},
        {dosDate(2000, 2, 29), 0, "2000-02-29T00:00:00"},  // leap: divisible by 400
        {dosDate(1996, 2, 29), 0, "1996-02-29T00:00:00"},
        {dosDate(2100, 2, 29), 0, ""},  // no leap year
        {dosDate(1995, 2, 29), 0, ""},
        {dosDate(1994, 4, 31), 0, ""},
        {0, 0, ""},  // no date at all
        {dosDate(1994, 0, 5), 0, ""},
        {dosDate(1994, 13, 5), 0, ""},
        {dosDate(1994, 3, 0), 0, ""},
        {dosDate(1994, 3, 5), dosTime(24, 0, 0), ""},
        {dosDate(1994, 3, 5), dosTime(12, 60, 0), ""},
        {dosDate(1994, 3, 5), dosTime(12, 0, 30), ""},  // 60 seconds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoDateTime(c.date, c.time), c.expected) << std::hex << c.date << " " << c.time;
    }
}

// Names and extensions as the dictionaries keep them: padded with spaces
// without a dot, ended by a NUL with one.
TEST(DosFileName, TheStoredKeysAsDosWritesTheName) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::string extension;
        const char* expected;
    } cases[] = {
        {"README\0 "s, "TXT"s, "README.TXT"},
        {"README  "s, "   "s, "README"},
        {"GAME\0   "s, "C\0 "s, "GAME.C"},
        {"LONGNAME"s, "LZH"s, "LONGNAME.LZH"},
        {"\0       "s, "TXT"s, ".TXT"},
        {"会議\0   "s, "TXT"s, "会議.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(dosFileName(c.name, c.extension), c.expected) << c.expected;
}

}  // namespace
}  // namespace mox::search
