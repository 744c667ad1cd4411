// The fixed-pitch font of the main window's list, which the yes/no dialog's
// lines share: a Japanese Gothic of 12 pixels, a half-width character one
// column wide and a full-width one two, so that report lines keep their
// columns.
#pragma once

#include <windows.h>

#include <string_view>

namespace mox::moxw {

inline HFONT createListFont() {
    return ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"MS Gothic");
}

// The width in pixels of a line drawn with the font selected into `dc`.
inline int textWidth(HDC dc, std::wstring_view text) {
    SIZE size{};
    if (text.empty() || !::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

}  // namespace mox::moxw
