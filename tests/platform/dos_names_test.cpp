/*
 * Checks 8.3 naming from tables: which names already count as short, and which alias a long name
 * gets. The alias cases share one ShortAliases object, so each result depends on the names added
 * or handed out before it and the rows must keep their order. A second object starts numbering
 * afresh.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mox::platform {
namespace {

TEST(DosNamesTest, ShortNamesAreThoseDosHoldsAsTheyStand) {
    struct Case {
        const char* name;
        bool isShort;
    };
    const Case cases[] = {
        {"README.TXT", true},      {"readme.txt", true},     {"NOEXT", true},        {"A.B", true},
        {"\x95\x5C\x8E\xA6.TXT", true},  // 表示.TXT: a 0x5C trail byte is no backslash
        {"LONGNAME1.TXT", false},  {"NAME.TEXT", false},     {"A.B.C", false},       {"WITH SPACE", false},
        {"PLUS+.TXT", false},      {".profile", false},      {"NAME.", false},       {"", false},
        {"\x83\x81\x83\x82\x83\x81\x83\x82\x83", false},  // a double-byte character cut at the end
    };
    for (const Case& c : cases) EXPECT_EQ(isShortName(c.name), c.isShort) << c.name;
}

TEST(DosNamesTest, AliasesAreMadeAsWindowsMakesThemAndStayUnique) {
    ShortAliases aliases;
    aliases.add("LONGFI~3.TEX");  // an 8.3 name of the directory that looks like one
    struct Case {
        const char* longName;
        const char* alias;
    };
    // The first two names take ~1 and ~2; ~3 is held by the added name, so the third gets ~4. In
    // "a.b.c.d" only the last dot starts an extension, and the others vanish.
    const Case cases[] = {
        {"long file name.text", "LONGFI~1.TEX"},
        {"long file name 2.text", "LONGFI~2.TEX"},
        {"long file name 3.text", "LONGFI~4.TEX"},
        {".profile", "PROFIL~1"},
        {"a.b.c.d", "ABC~1.D"},
        {"x+y=z;1.c", "X_Y_Z_~1.C"},
        {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B.txt", "\x93\xFA\x96\x7B\x8C\xEA~1.TXT"},
        {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B" "2.txt", "\x93\xFA\x96\x7B\x8C\xEA~2.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(aliases.aliasFor(c.longName), c.alias) << c.longName;
    // From the tenth on, five bytes and two digits.
    ShortAliases many;
    std::vector<std::string> made;
    // The same long name gets a new alias on each call, so aliasFor hands out names and is no
    // lookup.
    for (int i = 0; i < 11; ++i) made.push_back(many.aliasFor("verylongname.doc"));
    EXPECT_EQ(made[0], "VERYLO~1.DOC");
    EXPECT_EQ(made[8], "VERYLO~9.DOC");
    EXPECT_EQ(made[9], "VERYL~10.DOC");
    EXPECT_EQ(made[10], "VERYL~11.DOC");
}

}  // namespace
}  // namespace mox::platform
