#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/catalogue_words.h"
#include "console/command_words.h"
#include "core/frontend.h"
#include "core/messages.h"
#include "core/search/duplicates.h"
#include "core/work_buffer.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/result_file.h"

namespace mox::console {

namespace {

constexpr int kError = 2;

void complain(std::string_view cp932) {
    std::fflush(stdout);
    const std::string host = platform::fromCp932("mox: " + std::string(cp932) + "\n", platform::terminalCharset());
    std::fwrite(host.data(), 1, host.size(), stderr);
    std::fflush(stderr);
}

class SaidFailures : public FailureReport {
public:
    void failure(const Failure& failure) override { complain(messages::boxText(failure)); }
};

}  // namespace

int runDuplicatesWords(const std::vector<std::string>& databases, bool archives, const Settings& settings) {
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kError;
    }
    std::vector<search::CataloguedCopy> copies;
    std::vector<std::string> names;
    bool error = false;
    SaidFailures ui;
    for (const std::string& name : databases) {
        std::optional<Settings> named = withDatabase(settings, name);
        if (!named) {
            error = true;
            continue;
        }
        const Settings& one = *named;
        names.push_back(one.databaseName);
        if (!search::collectCataloguedCopies(one, static_cast<int>(names.size() - 1), archives, work, ui, copies)) {
            error = true;
        }
    }
    const std::vector<search::DuplicateGroup> groups = search::findDuplicates(std::move(copies));
    if (!groups.empty()) {
        platform::ResultFileWriter out;
        out.openStandardOutput();
        out.write(search::duplicatesReportText(groups, names));
        if (!out.close()) {
            complain("標準出力に書き込めません");
            return kError;
        }
    }
    if (error) return kError;
    return groups.empty() ? 1 : 0;
}

}  // namespace mox::console
