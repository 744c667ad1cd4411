// `mox -o -O TOOL` through a pipe (POSIX): key O registers an OASYS floppy
// through the stand-in tool, key V lists it in the percentage form, and the
// comment search of key G finds its documents by title.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/encoding.h"
#include "support/run_process.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using testing::runProcess;

const std::string kMox = MOX_BINARY_DIR "/console/mox";

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The listing in CP932 columns (see oasys_test.cpp), written in UTF-8 as a
// tool on this host writes it.
std::string listing() {
    auto document = [](int number, const std::string& title, const std::string& tail) {
        return padded(padded(format("%3d ", number) + title, 55) + tail, 76) + "\n";
    };
    std::string cp932 = "ＯＡＳＹＳ文書一覧\n" + padded("文書:" + padded("OASYS-01", 36) + "  使用率 45%", 78) + "\n" +
                        document(1, "会議録", "  3  2 93/01/15 12:34") +
                        document(2, "予定表", " 10  4 94/11/30 08:05") +
                        document(3, "会議資料", "  1  1 05/12/31 23:59");
    return platform::fromCp932(cp932, platform::Charset::Utf8);
}

class OasysMoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mox-oasys-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "config" / "mox");
        fs::copy_file(fs::path(MOX_SOURCE_DIR) / "tests" / "register" / "fake_oasdir.sh", dir_ / "fake_oasdir.sh");
        fs::permissions(dir_ / "fake_oasdir.sh", fs::perms::owner_exec, fs::perm_options::add);
        std::ofstream(dir_ / "floppy.txt", std::ios::binary) << listing();
        env_ = {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::vector<std::string> env_;
};

TEST_F(OasysMoxTest, RegisterListAndFindByTitle) {
    // O, then no further floppy; V, and no more with the report; G with no
    // file name, the comment, and no more with the report; quit.
    std::string keys = "On" "Vn" "G\n" + u8(u8"会議") + "\nn" "q";
    auto r = runProcess({kMox, "-F", "USER", "-o", "-O", "./fake_oasdir.sh floppy.txt", "-V", "cat <", "-A"}, &keys, env_,
                        dir_.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0);
    const std::string& out = r.output;

    EXPECT_NE(out.find(u8(u8": add OASYS\n"
                          u8"\nDataBase : USER は存在しないか，何も登録されていません\n"
                          u8"\n./fake_oasdir.sh floppy.txt > 'USER.DB$'\n"
                          u8"\nＯＡＳＹＳ文書を検索します\n"
                          u8"Found 会議録\n"
                          u8"Found 予定表\n"
                          u8"Found 会議資料\n"
                          u8"\nOASYS-01 として 3 件登録しました\n")),
              std::string::npos)
        << out;

    // The volume list: no date, the usage followed by "％ 使用".
    EXPECT_NE(out.find(u8(u8"   1: OASYS-01        ") + std::string(30, ' ') + u8(u8"      45 ％ 使用      3 件\n")),
              std::string::npos)
        << out;

    // The comment search: the document number and title, then the size,
    // date, time and edition.
    const std::string secondLine = std::string(26, ' ');
    EXPECT_NE(out.find(u8(u8"OASYS-01        : 1   会議録\n") + secondLine +
                       "          3 93-01-15 12:34:00   2 " + u8(u8"版\n") +
                       u8(u8"OASYS-01        : 3   会議資料\n") + secondLine +
                       "          1 05-12-31 23:59:00   1 " + u8(u8"版\n")),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(u8(u8": 2   予定表")), std::string::npos) << out;

    EXPECT_TRUE(fs::exists(dir_ / "USER.VOL"));
    EXPECT_FALSE(fs::exists(dir_ / "USER.DB$"));
}

}  // namespace
}  // namespace mox
