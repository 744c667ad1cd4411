#include "console/source_lines.h"

#include <map>
#include <memory>
#include <vector>
#include <string_view>

#include "core/messages.h"
#include "core/store/database.h"
#include "core/store/source_table.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/encoding.h"

namespace mox::console {

namespace {

// The volume lines of the report: "%4d: " at the start.
bool isVolumeLine(std::string_view line) {
    if (line.size() < 6 || line.substr(4, 2) != ": ") return false;
    bool digit = false;
    for (char c : line.substr(0, 4)) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != ' ' || digit) {
            return false;
        }
    }
    return digit;
}

constexpr std::string_view kIndent = "      ";

// The source lines of the database's volumes by volume number; none for a
// volume without a source, or a database without the table.
std::map<int, std::string> sourceLines(const std::string& databaseName, FailureReport& ui) {
    std::map<int, std::string> lines;
    std::unique_ptr<store::Database> database = store::Database::openForReading(databaseName, ui);
    if (!database) return lines;
    for (const store::SourceRecord& record : store::readSources(*database)) {
        lines[record.volume] = messages::sourceText(record);
    }
    return lines;
}

// The --volumes report with each source line below its volume's line;
// `order` gives the volume number of the report's n-th volume line.
std::string withVolumeSources(const std::string& report, const std::vector<int>& order,
                              const std::map<int, std::string>& lines) {
    std::string out;
    std::size_t n = 0;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        end = end == std::string::npos ? report.size() : end + 1;
        const std::string_view line(report.data() + at, end - at);
        out += line;
        if (isVolumeLine(line) && n < order.size()) {
            if (auto found = lines.find(order[n]); found != lines.end()) {
                out += std::string(kIndent) + found->second + "\n";
            }
            ++n;
        }
        at = end;
    }
    return out;
}

// The --contents report with the volume's source line below its disk line
// (the first line after the header).
std::string withContentsSource(const std::string& report, const std::string& line) {
    auto lineEnd = [&](std::size_t at) {
        const std::size_t end = report.find('\n', at);
        return end == std::string::npos ? report.size() : end + 1;
    };
    std::size_t at = lineEnd(0);                             // the header
    while (at < report.size() && report[at] == '\n') ++at;  // its empty line
    at = lineEnd(at);                                        // the disk line
    return report.substr(0, at) + line + "\n" + report.substr(at);
}

}  // namespace

std::map<int, std::string> volumeSources(const std::string& databaseName, FailureReport& ui) {
    std::map<int, std::string> paths;
    std::unique_ptr<store::Database> database = store::Database::openForReading(databaseName, ui);
    if (!database) return paths;
    for (const store::SourceRecord& record : store::readSources(*database)) {
        std::string path = platform::fromHostPath(store::sourcePathOf(record));
        if (path.empty()) continue;  // a path of another host's form
        if (record.partition != 0) path += "#" + std::to_string(record.partition);
        paths[record.volume] = std::move(path);
    }
    return paths;
}

void addSourceLines(const std::string& command, const std::string& label, const std::string& databaseName,
                    WorkBuffer& work, std::string& report, FailureReport& ui) {
    if (command != "--volumes" && command != "--contents") return;
    const std::map<int, std::string> lines = sourceLines(databaseName, ui);
    if (lines.empty()) return;
    store::VolumeList list;
    store::readVolumeList(databaseName, work, list);
    if (command == "--volumes") {
        std::vector<int> order;
        for (const store::VolumeNode& node : list.volumes) order.push_back(node.volumeNumber);
        report = withVolumeSources(report, order, lines);
        return;
    }
    // The volume the report shows: the first of the label, as it was chosen.
    for (const store::VolumeNode& node : list.volumes) {
        if (!equalsIgnoreCase(node.record.labelText(), label)) continue;
        if (auto found = lines.find(node.volumeNumber); found != lines.end()) {
            report = withContentsSource(report, found->second);
        }
        return;
    }
}

}  // namespace mox::console
