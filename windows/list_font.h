// The fixed-pitch font of the main window's list, which the yes/no dialog's
// lines share: a Japanese Gothic of 13 pixels, a half-width character one
// column wide and a full-width one two, so that report lines keep their
// columns.
#pragma once

#include <windows.h>

#include <string_view>

namespace mox::moxw {

// The smallest height in pixels (at 96 dpi) of the program's own texts.
// Wine draws the "_" of the Japanese Gothic fonts it has (IPA) at 13 to 15
// pixels only: at 12, where "_.HI" read " .HI", it leaves the glyph out.
inline constexpr int kTextHeightMin = 13;

// `dpi`: the scaling of the screen it is drawn on (96: none).
inline HFONT createListFont(int dpi = 96) {
    return ::CreateFontW(-::MulDiv(kTextHeightMin, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"MS Gothic");
}

// The width in pixels of a line drawn with the font selected into `dc`.
inline int textWidth(HDC dc, std::wstring_view text) {
    SIZE size{};
    if (text.empty() || !::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

}  // namespace mox::moxw
