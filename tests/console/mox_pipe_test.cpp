// The console program driven through a pipe, as scripts drive it: its output
// converted to the terminal's character set, every byte of input a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_process.h"
#include "support/run_process_streams.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::runProcess;

const std::string kMox = MOX_BINARY_DIR "/console/mox";

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class MoxPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mox-pipe-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "config" / "mox");
        env_ = {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    }
    void TearDown() override { fs::remove_all(dir_); }

    testing::ProcessResult mox(const std::vector<std::string>& words, const std::string* input) {
        std::vector<std::string> argv{kMox};
        argv.insert(argv.end(), words.begin(), words.end());
        return runProcess(argv, input, env_, dir_.string());
    }

    fs::path dir_;
    std::vector<std::string> env_;
};

TEST_F(MoxPipeTest, UsageTextInUtf8) {
    auto r = mox({"-?"}, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, u8(u8"\nMOX [-F データベース名]\n"
                           u8"    [-V 表示用コマンド名]\n"
                           u8"    [-E 編集用コマンド名]\n"
                           u8"    [-P 印刷用コマンド名]\n"
                           u8"    [-D 追加するコメント格納ファイル名]\n"
                           u8"    [-L 自動生成ラベルのプレフィクス名]\n"
                           u8"    [-o]    ･･･ OASYSフロッピィを登録する時\n"
                           u8"    [-O OASDIRのパス名]\n"
                           u8"    [-A]    ･･･ 無条件にアーカイブ内ファイルを対象とする時\n"
                           u8"    [-G]    ･･･ コメント検索でサブディレクトリ名も検索する時\n"
                           u8"    [-?][-H]\n"));
}

// The program itself, as a package's check or a script runs it: no input,
// the answer in UTF-8, status 0, no menu.
TEST_F(MoxPipeTest, LongOptionsAnswerWithoutTheMenu) {
    auto version = mox({"--version"}, nullptr);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "MOX Ver " MOX_PROJECT_VERSION "  (C) 1993-2026 MOX developers\nMIT License\n");
    auto help = mox({"--help"}, nullptr);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind(u8(u8"\nMOX [-F データベース名]\n"), 0), 0u) << help.output;
    EXPECT_NE(help.output.find(u8(u8"MOX --version  ･･･ 版数を表示する\n")), std::string::npos) << help.output;
    EXPECT_EQ(help.output.find("Current Dir"), std::string::npos) << help.output;
}

// The message about the option on standard error, the menu alone on
// standard output.
TEST_F(MoxPipeTest, UnknownOptionThenMenu) {
    std::string keys = "q";
    auto r = testing::runProcessStreams({kMox, "/X"}, &keys, env_, dir_.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, u8(u8"MOX : /Xというオプションはありません\n"));
    EXPECT_EQ(r.out.rfind("\n***  MOX Ver 1.06", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Current Dir : " + dir_.string() + "  DataBase : " + (dir_ / "data/mox/USER").string() + "\n"), std::string::npos);
}

TEST_F(MoxPipeTest, QuitFromAPipe) {
    std::string keys = "q";
    auto r = mox({}, &keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(u8(u8"#)DB変更 -)ｵﾌﾟｼｮﾝ変更\n: Quit\n")), std::string::npos) << r.output;
}

TEST_F(MoxPipeTest, EndOfInputEndsTheProgramAtOnce) {
    auto r = mox({}, nullptr);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.seconds, 5.0);  // a generous bound: it must not wait for input that never comes
    EXPECT_NE(r.output.find(": Quit\n"), std::string::npos) << r.output;
}

TEST_F(MoxPipeTest, ScriptedOptionEditorAndDatabaseChange) {
    // Lines end with "\n"; CR and ESC are keys of their own.
    std::string keys = std::string("-v") + "less <\n" + "\x1b" + "#" + u8(u8"ｶﾀﾛｸ") + "\n" + "q";
    auto r = mox({}, &keys);
    EXPECT_NE(r.output.find("-V \"less <\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(u8(u8"DataBase : ｶﾀﾛｸ\n")), std::string::npos) << r.output;
}

TEST_F(MoxPipeTest, InterpreterGetsTheRestOfTheInputAndTheDirectoryComesBack) {
    // The shell reads its commands from the same pipe; the menu then shows
    // the directory that was current before it.
    std::string keys = "!cd /; echo inside-$((40+2)); exit\nq";
    env_.push_back("COMSPEC=/bin/sh");
    auto r = mox({}, &keys);
    EXPECT_NE(r.output.find("inside-42"), std::string::npos) << r.output;
    std::string menuDir = "Current Dir : " + dir_.string() + "  ";
    auto first = r.output.find(menuDir);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(menuDir, first + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(": Quit\n"), std::string::npos);
}

}  // namespace
}  // namespace mox
