#include "windows/drop_registration.h"

#include <shellapi.h>

#include <deque>
#include <optional>

#include "core/messages.h"
#include "core/register/registration.h"
#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/win32/wide.h"
#include "windows/app.h"
#include "windows/window_front_end.h"

namespace mox::moxw {

namespace {

// A path as the core names files (CP932). A name with characters that CP932
// lacks is reached by its short form where the volume keeps one; empty when
// neither names it.
std::string cp932Path(const std::wstring& path) {
    auto exact = [](const std::wstring& wide) -> std::string {
        std::string text = platform::win32::wideToCp932(wide, '?');
        return platform::win32::cp932ToWide(text, L'?') == wide ? text : std::string();
    };
    std::string text = exact(path);
    if (!text.empty()) return text;
    const DWORD length = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return {};
    std::wstring shortPath(length, L'\0');
    const DWORD got = ::GetShortPathNameW(path.c_str(), shortPath.data(), length);
    if (got == 0 || got >= length) return {};
    shortPath.resize(got);
    return exact(shortPath);
}

// The road's front end for a drop: the drive it chooses is the next path
// (drive A: stands for it); a disk without a label gets a generated one in
// the catalogue, the image or folder is not written; the known disk's
// question comes in the yes/no dialog, as for a drive.
class DropRegistration final : public WindowFrontEnd {
public:
    DropRegistration(HWND window, const std::vector<std::wstring>& paths) : WindowFrontEnd(window) {
        for (const std::wstring& path : paths) paths_.push_back({path, cp932Path(path)});
    }

    registration::DriveServices services() {
        registration::DriveServices services;
        services.openDrive = [this](char) { return platform::openPathDrive(path()); };
        services.sourcePath = [this](char) { return std::optional<std::string>(path()); };
        return services;
    }

    int chooseDrive(const DrivePrompt&) override {
        noteDisk();
        for (;;) {
            ++next_;
            if (next_ >= paths_.size()) return kEsc;
            failures_ = 0;
            if (!path().empty() && platform::openPathDrive(path())->ready()) {
                told_.push_back({next_, 0});
                return 'A';
            }
            logLine(narrow(paths_[next_].wide) + " はディスクイメージでもフォルダでもないか，読めません");
            ++counts_.failed;
        }
    }

    int ask(const Question& question) override {
        switch (question.kind) {
            case QuestionKind::Archives: return app().settings.archives ? kYes : kNo;
            case QuestionKind::LabelRight:
            case QuestionKind::GenerateLabel:
            case QuestionKind::AnotherDisk: return kYes;
            case QuestionKind::KnownDisk:
            case QuestionKind::ReplaceWithPartial:
            case QuestionKind::Other: break;
        }
        return WindowFrontEnd::ask(question);
    }

    void failure(const Failure& failure) override {
        // What could not be read is told, and the disk is still registered.
        if (failure.kind != FailureKind::PartsUnread && failure.kind != FailureKind::PartialKept) ++failures_;
        WindowFrontEnd::failure(failure);
    }

    // Disks are committed in groups: a disk's end may come after the next
    // disks have been read.
    void diskDone(const DiskSummary& summary) override {
        WindowFrontEnd::diskDone(summary);
        noteDisk();
        if (told_.empty()) return;
        const Disk disk = told_.front();
        told_.pop_front();
        switch (summary.end) {
            case DiskEnd::Declined:
            case DiskEnd::Unchanged: ++counts_.skipped; return;
            case DiskEnd::Kept:
            case DiskEnd::NotRegistered:
            case DiskEnd::DatabaseFull: ++counts_.failed; return;
            case DiskEnd::Registered: break;
        }
        if (disk.failures > 0) {
            ++counts_.failed;
            return;
        }
        ++counts_.registered;
        counts_.entries += summary.entries;
    }

    const DropCounts& counts() const { return counts_; }

private:
    struct Path {
        std::wstring wide;
        std::string cp932;  // empty: CP932 cannot name it
    };
    struct Disk {
        std::size_t path;
        int failures;  // told while it was registered
    };

    const std::string& path() const {
        static const std::string none;
        return next_ < paths_.size() ? paths_[next_].cp932 : none;
    }
    void noteDisk() {
        for (Disk& disk : told_) {
            if (disk.path == next_) disk.failures = failures_;
        }
    }

    std::vector<Path> paths_;
    std::size_t next_ = static_cast<std::size_t>(-1);
    int failures_ = 0;
    std::deque<Disk> told_;  // disks chosen whose end is still to come
    DropCounts counts_;
};

}  // namespace

std::vector<std::wstring> droppedPaths(HDROP drop) {
    std::vector<std::wstring> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
        const UINT got = ::DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(got);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

DropCounts registerDropped(HWND window, const std::vector<std::wstring>& paths) {
    App& a = app();
    DropRegistration ui(window, paths);
    registration::RegistrationRequest request;
    request.mode = registration::RegistrationMode::Directory;
    request.labels = registration::LabelPolicy::Generate;
    request.writeLabels = false;
    // Another image or folder whose label a volume carries is a disk of its
    // own, under a label made from that one.
    request.distinctSources = true;
    // As `mox --register` commits a shelf of disks.
    request.groupDisks = 64;
    request.groupMilliseconds = 2000;
    request.archives = a.settings.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::No;
    const registration::DriveServices services = ui.services();
    registration::registerDisks(request, a.settings, a.state, a.work, ui, services);
    return ui.counts();
}

std::string dropSummary(const DropCounts& counts) {
    return format("登録 %d 枚，スキップ %d 枚，失敗 %d 枚，%lu 件", counts.registered, counts.skipped, counts.failed,
                  counts.entries);
}

}  // namespace mox::moxw
