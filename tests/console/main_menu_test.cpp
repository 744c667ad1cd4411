/*
 * Runs the console program inside the test process by calling moxMain with scripted keys, then
 * compares the console output, and where it matters the exit status and the error text, with
 * strings built here. The base fixture points the configuration and data folders at a fresh
 * temporary directory, so a run sees just the files its test wrote. A test queues keys and lines
 * on a console, passes it to run, and joins its expectation from menu and the echoes between two
 * menus. A second fixture first registers three small volumes, for the tests that delete, list and
 * copy reports. The environment and the current directory belong to the whole process, so a test
 * has to put back what it changes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/main_menu.h"
#include "core/settings/settings.h"
#include "platform/cp932.h"
#include "platform/defaults.h"
#include "platform/environment.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/result_file.h"
#include "search/test_catalogue.h"
#include "support/report_text.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

using testing::ScriptedConsole;

// The contents pass polls for ESC; a scripted key must not be taken by it.
class NoTypeAheadConsole : public ScriptedConsole {
public:
    // Only polling is switched off: keys that the program waits for still come from the script.
    int pollKey() override { return 0; }
};

// Gives each test an empty configuration, an empty data folder and a default database name that
// lies inside them where the platform uses the XDG variables.
class MainMenuTest : public ::testing::Test {
protected:
    // The order matters: the directory has to exist before the variables name it, and the
    // variables have to be set before the default database name is worked out from them.
    void SetUp() override {
        dir_ = platform::makeTemporaryDirectory();
        ASSERT_FALSE(dir_.empty());
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", dir_.c_str());
        // The database without -F: natively USER in the data folder.
        platform::setEnvironmentVariable("XDG_DATA_HOME", (dir_ + "/data").c_str());
        // Taken from the program's own function, so the expected menus hold the right name on a
        // platform where the default is not below the data folder.
        user_ = platform::defaultDatabaseName();
        program_ = dir_ + "/MOX.EXE";
    }
    // The variables outlive the test, so they are reset here; otherwise a later test in the same
    // process would inherit paths to a removed directory.
    void TearDown() override {
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", nullptr);
        platform::setEnvironmentVariable("XDG_DATA_HOME", nullptr);
        std::filesystem::remove_all(std::filesystem::u8path(dir_));
    }

    // Writes the configuration at the place where the program looks for it, given the same program
    // path that run passes. It has to be called before run. Mode "wb" replaces an earlier text and
    // keeps each "\n" a single byte. A failed open leaves only this helper, not the calling test,
    // because ASSERT returns from the function it stands in.
    void writeConfiguration(const std::string& text) {
        std::string path = platform::configurationPath(program_);
        std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
        std::FILE* f = platform::openFile(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // Puts the program path in front of the words as argument 0, keeps the status in exitStatus_
    // and returns the console output. A mismatch noted by the scripted console fails the test
    // here, so callers need not look for it.
    std::string run(ScriptedConsole& console, std::vector<std::string> words = {}) {
        std::vector<std::string> args{program_};
        args.insert(args.end(), words.begin(), words.end());
        exitStatus_ = moxMain(args, console);
        EXPECT_EQ(console.mismatch, "");
        return console.output;
    }

    // Builds the expected menu screen. The text ends in ": " without a newline, so the echo of the
    // next key follows it directly, as in menu(user_) + "Quit\n". The current directory is cut to
    // 78 at a character boundary, while the database name stands in full. It is read at the time
    // of the call, so the directory must be the one the program saw.
    static std::string menu(const std::string& database, bool oasys = false) {
        return "\n***  MOX Ver 1.06  (C) 1993-2026 MOX developers  ***\n\n"
               "Current Dir : " + cutAtCharacterBoundary(platform::currentDirectoryText(), 78) +
               "  DataBase : " + database + "\n"
               "\nL)ist    V)olume     G)rep scan  W)ild scan  !)Dos  Q)uit\n" +
               (oasys ? "A)dd     O)ASYS add  D)elete     C)leanup\n" : "A)dd     D)elete     C)leanup\n") +
               "#)DB変更 -)ｵﾌﾟｼｮﾝ変更\n: ";
    }

    std::string dir_;
    // The name the menu shows when neither an option nor the configuration gives a database.
    std::string user_;
    std::string program_;
    // Starts at a value that no test expects, so a check made without a run fails.
    int exitStatus_ = -1;
};

// ESC at the menu counts as Q, and the echo is the same word for all three keys.
TEST_F(MainMenuTest, QuitPrintsTheMenuOnce) {
    for (const char* keys : {"q", "Q", "\x1b"}) {
        ScriptedConsole console;
        console.keys(keys);
        EXPECT_EQ(run(console), menu(user_) + "Quit\n");
        EXPECT_EQ(exitStatus_, 0);
    }
}

// No key is scripted at all: the end of the input has to act like Q, or a script whose input runs
// out would never get its prompt back.
TEST_F(MainMenuTest, EndOfInputQuits) {
    ScriptedConsole console;
    EXPECT_EQ(run(console), menu(user_) + "Quit\n");
}

TEST_F(MainMenuTest, EveryCommandKeyEchoesInEitherCase) {
    // Without a database each of these commands says so and comes back.
    Settings settings;
    // The typed name goes through the program's own normalisation, because the menu and the
    // message show the normalised name and not the one given with -F.
    settings.databaseName = dir_ + "/none";
    normaliseDatabaseName(settings, "USER");
    const std::string name = settings.databaseName;
    const std::string none = "\nDataBase : " + name + " は存在しないか，何も登録されていません\n";
    struct Case {
        const char* key;
        const char* echo;
    };
    // A)dd and C)leanup go on to questions of their own and have separate tests.
    const Case cases[] = {
        {"l", "List\n"}, {"v", "Volume\n"}, {"g", "Grep scan\n"}, {"w", "Wild scan\n"}, {"d", "Delete\n"},
        {"L", "List\n"}, {"V", "Volume\n"}, {"G", "Grep scan\n"}, {"W", "Wild scan\n"}, {"D", "Delete\n"},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        console.keys(c.key).keys("q");
        EXPECT_EQ(run(console, {"-F", dir_ + "/none"}), menu(name) + c.echo + none + menu(name) + "Quit\n") << c.key;
    }
}

// The default database's folder is made by a registration (for the owner
// alone), never by a start that only looks.
TEST_F(MainMenuTest, AddAsksForTheDriveAndEscComesBack) {
    namespace fs = std::filesystem;
    // Natively a folder of its own; USER in the current directory on Windows.
    const fs::path folder = fs::u8path(user_).parent_path();
    // These starts have to run before the registration below, which creates the folder and would
    // make the check meaningless.
    for (const char* keys : {"q", "vq", "wX\rq"}) {
        ScriptedConsole console;
        console.keys(keys);
        run(console);
        if (!folder.empty()) {
            EXPECT_FALSE(fs::exists(folder)) << keys;
        }
    }
    // ESC answers the question for the drive, so nothing is registered, yet the folder is expected
    // afterwards: it is made before the drive is asked for.
    ScriptedConsole console;
    console.keys("a").key(platform::kKeyEsc).keys("q");
    std::string out = run(console);
    // rfind with position 0 can match only at the start, so this tests a prefix. The text of the
    // drive question between this part and the next check is left open.
    EXPECT_EQ(out.rfind(menu(user_) + "Add\n\nDataBase : " + user_ + " は存在しないか，何も登録されていません\n", 0), 0u)
        << out;
    EXPECT_NE(out.find("中止する場合は，ESCｷｰを押して下さい\n" + menu(user_) + "Quit\n"), std::string::npos) << out;
    if (folder.empty()) return;
    EXPECT_EQ(folder, fs::u8path(dir_ + "/data/mox"));
    ASSERT_TRUE(fs::is_directory(folder));
    // The mask drops bits outside the nine permission bits, such as a set-group-ID bit taken over
    // from the parent directory, and the rest has to be exactly 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(MainMenuTest, OtherKeysAreIgnoredWithoutAnotherMenu) {
    ScriptedConsole console;
    // key(0) sends a zero, which a string of keys could not carry.
    console.keys("xz9 ").key(0).keys("o").keys("Oq");  // O does nothing while OASYS is off
    // One menu in the whole output proves that the ignored keys neither echo nor draw it again.
    EXPECT_EQ(run(console), menu(user_) + "Quit\n");
}

// The switch -o adds the O)ASYS entry to the menu and makes the key work; -O names the tool, here
// echo, which prints something but no volume name. Only the start, the message and the end of the
// output are compared.
TEST_F(MainMenuTest, OasysLineAndKeyOnlyWithTheSwitch) {
    ScriptedConsole console;
    console.keys("oq");
    // A tool that lists no volume name: the registration reports it and the
    // menu comes back.
    std::string out = run(console, {"-o", "-O", "echo"});
    EXPECT_EQ(out.rfind(menu(user_, true) + "add OASYS\n", 0), 0u) << out;
    EXPECT_NE(out.find("ディスク名を見つけられませんでした\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - (menu(user_, true) + "Quit\n").size()), menu(user_, true) + "Quit\n");
}

// The message about the option goes to standard error, the menu to
// standard output.
TEST_F(MainMenuTest, UnknownOptionIsReportedAndTheMenuFollows) {
    ScriptedConsole console;
    console.keys("q");
    // The value is joined to -F and in small letters; the menu shows it in capitals.
    EXPECT_EQ(run(console, {"/X", "-Fwork"}), menu("WORK") + "Quit\n");
    EXPECT_EQ(console.errors, "MOX : /Xというオプションはありません\n");
}

// The usage text as the options -?, -h and -H print it.
const std::string kUsage =
    "\nMOX [-F データベース名]\n"
    "    [-V 表示用コマンド名]\n"
    "    [-E 編集用コマンド名]\n"
    "    [-P 印刷用コマンド名]\n"
    "    [-D 追加するコメント格納ファイル名]\n"
    "    [-L 自動生成ラベルのプレフィクス名]\n"
    "    [-o]    ･･･ OASYSフロッピィを登録する時\n"
    "    [-O OASDIRのパス名]\n"
    "    [-A]    ･･･ 無条件にアーカイブ内ファイルを対象とする時\n"
    "    [-G]    ･･･ コメント検索でサブディレクトリ名も検索する時\n"
    "    [-?][-H]\n";

TEST_F(MainMenuTest, UsageTextEndsTheProgramWithoutTheMenu) {
    // The first element spells out its type, and the braced lists after it take theirs from it.
    // The last case shows that a valid -F before -? does not bring up the menu.
    for (std::vector<std::string> words : {std::vector<std::string>{"-H"}, {"-h"}, {"-?"}, {"-F", "X", "-?"}}) {
        ScriptedConsole console;
        console.keys("q");
        EXPECT_EQ(run(console, words), kUsage);
        EXPECT_FALSE(console.finished());  // no key was read
    }
}

// --help and --version are the whole first word or nothing: every other
// word keeps its DOS meaning, and a word that starts with "--" still ends
// the options. The version is the project's (CMake's) version.
TEST_F(MainMenuTest, LongOptionsOnlyAsTheirWholeWordsAndNoOtherWord) {

    // The long help is the DOS usage text plus the long options. Its last line comes from the
    // platform, since the place of the default database differs between systems.
    const std::string help = kUsage +
                             "MOX --help     ･･･ この使い方を表示する\n"
                             "MOX --version  ･･･ 版数を表示する\n"
                             "MOX --register [--no-archives] [--label-prefix P] [--update] [--write-labels]\n"
                             "               [--database DB] パス...\n"
                             "    ･･･ ディスクイメージかフォルダをメニューなしで登録する時\n"
                             "MOX --wild パターン | --grep 文字列 | --comment 文字列\n"
                             "               [--archives] [--directories] [--all] [--database DB]...\n"
                             "MOX --volumes | --contents ラベル [--all] [--database DB]...\n"
                             "    ･･･ 検索や一覧を標準出力に書く時\n"
                             "    [--format text|tsv|json] ･･･ 一件一行の TSV か JSON Lines（UTF-8）で書く時\n"
                             "MOX --duplicates [--archives] [--all] [--database DB]...\n"
                             "    ･･･ 二枚以上のディスクにあるファイルを一覧する時\n"
                             "MOX --extract ラベル パス [--to フォルダ] [--force] [--from 登録元]\n"
                             "    ･･･ カタログのファイルを登録元のイメージかフォルダから取り出す時\n" +
                             std::string(platform::defaultDatabaseHelp()) + "\n";
    // This number comes from the build, while the menu title carries a fixed 1.06, so a new
    // project version changes only this text.
    const std::string version = "MOX Ver " MOX_PROJECT_VERSION "  (C) 1993-2026 MOX developers\nMIT License\n";
    struct Case {
        std::vector<std::string> words;
        std::string output;  // the whole output; the menu cases quit at once
        int status = 0;
        std::string errors = {};
    };
    // A word beginning with "--" that is none of ours starts nothing (the
    // error goes to standard error, exit 2): a script never waits at a menu.
    const Case cases[] = {
        {{"--help"}, help},
        {{"--version"}, version},
        {{"--help", "-F", "X"}, help},
        {{"--version", "--help"}, version},
        {{"-F", "X", "--help"}, menu("X") + "Quit\n"},
        {{"-A", "--version"}, menu(user_) + "Quit\n"},
        {{"--helpx"}, "", 2},
        {{"--HELP"}, "", 2},
        {{"--version=1"}, "", 2},
        {{"--volume"}, "", 2},
        {{"-F", "X", "--Wild", "*.TXT"}, "", 2},
        {{"--"}, menu(user_) + "Quit\n"},
        {{"/X", "--help"}, menu(user_) + "Quit\n", 0, "MOX : /Xというオプションはありません\n"},
        {{"-help"}, kUsage},  // the DOS -h
        {{"-?"}, kUsage},
        {{"/?"}, kUsage},
    };
    // The rows show that position decides: {"--help", "-F", "X"} prints the help, but {"-F", "X",
    // "--help"} opens the menu of X, because --help is no longer the first word. Every row gets a
    // "q", so one that reaches the menu ends there.
    for (const Case& c : cases) {
        ScriptedConsole console;
        console.keys("q");
        std::string words;
        for (const std::string& w : c.words) words += " " + w;
        EXPECT_EQ(run(console, c.words), c.output) << words;
        EXPECT_EQ(exitStatus_, c.status) << words;
        EXPECT_EQ(console.errors, c.errors) << words;
    }
}

TEST_F(MainMenuTest, ChangeOfDatabaseByTypedName) {
    ScriptedConsole console;
    // The literal is split because a hex escape takes every hex digit after it, and "db" would be
    // drawn into \x61. The trail byte 0x61 is also the ASCII letter a: only the real letters
    // around it may become capitals, and the expected name keeps it unchanged.
    console.keys("#").line("my\x83\x61" "db").keys("q");
    EXPECT_EQ(run(console), menu(user_) + "# DB変更\nDataBase: " + menu("MY\x83\x61" "DB") + "Quit\n");
}

// An empty name brings up the F lines of the configuration as a numbered list. The -V line is
// skipped, so "/f two" is number 2; the list shows it as "-F two" with its letters as written, and
// choosing it gives TWO.
TEST_F(MainMenuTest, ChangeOfDatabaseFromTheList) {
    writeConfiguration("-F=ONE\n-V=more <\n/f two\n-F THREE\n");
    const std::string list = "# DB変更\nDataBase:  1) -F ONE\n 2) -F two\n 3) -F THREE\nNo : ";
    struct Case {
        const char* typed;
        const char* database;
    };
    // Blanks before a number are allowed. A number outside 1 to 3, a word or an empty line selects
    // the default database and not ONE, which was open before.
    const Case cases[] = {{"2", "TWO"}, {"  3", "THREE"}, {"4", user_.c_str()}, {"0", user_.c_str()}, {"word", user_.c_str()}, {"", user_.c_str()}};
    for (const Case& c : cases) {
        ScriptedConsole console;
        // The first, empty line asks for the list and the second answers "No : ". Typed lines do
        // not appear in the console output, so the expected text goes straight from the prompt to
        // the menu.
        console.keys("#").line("").line(c.typed).keys("q");
        // The configuration's first F line is the start-up database.
        EXPECT_EQ(run(console), menu("ONE") + list + menu(c.database) + "Quit\n") << c.typed;
    }
}

// With no F line to list, the empty name leads to the default database at once; X is not kept.
TEST_F(MainMenuTest, ChangeOfDatabaseWithoutListFallsBackToUser) {
    ScriptedConsole console;
    console.keys("#").line("").keys("q");
    EXPECT_EQ(run(console, {"-F", "X"}), menu("X") + "# DB変更\nDataBase: " + menu(user_) + "Quit\n");
}

// A name with a component that no host opens (255 units at most), and the
// console's line for it.
const std::string kTooLong = "DIR/" + std::string(300, 'X');
// ESC[7m and ESC[0m switch reverse video on and off around the word for error. The constant is
// built from kTooLong and has to stay below it, because constants of one file are initialised in
// the order they stand. The name is in capitals already, so upper-casing leaves it the same in the
// message.
const std::string kTooLongRefused = "\x1b[7m★エラー★\x1b[0m　" + kTooLong + " はパス名が長すぎて開けません\n";

TEST_F(MainMenuTest, ADatabaseNameThatDoesNotFitEndsTheProgramBeforeTheMenu) {
    struct Case {
        const char* what;
        std::string configuration;  // empty: none
        std::vector<std::string> words;
        std::string output;
    };
    // Each row must stop with status 1 before any key is read. In the third row the valid -F X
    // comes too late to rescue the start.
    const Case cases[] = {
        {"option", "", {"-F", kTooLong}, kTooLongRefused},
        {"option with its value", "", {"-F" + kTooLong}, kTooLongRefused},
        {"a later option stands not in", "", {"-F", kTooLong, "-F", "X"}, kTooLongRefused},
        {"after an unknown option", "", {"/X", "-F", kTooLong}, kTooLongRefused},
        // The configuration's first F line is the database; its later
        // lines do not take its place.
        {"configuration", "-F=" + kTooLong + "\n-F=B\n", {}, kTooLongRefused},
    };
    for (const Case& c : cases) {
        if (!c.configuration.empty()) writeConfiguration(c.configuration);
        ScriptedConsole console;
        console.keys("q");
        EXPECT_EQ(run(console, c.words), c.output) << c.what;
        EXPECT_EQ(exitStatus_, 1) << c.what;
        EXPECT_FALSE(console.finished()) << c.what;  // no key was read
        // Keeps the configuration of one row from reaching the next. Removing a file that was
        // never written just returns false, so rows without a configuration need no check.
        std::filesystem::remove(std::filesystem::u8path(platform::configurationPath(program_)));
    }
}

// They answer whatever the configuration holds, even a database line that
// stops every other start.
TEST_F(MainMenuTest, LongOptionsReadNoConfiguration) {
    // This line ends an ordinary start with status 1, so a status of 0 shows that it was not acted
    // on.
    writeConfiguration("-F=" + kTooLong + "\n");
    for (const char* word : {"--help", "--version"}) {
        ScriptedConsole console;
        std::string out = run(console, {word});
        EXPECT_EQ(out.find("★エラー★"), std::string::npos) << out;
        EXPECT_EQ(exitStatus_, 0) << word;
    }
}

// The command line comes after the configuration: its F names the
// database, and the configuration's refused line is only said.
TEST_F(MainMenuTest, TheCommandLinesDatabaseStandsForARefusedConfigurationLine) {
    writeConfiguration("-F=" + kTooLong + "\n");
    ScriptedConsole console;
    console.keys("q");
    EXPECT_EQ(run(console, {"-F", "X"}), kTooLongRefused + menu("X") + "Quit\n");
    EXPECT_EQ(exitStatus_, 0);
}

TEST_F(MainMenuTest, ChangeOfDatabaseTakesALongPathWhole) {
    // 158 characters in all, longer than the 78 to which the menu cuts the current directory, but
    // with no component above 255. The name has to be accepted and shown whole.
    const std::string name = "DIR/" + std::string(150, 'X') + "/CAT";
    ScriptedConsole console;
    console.keys("#").line(name).keys("q");
    EXPECT_EQ(run(console), menu(user_) + "# DB変更\nDataBase: " + menu(name) + "Quit\n");
}

// Both ways to choose a database are tried, by name and by number. The overlong second F line does
// no harm at the start, where only the first one counts; it is refused when it is chosen, and ONE
// stays open.
TEST_F(MainMenuTest, ChangeOfDatabaseRefusesAPathThatDoesNotFitAndKeepsTheOldOne) {
    writeConfiguration("-F=ONE\n-F=" + kTooLong + "\n");
    {
        ScriptedConsole console;
        console.keys("#").line(kTooLong).keys("q");
        EXPECT_EQ(run(console), menu("ONE") + "# DB変更\nDataBase: " + kTooLongRefused + menu("ONE") + "Quit\n");
    }
    {
        ScriptedConsole console;
        console.keys("#").line("").line("2").keys("q");
        // The list shows the overlong line in full and without a complaint; the refusal follows
        // the choice.
        EXPECT_EQ(run(console), menu("ONE") + "# DB変更\nDataBase:  1) -F ONE\n 2) -F " + kTooLong + "\nNo : " +
                                    kTooLongRefused + menu("ONE") + "Quit\n");
    }
}

TEST_F(MainMenuTest, OptionEditorChangesTheRunningSettings) {
    ScriptedConsole console;
    // x is no option letter, so it gives no echo and no new list. v and e ask for a value, o and A
    // flip a switch, and either case of a letter works. CR leaves the editor.
    console.keys("-").keys("x").keys("v").line("less <").keys("e").line("").keys("o").keys("A").keys("\r");
    // "/" opens the same editor as "-", with its own echo, and ESC leaves it like CR.
    console.keys("/").keys("\x1b").keys("q");
    std::string out = run(console, {"-V", "view <"});

    // Only the values this test changes are parameters; the rest are the settings of a start
    // without options. A switch that is off stands in brackets after the word for disabled.
    auto optionList = [](const std::string& viewer, bool archives, bool oasys) {
        return "\n-V \"" + viewer + "\"\n-E \"\"\n-P \"COPY\"\n" + (archives ? "-A\n" : "無効[-A]\n") +
               "無効[-G]\n-L \"MOX#\"\n-D \"\"\n" + (oasys ? "-o\n" : "無効[-o]\n") +
               "-O \"OASDIR\"\n\nｵﾌﾟｼｮﾝ文字（ESC,CRで終了）> ";
    };
    // The list is printed on entry and again after each accepted letter. Once -o is on, the later
    // menus carry the OASYS line, and the second visit to the editor shows the same values: the
    // changes last for the whole run.
    std::string expected = menu(user_) + "- ｵﾌﾟｼｮﾝ変更\n" + optionList("view <", false, false) +
                           "-V  引き数 > " + optionList("less <", false, false) +
                           "-E  引き数 > " + optionList("less <", false, false) +
                           "-o\n" + optionList("less <", false, true) +
                           "-A\n" + optionList("less <", true, true) + "\n" +
                           menu(user_, true) + "/ ｵﾌﾟｼｮﾝ変更\n" + optionList("less <", true, true) + "\n" +
                           menu(user_, true) + "Quit\n";
    EXPECT_EQ(out, expected);
}

TEST_F(MainMenuTest, InterpreterThatCannotStartBringsTheMenuBack) {
    // A path in the fresh directory that does not exist, so the start of the interpreter is bound
    // to fail.
    platform::setEnvironmentVariable("COMSPEC", (dir_ + "/no-such-interpreter").c_str());
    ScriptedConsole console;
    // The q has to be left for the menu, which comes back after the failed start.
    console.keys("!q");
    EXPECT_EQ(run(console), menu(user_) + "Dos - EXIT で MOX に戻ります\n" + menu(user_) + "Quit\n");
    // TearDown does not reset this variable, so the test has to do it.
    platform::setEnvironmentVariable("COMSPEC", nullptr);
}

// Builds a small database by hand, two volume records of 38 bytes and two entries of 20, so the
// files can be compared byte by byte before and after. The answers that mean No run first and must
// leave both files untouched; the Yes comes last because it rewrites them.
TEST_F(MainMenuTest, CleanupAsksWithDefaultNoAndRebuildsOnYes) {
    // Volume 0 was deleted: a free record and a free entry before volume 1.
    std::vector<unsigned char> table(38, 0);
    const unsigned char volumeB[38] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'B'};
    table.insert(table.end(), volumeB, volumeB + 38);
    const unsigned char freeEntry[20] = {0xFF, 0xFF, 0, 0, 0, 0, 0x21, 0x1A, 0, 0x60, 9, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const unsigned char entryOfB[20] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0x1A, 0, 0x60, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<unsigned char> index(freeEntry, freeEntry + 20);
    index.insert(index.end(), entryOfB, entryOfB + 20);
    // ASSERT returns only from this lambda: a failed open is recorded, but the test goes on.
    auto write = [&](const std::string& path, const std::vector<unsigned char>& bytes) {
        std::FILE* f = platform::openFile(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // Returns the bytes, so it cannot use ASSERT; a file that does not open gives an empty vector,
    // which then differs from the expected content. The loop variable is an int to tell EOF from
    // the byte 0xFF, which the entries contain.
    auto read = [&](const std::string& path) {
        std::vector<unsigned char> bytes;
        std::FILE* f = platform::openFile(path, "rb");
        if (!f) return bytes;
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return bytes;
    };
    Settings settings;
    settings.databaseName = dir_ + "/db";
    normaliseDatabaseName(settings, "USER");
    const std::string name = settings.databaseName;
    write(name + ".VOL", table);
    write(name + ".IDX", index);
    const std::string question = "Cleanup\n\n" + name + " の再構成を行います，よろしいですか？  Yes|[No]: ";

    for (const char* answer : {"n", "\r", "\x1b"}) {
        ScriptedConsole console;
        // The x gives neither an echo nor a second question, so the expected output has no trace
        // of it.
        console.keys("c").keys("x").keys(answer).keys("q");  // x is no answer
        EXPECT_EQ(run(console, {"-F", dir_ + "/db"}), menu(name) + question + "No\n" + menu(name) + "Quit\n");
        EXPECT_EQ(read(name + ".VOL"), table);
        EXPECT_EQ(read(name + ".IDX"), index);
    }

    ScriptedConsole console;
    console.keys("C").keys("y").keys("q");
    // The last counters equal the old file sizes: 2 x 38 = 76 for .VOL and 2 x 20 = 40 for .IDX.
    EXPECT_EQ(run(console, {"-F", dir_ + "/db"}),
              menu(name) + question + "Yes\n" + "\n\t\tCheck .VOL ...\r\r76\r76" + "\n\t\tCheck .IDX ...\r\r20\r40" +
                  "\n\n" + name + " の再構成が終了しました\n" + menu(name) + "Quit\n");
    // The free record is gone and the file has shrunk from 76 to 38 bytes. Entries refer to a
    // volume by its position, so the remaining entry has to be renumbered too.
    EXPECT_EQ(read(name + ".VOL"), std::vector<unsigned char>(volumeB, volumeB + 38));
    std::vector<unsigned char> moved(entryOfB, entryOfB + 20);
    moved[0] = 0;  // volume 1 became volume 0
    EXPECT_EQ(read(name + ".IDX"), moved);
}

// Adds a catalogue with the volumes ALPHA, BETA and GAMMA, registered directly and not through the
// menu. Each holds three entries, one of them a member of an archive.
class MainMenuReportTest : public MainMenuTest {
protected:
    void SetUp() override {
        // Has to come first: the paths below are built from the directory it creates.
        MainMenuTest::SetUp();
        Settings settings;
        settings.databaseName = dir_ + "/cat";
        normaliseDatabaseName(settings, "USER");
        name_ = settings.databaseName;
        copy_ = dir_ + "/copy.txt";
        // The buffer is reserved before the registrations use it. A test may call SetUp again on
        // the same fixture, so this has to succeed a second time as well.
        ASSERT_TRUE(work_.reserve());
        ConsoleFrontEnd ui(setupConsole_);
        for (const char* label : {"ALPHA", "BETA", "GAMMA"}) {
            testing::CatalogueVolume v;
            v.label = label;
            // 0x1A2F and 0x6000 are a packed DOS date and time, which the reports print as
            // 93-01-15 12:00:00: 13 years after 1980, month 1, day 15, hour 12. The sizes 1, 2 and
            // 3 make the three entries easy to tell apart in a list.
            v.files = {{std::string(label) + ".TXT", 1, 0x1A2F, 0x6000, "\\", "", -1},
                       {"IN.ZIP", 2, 0x1A2F, 0x6000, "\\", "", -1},
                       {"MEMBER.C", 3, 0x1A2F, 0x6000, "\\", "", 1}};
            testing::addCatalogueVolume(name_, v, work_, ui);
        }
    }

    // No viewer runs (an empty command runs nothing); F copies the report.
    std::string runWithCopy(ScriptedConsole& console) { return run(console, {"-F", dir_ + "/cat", "-V", ""}); }

    // The expected line of one volume in the list. The date and the byte counts are fixed because
    // all volumes here share them. The position takes four columns plus ": ", six characters in
    // all, which the contents test cuts off again.
    static std::string diskLine(int position, const char* label, int entries) {
        return format("%4d: %-11s 93-01-15 12:00:00     123,456 /  1,457,664 Byte 残 %6d 件\n", position, label,
                      entries);
    }

    std::string name_;
    std::string copy_;
    WorkBuffer work_;
    NoTypeAheadConsole setupConsole_;
};

// The picker's choice is named and asked about first (default No); a Yes
// deletes it and says so, and the list no longer holds it.
TEST_F(MainMenuReportTest, DeleteAsksFirstNamingTheVolumeAndSaysWhenItIsDone) {
    struct Case {
        const char* key;
        std::string answered;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"y", "Yes\n「BETA」を削除しました\n", {"ALPHA", "GAMMA"}},
        {"n", "No\n", {"ALPHA", "BETA", "GAMMA"}},
        {"\r", "No\n", {"ALPHA", "BETA", "GAMMA"}},
        {"\x1b", "No\n", {"ALPHA", "BETA", "GAMMA"}},
    };
    for (const Case& c : cases) {
        // Prints the key in readable form, since a raw CR or ESC would garble a failure message.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.key)));
        // The first row uses the catalogue the fixture has just made. The later ones get a new
        // directory, so name_ and copy_ change, and the expected texts have to be built after this
        // point.
        if (&c != cases) {  // a catalogue of three volumes again
            TearDown();
            SetUp();
        }
        ScriptedConsole console;
        // Number 2 is BETA. After the answer the volume list is opened and copied to a file, which
        // shows what the catalogue really holds.
        console.keys("d").line("2").keys(c.key).keys("v").keys("f").line(copy_).keys("q");
        std::string out = runWithCopy(console);
        const std::string count = "DataBase : " + name_ + " には 3 個のディスク情報が登録されています\n";
        // Compares everything up to the echo of the V key. The count is still 3 in every row,
        // because the picker is shown before the question.
        EXPECT_EQ(out.substr(0, out.find("Volume\n")),
                  menu(name_) + "Delete\n\n" + count + "\n" + diskLine(1, "ALPHA", 3) + diskLine(2, "BETA", 3) +
                      diskLine(3, "GAMMA", 3) + "\n削除する番号を指定して下さい（CRｷｰのみで中止）\nNo: " +
                      "\n「BETA」を削除してよろしいですか？  Yes|[No]: " + c.answered + menu(name_));
        EXPECT_NE(out.find("Volume\n\n表示したデータはどうしますか\n印刷(P)／出力(F)／表示(V)  Print|File|View|[No]: File\n"
                           "\n出力するファイル名を指定して下さい（CRｷｰのみで中止）\nファイル名: " + menu(name_) + "Quit\n"),
                  std::string::npos)
            << out;
        std::string lines;
        // The positions are counted anew, so after a deletion GAMMA moves from 3 to 2.
        for (std::size_t i = 0; i < c.left.size(); ++i) lines += diskLine(static_cast<int>(i + 1), c.left[i].c_str(), 3);
        std::string copied = testing::reportText(copy_);
        EXPECT_EQ(copied.substr(copied.find("DataBase")),
                  "DataBase : " + name_ + " には " + std::to_string(c.left.size()) +
                      " 個のディスク情報が登録されています\n\n" + lines);
        // No file with this ending may remain beside the database when the program has ended.
        EXPECT_FALSE(platform::fileExists(name_ + ".DB$"));
    }
}

// Lists BETA with its archive member, without it, and with -A, which includes members and drops
// the question. The total stays 9, three volumes of three entries, although only BETA is printed;
// without the member the progress stops at 2/9.
TEST_F(MainMenuReportTest, ListAsksAboutArchivesUnlessTheSwitchIsOn) {
    struct Case {
        std::vector<std::string> extra;  // options
        const char* answer;              // to the archive question, if asked
        std::string asked;
        std::string entries;
        std::string progress;
    } cases[] = {
        {{}, "y", "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: Yes\n",
         "BETA     TXT           1 93-01-15 12:00:00 \\\nIN       ZIP           2 93-01-15 12:00:00 \\\n"
         "- MEMBER   C             3 93-01-15 12:00:00 \\\n",
         "\rScan: 1/9  Print: 1 \rScan: 2/9  Print: 2 \rScan: 3/9  Print: 3 "},
        {{}, "n", "\nアーカイブ内ファイルも対象としますか？  [Yes]|No: No\n",
         "BETA     TXT           1 93-01-15 12:00:00 \\\nIN       ZIP           2 93-01-15 12:00:00 \\\n",
         "\rScan: 1/9  Print: 1 \rScan: 2/9  Print: 2 "},
        {{"-A"}, nullptr, "",
         "BETA     TXT           1 93-01-15 12:00:00 \\\nIN       ZIP           2 93-01-15 12:00:00 \\\n"
         "- MEMBER   C             3 93-01-15 12:00:00 \\\n",
         "\rScan: 1/9  Print: 1 \rScan: 2/9  Print: 2 \rScan: 3/9  Print: 3 "},
    };
    for (const Case& c : cases) {
        platform::removeFile(copy_);  // a new file each time: no overwrite question
        // Listing the contents polls for ESC, and a poll that took keys from the script would
        // swallow the "f" meant for the question after the list.
        NoTypeAheadConsole console;
        console.keys("l").line("2");
        // Queued only when the question is expected; under -A the key would otherwise be taken as
        // the answer to the next one.
        if (c.answer) console.keys(c.answer);
        console.keys("f").line(copy_).keys("q");
        // The empty -V keeps a viewer from starting, so the report can be checked through its
        // copy.
        std::vector<std::string> words{"-F", dir_ + "/cat", "-V", ""};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        std::string out = run(console, words);
        const std::string afterPick = "\n表示する番号を指定して下さい（CRｷｰのみで中止）\nNo: ";
        ASSERT_NE(out.find(afterPick), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find(afterPick) + afterPick.size()),
                  c.asked + "\n9件から表示します（ESCｷｰで中断）\n" + c.progress + "\n" +
                      "\n表示したデータはどうしますか\n印刷(P)／出力(F)／表示(V)  Print|File|View|[No]: File\n"
                      "\n出力するファイル名を指定して下さい（CRｷｰのみで中止）\nファイル名: " +
                      menu(name_) + "Quit\n");
        std::string copied = testing::reportText(copy_);
        // The heading of the contents is the line from the volume list without its position:
        // substr(6) removes "   2: ".
        const std::string head = diskLine(2, "BETA", 3).substr(6);
        ASSERT_NE(copied.find(head), std::string::npos) << copied;
        // Compares from the heading to the end of the copy, so an entry of another volume after
        // those of BETA would fail the test.
        EXPECT_EQ(copied.substr(copied.find(head)), head.substr(0, head.size() - 1) + "\n\n" + c.entries);
        EXPECT_FALSE(platform::fileExists(name_ + ".DB$"));
    }
}

}  // namespace
}  // namespace mox
