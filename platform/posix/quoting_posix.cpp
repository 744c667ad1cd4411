#include "platform/quoting.h"

namespace mox::platform {

std::string quoteForInterpreter(std::string_view cp932Name) {
    // Within '...' the shell takes every byte literally except the closing
    // quote; no CP932 trail byte is a quote (they start at 0x40).
    std::string out = "'";
    for (char c : cp932Name) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace mox::platform
