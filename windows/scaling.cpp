/*
 * Finds the dots per inch to draw at, asking the window first and falling back to one screen-wide
 * figure.
 */
#include "windows/scaling.h"

namespace mox::moxw {

int systemDpi() {
    // Read at the first call and kept; a failed reading becomes 96, so scaledFromSystem never
    // divides by zero.
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        int value = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ::ReleaseDC(nullptr, screen);
        return value > 0 ? value : kUnscaledDpi;
    }();
    return dpi;
}

int windowDpi(HWND window) {
    // Looked up, not linked: the program also starts where user32 has no
    // such function.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = [] {
        HMODULE user = ::GetModuleHandleW(L"user32.dll");
        FARPROC found = user ? ::GetProcAddress(user, "GetDpiForWindow") : nullptr;
        return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(found));
    }();
    if (getDpiForWindow && window) {
        const UINT dpi = getDpiForWindow(window);
        // Zero is the answer for an invalid window handle, which then gets the system's figure.
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return systemDpi();
}

}  // namespace mox::moxw
