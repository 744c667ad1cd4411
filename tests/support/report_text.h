// A result file or a copy of it back in CP932 with "\n" line ends, as the
// report was built before it was written in the terminal's character set
// and the host's line ends.
#pragma once

#include <string>

#include "platform/encoding.h"
#include "platform/result_file.h"
#include "support/file_bytes.h"

namespace mox::testing {

inline std::string reportText(const std::string& path) {
    const std::string bytes = readAll(path);
    if (bytes == "<missing>") return bytes;
    const std::string text = platform::toCp932(bytes, platform::terminalCharset());
    const std::string lineEnd(platform::textLineEnd());
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, lineEnd.size(), lineEnd) == 0) {
            out += '\n';
            at += lineEnd.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace mox::testing
