#include "core/search/volume_reports.h"

#include <string>

#include "core/search/report_format.h"
#include "core/store/command_files.h"
#include "core/store/file_index.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/result_file.h"

namespace mox::search {

namespace {

constexpr std::size_t kPickerLineSize = 80;
// The contents pass shows its progress at every entry written and at every
// 50th entry read.
constexpr std::uint32_t kProgressEvery = 50;

// The result file of one report: written in the terminal's character set,
// and deleted when the report is done with it, whatever happened.
class ResultFile {
public:
    explicit ResultFile(const Settings& settings) : path_(store::databaseFile(settings.databaseName, ".DB$")) {}
    ~ResultFile() {
        writer_.close();
        if (opened_) platform::removeFile(path_);
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    // False (reported) when the file cannot be created.
    bool open(FrontEnd& ui) {
        opened_ = writer_.open(path_);
        if (!opened_) ui.report(Marker::Error, format("%s がオープンできません\n", path_.c_str()));
        return opened_;
    }
    // False (reported) when not everything could be written.
    bool close(FrontEnd& ui) {
        if (writer_.close()) return true;
        ui.report(Marker::Error, format("%s に書き込めません\n", path_.c_str()));
        return false;
    }
    platform::ResultFileWriter& writer() { return writer_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    platform::ResultFileWriter writer_;
    bool opened_ = false;
};

class ResultFileSink : public ReportSink {
public:
    explicit ResultFileSink(platform::ResultFileWriter& writer) : writer_(writer) {}
    void write(std::string_view text) override { writer_.write(text); }

private:
    platform::ResultFileWriter& writer_;
};

void printNoVolumes(const Settings& settings, FrontEnd& ui) {
    ui.print(format("\nDataBase : %s は存在しないか，何も登録されていません\n", settings.databaseName.c_str()));
}

std::string volumeCountLine(const Settings& settings, int count) {
    return format("DataBase : %s には %d 個のディスク情報が登録されています\n", settings.databaseName.c_str(), count);
}

std::string volumeLine(int position, const store::VolumeRecord& record) {
    return format("%4d: %s %6d 件\n", position, formatDiskLine(record).c_str(), static_cast<int>(record.entryCount));
}

}  // namespace

unsigned pickerNumber(std::string_view line) {
    constexpr unsigned kTooLarge = 65536;
    unsigned number = 0;
    for (char c : line) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number >= kTooLarge) return kTooLarge;
    }
    return number;
}

void volumeListReport(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui) {
    const LocalTime now = currentLocalTime();
    store::VolumeList list;
    if (store::readVolumeList(settings.databaseName, work, list) < 0) {
        printNoVolumes(settings, ui);
        return;
    }
    ResultFile result(settings);
    if (!result.open(ui)) return;
    // The console header ends with an empty line of its own.
    result.writer().write(reportHeaderLine(now, HeaderForm::Console));
    result.writer().write(volumeCountLine(settings, list.count));
    result.writer().write("\n");
    int position = 0;
    for (const store::VolumeNode& node : list.volumes) {
        state.currentVolume = node.record;
        result.writer().write(volumeLine(++position, node.record));
    }
    list = store::VolumeList{};
    if (result.close(ui)) ui.routeReport(kVerbShow, result.path());
}

int pickVolume(std::string_view verb, const Settings& settings, store::StoreState& state, WorkBuffer& work,
               FrontEnd& ui, std::uint32_t* total) {
    store::VolumeList list;
    if (store::readVolumeList(settings.databaseName, work, list) < 0) {
        printNoVolumes(settings, ui);
        return -1;
    }
    const int count = static_cast<int>(list.volumes.size());
    ui.print("\n" + volumeCountLine(settings, list.count));
    ui.print("\n");

    // The number typed at a prompt, or 0 when it names no volume.
    auto ask = [&](const char* otherwise) -> int {
        std::string verbText(verb);
        ui.print(format("\n%sする番号を指定して下さい（CRｷｰのみで%s）\n", verbText.c_str(), otherwise));
        ui.print("No: ");
        unsigned number = pickerNumber(ui.readLine(kPickerLineSize));
        return number >= 1 && number <= static_cast<unsigned>(count) ? static_cast<int>(number) : 0;
    };

    int chosen = 0;
    for (int position = 1; position <= count; ++position) {
        bool pageEnds = position > kFirstPageVolumes &&
                        (position - kFirstPageVolumes - 1) % kFurtherPageVolumes == 0;
        if (pageEnds && (chosen = ask("次を表示")) != 0) break;
        const store::VolumeNode& node = list.volumes[static_cast<std::size_t>(position - 1)];
        state.currentVolume = node.record;
        ui.print(volumeLine(position, node.record));
    }
    if (chosen == 0) chosen = ask("中止");
    if (chosen == 0) return -1;

    const store::VolumeNode& node = list.volumes[static_cast<std::size_t>(chosen - 1)];
    state.selectedVolume = node.volumeNumber;
    state.currentVolume = node.record;
    if (total) *total = list.total;
    return node.volumeNumber;
}

void volumeContentsReport(const Settings& settings, const store::StoreState& state, std::uint32_t total,
                          char archiveAnswer, WorkBuffer& work, FrontEnd& ui) {
    const LocalTime now = currentLocalTime();
    ui.passStart(total, kVerbShow);

    ResultFile result(settings);
    std::uint32_t written = 0;
    {
        store::CommandFiles files(settings.databaseName, work, ui);
        if (!files.openIndex(store::IndexMode::ReadOnly)) {
            ui.report(Marker::Error, format("%s がオープンできません\n", files.indexPath().c_str()));
            return;
        }
        if (!result.open(ui)) return;
        ResultFileSink sink(result.writer());
        sink.write(reportHeaderLine(now, HeaderForm::Console));
        sink.write(format("%s %6d 件\n\n", formatDiskLine(state.currentVolume).c_str(),
                          static_cast<int>(state.currentVolume.entryCount)));

        files.prepareCache();
        // The lines of a one-volume report carry no label: no volume list
        // is needed to write them.
        const store::VolumeList noLabels;
        store::IndexReader reader;
        store::EntryTexts texts;
        std::uint32_t read = 0;
        for (;;) {
            // A text that cannot be read (a damaged dictionary) is left as
            // it was by the reader: it must show empty, not as the text of
            // the entry before.
            texts.name.fill(0);
            texts.extension.fill(0);
            texts.directory.clear();
            texts.comment.clear();
            if (store::readNextIndexEntryResolved(files, state.selectedVolume, reader, texts) == -1) break;
            ++read;
            if (reader.archiveMember && archiveAnswer != 'Y') {
                if (read % kProgressEvery != 0) continue;
            } else {
                EntryLine line;
                line.volume = reader.entry.volume();
                line.name = std::string_view(reinterpret_cast<const char*>(texts.name.data()), texts.name.size());
                line.extension =
                    std::string_view(reinterpret_cast<const char*>(texts.extension.data()), texts.extension.size());
                line.size = texts.size;
                line.date = texts.date;
                line.time = texts.time;
                line.directory = texts.directory;
                line.comment = texts.comment;
                line.archiveMember = reader.archiveMember;
                writeEntryLine(sink, line, state.selectedVolume, noLabels);
                ++written;
            }
            ui.passProgress(read, total, written);
            if (ui.pollKey() == kEsc) break;
        }
        files.releaseCache();
        ui.searchEnd();
    }
    if (!result.close(ui)) return;
    if (written != 0) {
        ui.routeReport(kVerbShow, result.path());
    } else {
        ui.print(std::string(kVerbShow) + "する");
        ui.print("データがありません\n");
    }
}

void listVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui) {
    std::uint32_t total = 0;
    if (pickVolume(kVerbShow, settings, state, work, ui, &total) < 0) return;
    char archiveAnswer = 'Y';
    if (!settings.archives && ui.askDefaultYes("\nアーカイブ内ファイルも対象としますか？") != kYes) {
        archiveAnswer = 'N';
    }
    volumeContentsReport(settings, state, total, archiveAnswer, work, ui);
}

void deleteVolumeCommand(const Settings& settings, store::StoreState& state, WorkBuffer& work, FrontEnd& ui) {
    if (pickVolume(kVerbDelete, settings, state, work, ui) < 0) return;
    store::deleteVolume(settings.databaseName, work, state, ui);
}

}  // namespace mox::search
