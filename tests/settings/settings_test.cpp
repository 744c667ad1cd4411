/*
 * Checks how settings are put together from option letters. setOption applies one letter with its
 * value, and the configuration file, the argument list and the single command string are each
 * broken into such pairs. Some rules recur at every level: the first database name wins while
 * switches can be set again, other texts are cut to fixed lengths, and a database name the host
 * cannot open is refused instead of cut. Further tests write the start-up options into a profile
 * and read them back, and bring the database name into its final form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings/settings.h"
#include "platform/environment.h"
#include "platform/host.h"

namespace mox {
namespace {

// Writes a configuration file (ASCII content reads the same on every host).
std::string writeFile(const std::string& dir, const std::string& name, const std::string& text) {
    // Binary mode brings the text to the disk byte for byte, so a test decides itself between \n
    // and \r\n.
    std::string path = dir + "/" + name;
    std::FILE* f = platform::openFile(path, "wb");
    // ASSERT cannot be used in a function that returns a value, so the failure is only recorded
    // here and f is tested again before writing.
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// The options of a case are applied in order to one Settings object, so a case can show what a
// second value does to the first. A nullopt is a letter without a value and differs from an empty
// one: for A the first switches on, the second changes nothing.
struct OptionCase {
    const char* what;
    std::vector<std::pair<char, std::optional<std::string>>> options;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    Settings (*expected)();
};

Settings withArchives(bool on) {
    Settings s = defaultSettings();
    s.archives = on;
    return s;
}

// A field added to Settings has to be added here as well, or a wrong change to it goes unnoticed.
void expectSameSettings(const Settings& a, const Settings& b, const char* what) {
    EXPECT_EQ(a.databaseName, b.databaseName) << what;
    EXPECT_EQ(a.viewerCommand, b.viewerCommand) << what;
    EXPECT_EQ(a.editorCommand, b.editorCommand) << what;
    EXPECT_EQ(a.printCommand, b.printCommand) << what;
    EXPECT_EQ(a.commentFileName, b.commentFileName) << what;
    EXPECT_EQ(a.labelPrefix, b.labelPrefix) << what;
    EXPECT_EQ(a.oasysTool, b.oasysTool) << what;
    EXPECT_EQ(a.oasys, b.oasys) << what;
    EXPECT_EQ(a.archives, b.archives) << what;
    EXPECT_EQ(a.directories, b.directories) << what;
}

// The letters o and O are two different options, a switch and a tool text, whereas a and A are
// one. Quotes are removed before a text is cut: the quoted ABCDEFGHIJ gives ABCDEFG, where the
// reverse order would leave a quote and six letters.
TEST(SetOption, AppliesEachLetterByItsRules) {
    const OptionCase cases[] = {
        {"A=YES", {{'A', "YES"}}, [] { return withArchives(true); }},
        {"a yes", {{'a', "yes"}}, [] { return withArchives(true); }},
        {"A Yes", {{'A', "Yes"}}, [] { return withArchives(true); }},
        {"A absent", {{'A', std::nullopt}}, [] { return withArchives(true); }},
        {"A then NO", {{'A', "YES"}, {'A', "NO"}}, [] { return withArchives(false); }},
        {"A MAYBE keeps", {{'A', "YES"}, {'A', "MAYBE"}}, [] { return withArchives(true); }},
        {"A empty keeps", {{'A', ""}}, [] { return withArchives(false); }},
        {"G", {{'g', std::nullopt}}, [] { Settings s = defaultSettings(); s.directories = true; return s; }},
        {"o switch", {{'o', "X"}}, [] { Settings s = defaultSettings(); s.oasys = true; return s; }},
        {"O tool", {{'O', "X"}}, [] { Settings s = defaultSettings(); s.oasysTool = "X"; return s; }},
        {"L cut to 7", {{'L', "ABCDEFGHIJ"}}, [] { Settings s = defaultSettings(); s.labelPrefix = "ABCDEFG"; return s; }},
        {"D cut to 15", {{'d', "12345678901234567890"}},
         [] { Settings s = defaultSettings(); s.commentFileName = "123456789012345"; return s; }},
        {"V cut to 39", {{'V', std::string(50, 'v')}},
         [] { Settings s = defaultSettings(); s.viewerCommand = std::string(39, 'v'); return s; }},
        // A cut never splits a double-byte character: 38 bytes, then a pair.
        {"E cut at a character", {{'e', std::string(38, 'e') + "表"}},
         [] { Settings s = defaultSettings(); s.editorCommand = std::string(38, 'e'); return s; }},
        {"P absent is empty", {{'P', std::nullopt}}, [] { Settings s = defaultSettings(); s.printCommand = ""; return s; }},
        {"first F wins", {{'F', "A"}, {'f', "B"}}, [] { Settings s = defaultSettings(); s.databaseName = "A"; return s; }},
        // A path is never cut: a cut one names another folder.
        {"F of 100 bytes whole", {{'F', "dir/" + std::string(96, 'x')}},
         [] { Settings s = defaultSettings(); s.databaseName = "dir/" + std::string(96, 'x'); return s; }},
        {"unknown letter", {{'Z', "1"}, {'?', "1"}}, [] { return defaultSettings(); }},
        // One pair of quotes around a value holds it together and goes; a
        // quote inside it, or one alone, stays.
        {"F quoted", {{'F', "\"C:\\MY DB\\X\""}},
         [] { Settings s = defaultSettings(); s.databaseName = "C:\\MY DB\\X"; return s; }},
        {"V quote inside", {{'V', "ed \"a b\""}},
         [] { Settings s = defaultSettings(); s.viewerCommand = "ed \"a b\""; return s; }},
        {"V two pairs, one goes", {{'V', "\"\"x\"\""}},
         [] { Settings s = defaultSettings(); s.viewerCommand = "\"x\""; return s; }},
        {"V one quote alone", {{'V', "\""}}, [] { Settings s = defaultSettings(); s.viewerCommand = "\""; return s; }},
        {"V quoted empty", {{'V', "\"\""}}, [] { Settings s = defaultSettings(); s.viewerCommand = ""; return s; }},
        {"L quoted, then cut", {{'L', "\"ABCDEFGHIJ\""}},
         [] { Settings s = defaultSettings(); s.labelPrefix = "ABCDEFG"; return s; }},
        {"A quoted YES", {{'A', "\"YES\""}}, [] { return withArchives(true); }},
    };
    for (const OptionCase& c : cases) {
        Settings s = defaultSettings();
        for (const auto& [letter, value] : c.options) {
            // The view points into the string owned by the case, which outlives the call. A
            // missing value has to be passed on as nullopt, since an empty text would follow
            // another rule.
            setOption(s, letter, value ? std::optional<std::string_view>(*value) : std::nullopt);
        }
        expectSameSettings(s, c.expected(), c.what);
    }
}

// A component no host opens (every file system limits one to 255 units).
const std::string kTooLongName = "dir/" + std::string(300, 'x');

TEST(SetOption, RefusesADatabaseNameTheHostCannotOpenAndKeepsTheOldOne) {
    // A component of 150 bytes passes. The 252 bytes below would pass on their own, but with the
    // four of ".VOL" they make 256, one more than the limit of 255.
    EXPECT_TRUE(databaseNameFits("dir/" + std::string(150, 'x')));
    EXPECT_FALSE(databaseNameFits(kTooLongName));
    // The extension counts: the name with ".VOL" has to fit.
    EXPECT_FALSE(databaseNameFits(std::string(252, 'x')));

    Settings s = defaultSettings();
    EXPECT_FALSE(setOption(s, 'F', kTooLongName));
    EXPECT_EQ(s.databaseName, "");
    // A refused name does not count as the first one, so the next F is still taken.
    EXPECT_TRUE(setOption(s, 'f', "B"));
    EXPECT_EQ(s.databaseName, "B");
    // Once a name holds, a later F is not looked at.
    EXPECT_TRUE(setOption(s, 'F', kTooLongName));
    EXPECT_EQ(s.databaseName, "B");
    EXPECT_TRUE(setOption(s, 'V', std::string(300, 'v')));  // other texts are still cut

    // The message shows the refused name whole, although it is far longer than any text setting
    // may be.
    const Failure refused = databaseNameRefused(kTooLongName);
    EXPECT_EQ(refused.kind, FailureKind::PathTooLong);
    EXPECT_EQ(messages::boxText(refused), "★エラー★　" + kTooLongName + " はパス名が長すぎて開けません");
}

// The lines accepted here begin with - or / and a letter; a single blank in front is enough to
// make a line no option. After the letter one "=" or a run of spaces is skipped. The line end is
// dropped, and a letter with nothing behind it gives an empty text.
TEST(ConfigurationFile, OptionLinesAreTakenByTheirFirstCharacters) {
    struct Case {
        const char* piece;
        std::optional<OptionLine> expected;
    };
    const Case cases[] = {
        {"-A=YES\n", OptionLine{'A', "YES"}},
        {"/A yes\n", OptionLine{'A', "yes"}},
        {"-F=C:\\DB\\WORK\n", OptionLine{'F', "C:\\DB\\WORK"}},
        {"-F==X\n", OptionLine{'F', "=X"}},                // only one "=" is skipped
        {"-V  more <  \n", OptionLine{'V', "more <  "}},   // trailing spaces stay
        {"-A\n", OptionLine{'A', ""}},
        {"-A", OptionLine{'A', ""}},
        {"[MOX]\n", std::nullopt},
        {"; remark\n", std::nullopt},
        {"\n", std::nullopt},
        {"-\n", std::nullopt},
        {" -A\n", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = optionLine(c.piece);
        // This check has to be fatal: after it either both sides have a value or neither has, so
        // c.expected can be dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.piece;
        if (got) {
            EXPECT_EQ(got->letter, c.expected->letter) << c.piece;
            EXPECT_EQ(got->value, c.expected->value) << c.piece;
        }
    }
}

// Each test has a directory of its own, so a MOX.CFG written by one test cannot be read by
// another.
class ConfigurationFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = platform::makeTemporaryDirectory(); ASSERT_FALSE(dir_.empty()); }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::u8path(dir_)); }
    std::string dir_;
};

// Two opposite rules meet in one file: the first F stays, while the later "/a yes" overrides
// "-A=NO". readDatabaseList follows neither and returns every F line in file order.
TEST_F(ConfigurationFileTest, FirstDatabaseLineWinsOverLaterLinesAndTheCommandLine) {
    std::string path = writeFile(dir_, "MOX.CFG", "[MOX]\n-F=A\n-F=B\n-A=NO\n/a yes\n-L  PFX\n");
    Settings s;
    loadSettings(s, path);
    EXPECT_EQ(s.databaseName, "A");
    EXPECT_TRUE(s.archives);
    EXPECT_EQ(s.labelPrefix, "PFX");
    setOption(s, 'F', "B");  // the command line comes after the file
    EXPECT_EQ(s.databaseName, "A");
    EXPECT_EQ(readDatabaseList(path), (std::vector<std::string>{"A", "B"}));
}

// A \r left on the value would become part of the database name, and with it of every file name
// built from that name.
TEST_F(ConfigurationFileTest, WindowsLineEndsAreLineEnds) {
    std::string path = writeFile(dir_, "MOX.CFG", "-F=C:\\DB\\WORK\r\n-V=more <\r\n");
    Settings s;
    loadSettings(s, path);
    EXPECT_EQ(s.databaseName, "C:\\DB\\WORK");
    EXPECT_EQ(s.viewerCommand, "more <");
}

// The pair is removed behind "=" as well as behind a space. In the E line the quotes enclose only
// part of the value and stay. The list drops them too, so a name taken from it has the same form
// as the one loadSettings stores.
TEST_F(ConfigurationFileTest, QuotesAroundAValueAreRemoved) {
    std::string path = writeFile(dir_, "MOX.CFG", "-F=\"C:\\MY DB\\X\"\n-F \"B\"\n-V \"more <\"\n-E=ed \"a\"\n");
    Settings s;
    loadSettings(s, path);
    EXPECT_EQ(s.databaseName, "C:\\MY DB\\X");
    EXPECT_EQ(s.viewerCommand, "more <");
    EXPECT_EQ(s.editorCommand, "ed \"a\"");
    EXPECT_EQ(readDatabaseList(path), (std::vector<std::string>{"C:\\MY DB\\X", "B"}));
}

TEST_F(ConfigurationFileTest, LongLinesAreReadInPiecesOf79Bytes) {
    // The rest after 79 bytes is a line of its own, and counts when it
    // starts like an option line.
    std::string first = "-V" + std::string(77, 'x');
    // "-V" and 77 x fill the first piece exactly, so the second begins with "-L". The viewer text
    // is then cut once more, from 77 to 39 bytes, by its own limit.
    std::string path = writeFile(dir_, "MOX.CFG", first + "-Lpiece\n");
    Settings s;
    loadSettings(s, path);
    EXPECT_EQ(s.viewerCommand, std::string(39, 'x'));
    EXPECT_EQ(s.labelPrefix, "piece");
}

TEST_F(ConfigurationFileTest, ADatabaseLineIsReadWhole) {
    // Pieces of 79 bytes would cut this path and make its tail ("/Gx...")
    // an option line of its own.
    const std::string name = std::string(76, 'd') + "/Gx/" + std::string(100, 'n') + "/CAT";
    // "-F=" and 76 d make 79 bytes, so a cut would fall right before "/Gx" and switch directories
    // on; the check on s.directories below watches for that. The V line after it shows that
    // reading in pieces resumes.
    std::string path = writeFile(dir_, "MOX.CFG", "-F=" + name + "\n-V" + std::string(77, 'x') + "-Lpiece\n");
    Settings s;
    EXPECT_EQ(loadSettings(s, path), std::nullopt);
    EXPECT_EQ(s.databaseName, name);
    EXPECT_FALSE(s.directories);
    EXPECT_EQ(s.labelPrefix, "piece");  // other lines still come in pieces
    EXPECT_EQ(readDatabaseList(path), std::vector<std::string>{name});
}

TEST_F(ConfigurationFileTest, ADatabaseLineThatDoesNotFitIsRefusedAndNoLaterOneStandsIn) {
    std::string path = writeFile(dir_, "MOX.CFG", "-F=" + kTooLongName + "\n-F=B\n-A=YES\n");
    Settings s;
    // The refusal comes back as the return value and does not stop the reading, so "-A=YES"
    // further down still counts. B may not step in for the refused name, or the user would work in
    // another database without noticing.
    std::optional<Failure> refused = loadSettings(s, path);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, FailureKind::PathTooLong);
    EXPECT_EQ(refused->subject, kTooLongName);
    EXPECT_EQ(s.databaseName, "");
    EXPECT_TRUE(s.archives);
    // The list that "#" offers still has both.
    EXPECT_EQ(readDatabaseList(path), (std::vector<std::string>{kTooLongName, "B"}));
}

// The object starts as a plain Settings and has to equal defaultSettings() after the call, even
// though there was nothing to read.
TEST_F(ConfigurationFileTest, MissingFileLeavesTheDefaults) {
    Settings s;
    loadSettings(s, dir_ + "/NONE.CFG");
    expectSameSettings(s, defaultSettings(), "missing file");
    EXPECT_TRUE(readDatabaseList(dir_ + "/NONE.CFG").empty());
}

std::string readWhole(const std::string& path) {
    std::string text;
    // Binary mode keeps \r\n as two bytes, so line ends can be compared exactly. A file that
    // cannot be opened reads as an empty text.
    std::FILE* f = platform::openFile(path, "rb");
    if (!f) return text;
    // c is an int so that EOF stays distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// What the host writes for "\n" in a user's text file.
std::string hostLines(std::string text) {
#ifdef _WIN32
    // The cases are written with \n alone; on Windows this gives both the prepared file and the
    // expected one \r\n.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
#else
    return text;
#endif
}

// Only the [MOX] section is edited, and its name matches in lower case too. Keys already present
// are replaced in their place; missing ones are added at the end of the section in the order F, A,
// G, before a closing blank line. In the third case G and F keep their places, A follows F, and
// the "-A=NO" under [OTHER] stays.
TEST_F(ConfigurationFileTest, StartupOptionsAreWrittenAsAProfileAndReadBackByBothPrograms) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        const char* after;
    };
    const Case cases[] = {
        {"no file", nullptr, "[MOX]\n-F=C:\\DB\\WORK\n-A=YES\n-G=NO\n"},
        {"option lines and no section", "-V=more <\n; remark\n",
         "-V=more <\n; remark\n[MOX]\n-F=C:\\DB\\WORK\n-A=YES\n-G=NO\n"},
        {"keys replaced where they stand, others kept", "[mox]\n-g=YES\n-X=1\n-F = OLD\n\n[OTHER]\n-A=NO\n",
         "[mox]\n-G=NO\n-X=1\n-F=C:\\DB\\WORK\n-A=YES\n\n[OTHER]\n-A=NO\n"},
        {"a second copy of a key goes", "[MOX]\n-A=NO\n-A=NO\n", "[MOX]\n-A=YES\n-F=C:\\DB\\WORK\n-G=NO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir_ + "/MOX.CFG";
        // All the cases use one path, so the file of the previous case has to go first; the case
        // without a file depends on it.
        std::filesystem::remove(std::filesystem::u8path(path));
        if (c.before) writeFile(dir_, "MOX.CFG", hostLines(c.before));
        // The two switches, true and false, end up as "-A=YES" and "-G=NO".
        ASSERT_TRUE(writeStartupOptions(path, "C:\\DB\\WORK", true, false));
        EXPECT_EQ(readWhole(path), hostLines(c.after));
        EXPECT_EQ(readStartupDatabase(path), "C:\\DB\\WORK");
        // After a successful write no file with the ending .$$$ may be left beside the profile.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path + ".$$$")));
    }
    // The console program takes the keys as option lines.
    Settings s;
    // Reads the file left by the last case. "-G=NO" has to come out as off, not as on merely
    // because the letter is present.
    loadSettings(s, dir_ + "/MOX.CFG");
    EXPECT_EQ(s.databaseName, "C:\\DB\\WORK");
    EXPECT_TRUE(s.archives);
    EXPECT_FALSE(s.directories);
}

TEST_F(ConfigurationFileTest, StartupDatabaseDefaultsAndAFailedWriteKeepsTheFile) {
    // USER is the answer both when there is no file and, below, when the file has no F line.
    EXPECT_EQ(readStartupDatabase(dir_ + "/NONE.CFG"), "USER");
    std::string path = writeFile(dir_, "MOX.CFG", "-V=more <\n");
    EXPECT_EQ(readStartupDatabase(path), "USER");
    // Japanese text survives the host's encoding; a long one is cut at 127
    // bytes on a character boundary.
    std::string name = "C:\\\x83\x5C\x83\x74\x83\x67";  // ソフト
    // The second byte of the first character is 0x5C, the code of the backslash; handled byte by
    // byte it would look like a path separator.
    ASSERT_TRUE(writeStartupOptions(path, name, false, true));
    EXPECT_EQ(readStartupDatabase(path), name);
    std::string longName;
    for (int i = 0; i < 70; ++i) longName += "\x82\xA0";  // あ, 140 bytes
    // Each character takes two bytes, so byte 127 would be the first half of the 64th. What
    // remains is 63 whole characters, 126 bytes.
    ASSERT_TRUE(writeStartupOptions(path, longName, false, true));
    EXPECT_EQ(readStartupDatabase(path), longName.substr(0, 126));
    // A folder that does not exist: false, and nothing was made.
    EXPECT_FALSE(writeStartupOptions(dir_ + "/missing/MOX.CFG", "X", true, true));
    EXPECT_EQ(readStartupDatabase(path), longName.substr(0, 126));
}

// items lists what repeated calls of next() yield before End, which itself is not listed.
struct CommandLineCase {
    std::vector<std::string> words;
    // Letters with their values, "!xy" for an unknown word xy.
    std::vector<std::string> items;
};

std::string describe(const MoxCommandLine::Item& item) {
    // Gives an item a short text that compares and prints easily. An unknown word keeps its sign,
    // so "/X" becomes "!/X", and a letter without a value stands alone, without "=".
    if (item.kind == MoxCommandLine::Item::Unknown) return "!" + item.word;
    std::string text(1, item.letter);
    if (item.value) text += "=" + *item.value;
    return text;
}

// A value may be joined to its letter or be the next word. The switch o takes none: in "-oA" the A
// is dropped, and in "-o X" the X is a plain word. A plain or empty word, "--" and "-/" end the
// options, while an unknown option such as "/X" is reported and parsing goes on.
TEST(MoxCommandLine, YieldsOneOptionPerCall) {
    const CommandLineCase cases[] = {
        {{"-FWORK"}, {"F=WORK"}},
        {{"-F", "WORK"}, {"F=WORK"}},
        {{"-V", "MORE", "-A"}, {"V=MORE", "A"}},
        {{"-oA"}, {"o"}},
        {{"-OX"}, {"O=X"}},
        {{"-o", "X"}, {"o"}},  // X ends the options
        {{"/X", "-a"}, {"!/X", "a"}},
        {{"-F"}, {"F"}},  // no value
        {{"file", "-A"}, {}},
        {{"-A", "--", "-G"}, {"A"}},
        {{"-A", "-/", "-G"}, {"A"}},
        {{"-g", "-G", "-e", "ed"}, {"g", "G", "e=ed"}},
        {{"-F", "X", "-?"}, {"F=X", "?"}},
        {{"-h", "-H"}, {"h", "H"}},
        {{"-", "-:", "-x"}, {"!-", "!-:", "!-x"}},
        {{"-O"}, {"O"}},
        {{""}, {}},
    };
    for (const CommandLineCase& c : cases) {
        // Word 0 is the program name, as in argv, and yields no item.
        std::vector<std::string> args{"MOX"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        MoxCommandLine parser(args);
        std::vector<std::string> got;
        for (auto item = parser.next(); item.kind != MoxCommandLine::Item::End; item = parser.next()) {
            got.push_back(describe(item));
        }
        EXPECT_EQ(got, c.items) << (c.words.empty() ? "" : c.words[0]);
        EXPECT_EQ(parser.next().kind, MoxCommandLine::Item::End);  // and stays ended
    }
}

// All the options come in one string here, and a value runs up to a space followed by - or /, so
// it may contain spaces itself: "C:\MY DB" ends before " -A". In "more-x" and "C:/DB/WORK" no
// space precedes the sign, so they stay whole. Text before the first option is skipped. A lone
// "-A" carries an empty value, whereas MoxCommandLine yields it without one.
TEST(MoxwCommandString, AppliesEveryOption) {
    struct Case {
        const char* text;
        const char* database;
        bool archives;
        const char* viewer;
    };
    const Case cases[] = {
        {"-F C:\\MY DB -A YES", "C:\\MY DB", true, nullptr},
        {"/F C:\\MY DB   /a yes  ", "C:\\MY DB", true, nullptr},
        {"file.txt -F X", "X", false, nullptr},
        {"-A", "", false, nullptr},  // an empty value leaves the switch
        {"-V more -x -Z zz", "", false, "more"},  // unknown letters are skipped silently
        {"-V more-x", "", false, "more-x"},
        {"-FC:/DB/WORK", "C:/DB/WORK", false, nullptr},
        {"-", "", false, nullptr},
        // As a shortcut passes a path with spaces; " -" inside the quotes
        // is part of the path.
        {"-F \"C:\\MY DB\\X\" -A YES", "C:\\MY DB\\X", true, nullptr},
        {"-F \"C:\\A -B\\X\" /A", "C:\\A -B\\X", false, nullptr},
        {"-F\"C:\\MY DB\"", "C:\\MY DB", false, nullptr},
        {"-V ed \"a b\" -A YES", "", true, "ed \"a b\""},  // a quote inside stays
        {"-F \"C:\\OPEN -A YES", "\"C:\\OPEN", true, nullptr},  // never closed: no quote pair
    };
    for (const Case& c : cases) {
        Settings s = defaultSettings();
        EXPECT_EQ(applyMoxwCommandString(s, c.text), std::nullopt) << c.text;
        EXPECT_EQ(s.databaseName, c.database) << c.text;
        EXPECT_EQ(s.archives, c.archives) << c.text;
        // A null viewer means that the case says nothing about the viewer command; comparing a
        // std::string with a null pointer would be undefined.
        if (c.viewer) {
            EXPECT_EQ(s.viewerCommand, c.viewer) << c.text;
        }
    }
}

TEST(MoxwCommandString, RefusesADatabaseNameThatDoesNotFit) {
    Settings s = defaultSettings();
    // As in loadSettings, a refusal does not end the work: the "-A YES" behind the refused name
    // still takes effect.
    std::optional<Failure> refused = applyMoxwCommandString(s, "-F " + kTooLongName + " -A YES");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->subject, kTooLongName);
    EXPECT_EQ(s.databaseName, "");
    EXPECT_TRUE(s.archives);
}

// Upper-casing has to go character by character. In the third case the 0x61 belongs to the
// character begun by 0x83, and changing it would make another character, while the x behind it is
// a letter and becomes X.
TEST(NormaliseDatabaseName, DefaultsAndUpperCasesOutsideDoubleByte) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"", "USER"},
        {"work", "WORK"},
        // Trail bytes 0x61 to 0x7A look like letters and stay as they are.
        {"db\x83\x61x", "DB\x83\x61X"},
        {"\x8a\x7a\x8bz", "\x8a\x7a\x8bz"},
    };
    for (const Case& c : cases) {
        Settings s = defaultSettings();
        s.databaseName = c.name;
        // The second argument is the name used when the settings hold none.
        normaliseDatabaseName(s, "USER");
        EXPECT_EQ(s.databaseName, c.expected) << c.name;
    }
}

TEST(NormaliseDatabaseName, UpperCasesFromWhereTheHostSays) {
    Settings s = defaultSettings();
    s.databaseName = "dir/sub";
    // The part before this offset stays as written, since on a host that tells case apart an
    // upper-cased folder would be another folder. An offset of 4 gives "dir/SUB", an offset of 0
    // "DIR/SUB"; asking the platform layer makes the expectation fit either.
    std::size_t start = platform::databaseNameCaseStart("dir/sub");
    normaliseDatabaseName(s, "USER");
    std::string expected = std::string("dir/sub").substr(0, start) + std::string("DIR/SUB").substr(start);
    EXPECT_EQ(s.databaseName, expected);
}

}  // namespace
}  // namespace mox
