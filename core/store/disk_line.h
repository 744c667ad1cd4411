// The texts of a volume as every report and the registration show them:
// dates, times and sizes as a DOS directory listing shows them, and the
// summary line of one volume (the disk line). Widths count CP932 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/records.h"
#include "core/store/store_state.h"

namespace mox::store {

// The columns written straight into a line: a search writes hundreds of
// entry lines, and a trip through the printf machinery for every field
// cost more than reading the entries (numbers: appendNumber of
// platform/cp932.h).
void appendDate(std::string& line, std::uint16_t date);
void appendTime(std::string& line, std::uint16_t time);
void appendSize(std::string& line, std::uint32_t size);

// The same written at `out`, which has room for them; the end of what was
// written. A date and a time are always 8 columns, a size 11 or 13.
constexpr std::size_t kDateColumns = 8;
constexpr std::size_t kTimeColumns = 8;
constexpr std::size_t kLongestSize = 13;
char* writeDate(char* out, std::uint16_t date);
char* writeTime(char* out, std::uint16_t time);
char* writeSize(char* out, std::uint32_t size);

// "YY-MM-DD" of a DOS packed date, the year counted from 1980 and shown with
// two digits (2000 is 00).
std::string formatDate(std::uint16_t date);
// "HH:MM:SS" of a DOS packed time; seconds are stored halved, so they are
// always even.
std::string formatTime(std::uint16_t time);
// Thousands separated and right-aligned in 11 columns ("    123,456"); 12
// columns from 1,000,000,000 on.
std::string formatSize(std::uint32_t size);

// The summary line of one volume, without line end. A positive total gives
// label, date, time, free and total bytes; otherwise (an OASYS floppy, a
// drive that gave no figures, a damaged record) the free-bytes field is a
// usage percentage and date and time are not shown.
std::string formatDiskLine(std::string_view label, std::uint16_t date, std::uint16_t time, std::uint32_t totalBytes,
                           std::uint32_t freeBytes);
std::string formatDiskLine(const VolumeRecord& record);
std::string formatDiskLine(const CurrentDisk& disk);

}  // namespace mox::store
