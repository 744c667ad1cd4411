#include "core/search/report_format.h"

#include <ctime>

#include "core/version.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

// What a label column holds for a volume number that the volume list does
// not know (a damaged database): the line is still written.
constexpr const char* kUnknownLabel = "?";

// The prefix that stands in for the label column under an archive: the
// label format applied to a single space, 13 columns.
constexpr const char* kMemberIndent = "             ";

std::string untilNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

std::string formatDate(std::uint16_t date) {
    unsigned year = (80u + (date >> 9)) % 100u;
    unsigned month = (date >> 5) & 15u;
    unsigned day = date & 31u;
    return format("%02d-%02d-%02d", static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

std::string formatTime(std::uint16_t time) {
    unsigned hours = time >> 11;
    unsigned minutes = (time >> 5) & 63u;
    unsigned seconds = (time & 31u) * 2u;
    return format("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds));
}

std::string formatSize(std::uint32_t size) {
    auto millions = static_cast<std::uint16_t>(size / 1000000u);
    unsigned thousands = (size % 1000000u) / 1000u;
    unsigned units = size % 1000u;
    if (millions > 0) {
        return format("%3d,%03d,%03d", static_cast<int>(millions), static_cast<int>(thousands),
                      static_cast<int>(units));
    }
    if (thousands > 0) return format("    %3d,%03d", static_cast<int>(thousands), static_cast<int>(units));
    return format("        %3d", static_cast<int>(units));
}

std::string formatDiskLine(std::string_view label, std::uint16_t date, std::uint16_t time, std::uint32_t totalBytes,
                           std::uint32_t freeBytes) {
    std::string text = untilNul(label);
    if (static_cast<std::int32_t>(totalBytes) > 0) {
        return format("%-11s %s %s %s /%s Byte 残", text.c_str(), formatDate(date).c_str(), formatTime(time).c_str(),
                      formatSize(freeBytes).c_str(), formatSize(totalBytes).c_str());
    }
    return format("%-16s                              %8lu ％ 使用", text.c_str(),
                  static_cast<unsigned long>(freeBytes));
}

std::string formatDiskLine(const store::VolumeRecord& record) {
    return formatDiskLine(record.labelText(), record.labelDate, record.labelTime, record.totalBytes, record.freeBytes);
}

std::string formatDiskLine(const store::CurrentDisk& disk) {
    return formatDiskLine(disk.label, disk.labelDate, disk.labelTime, disk.totalBytes, disk.freeBytes);
}

std::string entryLineText(const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes) {
    const std::string name = untilNul(entry.name);
    const std::string extension = untilNul(entry.extension);
    const std::string directory = untilNul(entry.directory);
    const std::string comment = untilNul(entry.comment);
    const std::string dateText = formatDate(entry.date);
    const std::string timeText = formatTime(entry.time);
    const bool allVolumes = selectedVolume == -1;

    std::string line;
    if (allVolumes) {
        const store::VolumeNode* volume = volumes.find(entry.volume);
        std::string label = volume ? volume->record.labelText() : std::string(kUnknownLabel);
        if (name.empty()) {
            line += format("%-16s: ", label.c_str());
        } else if (entry.archiveMember) {
            line += format("%-11s  ", " ");
        } else {
            line += format("%-11s: ", label.c_str());
        }
    }
    if (entry.archiveMember) line += "- ";

    if (comment.empty()) {
        line += format("%-8s %-3s %s %s %s %s\n", name.c_str(), extension.c_str(), formatSize(entry.size).c_str(),
                       dateText.c_str(), timeText.c_str(), directory.c_str());
    } else if (!name.empty()) {
        line += format("%-8s %-3s %s\n", name.c_str(), extension.c_str(), comment.c_str());
        if (allVolumes) line += kMemberIndent;
        line += format("%-8s %-3s %s %s %s %s\n", " ", " ", formatSize(entry.size).c_str(), dateText.c_str(),
                       timeText.c_str(), directory.c_str());
    } else {
        // An OASYS document: its number and title, then size and edition.
        line += format("%-3s %s\n", extension.c_str(), comment.c_str());
        if (allVolumes) line += kMemberIndent;
        line += format("%-8s %-3s %s %s %s %3lu 版\n", " ", " ",
                       formatSize(static_cast<std::uint16_t>(entry.size >> 16)).c_str(), dateText.c_str(),
                       timeText.c_str(), static_cast<unsigned long>(entry.size & 0xFFFFu));
    }
    return line;
}

void writeEntryLine(ReportSink& out, const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes) {
    out.write(entryLineText(entry, selectedVolume, volumes));
}

LocalTime currentLocalTime() {
    std::time_t now = std::time(nullptr);
    LocalTime local;
    // The programs are single-threaded: localtime's shared result is safe.
    if (const std::tm* tm = std::localtime(&now)) {
        local.year = tm->tm_year + 1900;
        local.month = tm->tm_mon + 1;
        local.day = tm->tm_mday;
        local.hour = tm->tm_hour;
        local.minute = tm->tm_min;
        local.second = tm->tm_sec;
        local.weekday = tm->tm_wday;
    }
    return local;
}

std::string reportHeaderLine(const LocalTime& now, HeaderForm form) {
    // Our own names: the header is English whatever the host's locale.
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* weekday = now.weekday >= 0 && now.weekday < 7 ? kWeekdays[now.weekday] : "???";
    const char* month = now.month >= 1 && now.month <= 12 ? kMonths[now.month - 1] : "???";
    std::string banner = format("MOX Ver %s", kVersion);
    banner += kMakersNotice;
    std::string when = format("%s %s %02d %02d:%02d:%02d %4d", weekday, month, now.day, now.hour, now.minute,
                              now.second, now.year);
    if (form == HeaderForm::Console) when += "\n";
    return format("%-54s%s\n", banner.c_str(), when.c_str());
}

}  // namespace mox::search
