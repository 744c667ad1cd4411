// The main window: the list box of the volumes above the status band, the
// menu commands and the private messages through which the core reports.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mox::moxw {

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The list's fixed-pitch font while the main window lives, else null.
HFONT listFont();

// A volume list line as the list box shows it: the entry count moved in
// front of the label's date, time and space figures.
std::string rearrangedListLine(std::string_view line);

}  // namespace mox::moxw
