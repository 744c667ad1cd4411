#include "console/result_file_report.h"

#include "core/store/database.h"
#include "core/store/records.h"
#include "platform/console.h"
#include "platform/files.h"

namespace mox::console {

ResultFileReport::ResultFileReport(const Settings& settings, FailureReport& ui)
    : path_(store::databaseFile(settings.databaseName, ".DB$")), ui_(ui) {}

ResultFileReport::~ResultFileReport() {
    writer_.close();
    if (!opened_) return;
    platform::removeFile(path_);
    platform::removeWhenInterrupted({});
}

bool ResultFileReport::begin() {
    // A database on a medium or in a directory that this user cannot write
    // is still read: its report goes to the temporary directory. A directory
    // in the result file's place is the user's to clear, and is told.
    opened_ = writer_.open(path_);
    if (!opened_ && !platform::directoryExists(path_)) {
        std::string temporary;
        opened_ = writer_.openTemporary(temporary);
        if (opened_) path_ = temporary;
    }
    if (!opened_) {
        ui_.failure({FailureKind::CannotOpen, path_});
        return false;
    }
    platform::removeWhenInterrupted(path_);
    return true;
}

void ResultFileReport::write(std::string_view text) {
    pending_ += text;
    if (pending_.size() >= kBlock) flush();
}

void ResultFileReport::flush() {
    writer_.write(pending_);
    pending_.clear();
}

bool ResultFileReport::close(bool report) {
    flush();
    if (writer_.close()) return true;
    if (report) ui_.failure({FailureKind::CannotWrite, path_});
    return false;
}

}  // namespace mox::console
