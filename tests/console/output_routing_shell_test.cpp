// The report routing through the real command interpreter (POSIX): the
// commands run are small shell scripts that record what they were given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "console/main_menu.h"
#include "console/output_routing.h"
#include "core/settings/settings.h"
#include "platform/encoding.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "search/test_catalogue.h"
#include "support/file_bytes.h"
#include "support/scripted_console.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedConsole;

// A u8 literal is made of char8_t in C++20, which std::string does not accept. The cast reads the
// same bytes as char up to the terminating zero, so no conversion takes place.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

using testing::readAll;
using testing::writeAll;

// The contents pass polls for ESC; a scripted key must not be taken by it.
class NoTypeAheadConsole : public ScriptedConsole {
public:
    int pollKey() override { return 0; }
};

// Gives each test a fresh directory that is at once the working directory, the home of the
// recorder script and the configuration directory. The commands only append to two files there:
// ran gets the tool names and arguments, seen gets the bytes of the files they were handed. A test
// runs the dialogue first and compares both files afterwards.
class RoutingShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform::makeTemporaryDirectory();
        ASSERT_FALSE(dir_.empty());
        // A command injected through a file name would leave its mark here.
        oldDirectory_ = fs::current_path();
        fs::current_path(fs::u8path(dir_));
        // "rec TOOL ARGS...": one line with the tool and the number of
        // arguments, one bracketed line per argument, and the bytes of each
        // argument that names a file.
        writeAll(dir_ + "/rec",
                   "d=$(dirname \"$0\")\n"
                   "tool=$1; shift\n"
                   "{ printf '%s %d\\n' \"$tool\" \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } "
                   ">> \"$d/ran\"\n"
                   "for a in \"$@\"; do if [ -f \"$a\" ]; then cat \"$a\" >> \"$d/seen\"; fi; done\n");
        fs::create_directory(fs::u8path(dir_ + "/bin"));
        // Reached under the name lpr through PATH, so the built-in print command also ends in the
        // recorder. The quoted "$@" passes the arguments on unsplit, which keeps the recorded
        // count true.
        writeAll(dir_ + "/bin/lpr", "#!/bin/sh\nexec sh " + dir_ + "/rec lpr \"$@\"\n");
        fs::permissions(fs::u8path(dir_ + "/bin/lpr"), fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        // The new directory comes first so that its lpr is the one found. The old value must
        // follow it, because the scripts still need tools such as cat and dirname.
        platform::setEnvironmentVariable("PATH", (dir_ + "/bin:" + oldPath_).c_str());
        platform::setEnvironmentVariable("COMSPEC", "/bin/sh");
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", dir_.c_str());
    }
    void TearDown() override {
        platform::setEnvironmentVariable("PATH", oldPath_.c_str());
        platform::setEnvironmentVariable("COMSPEC", nullptr);
        platform::setEnvironmentVariable("XDG_CONFIG_HOME", nullptr);
        // The working directory lies inside the tree that is about to be deleted, so it is left
        // first.
        fs::current_path(oldDirectory_);
        fs::remove_all(fs::u8path(dir_));
    }

    // The command setting that records as `tool`.
    std::string recorder(const std::string& tool) const { return "sh " + dir_ + "/rec " + tool; }
    std::string ran() const { return readAll(dir_ + "/ran"); }
    std::string seen() const { return readAll(dir_ + "/seen"); }
    // What one recorded run of `tool` on `file` looks like.
    static std::string runOf(const std::string& tool, const std::string& file) {
        // For view and /t/a this gives the line "view 1" and then the line "[/t/a]", just as the
        // recorder prints them. The fixed 1 is part of the check: a name split at a blank would be
        // recorded with a higher count.
        return tool + " 1\n[" + file + "]\n";
    }
    // The names that the commands hidden in a file name would make.
    void expectNothingInjected() {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::u8path(dir_))) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name != "PWNED1" && name != "PWNED2" && name != "PWNED3") << e.path();
        }
    }

    std::string dir_;
    std::string oldPath_;
    fs::path oldDirectory_;
};

TEST_F(RoutingShellTest, FileNameWithShellCharactersIsOneArgumentAndRunsNothing) {
    // Each piece means something to a shell: the apostrophe could end a quoted string, the next
    // two are command substitutions, the semicolon, ampersand and bar separate commands, the angle
    // brackets redirect and the star is a pattern. As a directory name, all of it becomes part of
    // the path given to every command.
    const std::string nasty = dir_ + "/it's a $(touch PWNED1) `touch PWNED2`; touch PWNED3 & \"db\" | <x> *";
    ASSERT_TRUE(fs::create_directory(fs::u8path(nasty)));
    const std::string file = nasty + "/CAT.DB$";
    const std::string report = "report line\n";
    writeAll(file, report);

    Settings settings = defaultSettings();
    settings.viewerCommand = recorder("view");
    settings.editorCommand = recorder("edit");
    settings.printCommand = "copy";  // the built-in print command: lpr
    NoTypeAheadConsole console;
    console.keys("v").keys("e").keys("p");
    ConsoleFrontEnd ui(console);
    ui.useSettings(&settings);
    ui.routeReport("表示", file);

    // Two viewer runs for one v: the first comes before any question is asked, the second answers
    // the key. The p comes last because printing ends the dialogue.
    EXPECT_EQ(ran(), runOf("view", file) + runOf("view", file) + runOf("edit", file) + runOf("lpr", file));
    EXPECT_EQ(seen(), report + report + report + report);
    expectNothingInjected();
}

