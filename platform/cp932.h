// CP932 (Shift-JIS) byte strings: the one encoding inside the program.
// Everything here is pure logic on bytes and builds the same on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mox {

// A lead byte and the byte after it form one double-byte character.
constexpr bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The largest length n <= max such that text[0, n) does not end between a
// lead byte and its trail byte.
std::size_t characterBoundary(std::string_view text, std::size_t max);

// text cut to at most max bytes, never inside a double-byte character.
std::string cutAtCharacterBoundary(std::string_view text, std::size_t max);

// A byte that no screen may be given from a disk's text: the controls below
// 0x20 and DEL. CP932 never uses them inside a double-byte character, so
// they are always bytes of their own.
constexpr bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }
// A text read from a disk (a name, a directory, a comment, a label) as it is
// shown: every control byte an "_", so that a crafted name sends no escape
// sequence to a terminal and every column keeps its width. The catalogue
// keeps the bytes as they were read.
std::string shownText(std::string_view text);
// The same in place.
void makeShown(char* text, std::size_t n);

// Upper-cases single-byte a..z from position `from` on, stepping over each
// double-byte character as one unit (its trail byte may look like a letter).
void upperCaseOutsideDoubleByte(std::string& text, std::size_t from = 0);

// Control bytes (below 0x20, and 0x7F) become '_': a text read from a disk
// that is printed (a label) must not steer the terminal. No trail byte is
// one of them.
void replaceControlBytes(std::string& text);

// Names compared as DOS compares them: single-byte letters without regard
// to case, double-byte characters as they are (a trail byte that looks like
// a letter is part of its character).
bool sameDosName(std::string_view a, std::string_view b);

// ASCII comparison without regard to case, as DOS's stricmp.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// printf into a std::string (the system's texts are printf formats).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "%Nu" (pad ' ') or "%0Nu" (pad '0') appended to a text, without printf:
// the reports write numbers in every line.
void appendNumber(std::string& text, unsigned long value, std::size_t width = 0, char pad = ' ');

// The decimal digits of value written at out, which must have room for 20
// bytes (what follows the digits there is overwritten); the end of the
// digits. For the texts written thousands of times in a pass.
char* writeDecimal(char* out, unsigned long value);

// atoi as DOS has it: leading blanks, optional sign, digits; no number is 0.
int decimalValue(std::string_view text);

}  // namespace mox
