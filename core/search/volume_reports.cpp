/*
 * Writes a database's volume list, or the entries of one volume, as records into a sink. Each
 * report has two forms: the one given a ReportSink wraps it in a TextReport and passes that to the
 * RecordSink form, which opens the database and does the work. The contents report takes its
 * volume number and disk line from the StoreState, which selectListedVolume can fill, so both must
 * be set before it runs. A sink gets begin, then the records, then end; when begin returns false
 * it gets nothing more.
 */
#include "core/search/volume_reports.h"

#include <memory>
#include <string>

#include "core/messages.h"
#include "core/search/records.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/database.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

// The contents pass shows its progress at every entry written and at every
// 50th entry read.
constexpr std::uint32_t kProgressEvery = 50;

}  // namespace

std::string volumeListLine(int position, const store::VolumeRecord& record) {
    // Position 3 is padded to four places and a count of 1250 to six; a wider number is written in
    // full and makes the line longer.
    return format("%4d: %s %6d 件\n", position, formatDiskLine(record).c_str(), static_cast<int>(record.entryCount));
}

std::optional<std::uint32_t> selectListedVolume(const Settings& settings, WorkBuffer& work, store::StoreState& state,
                                                int line) {
    store::VolumeList list;
    if (store::readVolumeList(settings.databaseName, work, list) < 0) return std::nullopt;
    // The sign is tested before the cast, since -1 as a size_t would be a huge number. The state
    // is changed only after both tests, so a refused line leaves the earlier selection in place.
    if (line < 0 || static_cast<std::size_t>(line) >= list.volumes.size()) return std::nullopt;
    const store::VolumeNode& node = list.volumes[static_cast<std::size_t>(line)];
    state.selectedVolume = node.volumeNumber;
    state.currentVolume = node.record;
    return list.total;
}

std::optional<int> volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                    ReportSink& out, FailureReport& ui) {
    TextReport text(out);
    return volumeListReport(settings, state, work, text, ui);
}

std::optional<int> volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                    RecordSink& out, FailureReport& ui) {
    std::unique_ptr<store::Database> database = store::Database::openForReading(settings.databaseName, ui);
    if (!database) return std::nullopt;
    store::VolumeList list;
    if (store::readVolumeList(*database, work, list) < 0) {
        // A database that has failed is not reported here as one without volumes.
        if (!database->failed()) ui.failure({FailureKind::NoVolumes, settings.databaseName});
        return std::nullopt;
    }
    const std::string heading = std::string(messages::kDatabasePrefix) +
                                messages::volumeCount(settings.databaseName, list.count) + "\n\n";
    // The sink gets the list by address, so the list must live until end has been called. The -1
    // stands where the contents report gives its volume number.
    if (!out.begin({heading, -1, &list})) return std::nullopt;
    int position = 0;
    for (const store::VolumeNode& node : list.volumes) {
        // The record is replaced for each line and stays at the last volume listed; selectedVolume
        // is not touched.
        state.currentVolume = node.record;
        out.volume(++position, node.volumeNumber, node.record);
    }
    out.end({});
    return list.count;
}

std::optional<std::uint32_t> volumeContentsReport(const Settings& settings, const store::StoreState& state,
                                                  std::uint32_t total, char archiveAnswer, WorkBuffer& work,
                                                  ReportSink& out, FrontEnd& ui) {
    TextReport text(out);
    return volumeContentsReport(settings, state, total, archiveAnswer, work, text, ui);
}

std::optional<std::uint32_t> volumeContentsReport(const Settings& settings, const store::StoreState& state,
                                                  std::uint32_t total, char archiveAnswer, WorkBuffer& work,
                                                  RecordSink& out, FrontEnd& ui) {
    std::unique_ptr<store::Database> database = store::Database::openForReading(settings.databaseName, ui);
    if (!database) return std::nullopt;
    ui.passStart(total, messages::kVerbShow);

    store::OpenFileTable files(*database, work);
    if (!files.openIndex(store::IndexMode::ReadOnly)) {
        if (!database->failed()) database->failCannotOpen(files.indexPath());
        return std::nullopt;
    }
    // The lines of a one-volume report carry no label: no volume list is
    // needed to write them.
    const std::string heading = format("%s %6d 件\n\n", formatDiskLine(state.currentVolume).c_str(),
                                       static_cast<int>(state.currentVolume.entryCount));
    // Begin comes before prepareCache, so this return leaves no cache to release.
    if (!out.begin({heading, state.selectedVolume, nullptr})) return std::nullopt;

    files.prepareCache();
    store::IndexReader reader;
    store::EntryTexts texts;
    // The last entry that is no archive member, by its record number, and
    // its name: the archive of the members that follow it.
    int archiveRecord = -1;
    std::string archiveName;
    std::uint32_t read = 0;
    std::uint32_t written = 0;
    for (;;) {
        // A text that cannot be read (a damaged dictionary) is left as it
        // was by the reader: it must show empty, not as the text of the
        // entry before.
        texts.name.fill(0);
        texts.extension.fill(0);
        texts.directory.clear();
        texts.comment.clear();
        if (store::readNextIndexEntryResolved(files, state.selectedVolume, reader, texts) == -1) break;
        ++read;
        if (reader.archiveMember && archiveAnswer != 'Y') {
            // Skipped members still count as read. If entries 11 to 130 are all skipped, progress
            // is shown, and the user's wish to stop asked for, only at 50 and 100.
            if (read % kProgressEvery != 0) continue;
        } else {
            // A new record for each entry keeps the archive name of one member from reaching the
            // next entry.
            EntryRecord found;
            found.line = entryLineOf(texts, reader.entry.volume(), reader.archiveMember);
            found.volume = &state.currentVolume;
            if (reader.archiveMember) {
                // With archiveRecord 12, a member whose parentEntry is 12 gets archiveName, and
                // one whose parentEntry is 9 gets "?". The record only views archiveName, which
                // therefore changes after out.entry.
                found.archive = reader.parentEntry == archiveRecord ? std::string_view(archiveName) : "?";
            }
            out.entry(found);
            ++written;
            if (!reader.archiveMember) {
                archiveRecord = reader.recordNumber;
                archiveName = dosFileName(found.line.name, found.line.extension);
            }
        }
        ui.passProgress(read, total, written);
        if (!ui.goOn()) break;
    }
    files.releaseCache();
    out.end({});
    ui.passEnd();
    // The sink has been ended by now, so a failed read gives nothing although entries may have
    // been written. A stop by the user still gives the count.
    if (database->failed()) return std::nullopt;
    return written;
}

}  // namespace mox::search
