#include "core/search/report_format.h"

#include <cstring>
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

std::string_view untilNulView(std::string_view text) { return text.substr(0, text.find('\0')); }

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

namespace {

// A line written at a place with room for it: an entry line is some twenty
// pieces, and an append to the string for each cost a search that writes
// thousands of lines more than resolving their texts.
class LineWriter {
public:
    explicit LineWriter(char* at) : p_(at) {}
    // A text as it is shown: a control byte of a disk's text (a name, a
    // comment) becomes "_" (the line's own pieces hold none).
    void text(std::string_view t) {
        if (t.empty()) return;  // an empty view may hold no pointer at all
        std::memcpy(p_, t.data(), t.size());
        makeShown(p_, t.size());
        p_ += t.size();
    }
    // "%-Ns": the text, then spaces up to `width` columns; never cut.
    void left(std::string_view t, std::size_t width) {
        text(t);
        if (t.size() < width) {
            std::memset(p_, ' ', width - t.size());
            p_ += width - t.size();
        }
    }
    void put(char c) { *p_++ = c; }
    // Size, date, time: the middle of the second column block of an entry.
    void sizeDateTime(std::uint32_t size, std::uint16_t date, std::uint16_t time) {
        p_ = store::writeSize(p_, size);
        put(' ');
        p_ = store::writeDate(p_, date);
        put(' ');
        p_ = store::writeTime(p_, time);
    }
    char* end() const { return p_; }

private:
    char* p_;
};

}  // namespace

void appendEntryLineText(std::string& line, const EntryLine& entry, int selectedVolume,
                         const store::VolumeList& volumes) {
    const std::string_view name = untilNulView(entry.name);
    const std::string_view extension = untilNulView(entry.extension);
    const std::string_view directory = untilNulView(entry.directory);
    const std::string_view comment = untilNulView(entry.comment);
    const bool allVolumes = selectedVolume == -1;
    std::string_view label;
    if (allVolumes) {
        const store::VolumeNode* volume = volumes.find(entry.volume);
        label = volume ? untilNulView(std::string_view(reinterpret_cast<const char*>(volume->record.label.data()),
                                                       volume->record.label.size()))
                       : untilNulView(kUnknownLabel);
    }

    // Room for every text and for the widest form of every column.
    constexpr std::size_t kColumns = 160;
    const std::size_t start = line.size();
    line.resize(start + label.size() + name.size() + extension.size() + comment.size() + directory.size() + kColumns);
    LineWriter out(line.data() + start);

    if (allVolumes) {
        if (name.empty()) {
            out.left(label, 16);
            out.text(": ");
        } else if (entry.archiveMember) {
            out.left(" ", 11);
            out.text("  ");
        } else {
            out.left(label, 11);
            out.text(": ");
        }
    }
    if (entry.archiveMember) out.text("- ");

    // "%-8s %-3s " with a name and an extension: the columns before the
    // size, or before the comment of a two-line entry.
    auto nameColumns = [&out](std::string_view n, std::string_view e) {
        out.left(n, 8);
        out.put(' ');
        out.left(e, 3);
        out.put(' ');
    };
    // The first line of a two-line entry ends with the comment; the second
    // starts under it with blank name and extension columns.
    auto commentThenSecondLine = [&](std::string_view text) {
        out.text(text);
        out.put('\n');
        if (allVolumes) out.text(kMemberIndent);
        nameColumns(" ", " ");
    };

    if (comment.empty()) {
        nameColumns(name, extension);
        out.sizeDateTime(entry.size, entry.date, entry.time);
        out.put(' ');
        out.text(directory);
        out.put('\n');
    } else if (!name.empty()) {
        nameColumns(name, extension);
        commentThenSecondLine(comment);
        out.sizeDateTime(entry.size, entry.date, entry.time);
        out.put(' ');
        out.text(directory);
        out.put('\n');
    } else {
        // An OASYS document: its number and title, then size and edition.
        out.left(extension, 3);
        out.put(' ');
        commentThenSecondLine(comment);
        out.sizeDateTime(static_cast<std::uint16_t>(entry.size >> 16), entry.date, entry.time);
        out.put(' ');
        line.resize(static_cast<std::size_t>(out.end() - line.data()));
        appendNumber(line, entry.size & 0xFFFFu, 3, ' ');
        line += " 版\n";
        return;
    }
    line.resize(static_cast<std::size_t>(out.end() - line.data()));
}

std::string entryLineText(const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes) {
    std::string line;
    line.reserve(160);
    appendEntryLineText(line, entry, selectedVolume, volumes);
    return line;
}

void writeEntryLine(ReportSink& out, const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes) {
    out.write(entryLineText(entry, selectedVolume, volumes));
}

void writeEntryLine(ReportSink& out, const EntryLine& entry, int selectedVolume, const store::VolumeList& volumes,
                    std::string& line) {
    line.clear();
    appendEntryLineText(line, entry, selectedVolume, volumes);
    out.write(line);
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
