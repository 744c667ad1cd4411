#include "platform/quoting.h"

#include "platform/cp932.h"

namespace mox::platform {

// The name goes inside double quotes, where cmd takes & | < > ( ) ^ and
// spaces literally. What quotes do not cover:
// - a double quote would end the quoting, and control characters end or cut
//   the command line; none of them can be in a Windows file name, so they are
//   left out;
// - % is expanded even inside quotes. The quotes are closed around each run
//   of % ("100%.txt" becomes "100"%".txt"): the text after such a % begins
//   with a quote, and no variable's name does, so nothing is expanded. Quotes
//   side by side are avoided, since programs read "" inside quotes as a quote.
std::string quoteForInterpreter(std::string_view cp932Name) {
    std::string quoted;
    bool open = false;
    for (std::size_t i = 0; i < cp932Name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(cp932Name[i]);
        if (c == '"' || c < 0x20) continue;
        bool percent = c == '%';
        if (percent == open) {  // a quoted part ends or begins
            quoted.push_back('"');
            open = !open;
        }
        quoted.push_back(static_cast<char>(c));
        if (isLeadByte(c) && i + 1 < cp932Name.size()) {
            quoted.push_back(cp932Name[++i]);  // a trail byte is never " or %
        }
    }
    if (open) quoted.push_back('"');
    return quoted.empty() ? "\"\"" : quoted;
}

}  // namespace mox::platform
