// Small catalogues for the report tests, written through the store's own
// operations in the order a registration uses them: the volume record first
// (to fix the number), the entries, then the record again with the count.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/store_state.h"
#include "core/store/volume_table.h"
#include "core/work_buffer.h"

namespace mox::testing {

struct CatalogueFile {
    std::string fileName;
    std::uint32_t size = 0;
    std::uint16_t date = 0x1A2F;  // 93-01-15
    std::uint16_t time = 0x6000;  // 12:00:00
    std::string directory = "\\";
    std::string comment;
    int parent = -1;  // position of the archive in the volume's list
};

struct CatalogueVolume {
    std::string label;
    std::uint32_t totalBytes = 1457664;
    std::uint32_t freeBytes = 123456;
    std::uint16_t labelDate = 0x1A2F;
    std::uint16_t labelTime = 0x6000;
    std::vector<CatalogueFile> files;
    // Without files: the entry count the record claims.
    std::uint16_t entryCount = 0;
};

// Adds one new volume; its volume number.
inline int addCatalogueVolume(const std::string& database, const CatalogueVolume& volume, WorkBuffer& work,
                              FrontEnd& ui) {
    store::StoreState s;
    s.selectedVolume = -1;
    s.currentDisk.label = volume.label;
    s.currentDisk.labelDate = volume.labelDate;
    s.currentDisk.labelTime = volume.labelTime;
    s.currentDisk.totalBytes = volume.totalBytes;
    s.currentDisk.freeBytes = volume.freeBytes;
    int number = store::writeVolumeRecord(database, work, s, ui);
    EXPECT_GE(number, 0) << volume.label;
    if (number < 0) return -1;
    store::Insertion insertion;
    insertion.volume = s.selectedVolume;
    if (!volume.files.empty()) {
        store::OpenFileTable files(database, work, ui);
        EXPECT_TRUE(files.openIndex(store::IndexMode::UpdateOrCreate));
        files.prepareCache();
        std::vector<int> records;
        for (const CatalogueFile& f : volume.files) {
            insertion.parentEntry = f.parent < 0 ? -1 : records.at(static_cast<std::size_t>(f.parent));
            int record =
                store::insertIndexEntry(files, insertion, f.fileName, f.size, f.date, f.time, f.directory, f.comment);
            EXPECT_GE(record, 0) << f.fileName;
            records.push_back(record);
        }
        files.releaseCache();
    }
    s.currentDisk.entryCount =
        volume.files.empty() ? volume.entryCount : static_cast<std::uint16_t>(insertion.entryCounter);
    EXPECT_EQ(store::writeVolumeRecord(database, work, s, ui), number);
    return number;
}

}  // namespace mox::testing
