/*
 * Drives ConsoleFrontEnd with scripted keys and checks the answers it returns and the exact bytes
 * it writes. Each case builds its own ScriptedConsole, loads keys where it needs them and hands it
 * to a fresh front end, so nothing carries over from one case to the next. Questions answer with
 * kYes, kNo or a capital letter and echo the answer as a whole word; reports put a highlighted
 * marker before their text.
 */
#include <gtest/gtest.h>

#include "console/console_front_end.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

using testing::ScriptedConsole;

struct AskCase {
    const char* keys;
    bool defaultYes;
    int result;
    const char* output;  // after the question
};

TEST(ConsolePrompts, YesNoQuestionsTakeOnlyTheirKeys) {
    // The brackets stand round the answer that Enter gives, while ESC gives No under either
    // default. In " 7xN" the space, 7 and x are passed over without an echo and N answers.
    const AskCase cases[] = {
        {"\r", true, kYes, "  [Yes]|No: Yes\n"},
        {"\x1b", true, kNo, "  [Yes]|No: No\n"},
        {"y", true, kYes, "  [Yes]|No: Yes\n"},
        {"n", true, kNo, "  [Yes]|No: No\n"},
        {" 7xN", true, kNo, "  [Yes]|No: No\n"},  // other keys print nothing
        {"\r", false, kNo, "  Yes|[No]: No\n"},
        {"\x1b", false, kNo, "  Yes|[No]: No\n"},
        {"y", false, kYes, "  Yes|[No]: Yes\n"},
        {"a 1Y", false, kYes, "  Yes|[No]: Yes\n"},
    };
    for (const AskCase& c : cases) {
        ScriptedConsole console;
        console.keys(c.keys);
        ConsoleFrontEnd ui(console);
        int result = c.defaultYes ? ui.askDefaultYes("Q?") : ui.askDefaultNo("Q?");
        EXPECT_EQ(result, c.result) << c.keys;
        EXPECT_EQ(console.output, std::string("Q?") + c.output) << c.keys;
        EXPECT_TRUE(console.finished()) << c.keys;
    }
}

TEST(ConsolePrompts, QuestionAtEndOfInputTakesTheCancelPath) {
    ScriptedConsole console;  // nothing scripted: the input has ended
    ConsoleFrontEnd ui(console);
    // Enter would give kYes here, so the end of the input must not count as Enter.
    EXPECT_EQ(ui.askDefaultYes("Q"), kNo);
    EXPECT_EQ(ui.askDefaultNo("Q"), kNo);
}

struct ChooseCase {
    const char* keys;
    int result;
    const char* echo;
};

TEST(ConsolePrompts, ChooseOffersItsChoicesAndNo) {
    // The result is the capital first letter of the choice, whatever the case of the key.
    const ChooseCase cases[] = {
        {"v", 'V', "View\n"},
        {"ev", 'V', "View\n"},  // no Edit choice given: e is ignored
        {"P", 'P', "Print\n"},
        {"f", 'F', "File\n"},
        {"\r", kNo, "No\n"},
        {"\x1b", kNo, "No\n"},
        {"n", kNo, "No\n"},
    };
    for (const ChooseCase& c : cases) {
        ScriptedConsole console;
        console.keys(c.keys);
        ConsoleFrontEnd ui(console);
        EXPECT_EQ(ui.choose("印刷(P)／出力(F)／表示(V)", {"Print", "File", "View"}), c.result) << c.keys;
        EXPECT_EQ(console.output, std::string("印刷(P)／出力(F)／表示(V)  Print|File|View|[No]: ") + c.echo);
    }
}

TEST(ConsolePrompts, ChoiceBeginningWithNCannotBeChosen) {
    ScriptedConsole console;
    console.keys("n");
    ConsoleFrontEnd ui(console);
    // The key fits both Next and the closing No, and No wins, so a caller has to give its choices
    // other initials.
    EXPECT_EQ(ui.choose("Q", {"Next", "Edit"}), kNo);
    EXPECT_EQ(console.output, "Q  Next|Edit|[No]: No\n");
}

TEST(ConsolePrompts, MarkersAreWrittenInReverseVideo) {
    ScriptedConsole console;
    ConsoleFrontEnd ui(console);
    ui.report(Marker::Error, "USER.VOL がオープンできません\n");
    ui.report(Marker::Warning, "ラベルがありません\n");
    // No line end is added to the text, so this report stops right after X.
    ui.report(Marker::Notice, "X");
    EXPECT_EQ(console.output,
              "\x1b[7m★エラー★\x1b[0m　USER.VOL がオープンできません\n"
              "\x1b[7m★警告★\x1b[0m　ラベルがありません\n"
              "\x1b[7m★通知★\x1b[0m　X");
}

}  // namespace
}  // namespace mox
