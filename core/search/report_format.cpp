#include "core/search/report_format.h"

#include <ctime>

#include "core/version.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

using store::appendDate;
using store::appendSize;
using store::appendTime;

// What a label column holds for a volume number that the volume list does
// not know (a damaged database): the line is still written.
constexpr const char* kUnknownLabel = "?";

// The prefix that stands in for the label column under an archive: the
// label format applied to a single space, 13 columns.
constexpr const char* kMemberIndent = "             ";

std::string_view untilNulView(std::string_view text) { return text.substr(0, text.find('\0')); }

// The column formats of a listing, written straight into the line (with
// the volume texts' own, core/store/disk_line.h).

// "%-Ns": the text, then spaces up to `width` columns; never cut.
void appendLeft(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    if (text.size() < width) line.append(width - text.size(), ' ');
}

// Size, date, time: the middle of the second column block of an entry.
void appendSizeDateTime(std::string& line, std::uint32_t size, std::uint16_t date, std::uint16_t time) {
    appendSize(line, size);
    line.push_back(' ');
    appendDate(line, date);
    line.push_back(' ');
    appendTime(line, time);
}

}  // namespace

EntryLine entryLineOf(const store::EntryTexts& texts, int volume, bool archiveMember) {
    EntryLine line;
    line.volume = volume;
    line.name = std::string_view(reinterpret_cast<const char*>(texts.name.data()), texts.name.size());
    line.extension = std::string_view(reinterpret_cast<const char*>(texts.extension.data()), texts.extension.size());
    line.size = texts.size;
    line.date = texts.date;
    line.time = texts.time;
    line.directory = texts.directory;
    line.comment = texts.comment;
    line.archiveMember = archiveMember;
    return line;
}

std::string entryLineText(const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes) {
    const std::string_view name = untilNulView(entry.name);
    const std::string_view extension = untilNulView(entry.extension);
    const std::string_view directory = untilNulView(entry.directory);
    const std::string_view comment = untilNulView(entry.comment);
    const bool allVolumes = selectedVolume == -1;

    std::string line;
    line.reserve(160);
    if (allVolumes) {
        const store::VolumeNode* volume = volumes.find(entry.volume);
        const std::string_view label =
            volume ? untilNulView(std::string_view(reinterpret_cast<const char*>(volume->record.label.data()),
                                                   volume->record.label.size()))
                   : untilNulView(kUnknownLabel);
        if (name.empty()) {
            appendLeft(line, label, 16);
            line += ": ";
        } else if (entry.archiveMember) {
            appendLeft(line, " ", 11);
            line += "  ";
        } else {
            appendLeft(line, label, 11);
            line += ": ";
        }
    }
    if (entry.archiveMember) line += "- ";

    // "%-8s %-3s " with a name and an extension: the columns before the
    // size, or before the comment of a two-line entry.
    auto appendNameColumns = [&line](std::string_view n, std::string_view e) {
        appendLeft(line, n, 8);
        line.push_back(' ');
        appendLeft(line, e, 3);
        line.push_back(' ');
    };
    // The first line of a two-line entry ends with the comment; the second
    // starts under it with blank name and extension columns.
    auto appendCommentThenSecondLine = [&](std::string_view comment) {
        line += comment;
        line.push_back('\n');
        if (allVolumes) line += kMemberIndent;
        appendNameColumns(" ", " ");
    };

    if (comment.empty()) {
        appendNameColumns(name, extension);
        appendSizeDateTime(line, entry.size, entry.date, entry.time);
        line.push_back(' ');
        line += directory;
        line.push_back('\n');
    } else if (!name.empty()) {
        appendNameColumns(name, extension);
        appendCommentThenSecondLine(comment);
        appendSizeDateTime(line, entry.size, entry.date, entry.time);
        line.push_back(' ');
        line += directory;
        line.push_back('\n');
    } else {
        // An OASYS document: its number and title, then size and edition.
        appendLeft(line, extension, 3);
        line.push_back(' ');
        appendCommentThenSecondLine(comment);
        appendSizeDateTime(line, static_cast<std::uint16_t>(entry.size >> 16), entry.date, entry.time);
        line.push_back(' ');
        appendNumber(line, entry.size & 0xFFFFu, 3, ' ');
        line += " 版\n";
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
