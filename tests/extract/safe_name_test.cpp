// Names from a disk or an archive before they touch the host.
#include <gtest/gtest.h>

#include <string>

#include "core/extract/extraction.h"

namespace mox::extraction {
namespace {

TEST(SafeHostNameTest, NamesThatWouldLeaveTheFolderOrNameADeviceAreMadeHarmless) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"README.TXT", "README.TXT"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"..\\..\\AUTOEXEC.BAT", ".._.._AUTOEXEC.BAT"},
        {"../etc/passwd", ".._etc_passwd"},
        {"C:EVIL.TXT", "C_EVIL.TXT"},
        {"A*B?.TXT", "A_B_.TXT"},
        {"TAB\tNAME", "TAB_NAME"},
        {"TRAIL. . ", "TRAIL"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"AUX.C", "_AUX.C"},
        {"NUL", "_NUL"},
        {"COM1.LOG", "_COM1.LOG"},
        {"LPT9", "_LPT9"},
        {"CLOCK$", "_CLOCK$"},
        {"COM0.TXT", "COM0.TXT"},
        {"CONFIG.SYS", "CONFIG.SYS"},
        {"LPT10", "LPT10"},
        // The trail byte of "ソ" and "表" is 0x5C: no separator.
        {"\x83\x5C\x83\x74\x83\x67.TXT", "\x83\x5C\x83\x74\x83\x67.TXT"},
        {"\x95\x5C.DOC", "\x95\x5C.DOC"},
        // A lead byte cut off at the end is no character.
        {"NAME\x83", "NAME"},
    };
    for (const Case& c : cases) EXPECT_EQ(safeHostName(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace mox::extraction
