// A database in a directory that cannot be written (a CD-ROM, a share, a
// directory of another user's) is still listed, searched and reported: the
// result file goes to the temporary directory, and goes again afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/main_menu.h"
#include "core/settings/settings.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "search/test_catalogue.h"
#include "support/read_only_directory.h"
#include "support/report_text.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedConsole;

// The contents pass polls for ESC; a scripted key must not be taken by it.
class NoTypeAheadConsole : public ScriptedConsole {
public:
    int pollKey() override { return 0; }
};

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
    return names;
}

class ReadOnlyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::makeTemporaryDirectory();
        ASSERT_FALSE(root_.empty());
        if (const char* tmp = std::getenv("TMPDIR")) savedTmpdir_ = tmp, hadTmpdir_ = true;
        fs::create_directories(root_ + "/db");
        fs::create_directories(root_ + "/tmp");
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", root_.c_str());
        Settings settings;
        settings.databaseName = root_ + "/db/cat";
        normaliseDatabaseName(settings, "USER");
        name_ = settings.databaseName;
        viewed_ = root_ + "/viewed.txt";

        WorkBuffer work;
        ASSERT_TRUE(work.reserve());
        NoTypeAheadConsole setup;
        ConsoleFrontEnd ui(setup);
        for (const char* label : {"ALPHA", "BETA"}) {
            testing::CatalogueVolume v;
            v.label = label;
            v.files = {{std::string(label) + ".TXT", 1, 0x1A2F, 0x6000, "\\", "memo of " + std::string(label), -1}};
            testing::addCatalogueVolume(name_, v, work, ui);
        }
    }
    void TearDown() override {
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", nullptr);
        platform::setEnvironmentVariable("TMPDIR", hadTmpdir_ ? savedTmpdir_.c_str() : nullptr);
        fs::remove_all(fs::u8path(root_));
    }

    // The viewer appends the result file to viewed.txt; the routing then
    // ends at the end of the script, and so does the menu.
    std::string run(ScriptedConsole& console) {
        std::vector<std::string> args{root_ + "/MOX.EXE", "-F", root_ + "/db/cat", "-V", "cat >>'" + viewed_ + "' <"};
        moxMain(args, console);
        EXPECT_EQ(console.mismatch, "");
        return console.output;
    }

    std::string root_;
    std::string name_;
    std::string viewed_;
    std::string savedTmpdir_;
    bool hadTmpdir_ = false;
};

TEST_F(ReadOnlyDatabaseTest, ReportsGoToTheTemporaryDirectoryAndLeaveNothing) {
    testing::ReadOnlyDirectory readOnly(root_ + "/db");
    if (!readOnly.reason().empty()) GTEST_SKIP() << readOnly.reason();
    const std::string tmp = root_ + "/tmp";
    platform::setEnvironmentVariable("TMPDIR", tmp.c_str());

    struct Case {
        const char* command;
        std::function<void(ScriptedConsole&)> script;
        std::string shown;  // in the report the viewer saw
    } cases[] = {
        {"V", [](ScriptedConsole& c) { c.keys("v"); }, "には 2 個のディスク情報が登録されています"},
        {"L", [](ScriptedConsole& c) { c.keys("l").line("2").keys("y"); }, "BETA     TXT memo of BETA\n"},
        {"W", [](ScriptedConsole& c) { c.keys("w").line("*.TXT").keys("n"); }, "以上  2 件"},
        {"G", [](ScriptedConsole& c) { c.keys("g").line("").line("of BETA").keys("n"); }, "memo of BETA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(viewed_);
        NoTypeAheadConsole console;
        c.script(console);
        std::string out = run(console);
        EXPECT_EQ(out.find("オープンできません"), std::string::npos) << out;
        // The viewer was given a file of its own in the temporary directory.
        EXPECT_NE(out.find("\ncat >>'" + viewed_ + "' < '" + tmp + "/"), std::string::npos) << out;
        EXPECT_NE(testing::reportText(viewed_).find(c.shown), std::string::npos) << testing::reportText(viewed_);
        EXPECT_EQ(namesIn(tmp), std::vector<std::string>{});
        EXPECT_FALSE(platform::fileExists(name_ + ".DB$"));
    }
}

TEST_F(ReadOnlyDatabaseTest, WithoutATemporaryDirectoryTheResultFileIsTheOneReported) {
    testing::ReadOnlyDirectory readOnly(root_ + "/db");
    if (!readOnly.reason().empty()) GTEST_SKIP() << readOnly.reason();
    const std::string missing = root_ + "/no-such-directory";
    platform::setEnvironmentVariable("TMPDIR", missing.c_str());
    NoTypeAheadConsole console;
    console.keys("v");
    std::string out = run(console);
    EXPECT_NE(out.find(name_ + ".DB$ がオープンできません"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(viewed_));
}

// A writable database keeps its result file beside it, as always.
TEST_F(ReadOnlyDatabaseTest, WritableDatabaseKeepsItsResultFileBesideIt) {
    platform::setEnvironmentVariable("TMPDIR", (root_ + "/tmp").c_str());
    NoTypeAheadConsole console;
    console.keys("v");
    std::string out = run(console);
    EXPECT_NE(out.find("\ncat >>'" + viewed_ + "' < '" + name_ + ".DB$'\n"), std::string::npos) << out;
    EXPECT_NE(testing::reportText(viewed_).find("ALPHA"), std::string::npos);
    EXPECT_FALSE(platform::fileExists(name_ + ".DB$"));
}

}  // namespace
}  // namespace mox
