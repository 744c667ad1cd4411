/*
 * Checks the dialogue that follows a report: the viewer runs first, then a question is asked until
 * an answer ends it. Most tests call routeResultFile with scripted keys and a callback that takes
 * the command lines in place of an interpreter, and compare those lines and the exact console
 * text. Viewing, editing, an empty file name and a refused overwrite lead back to the question;
 * declining, printing, a finished copy and a failed copy end it. The last test goes through
 * ConsoleFrontEnd and its settings instead. The result file is shared by the cases of a test, and
 * the routing itself leaves it in place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/output_routing.h"
#include "core/settings/settings.h"
#include "platform/cp932.h"
#include "platform/defaults.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/shell.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

using testing::ScriptedConsole;

using testing::readAll;
using testing::writeAll;

// The two questions differ only in the Edit choice, which is offered when an editor command is
// set. The tests compare whole outputs, so a change of wording or spacing has to be made here too.
const std::string kQuestion3 = "\n表示したデータはどうしますか\n印刷(P)／出力(F)／表示(V)  Print|File|View|[No]: ";
const std::string kQuestion4 =
    "\n表示したデータはどうしますか\n印刷(P)／出力(F)／表示(V)／編集(E)  Print|File|View|Edit|[No]: ";
const std::string kFilePrompt = "\n出力するファイル名を指定して下さい（CRｷｰのみで中止）\nファイル名: ";

class OutputRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform::makeTemporaryDirectory();
        ASSERT_FALSE(dir_.empty());
        // A name that the interpreter must not take apart.
        resultFile_ = dir_ + "/my db;$(x) 'q'.DB$";
        // Host form already: the copy must keep every byte.
        report_ = "MOX report\r\n\x83\x65\x83\x58\x83\x67 line two\n" + std::string(300, 'x') + "\n";
        writeAll(resultFile_, report_);
        // Set anew for each test, so a test may change single commands without affecting the next.
        settings_ = defaultSettings();
    }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::u8path(dir_)); }

    // Runs the dialogue; the command lines that it ran.
    std::vector<std::string> route(ScriptedConsole& console, std::string_view verb = "表示") {
        ConsoleFrontEnd ui(console);
        std::vector<std::string> ran;
        // The line is copied into a string because the view need not stay valid after the call.
        // Returning 0 reports success, so no error message enters the expected output.
        routeResultFile(verb, resultFile_, settings_, ui, [&](std::string_view line) {
            ran.emplace_back(line);
            return 0;
        });
        EXPECT_EQ(console.mismatch, "");
        // The whole script must have been used. A test that leaves keys unread on purpose
        // therefore has to call routeResultFile itself.
        EXPECT_TRUE(console.finished());
        return ran;
    }

    // The expected name is quoted by the platform's own function, so the comparison holds for
    // whichever interpreter's rules are in force. The command in front stays as written, even when
    // it ends in a redirection as "view <" does.
    std::string on(const std::string& command) const {
        return command + " " + platform::quoteForInterpreter(resultFile_);
    }
    // The console output of one command line shown and run.
    static std::string shown(const std::string& line) { return "\n" + line + "\n"; }

    std::string dir_;
    std::string resultFile_;
    std::string report_;
    Settings settings_;
};

TEST_F(OutputRoutingTest, ViewerFirstThenTheQuestionUntilDeclined) {
    settings_.viewerCommand = "view <";
    struct Case {
        const char* keys;
        int viewerRuns;
        std::string answers;  // the echoed answers after each question
    } cases[] = {
        {"n", 1, "No\n"},
        {"\r", 1, "No\n"},
        {"\x1b", 1, "No\n"},
        {"xev9N", 2, "View\nNo\n"},  // x, e (no editor) and 9 are no answer
        {"vvv\r", 4, "View\nView\nView\nNo\n"},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        console.keys(c.keys);
        std::vector<std::string> ran = route(console);
        // There is one run before the first question and one more for each v, so "vvv\r" gives 4.
        // Keys that are no answer add neither a run nor a question.
        EXPECT_EQ(ran, std::vector<std::string>(static_cast<std::size_t>(c.viewerRuns), on("view <"))) << c.keys;
        std::string expected;
        std::size_t at = 0;
        for (int i = 0; i < c.viewerRuns; ++i) {
            // Cuts off one echoed answer per question. For "View\nNo\n" the first pass takes
            // positions 0 to 4 and the second starts at 5 with "No\n". The answers must hold as
            // many lines as there are viewer runs.
            std::size_t end = c.answers.find('\n', at) + 1;
            expected += shown(on("view <")) + kQuestion3 + c.answers.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(console.output, expected) << c.keys;
    }
}

TEST_F(OutputRoutingTest, TheVerbIsInTheQuestion) {
    ScriptedConsole console;
    console.keys("n");
    route(console, "検索");
    EXPECT_NE(console.output.find("\n検索したデータはどうしますか\n"), std::string::npos) << console.output;
}

TEST_F(OutputRoutingTest, PrintRunsOnceAndEnds) {
    // The built-in command is a format with a place for the file name, which has to be quoted
    // before it is put in.
    const std::string builtIn = format(std::string(platform::builtInPrintFormat()).c_str(),
                                       platform::quoteForInterpreter(resultFile_).c_str());
    // COPY stands for the built-in command in upper, lower or mixed case, but only as the whole
    // setting. With "COPY /B" it is an ordinary command that gets the file name appended.
    struct Case {
        const char* printCommand;
        std::string line;
    } cases[] = {
        {"COPY", builtIn},
        {"copy", builtIn},
        {"CoPy", builtIn},
        {"COPY /B", on("COPY /B")},
        {"lpr -P laser", on("lpr -P laser")},
    };
    for (const Case& c : cases) {
        settings_.printCommand = c.printCommand;
        ScriptedConsole console;
        console.keys("p");
        std::vector<std::string> ran = route(console);
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        EXPECT_EQ(ran, (std::vector<std::string>{on(settings_.viewerCommand), c.line})) << c.printCommand;
        EXPECT_EQ(console.output, shown(on(settings_.viewerCommand)) + kQuestion3 + "Print\n" + shown(c.line))
            << c.printCommand;
    }
}

TEST_F(OutputRoutingTest, EditOnlyWithAnEditorCommandAndAskedAgainAfterwards) {
    settings_.editorCommand = "edit";
    ScriptedConsole console;
    console.keys("e").keys("e").keys("n");
    std::vector<std::string> ran = route(console);
    EXPECT_EQ(ran, (std::vector<std::string>{on(settings_.viewerCommand), on("edit"), on("edit")}));
    // The question comes back after each edit, but the viewer is not started again.
    EXPECT_EQ(console.output, shown(on(settings_.viewerCommand)) + kQuestion4 + "Edit\n" + shown(on("edit")) +
                                  kQuestion4 + "Edit\n" + shown(on("edit")) + kQuestion4 + "No\n");
}

TEST_F(OutputRoutingTest, FileWithCrAloneAsksAgainThenCopiesTheBytes) {
    const std::string copy = dir_ + "/copy of report.txt";
    ScriptedConsole console;
    console.keys("f").line("").keys("f").line(copy);
    std::vector<std::string> ran = route(console);
    EXPECT_EQ(ran, std::vector<std::string>{on(settings_.viewerCommand)});  // not shown again
    EXPECT_EQ(console.output, shown(on(settings_.viewerCommand)) + kQuestion3 + "File\n" + kFilePrompt + kQuestion3 +
                                  "File\n" + kFilePrompt);
    // The line ends and the CP932 bytes must arrive unchanged, so the copy may not go through any
    // text conversion.
    EXPECT_EQ(readAll(copy), report_);
    EXPECT_EQ(readAll(resultFile_), report_);  // the caller deletes it
}

TEST_F(OutputRoutingTest, AnExistingFileIsReplacedOnlyAfterYes) {
    const std::string copy = dir_ + "/copy of report.txt";
    const std::string overwrite = "\n" + copy + " はすでにあります．上書きしますか  Yes|[No]: ";
    struct Case {
        const char* answer;  // to the overwrite question
        bool replaced;
    };
    const Case cases[] = {{"\r", false}, {"n", false}, {"y", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The old file is longer than the report, 5000 bytes against 329. If the copy did not cut
        // the file short, a tail of o would remain and the comparison below would fail.
        writeAll(copy, std::string(5000, 'o'));
        ScriptedConsole console;
        console.keys("f").line(copy).keys(c.answer);
        // A refusal returns to the question, which needs one more key to end. After a yes the copy
        // ends the dialogue, and an extra n would be left unread and fail the check in route.
        if (!c.replaced) console.keys("n");  // back at the question
        route(console);
        std::string expected = shown(on(settings_.viewerCommand)) + kQuestion3 + "File\n" + kFilePrompt + overwrite;
        expected += c.replaced ? "Yes\n" : "No\n" + kQuestion3 + "No\n";
        EXPECT_EQ(console.output, expected);
        EXPECT_EQ(readAll(copy), c.replaced ? report_ : std::string(5000, 'o'));
    }
}

TEST_F(OutputRoutingTest, ACommandThatIsNotThereIsToldInOurWords) {
    settings_.printCommand = "nosuchprinter";
    struct Case {
        int status;  // what the interpreter gives
        bool told;
    };
    // A status of 1 comes from a command that did run, so nothing is told. POSIX shells give 127
    // for a command not found and 126 for one that cannot be executed; the Windows interpreter
    // gives 9009 for an unknown command.
    const Case cases[] = {{0, false}, {1, false}, {-1, true},
#ifdef _WIN32
                          {9009, true}
#else
                          {126, true}, {127, true}
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedConsole console;
        console.keys("p");
        ConsoleFrontEnd ui(console);
        routeResultFile("表示", resultFile_, settings_, ui, [&](std::string_view line) {
            // Only the print command gets the status under test. The viewer succeeds, so a message
            // at the end can only be about printing.
            return line == on("nosuchprinter") ? c.status : 0;
        });
        const std::string told = "\n\x1b[7m★エラー★\x1b[0m　コマンドが実行できません: nosuchprinter\n";
        // The size is checked first because the subtraction would wrap around on a shorter output,
        // and compare would throw for that position.
        EXPECT_EQ(console.output.size() >= told.size() &&
                      console.output.compare(console.output.size() - told.size(), told.size(), told) == 0,
                  c.told)
            << console.output;
    }
}

TEST_F(OutputRoutingTest, EditedTextReachesTheCopy) {
    settings_.editorCommand = "edit";
    const std::string copy = dir_ + "/edited.txt";
    ScriptedConsole console;
    console.keys("e").keys("f").line(copy);
    ConsoleFrontEnd ui(console);
    routeResultFile("表示", resultFile_, settings_, ui, [&](std::string_view line) {
        // The callback plays the editor. The copy must hold the new text, so the result file has
        // to be read when the copy is made and not before the edit.
        if (line == on("edit")) writeAll(resultFile_, "changed\n");
        return 0;
    });
    EXPECT_EQ(readAll(copy), "changed\n");
}

TEST_F(OutputRoutingTest, CopyFailuresEndTheRouting) {
    const std::string unopenable = dir_ + "/no such dir/out.txt";
    {
        ScriptedConsole console;
        console.keys("f").line(unopenable).keys("v");  // the v is never read
        ConsoleFrontEnd ui(console);
        routeResultFile("表示", resultFile_, settings_, ui, [](std::string_view) { return 0; });
        // Cutting after the last prompt leaves the error message alone, which also proves that no
        // question follows it.
        EXPECT_EQ(console.output.substr(console.output.rfind(kFilePrompt) + kFilePrompt.size()),
                  "\x1b[7m★エラー★\x1b[0m　" + unopenable + " がオープンできません\n");
        EXPECT_FALSE(console.finished());
    }
    {
        // With the source gone, the error must name the source, and the destination must not be
        // left behind as an empty file.
        platform::removeFile(resultFile_);
        const std::string copy = dir_ + "/out.txt";
        ScriptedConsole console;
        console.keys("f").line(copy);
        ConsoleFrontEnd ui(console);
        routeResultFile("表示", resultFile_, settings_, ui, [](std::string_view) { return 0; });
        EXPECT_EQ(console.output.substr(console.output.rfind(kFilePrompt) + kFilePrompt.size()),
                  "\x1b[7m★エラー★\x1b[0m　" + resultFile_ + " がオープンできません\n");
        EXPECT_FALSE(platform::fileExists(copy));
    }
}

TEST_F(OutputRoutingTest, AnEmptyCommandRunsNothing) {
    // The file name alone must not become the command.
    settings_.viewerCommand = "";
    // Blanks alone count as no command, just like the empty string. The answers are still echoed,
    // but no command line is shown.
    settings_.printCommand = "  ";
    ScriptedConsole console;
    console.keys("v").keys("p");
    std::vector<std::string> ran = route(console);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(console.output, kQuestion3 + "View\n" + kQuestion3 + "Print\n");
}

TEST_F(OutputRoutingTest, ConsoleFrontEndUsesTheSettingsItIsGiven) {
    // No interpreter can start: the commands run and fail, each is told,
    // and the dialogue goes on as after a successful run.
    platform::setEnvironmentVariable("COMSPEC", (dir_ + "/no-such-interpreter").c_str());
    Settings settings = defaultSettings();
    settings.viewerCommand = "show";
    settings.editorCommand = "edit";
    ScriptedConsole console;
    console.keys("e").keys("n");
    ConsoleFrontEnd ui(console);
    ui.useSettings(&settings);
    ui.routeReport("表示", resultFile_);
    platform::setEnvironmentVariable("COMSPEC", nullptr);
    auto told = [](const std::string& command) {
        return "\n\x1b[7m★エラー★\x1b[0m　コマンドが実行できません: " + command + "\n";
    };
    // The failed viewer does not stop the question from appearing, and the failed editor leads
    // back to it. Each message names the command as set, without the file name.
    EXPECT_EQ(console.output, shown(on("show")) + told("show") + kQuestion4 + "Edit\n" + shown(on("edit")) +
                                  told("edit") + kQuestion4 + "No\n");
}

}  // namespace
}  // namespace mox
