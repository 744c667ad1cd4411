// The extraction through the records of where each volume came from: the
// front ends get the source from the database's records (or the user), and
// a source that the records know no longer as registered gives nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/command_words.h"
#include "core/extract/extraction.h"
#include "support/drive_listing.h"
#include "support/silent_front_end.h"
#include "support/temp_dir.h"

namespace mox::extraction {
namespace {

namespace fs = std::filesystem;

// The parent folders are created first because ofstream does not create them. The binary mode
// writes a "\r\n" in the contents unaltered, which the comparison after the extraction relies on.
void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// What the records say of volume 0, whatever is asked.
class StubRecords final : public SourceRecords {
public:
    // Stands in for the registered source; nullopt means that the records have none for the
    // volume.
    std::optional<VolumeSource> source;
    bool same = true;
    int asked = 0;
    std::optional<VolumeSource> sourceOf(int) override { return source; }
    bool unchanged(int, const VolumeSource&) override {
        ++asked;
        return same;
    }
};

// The disk is registered once, and each case then asks for the same file with other answers from
// the stub. A differing end can therefore come only from what the records say of the source.
TEST(ExtractionTest, TheSourceComesFromTheRecordsAndAChangedOneGivesNothing) {
    testing::ScratchDirectory scratch;
    const fs::path root = scratch.path();
    const fs::path disk = root / "disk";
    writeBytes(disk / ".windows-label", "RECORDED\n");
    writeBytes(disk / "DOCS/NOTE.TXT", "a note\r\n");
    const std::string database = (root / "DB").string();
    // Every case looks the file up in this database, so a failed registration has to stop the test
    // here.
    ASSERT_EQ(console::runCommandWords({"mox", "--register", "--no-write", "--database", database, disk.string()},
                                       (root / "none.cfg").string()),
              0);
    Settings settings;
    settings.databaseName = database;
    WorkBuffer work;
    ASSERT_TRUE(work.reserve());

    struct Case {
        const char* what;
        std::optional<VolumeSource> source;
        bool unchanged;
        ExtractionEnd expected;
        const char* said;  // CP932, as the messages are
    };
    // The "gone" folder is never created, while `unchanged` stays true: only the missing folder
    // can end that case. "changed" is the reverse, with the folder there and the records refusing
    // it.
    const Case cases[] = {
        {"no record", std::nullopt, true, ExtractionEnd::NoSource, "RECORDED の登録元"},
        {"gone", VolumeSource{(root / "gone").string(), 0}, true, ExtractionEnd::SourceGone, "が見つからないか"},
        {"changed", VolumeSource{disk.string(), 0}, false, ExtractionEnd::SourceChanged, "登録のあとで変わっています"},
        {"as registered", VolumeSource{disk.string(), 0}, true, ExtractionEnd::Written, "に書き出しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that the file written by the last one cannot upset the check
        // for emptiness.
        const fs::path out = root / (std::string("out-") + c.what);
        fs::create_directories(out);
        StubRecords records;
        records.source = c.source;
        records.same = c.unchanged;
        ExtractionRequest request;
        // Asked for in lower case; the message of the first case must still show RECORDED.
        request.label = "recorded";
        request.path = "\\DOCS\\NOTE.TXT";
        request.targetDirectory = out.string();
        testing::SilentFrontEnd ui;
        const ExtractionResult result = extractCataloguedFile(request, settings, work, records, ui);
        EXPECT_EQ(result.end, c.expected);
        EXPECT_NE(extractionMessage(request, result).find(c.said), std::string::npos)
            << extractionMessage(request, result);
        if (c.expected == ExtractionEnd::Written) {
            EXPECT_EQ(testing::readFile(out / "NOTE.TXT"), "a note\r\n");
        } else {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

}  // namespace
}  // namespace mox::extraction
