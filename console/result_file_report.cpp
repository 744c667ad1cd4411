#include "console/result_file_report.h"

#include "core/store/database.h"
#include "core/store/records.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/files.h"

namespace mox::console {

namespace {

bool standsInThePlace(platform::PathKind kind) {
    return kind == platform::PathKind::Directory || kind == platform::PathKind::Link ||
           kind == platform::PathKind::Other;
}

}  // namespace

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
    // is still read: its report goes to the temporary directory. A
    // directory, a link or anything else that is no plain file in the
    // result file's place is not ours: it is told and left alone, and the
    // report is not made elsewhere as if nothing stood there.
    opened_ = writer_.open(path_);
    const platform::PathKind standing = platform::pathKind(platform::toHostPath(path_));
    if (!opened_ && !standsInThePlace(standing)) {
        std::string temporary;
        opened_ = writer_.openTemporary(temporary);
        if (opened_) path_ = temporary;
    }
    if (!opened_) {
        ui_.failure({standing == platform::PathKind::Link ? FailureKind::LinkRefused : FailureKind::CannotOpen, path_});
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
