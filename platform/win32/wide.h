// CP932 <-> UTF-16 for the Win32 files: every W call of the Windows build
// goes through these, always with code page 932 and never the ANSI code
// page, so a Windows set to another language behaves the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cp932.h"

namespace mox::platform::win32 {

// Each byte that starts no valid CP932 character becomes `invalid`.
std::wstring cp932ToWide(std::string_view cp932, wchar_t invalid);

// Each character without a CP932 form (a lone surrogate too) becomes
// `replacement`. Best-fit mappings are not used: a look-alike would name a
// different file.
std::string wideToCp932(std::wstring_view wide, char replacement);

// The length of text without a lead byte at its very end, which has to wait
// for its trail byte in the next piece of a stream.
inline std::size_t completeCharacters(std::string_view cp932) {
    std::size_t i = 0;
    while (i < cp932.size()) {
        std::size_t step = isLeadByte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
        if (i + step > cp932.size()) break;
        i += step;
    }
    return i;
}

}  // namespace mox::platform::win32
