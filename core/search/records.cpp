/*
 * Turns report records into text lines for a ReportSink, and stored names and packed DOS dates
 * into plain strings. begin runs first, because it keeps the volume selection and label list that
 * each later entry line is built with.
 */
#include "core/search/records.h"

#include "core/search/volume_reports.h"
#include "platform/cp932.h"

namespace mox::search {

bool TextReport::begin(const ReportStart& start) {
    if (!out_.begin()) return false;
    selectedVolume_ = start.selectedVolume;
    // Only the pointer is kept, so the list must outlive the last entry.
    volumes_ = start.volumes;
    // The console header ends with an empty line of its own.
    out_.write(reportHeaderLine(now_, out_.headerForm()));
    out_.write(start.heading);
    return true;
}

void TextReport::entry(const EntryRecord& entry) {
    // With no list given, an all-volume report shows "?" as each label.
    static const store::VolumeList kNoLabels;
    writeEntryLine(out_, entry.line, selectedVolume_, volumes_ ? *volumes_ : kNoLabels, line_);
}

void TextReport::volume(int position, int, const store::VolumeRecord& volume) {
    out_.write(volumeListLine(position, volume));
}

void TextReport::end(std::string_view footer) {
    if (!footer.empty()) out_.write(footer);
}

std::string_view storedName(std::string_view key) {
    // The cut at the NUL comes first, so that padding before it becomes the tail that the loop
    // strips.
    key = key.substr(0, key.find('\0'));
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    return key;
}

std::string dosFileName(std::string_view name, std::string_view extension) {
    std::string text(storedName(name));
    const std::string_view ext = storedName(extension);
    if (!ext.empty()) {
        text += '.';
        text += ext;
    }
    return text;
}

std::string isoDateTime(std::uint16_t date, std::uint16_t time) {
    // Date 0x1C65 gives 14, 3 and 5, so 1994-03-05.
    const int year = 1980 + (date >> 9);
    const int month = date >> 5 & 15;
    const int day = date & 31;
    const int hour = time >> 11;
    const int minute = time >> 5 & 63;
    const int second = (time & 31) * 2;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This check must precede the kDays lookup, which a month of 0 or 13 to 15 would overrun.
    if (month < 1 || month > 12 || day < 1) return {};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > days || hour > 23 || minute > 59 || second > 59) return {};
    return format("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
}

}  // namespace mox::search
