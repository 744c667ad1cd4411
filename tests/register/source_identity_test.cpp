// The figures the source table keeps of an image and of a folder: an
// image's size and CRC-32 as gzip computes them; a folder's signature the
// same while nothing the catalogue shows of it changes, and another one
// for every change that it would show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/register/source_identity.h"
#include "platform/encoding.h"
#include "support/temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

TEST(SourceIdentityTest, AnImagesChecksumIsTheCrc32GzipKeeps) {
    if (!sh("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v gzip >/dev/null"))
        GTEST_SKIP() << "mkfs.fat, mtools and gzip are needed";
    testing::ScratchDirectory scratch;
    const std::string image = scratch.path() + "/disk.img";
    ASSERT_TRUE(sh("mkfs.fat -C -n GAMEDISK '" + image + "' 1440 >/dev/null && head -c 300000 /dev/urandom > '" +
                   scratch.path() + "/BIG.BIN' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + scratch.path() +
                   "/BIG.BIN' ::"));
    // gzip's trailer: the CRC-32 of the data, then its length, little-endian.
    const std::string crc = output("gzip -c '" + image + "' | tail -c 8 | od -An -tx4 | awk '{print $1}'");
    std::optional<store::SourceRecord> record = registration::identifySource(image);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, store::SourceKind::Image);
    EXPECT_EQ(record->size, fs::file_size(image));
    EXPECT_EQ(record->checksum, std::stoull(crc, nullptr, 16));
    EXPECT_EQ(record->partition, 0u);
    EXPECT_EQ(record->path, fs::absolute(image).lexically_normal().string());
    // A partition suffix names the image, with its partition.
    std::optional<store::SourceRecord> second = registration::identifySource(image + "#2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->partition, 2u);
    EXPECT_EQ(second->path, record->path);
    EXPECT_EQ(second->checksum, record->checksum);

    EXPECT_FALSE(registration::identifySource(scratch.path() + "/missing.img"));
}

// A hard disk or a CD-ROM is not read whole at every registration: past
// the limit an image is known by its size and time alone, and a change of
// either still tells it changed.
TEST(SourceIdentityTest, AnImageLargerThanTheLimitIsKnownByItsSizeAndTime) {
    if (!sh("command -v mkfs.fat >/dev/null")) GTEST_SKIP() << "mkfs.fat is needed";
    testing::ScratchDirectory scratch;
    const std::string image = scratch.path() + "/hard.img";
    const std::uint64_t kilobytes = store::SourceRecord::kChecksummedImageMax / 1024 + 1024;
    ASSERT_TRUE(sh("mkfs.fat -C -n HARDDISK '" + image + "' " + std::to_string(kilobytes) + " >/dev/null"));
    std::optional<store::SourceRecord> record = registration::identifySource(image);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size, fs::file_size(image));
    EXPECT_FALSE(record->hasChecksum());
    EXPECT_EQ(record->checksum, 0u);
    ASSERT_TRUE(sh("touch -d '2001-01-01 10:00:00' '" + image + "'"));
    std::optional<store::SourceRecord> touched = registration::identifySource(image);
    ASSERT_TRUE(touched);
    EXPECT_FALSE(touched->sameContents(*record));

    // A floppy, under the limit, is read whole.
    const std::string floppy = scratch.path() + "/floppy.img";
    ASSERT_TRUE(sh("mkfs.fat -C -n FLOPPY '" + floppy + "' 1440 >/dev/null"));
    std::optional<store::SourceRecord> small = registration::identifySource(floppy);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->hasChecksum());
    EXPECT_NE(small->checksum, 0u);
}

TEST(SourceIdentityTest, AFoldersSignatureChangesWithWhatTheCatalogueShows) {
    struct Case {
        const char* change;  // a shell command in the folder
        bool same;
    };
    const Case cases[] = {
        {"true", true},
        {"cat MEMO.TXT > /dev/null", true},                    // read, not changed
        {"printf x >> SUB/MAIN.C", false},                     // a size
        {"touch -d '2001-01-01 10:00:00' MEMO.TXT", false},    // a date
        {"mkdir SUB/DEEP && echo new > SUB/DEEP/NEW.TXT", false},  // a file deep inside
        {"mv MEMO.TXT MEMO2.TXT", false},                      // a name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        testing::ScratchDirectory scratch;
        const std::string folder = scratch.path() + "/shelf";
        ASSERT_TRUE(sh("mkdir -p '" + folder + "/SUB' && echo memo > '" + folder + "/MEMO.TXT' && echo 'int main;' > '" +
                       folder + "/SUB/MAIN.C' && touch -d '1996-06-06 11:00:00' '" + folder + "/MEMO.TXT' '" + folder +
                       "/SUB/MAIN.C'"));
        std::optional<store::SourceRecord> before = registration::identifySource(folder);
        ASSERT_TRUE(before);
        EXPECT_EQ(before->kind, store::SourceKind::Folder);
        EXPECT_EQ(before->size, 5u + 10u);
        ASSERT_TRUE(sh("cd '" + folder + "' && " + c.change));
        std::optional<store::SourceRecord> after = registration::identifySource(folder);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->checksum == before->checksum && after->size == before->size, c.same);
    }
}

TEST(SourceIdentityTest, Crc32CheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(registration::crc32(0, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0xCBF43926u);
    // In two pieces: the second continued from the first.
    const std::uint32_t first = registration::crc32(0, reinterpret_cast<const unsigned char*>(text.data()), 5);
    EXPECT_EQ(registration::crc32(first, reinterpret_cast<const unsigned char*>(text.data()) + 5, 4), 0xCBF43926u);
}

}  // namespace
}  // namespace mox
