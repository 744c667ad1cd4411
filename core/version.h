// The program's version and the maker's notice, shown by the menu banner and
// by the header line of every report. The banner "MOX Ver 1.06" followed by
// the notice stays within 54 columns, so that a report header's date starts
// in column 55.
#pragma once

namespace mox {

inline constexpr const char* kVersion = "1.06";
inline constexpr const char* kMakersNotice = "  (C) 1993-2026 MOX developers";

}  // namespace mox
