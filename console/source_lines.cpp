#include "console/source_lines.h"

#include <memory>
#include <string_view>

#include "core/messages.h"
#include "core/store/database.h"
#include "core/store/source_table.h"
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

}  // namespace

std::map<int, std::string> sourceLines(const std::string& databaseName, FailureReport& ui) {
    std::map<int, std::string> lines;
    std::unique_ptr<store::Database> database = store::Database::openForReading(databaseName, ui);
    if (!database) return lines;
    for (const store::SourceRecord& record : store::readSources(*database)) {
        lines[record.volume] = messages::sourceText(record);
    }
    return lines;
}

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

}  // namespace mox::console
