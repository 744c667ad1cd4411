// A catalogue that a run of the program left behind, read back through the
// store's own readers: the volume table and every used index entry with its
// texts resolved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/volume_table.h"
#include "core/work_buffer.h"
#include "support/scripted_console.h"

namespace mox::testing {

struct CatalogueEntry {
    int record = -1;
    int volume = -1;
    int parent = -1;
    std::string name;  // CP932, "NAME.EXT" without the padding
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::string directory;  // CP932, "\\DOCS\\"
    std::string comment;    // CP932
};

struct Catalogue {
    // Stays -1 when the work buffer cannot be reserved, since the readers are then not run.
    int volumeCount = -1;  // as readVolumeList gives it
    std::vector<store::VolumeNode> volumes;
    std::vector<CatalogueEntry> entries;
    std::string messages;  // whatever the readers told the user

    // Gives the first volume with this label, or null. The pointer leads into volumes, so it holds
    // while the catalogue lives and that vector is unchanged.
    const store::VolumeNode* volume(const std::string& label) const {
        for (const store::VolumeNode& v : volumes)
            if (v.record.labelText() == label) return &v;
        return nullptr;
    }
    // Copies the matching entries in the order they were read; a volume without entries gives an
    // empty vector.
    std::vector<CatalogueEntry> entriesOf(int volumeNumber) const {
        std::vector<CatalogueEntry> out;
        for (const CatalogueEntry& e : entries)
            if (e.volume == volumeNumber) out.push_back(e);
        return out;
    }
};

// "1993-01-15 12:00:00" of a packed DOS date and time.
inline std::string dosDateTimeText(std::uint16_t date, std::uint16_t time) {
    char text[32];
    // The date packs years since 1980, month and day into 7, 4 and 5 bits, the time packs hours,
    // minutes and half seconds into 5, 6 and 5. 0x1A2F is 13, 1, 15, hence 1993-01-15, and 0x6000
    // is 12:00:00.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// Cuts the field at the first NUL, if there is one, and then drops trailing blanks. Blanks inside
// the name stay.
inline std::string trimmedField(const unsigned char* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline Catalogue readCatalogue(const std::string& databaseName) {
    Catalogue catalogue;
    ScriptedConsole console;
    ConsoleFrontEnd ui(console);
    WorkBuffer work;
    if (!work.reserve()) return catalogue;
    store::VolumeList list;
    catalogue.volumeCount = store::readVolumeList(databaseName, work, list);
    catalogue.volumes = list.volumes;
    {
        // The block ends the table's life before the console output is copied, so messages given
        // while it closes are kept too.
        store::OpenFileTable files(databaseName, work, ui);
        if (files.openIndex(store::IndexMode::ReadOnly)) {
            files.prepareCache();
            // One reader serves the whole loop, as the position has to carry over from call to
            // call; the texts are new each round.
            store::IndexReader reader;
            for (;;) {
                store::EntryTexts texts;
                int volume = store::readNextIndexEntryResolved(files, -1, reader, texts);
                if (volume < 0) break;
                CatalogueEntry e;
                e.record = reader.recordNumber;
                e.volume = volume;
                e.parent = reader.parentEntry;
                e.name = trimmedField(texts.name.data(), texts.name.size());
                std::string extension = trimmedField(texts.extension.data(), texts.extension.size());
                // MEMO and TXT become MEMO.TXT, while a name without an extension gets no trailing
                // dot.
                if (!extension.empty()) e.name += "." + extension;
                e.size = texts.size;
                e.date = texts.date;
                e.time = texts.time;
                e.directory = texts.directory;
                e.comment = texts.comment;
                catalogue.entries.push_back(std::move(e));
            }
            files.releaseCache();
        }
    }
    catalogue.messages = console.output;
    return catalogue;
}

}  // namespace mox::testing
