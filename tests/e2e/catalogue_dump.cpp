// Prints a catalogue as UTF-8 lines, for the tests that run the programs
// where a test cannot link the store itself (the Windows build under wine):
//
//   volume|NUMBER|LABEL|YYYY-MM-DD HH:MM:SS|TOTAL|FREE|ENTRIES
//   file|VOLUME|DIRECTORY|NAME|SIZE|YYYY-MM-DD HH:MM:SS|COMMENT
//
// One line per used volume record and per used index entry.
#include <cstdio>
#include <string>

#include "e2e/catalogue.h"
#include "platform/encoding.h"

namespace {

std::string utf8(const std::string& cp932) { return mox::platform::fromCp932(cp932, mox::platform::Charset::Utf8); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mox_catalogue_dump DATABASE\n");
        return 2;
    }
    mox::testing::Catalogue catalogue = mox::testing::readCatalogue(argv[1]);
    for (const mox::store::VolumeNode& v : catalogue.volumes) {
        std::printf("volume|%d|%s|%s|%lu|%lu|%u\n", v.volumeNumber, utf8(v.record.labelText()).c_str(),
                    mox::testing::dosDateTimeText(v.record.labelDate, v.record.labelTime).c_str(),
                    static_cast<unsigned long>(v.record.totalBytes), static_cast<unsigned long>(v.record.freeBytes),
                    static_cast<unsigned>(v.record.entryCount));
    }
    for (const mox::testing::CatalogueEntry& e : catalogue.entries) {
        std::printf("file|%d|%s|%s|%lu|%s|%s\n", e.volume, utf8(e.directory).c_str(), utf8(e.name).c_str(),
                    static_cast<unsigned long>(e.size), mox::testing::dosDateTimeText(e.date, e.time).c_str(),
                    utf8(e.comment).c_str());
    }
    return 0;
}
