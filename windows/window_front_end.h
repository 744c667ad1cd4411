// The core's front end in the window program: statuses and log lines become
// the main window's private messages, failures and questions boxes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/search/report_format.h"

namespace mox::moxw {

class WindowFrontEnd : public FrontEnd {
public:
    explicit WindowFrontEnd(HWND window) : window_(window) {}

    // The question as one text: the paragraphs joined by line breaks, the
    // question after an empty line.
    static std::string questionText(const Question& question);

    int ask(const Question& question) override;
    void failure(const Failure& failure) override;
    void status(const Status& status) override;
    void logLine(std::string_view text) override;
    void progressStart(std::string_view extension, std::uint32_t length) override;
    void progressStep(long position) override;
    void passStart(std::uint32_t total, std::string_view verb) override;
    void passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) override;
    void passEnd() override {}
    bool goOn() override;
    void prescanStep(std::string_view label, char letter) override;
    void prescanHits(std::uint32_t) override {}
    void volumeCount(std::string_view databaseName, int count) override;
    int chooseDrive(const DrivePrompt&) override;
    std::string promptLine(const LinePrompt&) override { return {}; }
    void diskDone(const DiskSummary& summary) override;

    // The drive picked in the drive dialog before the command: the road's
    // one disk.
    void offerDrive(char letter) { offered_ = letter; }

private:
    void sendStatus(std::string_view text, bool final);

    HWND window_;
    char offered_ = 0;
};

// The clipboard buffer: the result texts of one report, with CR LF line
// ends, at most 65500 bytes; handed to the clipboard when the report ends.
class ClipboardBuffer : public search::ReportSink {
public:
    static constexpr std::size_t kLimit = 65500;

    bool begin() override { return true; }
    search::HeaderForm headerForm() const override { return search::HeaderForm::Window; }
    void write(std::string_view text) override;

    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }
    // Gives the text to the clipboard as CF_UNICODETEXT; says so, or that
    // it could not, in a box.
    void exportTo(HWND owner);

private:
    std::string text_;
    bool full_ = false;
};

}  // namespace mox::moxw
