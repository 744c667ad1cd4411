// Conversion between CP932 and the host's character sets. This is the only
// place where text changes encoding; the rest of the program sees CP932.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mox::platform {

enum class Charset { Utf8, Cp932, EucJp };

// The character set of the terminal and of the text files that people read:
// the locale's set when it can hold Japanese, otherwise UTF-8.
Charset terminalCharset();

// Host text to CP932. A character without a CP932 form becomes `replacement`
// ('_' in a name, '?' in other text); bytes that are not valid in `from` are
// replaced the same way. Nothing is dropped.
std::string toCp932(std::string_view text, Charset from, char replacement = '?');

// CP932 to host text. Bytes that are no CP932 character become '?'.
std::string fromCp932(std::string_view cp932, Charset to);
// CP932 to UTF-8 for other programs, whatever the terminal: bytes that are
// no CP932 character become U+FFFD, which no reader takes for text of the
// disk's.
std::string cp932ToUtf8(std::string_view cp932);

// True when text is valid UTF-8 and holds at least one non-ASCII character.
bool isNonAsciiUtf8(std::string_view text);

// Converts CP932 output written in arbitrary pieces: a lead byte at the end
// of one piece waits for its trail byte in the next. Escape sequences and
// other ASCII pass through unchanged.
class OutputConverter {
public:
    explicit OutputConverter(Charset to);
    ~OutputConverter();
    OutputConverter(const OutputConverter&) = delete;
    OutputConverter& operator=(const OutputConverter&) = delete;

    std::string convert(std::string_view cp932);
    // The same without a copy where none is needed: the piece itself when
    // it is ASCII and nothing is held back, else `scratch`, filled with the
    // conversion.
    std::string_view convert(std::string_view cp932, std::string& scratch);
    // What is still held back (a lone lead byte at the very end), as '?'.
    std::string finish();

private:
    Charset to_;
    std::string pending_;
};

// Host file names and paths. POSIX: UTF-8 bytes in a std::string.
// Windows: UTF-16 in a std::wstring. Each host file implements its own pair.
#ifdef _WIN32
using HostPath = std::wstring;
#else
using HostPath = std::string;
#endif
HostPath toHostPath(std::string_view cp932);
// A host name to CP932; characters without a CP932 form become '_'.
std::string fromHostPath(const HostPath& host);

}  // namespace mox::platform
