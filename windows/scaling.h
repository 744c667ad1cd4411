// The screen's scaling as the window program draws with it: a window's
// dots per inch, and lengths given for 96 (the unscaled screen) or for the
// system's own scaling (its metrics and stock fonts) made into that.
#pragma once

#include <windows.h>

namespace mox::moxw {

inline constexpr int kUnscaledDpi = 96;

// The scaling the system's metrics and stock fonts were made for.
int systemDpi();

// The window's: that of its monitor on a system that scales each monitor
// (Windows 10 1607 and later), the system's before.
int windowDpi(HWND window);

// A length of the program's own drawing, given for 96 dpi.
inline int scaled(int length, int dpi) { return ::MulDiv(length, dpi, kUnscaledDpi); }

// A length the system gave (a metric, a stock font's height).
inline int scaledFromSystem(int length, int dpi) { return ::MulDiv(length, dpi, systemDpi()); }

}  // namespace mox::moxw