TEST_F(RoutingShellTest, UserPrintCommandRunsAsWritten) {
    const std::string file = dir_ + "/A B.DB$";
    writeAll(file, "x\n");
    Settings settings = defaultSettings();
    settings.viewerCommand = recorder("view");
    settings.printCommand = recorder("print") + " --copies=2";
    NoTypeAheadConsole console;
    console.keys("p");
    ConsoleFrontEnd ui(console);
    ui.useSettings(&settings);
    ui.routeReport("表示", file);
    // The option in the setting is an argument of its own, while the file name stays whole in
    // spite of its blank. That makes 2 arguments, with the file last.
    EXPECT_EQ(ran(), runOf("view", file) + "print 2\n[--copies=2]\n[" + file + "]\n");
}

class MenuShellTest : public RoutingShellTest {
protected:
    void SetUp() override {
        RoutingShellTest::SetUp();
        database_ = dir_ + "/CAT";
        ASSERT_TRUE(work_.reserve());
        // The command contains the path of the temporary directory, so a long path alone can
        // exceed the limit. The check tells that apart from a real failure of the menu.
        ASSERT_LE(recorder("view").size(), kCommandMax) << "the temporary directory's name is too long";
    }

    std::string run(ScriptedConsole& console) {
        std::vector<std::string> args{dir_ + "/MOX.EXE", "-F", database_, "-V", recorder("view")};
        EXPECT_EQ(moxMain(args, console), 0);
        EXPECT_EQ(console.mismatch, "");
        return console.output;
    }

    // The report as the viewer saw it, without its header line and the
    // empty line after it.
    std::string seenWithoutHeader() const {
        // With "H\n\nB" the empty line is found at 1 and the text from 3 on, "B", is returned.
        // Without an empty line the whole text comes back, so a failed comparison shows what the
        // viewer really got.
        std::string text = seen();
        std::size_t body = text.find("\n\n");
        return body == std::string::npos ? text : text.substr(body + 2);
    }

    std::string database_;
    WorkBuffer work_;
};

TEST_F(MenuShellTest, VolumeListAndContentsReachTheViewerInTheTerminalsCharset) {
    if (platform::terminalCharset() != platform::Charset::Utf8) GTEST_SKIP() << "expected texts are UTF-8";
    NoTypeAheadConsole setup;
    ConsoleFrontEnd setupUi(setup);
    testing::CatalogueVolume volume;
    volume.label = "DISK01";
    // The date and time are packed as in DOS: 0x1A2F is 13 years after 1980, month 1, day 15, and
    // 0x6000 has 12 in its hour bits. The reports below show them as 93-01-15 12:00:00.
    volume.files = {{"README.TXT", 1234, 0x1A2F, 0x6000, "\\", "説明書", -1}};
    testing::addCatalogueVolume(database_, volume, work_, setupUi);

    NoTypeAheadConsole volumes;
    // The v picks the list in the menu, n declines the question about the result, and q leaves the
    // menu so that moxMain returns.
    volumes.keys("v").keys("n").keys("q");
    run(volumes);
    EXPECT_EQ(ran(), runOf("view", database_ + ".DB$"));
    EXPECT_EQ(seenWithoutHeader(),
              "DataBase : " + database_ + utf8(u8" には 1 個のディスク情報が登録されています\n\n"
                                               u8"   1: DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残      1 件\n"));
    EXPECT_FALSE(platform::fileExists(database_ + ".DB$"));

    // The recorder appends, so the list from the first run would otherwise still stand in front of
    // the contents.
    fs::remove(fs::u8path(dir_ + "/seen"));
    NoTypeAheadConsole contents;
    contents.keys("l").line("1").keys("y").keys("n").keys("q");
    run(contents);
    EXPECT_EQ(seenWithoutHeader(),
              utf8(u8"DISK01      93-01-15 12:00:00     123,456 /  1,457,664 Byte 残      1 件\n\n"
                   u8"README   TXT 説明書\n"
                   u8"                   1,234 93-01-15 12:00:00 \\\n"));
    EXPECT_FALSE(platform::fileExists(database_ + ".DB$"));
}

}  // namespace
}  // namespace mox
