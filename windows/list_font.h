// The fixed-pitch font of the main window's list, which the yes/no dialog's
// lines share: a Japanese Gothic of 13 pixels, a half-width character one
// column wide and a full-width one two, so that report lines keep their
// columns.
#pragma once

#include <windows.h>

#include <string_view>

namespace mox::moxw {

// The smallest height in pixels (at 96 dpi) of the program's own texts.
// Wine leaves the "_" of the Japanese Gothic it has (IPA) out at 12 pixels,
// where "_.HI" read " .HI"; at 13 it draws it.
inline constexpr int kTextHeightMin = 13;

// True when the font draws "_" at all.
inline bool drawsUnderscore(HFONT font) {
    constexpr int kSide = 96;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool inked = true;  // what cannot be looked at is taken as drawn
    if (bitmap && bits) {
        HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
        HGDIOBJ oldFont = ::SelectObject(dc, font);
        RECT all{0, 0, kSide, kSide};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::SetTextColor(dc, RGB(0, 0, 0));
        ::SetBkMode(dc, TRANSPARENT);
        ::TextOutW(dc, 4, 4, L"_", 1);
        ::GdiFlush();
        inked = false;
        const auto* pixel = static_cast<const DWORD*>(bits);
        for (int i = 0; i < kSide * kSide && !inked; ++i) inked = (pixel[i] & 0xFFFFFF) != 0xFFFFFF;
        ::SelectObject(dc, oldFont);
        ::SelectObject(dc, oldBitmap);
    }
    if (bitmap) ::DeleteObject(bitmap);
    if (dc) ::DeleteDC(dc);
    return inked;
}

// The font of `logical` at its height, or a pixel or two taller where that
// height draws no "_" (Wine's IPA Gothic at 16 to 20 pixels, say, at a
// scaled screen's sizes). Null when no font can be made.
inline HFONT createLegibleFont(LOGFONTW logical) {
    const LONG height = logical.lfHeight;
    for (LONG more = 0; more < 3; ++more) {
        logical.lfHeight = height < 0 ? height - more : height + more;
        HFONT font = ::CreateFontIndirectW(&logical);
        if (!font || more == 2 || drawsUnderscore(font)) return font;
        ::DeleteObject(font);
    }
    return nullptr;
}

// `dpi`: the scaling of the screen it is drawn on (96: none).
inline HFONT createListFont(int dpi = 96) {
    LOGFONTW logical{};
    logical.lfHeight = -::MulDiv(kTextHeightMin, dpi, 96);
    logical.lfWeight = FW_NORMAL;
    logical.lfCharSet = SHIFTJIS_CHARSET;
    logical.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logical.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logical.lfQuality = DEFAULT_QUALITY;
    logical.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    ::lstrcpynW(logical.lfFaceName, L"MS Gothic", LF_FACESIZE);
    return createLegibleFont(logical);
}

// The width in pixels of a line drawn with the font selected into `dc`.
inline int textWidth(HDC dc, std::wstring_view text) {
    SIZE size{};
    if (text.empty() || !::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

}  // namespace mox::moxw
