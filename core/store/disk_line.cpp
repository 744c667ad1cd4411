#include "core/store/disk_line.h"

#include "platform/cp932.h"

namespace mox::store {

namespace {

std::string untilNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

void appendTwoDigits(std::string& line, unsigned value) { appendNumber(line, value, 2, '0'); }

}  // namespace

void appendDate(std::string& line, std::uint16_t date) {
    appendTwoDigits(line, (80u + (date >> 9)) % 100u);
    line.push_back('-');
    appendTwoDigits(line, (date >> 5) & 15u);
    line.push_back('-');
    appendTwoDigits(line, date & 31u);
}

void appendTime(std::string& line, std::uint16_t time) {
    appendTwoDigits(line, time >> 11);
    line.push_back(':');
    appendTwoDigits(line, (time >> 5) & 63u);
    line.push_back(':');
    appendTwoDigits(line, (time & 31u) * 2u);
}

void appendSize(std::string& line, std::uint32_t size) {
    auto millions = static_cast<std::uint16_t>(size / 1000000u);
    unsigned thousands = (size % 1000000u) / 1000u;
    unsigned units = size % 1000u;
    if (millions > 0) {
        appendNumber(line, millions, 3, ' ');
        line.push_back(',');
        appendNumber(line, thousands, 3, '0');
        line.push_back(',');
        appendNumber(line, units, 3, '0');
    } else if (thousands > 0) {
        line.append(4, ' ');
        appendNumber(line, thousands, 3, ' ');
        line.push_back(',');
        appendNumber(line, units, 3, '0');
    } else {
        line.append(8, ' ');
        appendNumber(line, units, 3, ' ');
    }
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

}  // namespace mox::store
