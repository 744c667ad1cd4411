// The core's operations as the console prints them: every line break and
// marker the console adds around the core's texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console_front_end.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

using testing::ScriptedConsole;

// Reverse video on, the marker, reverse video off, then one full-width space before the message.
const std::string kError = "\x1b[7m★エラー★\x1b[0m　";

// One call on the front end and the exact bytes it has to print; `what` names the row in a failure
// message.
struct Case {
    const char* what;
    std::function<void(ConsoleFrontEnd&)> call;
    std::string output;
};

TEST(ConsoleUi, TheCoresOperationsAsPrinted) {
    // Sets no default answer, and the expected text then brackets Yes. Its two paragraphs show
    // both forms, one with a marker and one without, each followed by an empty line.
    Question known;
    known.paragraphs.push_back({Marker::Notice, {"DISK01 は登録済みです"}});
    known.paragraphs.push_back({std::nullopt, {"ＤＢ : a", "ﾃﾞｨｽｸ: b"}});
    known.prompt = "再登録しますか？";
    const Case cases[] = {
        {"a question in paragraphs", [&](ConsoleFrontEnd& ui) { ui.ask(known); },
         "\n\x1b[7m★通知★\x1b[0m　DISK01 は登録済みです\n\nＤＢ : a\nﾃﾞｨｽｸ: b\n\n再登録しますか？  [Yes]|No: Yes\n"},
        {"a question alone", [](ConsoleFrontEnd& ui) { ui.ask({{}, "よろしいですか", kNo}); },
         "\nよろしいですか  Yes|[No]: No\n"},
        {"a file that cannot be opened", [](ConsoleFrontEnd& ui) { ui.failure({FailureKind::CannotOpen, "DB.IDX"}); },
         kError + "DB.IDX がオープンできません\n"},
        {"no memory", [](ConsoleFrontEnd& ui) { ui.failure({FailureKind::OutOfMemory, {}}); },
         kError + "メモリが確保できません\n"},
        {"a full database", [](ConsoleFrontEnd& ui) { ui.failure({FailureKind::DatabaseFull, "DB"}); },
         "\nDataBase : DB にはもう登録できません\n"},
        {"no volumes", [](ConsoleFrontEnd& ui) { ui.failure({FailureKind::NoVolumes, "DB"}); },
         "\nDataBase : DB は存在しないか，何も登録されていません\n"},
        {"no label", [](ConsoleFrontEnd& ui) { ui.failure({FailureKind::NoLabel, {}}); },
         "\x1b[7m★警告★\x1b[0m　ラベルがありません\n"},
        {"a stage", [](ConsoleFrontEnd& ui) { ui.status({StatusKind::Stage, "検索します"}); }, "\n検索します\n"},
        {"a position", [](ConsoleFrontEnd& ui) { ui.status({StatusKind::Position, "Scan to A:\\"}); },
         "Scan to A:\\\n"},
        {"a result with its drive",
         [](ConsoleFrontEnd& ui) { ui.status({StatusKind::Final, "X として 3 件登録しました", 'B'}); },
         "\nドライブ B: の X として 3 件登録しました\n"},
        {"a result without", [](ConsoleFrontEnd& ui) { ui.status({StatusKind::Final, "X として 3 件登録しました"}); },
         "\nX として 3 件登録しました\n"},
        {"the end of a long pass after its progress",
         [](ConsoleFrontEnd& ui) {
             // The progress leaves the cursor on its own line, so the closing text needs one line
             // break to end that line and another for the empty line. The total of 40 is not
             // printed.
             ui.progressStart(".IDX", 40);
             ui.progressStep(20);
             ui.status({StatusKind::Finished, "DB の再構成が終了しました"});
         },
         "\n\t\tCheck .IDX ...\r\r20\n\nDB の再構成が終了しました\n"},
        {"a log line", [](ConsoleFrontEnd& ui) { ui.logLine("Found A.TXT in A:\\"); }, "Found A.TXT in A:\\\n"},
        {"a pass over the index",
         [](ConsoleFrontEnd& ui) {
             // The count line starts with \r to overwrite itself and ends without a line break;
             // the final "\n" comes only when the pass ends.
             ui.passStart(12, "検索");
             ui.passProgress(5, 12, 1);
             ui.passEnd();
         },
         "\n12件から検索します（ESCｷｰで中断）\n\rScan: 5/12  Print: 1 \n"},
        {"the pre-scans",
         [](ConsoleFrontEnd& ui) {
             // A step with the same heading as the one before adds just its character, hence "#A"
             // after a single heading. The hit count ends the line, the next heading starts a new
             // one, and a character of 0 prints nothing.
             ui.prescanStep("名前 - ", '#');
             ui.prescanStep("名前 - ", 'A');
             ui.prescanHits(3);
             ui.prescanStep("拡張子", 0);
         },
         "\nデータの事前検索 : 名前 - #A  3 Hit\nデータの事前検索 : 拡張子"},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        // Enter answers the two questions with their defaults, Yes for the first and No for the
        // second. The other rows ask nothing and need no key.
        console.keys("\r");
        ConsoleFrontEnd ui(console);
        c.call(ui);
        // Compares the whole output, so an extra or lost line break fails as surely as a wrong
        // word.
        EXPECT_EQ(console.output, c.output) << c.what;
    }
}

// Another key is consumed without stopping the pass: the first call meets "x" and goes on, the
// second meets ESC and stops.
TEST(ConsoleUi, ALongPassGoesOnUntilEsc) {
    ScriptedConsole console;
    console.keys("x").key(kEsc);
    ConsoleFrontEnd ui(console);
    EXPECT_TRUE(ui.goOn());
    EXPECT_FALSE(ui.goOn());
}

}  // namespace
}  // namespace mox
