// A front end that answers as the window program does: no keys and no
// lines; each question is shown whole in one dialog and answered from a
// script; statuses, list-box lines, boxes and progress are recorded in the
// window's forms; report texts go into a clipboard buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/messages.h"
#include "core/search/report_format.h"
#include "platform/cp932.h"

namespace mox::testing {

class WindowFrontEnd : public FrontEnd {
public:
    // The question as the yes/no dialog shows it.
    static std::string dialogText(const Question& question) { return messages::questionText(question); }

    int ask(const Question& question) override {
        // One disk a command: the drive dialog chose it.
        if (question.kind == QuestionKind::AnotherDisk) return kNo;
        dialogs.push_back(dialogText(question));
        log += "dialog|";
        if (answers.empty()) return question.defaultAnswer;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void failure(const Failure& failure) override { log += "box:" + messages::boxText(failure) + "|"; }
    void status(const Status& status) override {
        if (status.kind == StatusKind::Finished) {
            log += "box:" + status.text + "|";
            return;
        }
        log += (status.kind == StatusKind::Final ? "final:" : "status:") + status.text + "|";
        statusText = status.text;
    }
    void logLine(std::string_view text) override { listLines.emplace_back(text); }
    void progressStart(std::string_view extension, std::uint32_t length) override {
        listLines.push_back("Check " + std::string(extension) + " ...");
        progressTotal = length;
        progressPosition = 0;
    }
    void progressStep(long position) override {
        progressPosition = position;
        ++yields;
    }
    void passStart(std::uint32_t total, std::string_view verb) override {
        log += "status:" + messages::passStart(total, verb) + "|";
    }
    void passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) override {
        statusText = messages::passProgress(read, total, written);
    }
    void passEnd() override {}
    bool goOn() override {
        ++yields;
        return true;
    }
    void prescanStep(std::string_view label, char letter) override {
        log += "status:" + messages::prescan(label) + (letter ? std::string(1, letter) : "") + "|";
    }
    void prescanHits(std::uint32_t) override {}
    void volumeCount(std::string_view databaseName, int count) override {
        if (count == -1) {
            log += "status:" + messages::noVolumes(databaseName) + "|";
            statusText = messages::noVolumes(databaseName);
        }
    }
    int chooseDrive(const DrivePrompt&) override {
        const char letter = offered;
        offered = 0;
        return letter ? letter : kEsc;
    }
    std::string promptLine(const LinePrompt&) override { return {}; }
    void diskDone(const DiskSummary& summary) override {
        if (summary.end == DiskEnd::Declined) log += "final:" + std::string(messages::kReRegistrationDeclined) + "|";
    }

    // The end of a report command (view, search): a report that ran and
    // found nothing empties the buffer and says so in the status and a box.
    void finishReport(std::optional<std::uint32_t> written, std::string_view verb) {
        if (written && *written == 0) {
            clipboard.clear();
            std::string text = messages::nothingFound(verb);
            log += "status:" + text + "|box:" + text + "|";
        }
    }

    // The clipboard buffer: the result texts of one report.
    class Clipboard : public search::ReportSink {
    public:
        bool begin() override { return true; }
        search::HeaderForm headerForm() const override { return search::HeaderForm::Window; }
        void write(std::string_view text) override { texts.emplace_back(text); }
        void clear() { texts.clear(); }
        std::vector<std::string> texts;
    };

    // The drive that the drive dialog picked: the registration's one disk.
    char offered = 0;
    std::deque<int> answers;
    std::vector<std::string> dialogs;
    std::vector<std::string> listLines;
    std::string log;
    std::string statusText;
    Clipboard clipboard;
    std::uint32_t progressTotal = 0;
    long progressPosition = 0;
    int yields = 0;
};

}  // namespace mox::testing
