// The console program's report sink: the result file (the database name
// followed by ".DB$", or a file of its own in the host's temporary directory
// when none can be made beside the database and no directory has its name),
// written in the terminal's
// character set and deleted when the report is done with it, whatever
// happened; a signal that ends the program deletes it too.
#pragma once

#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/search/report_format.h"
#include "core/settings/settings.h"
#include "platform/result_file.h"

namespace mox::console {

class ResultFileReport : public search::ReportSink {
public:
    ResultFileReport(const Settings& settings, FailureReport& ui);
    ~ResultFileReport() override;
    ResultFileReport(const ResultFileReport&) = delete;
    ResultFileReport& operator=(const ResultFileReport&) = delete;

    // Creates the file; false (reported) when it can be made neither beside
    // the database nor in the temporary directory.
    bool begin() override;
    search::HeaderForm headerForm() const override { return search::HeaderForm::Console; }
    void write(std::string_view text) override;

    // Closes the file; false when not everything could be written (told
    // to the user when `report` is set).
    bool close(bool report = true);
    const std::string& path() const { return path_; }

private:
    // Converted to the host's text a block at a time, not line by line.
    static constexpr std::size_t kBlock = 65536;
    void flush();

    std::string path_;
    FailureReport& ui_;
    std::string pending_;
    platform::ResultFileWriter writer_;
    bool opened_ = false;
};

}  // namespace mox::console
