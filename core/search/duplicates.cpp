/*
 * Finds files that turn up on two or more catalogued disks and prints them as text.
 * collectCataloguedCopies appends one database's entries to a list, so a caller can run it once
 * for each database with a different number before comparing. findDuplicates then sorts the whole
 * list by a case-folded key, which brings equal files together, and keeps the runs that span at
 * least two disks. duplicatesReportText takes those groups in the order given and looks up
 * database names by the number stored in each copy.
 */
#include "core/search/duplicates.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "core/search/records.h"
#include "core/store/database.h"
#include "core/store/disk_line.h"
#include "core/store/file_index.h"
#include "core/store/open_file_table.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

// What makes two copies the same file.
auto fileKey(const CataloguedCopy& copy, const std::string& folded) {
    // The tuple holds references, so both arguments must outlive it. Sorting and grouping share
    // this key: if they differed, equal files might not be adjacent and a group would split.
    return std::tie(folded, copy.size, copy.date, copy.time);
}

}  // namespace

std::string catalogueFileName(const unsigned char* nameKey, const unsigned char* extensionKey) {
    return dosFileName(std::string_view(reinterpret_cast<const char*>(nameKey), store::kNameKeySize),
                       std::string_view(reinterpret_cast<const char*>(extensionKey), store::kExtensionKeySize));
}

bool collectCataloguedCopies(const Settings& settings, int databaseNumber, bool archives, WorkBuffer& work,
                             FailureReport& ui, std::vector<CataloguedCopy>& into) {
    std::unique_ptr<store::Database> database = store::Database::openForReading(settings.databaseName, ui);
    if (!database) return false;
    store::VolumeList list;
    // A negative result covers both a database without volumes and a read error; failed() tells
    // them apart.
    if (store::readVolumeList(*database, work, list) < 0) return !database->failed();
    store::OpenFileTable files(*database, work);
    if (!files.openIndex(store::IndexMode::ReadOnly)) {
        // A failure the database already recorded is not reported a second time.
        if (!database->failed()) database->failCannotOpen(files.indexPath());
        return false;
    }
    files.prepareCache();
    // A member's entry follows its archive's; the archive's path is kept by
    // its record number for the members after it.
    std::unordered_map<int, std::string> archivePaths;
    store::IndexReader reader;
    store::EntryTexts texts;
    for (;;) {
        // The same buffers serve each round, so they are emptied first to keep the previous
        // entry's text out of this one.
        texts.name.fill(0);
        texts.extension.fill(0);
        texts.directory.clear();
        texts.comment.clear();
        const int volume = store::readNextIndexEntryResolved(files, -1, reader, texts);
        if (volume == -1) break;
        std::string name = catalogueFileName(texts.name.data(), texts.extension.data());
        if (name.empty()) continue;  // an OASYS document
        CataloguedCopy copy;
        if (reader.archiveMember) {
            if (!archives) continue;
            auto archive = archivePaths.find(reader.parentEntry);
            // A member whose archive was not recorded, for instance because its name came out
            // empty, is dropped.
            if (archive == archivePaths.end()) continue;
            // "\SUB\TOOLS.LZH" and "DOC\" give "\SUB\TOOLS.LZH\DOC\".
            copy.directory = archive->second + "\\" + texts.directory;
        } else {
            copy.directory = texts.directory;
            // Must run before name is moved into the copy below. Ordinary files are recorded too,
            // since nothing here tells them from archives.
            archivePaths[reader.recordNumber] = texts.directory + name;
        }
        const store::VolumeNode* node = list.find(volume);
        copy.database = databaseNumber;
        copy.volume = volume;
        copy.label = node ? node->record.labelText() : "?";
        copy.name = std::move(name);
        copy.size = texts.size;
        copy.date = texts.date;
        copy.time = texts.time;
        into.push_back(std::move(copy));
    }
    files.releaseCache();
    // When this is false, the copies read before the failure are still in `into`.
    return !database->failed();
}

std::vector<DuplicateGroup> findDuplicates(std::vector<CataloguedCopy> copies) {
    struct Keyed {
        std::string folded;
        CataloguedCopy copy;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(copies.size());
    for (CataloguedCopy& copy : copies) {
        // The folded name is a separate string, so the copy keeps its own spelling for the report.
        std::string folded = copy.name;
        upperCaseOutsideDoubleByte(folded);
        keyed.push_back({std::move(folded), std::move(copy)});
    }
    // Label stands before volume, yet a volume's copies stay together, because
    // collectCataloguedCopies gives them all one label.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const auto ka = fileKey(a.copy, a.folded), kb = fileKey(b.copy, b.folded);
        if (ka != kb) return ka < kb;
        return std::tie(a.copy.database, a.copy.label, a.copy.volume, a.copy.directory, a.copy.name) <
               std::tie(b.copy.database, b.copy.label, b.copy.volume, b.copy.directory, b.copy.name);
    });
    std::vector<DuplicateGroup> groups;
    for (std::size_t start = 0; start < keyed.size();) {
        std::size_t end = start + 1;
        while (end < keyed.size() && fileKey(keyed[end].copy, keyed[end].folded) ==
                                         fileKey(keyed[start].copy, keyed[start].folded)) {
            ++end;
        }
        // Sorted by database and volume within the group: a new disk is
        // one that differs from the copy before it.
        int disks = 0;
        // Copies on (database, volume) 0/1, 0/1, 0/2 and 1/1 count as three disks: volume 1 of
        // another database is another disk.
        for (std::size_t i = start; i < end; ++i) {
            if (i == start || keyed[i].copy.database != keyed[i - 1].copy.database ||
                keyed[i].copy.volume != keyed[i - 1].copy.volume) {
                ++disks;
            }
        }
        if (disks >= 2) {
            DuplicateGroup group;
            group.disks = disks;
            // Moving is fine here, as later rounds start at end and never read these copies again.
            for (std::size_t i = start; i < end; ++i) group.copies.push_back(std::move(keyed[i].copy));
            groups.push_back(std::move(group));
        }
        start = end;
    }
    return groups;
}

std::string duplicatesReportText(const std::vector<DuplicateGroup>& groups,
                                 const std::vector<std::string>& databaseNames) {
    // The names, labels and directories are a disk's bytes: none of their
    // control bytes may reach a screen.
    std::string text;
    for (const DuplicateGroup& group : groups) {
        // Needs a group with at least one copy; findDuplicates gives two or more.
        const CataloguedCopy& first = group.copies.front();
        std::string name = shownText(first.name);
        // Twelve bytes hold an 8.3 name with its dot. The test keeps resize from cutting a longer
        // text.
        if (name.size() < 12) name.resize(12, ' ');
        text += format("%s %s  %s  %s  %d 枚\n", name.c_str(), store::formatSize(first.size).c_str(),
                       store::formatDate(first.date).c_str(), store::formatTime(first.time).c_str(), group.disks);
        for (const CataloguedCopy& copy : group.copies) {
            std::string line = "    ";
            // A number outside the list leaves the line without a database name.
            if (databaseNames.size() > 1 && copy.database >= 0 &&
                static_cast<std::size_t>(copy.database) < databaseNames.size()) {
                line += databaseNames[static_cast<std::size_t>(copy.database)] + ": ";
            }
            std::string label = shownText(copy.label);
            if (label.size() < 12) label.resize(12, ' ');
            line += label + " " + shownText(copy.directory);
            // A copy's name may differ in case from the first copy's.
            if (copy.name != first.name) line += shownText(copy.name);
            text += line + "\n";
        }
        text += "\n";
    }
    return text;
}

}  // namespace mox::search
