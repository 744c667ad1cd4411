/*
 * Converts between the DOS side of a host directory drive, with its CP932 names, paths and labels,
 * and the forms kept on the host. Path splitting and joining are counterparts: cacheKey() rebuilds
 * from pathComponents() the key under which HostPaths stores directories.
 */
#include "platform/host_directory_common.h"

#include "platform/cp932.h"
#include "platform/encoding.h"

namespace mox::platform::hostdir {

bool sameDiskName(std::string_view a, std::string_view b) { return sameDosName(a, b); }

std::string fileNameForm(std::string cp932Name) {
    if (!cp932Name.empty() && cp932Name[0] == '.') cp932Name[0] = '_';
    return cp932Name;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> components;
    std::string current;
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // A lead byte takes the next byte with it, so in 95 5C the 5C is not seen as a separator.
        if (isLeadByte(c) && i + 1 < path.size()) {
            current.push_back(path[i]);
            current.push_back(path[++i]);
        } else if (c == '\\') {
            if (!current.empty()) components.push_back(std::move(current));
            // Puts the moved-from string back into a known empty state. Empty components are
            // dropped, so doubled backslashes count as one.
            current.clear();
        } else {
            current.push_back(path[i]);
        }
    }
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

std::string cacheKey(const std::vector<std::string>& components) {
    // No components give "\", the key of the root.
    std::string key = "\\";
    for (const std::string& c : components) key += c + "\\";
    return key;
}

std::string cp932TextOf(std::string_view bytes, char replacement) {
    if (!isNonAsciiUtf8(bytes)) return std::string(bytes);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return toCp932(bytes, Charset::Utf8, replacement);
}

std::string labelOfLabelFile(std::string_view bytes) {
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Converted before it is cut, because the limit of 11 counts CP932 bytes, not UTF-8 ones.
    std::string label = cutAtCharacterBoundary(cp932TextOf(line, '_'), kLabelBytes);
    replaceControlBytes(label);
    return label;
}

std::string labelFileText(std::string_view cp932Label) {
    return fromCp932(cutAtCharacterBoundary(cp932Label, kLabelBytes), Charset::Utf8) + "\n";
}

}  // namespace mox::platform::hostdir
