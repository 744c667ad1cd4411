// The Unicode characters of CP932, built into the program: showing a line
// of CP932 text on a UTF-8 terminal costs no loading of iconv's converter,
// which cost a short command more than all its own work.
#pragma once

namespace mox::platform {

// The character of a CP932 double-byte code, as iconv converts it; 0 where
// the pair is no character (iconv is asked about those).
char16_t cp932DoubleByteToUnicode(unsigned char lead, unsigned char trail);

// The half-width katakana of the single bytes 0xA1-0xDF; 0 for any other
// byte above ASCII.
constexpr char16_t cp932SingleByteToUnicode(unsigned char c) {
    return c >= 0xA1 && c <= 0xDF ? static_cast<char16_t>(0xFF61 + (c - 0xA1)) : u'\0';
}

}  // namespace mox::platform
