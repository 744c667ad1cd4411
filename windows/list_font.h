// The fixed-pitch font of the main window's list, which the yes/no dialog's
// lines share: a Japanese Gothic of 12 pixels, a half-width character one
// column wide and a full-width one two, so that report lines keep their
// columns.
#pragma once

#include <windows.h>

#include <string_view>

namespace mox::moxw {

// `dpi`: the scaling of the screen it is drawn on (96: none).
inline HFONT createListFont(int dpi = 96) {
    return ::CreateFontW(-::MulDiv(12, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"MS Gothic");
}

// The width in pixels of a line drawn with the font selected into `dc`.
inline int textWidth(HDC dc, std::wstring_view text) {
    SIZE size{};
    if (text.empty() || !::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

// A list's lines two dots (at 96 dpi) taller than its font's cell: the font
// the system draws a name in may put "_" at the very foot of the cell, where
// the list would cut it off.
inline void roomBelowLines(HWND list, int dpi) {
    HDC dc = ::GetDC(list);
    if (!dc) return;
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    const bool measured = ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(list, dc);
    if (!measured) return;
    const int height = static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading) + ::MulDiv(2, dpi, 96);
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(height < 255 ? height : 255, 0));
}

}  // namespace mox::moxw
