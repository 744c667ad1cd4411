/*
 * Turns packed dates, times and byte counts into fixed-column text and builds a volume's summary
 * line from them. The write functions put characters at a pointer and return the new end, without
 * a closing NUL. The append functions run them on a small stack buffer and add the result to a
 * string, and the format functions start from an empty string. Both record overloads at the end
 * pass their fields to the one formatDiskLine that chooses the layout.
 */
#include "core/store/disk_line.h"

#include "platform/cp932.h"

namespace mox::store {

namespace {

// Without a NUL, find gives npos and substr keeps the whole text.
std::string untilNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// Every field of a packed date or time is below 100.
char* writeTwoDigits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// "%Nu" (pad ' ') or "%0Nu" (pad '0') for a value below 10,000.
char* writeNumber(char* out, unsigned value, int width, char pad) {
    // Digits come out lowest first and are copied back in reverse. The do loop runs once even for
    // 0, so zero still prints one digit.
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) *out++ = pad;
    while (n > 0) *out++ = digits[--n];
    return out;
}

}  // namespace

char* writeDate(char* out, std::uint16_t date) {
    // The top seven bits count years from 1980: 20 gives 100, shown as 00, and 127 gives 207,
    // shown as 07.
    out = writeTwoDigits(out, (80u + (date >> 9)) % 100u);
    *out++ = '-';
    out = writeTwoDigits(out, (date >> 5) & 15u);
    *out++ = '-';
    return writeTwoDigits(out, date & 31u);
}

char* writeTime(char* out, std::uint16_t time) {
    out = writeTwoDigits(out, time >> 11);
    *out++ = ':';
    out = writeTwoDigits(out, (time >> 5) & 63u);
    *out++ = ':';
    return writeTwoDigits(out, (time & 31u) * 2u);
}

char* writeSize(char* out, std::uint32_t size) {
    // A size of ten digits is grouped by threes too ("4,294,967,295"): the
    // column's eleven places take nine digits and their commas.
    if (size >= 1000000000u) {
        out = writeNumber(out, size / 1000000000u, 1, ' ');
        *out++ = ',';
        // The billions must go first, so that the next group fits three digits: 4,294,967,295
        // leaves 294,967,295, whose millions are 294.
        size %= 1000000000u;
        out = writeNumber(out, size / 1000000u, 3, '0');
        *out++ = ',';
        out = writeNumber(out, (size % 1000000u) / 1000u, 3, '0');
        *out++ = ',';
        return writeNumber(out, size % 1000u, 3, '0');
    }
    const unsigned millions = size / 1000000u;
    const unsigned thousands = (size % 1000000u) / 1000u;
    const unsigned units = size % 1000u;
    if (millions > 0) {
        out = writeNumber(out, millions, 3, ' ');
        *out++ = ',';
        out = writeNumber(out, thousands, 3, '0');
        *out++ = ',';
        return writeNumber(out, units, 3, '0');
    }
    if (thousands > 0) {
        // Four blanks stand for the missing millions and their comma, so 123,456 still fills 11
        // columns.
        for (int i = 0; i < 4; ++i) *out++ = ' ';
        out = writeNumber(out, thousands, 3, ' ');
        *out++ = ',';
        return writeNumber(out, units, 3, '0');
    }
    for (int i = 0; i < 8; ++i) *out++ = ' ';
    return writeNumber(out, units, 3, ' ');
}

void appendDate(std::string& line, std::uint16_t date) {
    char text[kDateColumns];
    // The buffer holds no NUL, so the length is taken from the returned end.
    line.append(text, static_cast<std::size_t>(writeDate(text, date) - text));
}

void appendTime(std::string& line, std::uint16_t time) {
    char text[kTimeColumns];
    line.append(text, static_cast<std::size_t>(writeTime(text, time) - text));
}

void appendSize(std::string& line, std::uint32_t size) {
    char text[kLongestSize];
    line.append(text, static_cast<std::size_t>(writeSize(text, size) - text));
}

std::string formatDate(std::uint16_t date) {
    std::string text;
    appendDate(text, date);
    return text;
}

std::string formatTime(std::uint16_t time) {
    std::string text;
    appendTime(text, time);
    return text;
}

std::string formatSize(std::uint32_t size) {
    std::string text;
    appendSize(text, size);
    return text;
}

std::string formatDiskLine(std::string_view label, std::uint16_t date, std::uint16_t time, std::uint32_t totalBytes,
                           std::uint32_t freeBytes) {
    std::string text = shownText(untilNul(label));
    // Read as signed, a total of 0 or from 2,147,483,648 up takes the percentage layout below.
    if (static_cast<std::int32_t>(totalBytes) > 0) {
        // A total wider than its column stays apart from the slash.
        const std::string total = formatSize(totalBytes);
        // The temporary strings behind these c_str() pointers live until the whole call has
        // returned.
        return format("%-11s %s %s %s /%s%s Byte 残", text.c_str(), formatDate(date).c_str(), formatTime(time).c_str(),
                      formatSize(freeBytes).c_str(), total.size() > 11 ? " " : "", total.c_str());
    }
    // The cast makes the argument match %lu, whatever type std::uint32_t is on the platform.
    return format("%-16s                              %8lu ％ 使用", text.c_str(),
                  static_cast<unsigned long>(freeBytes));
}

std::string formatDiskLine(const store::VolumeRecord& record) {
    return formatDiskLine(record.labelText(), record.labelDate, record.labelTime, record.totalBytes, record.freeBytes);
}

std::string formatDiskLine(const store::CurrentDisk& disk) {
    return formatDiskLine(disk.label, disk.labelDate, disk.labelTime, disk.totalBytes, disk.freeBytes);
}

}  // namespace mox::store
