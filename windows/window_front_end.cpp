/*
 * Turns the core's callbacks into window messages and boxes, and gathers report text for the
 * clipboard. Status and pass texts go through sendStatus and log lines through logLine; both send
 * synchronously to window_, so the text need live no longer than the call. Failures, finished
 * statuses and questions open boxes instead. The drive is settled beforehand: offerDrive stores a
 * letter and chooseDrive hands it out once. ClipboardBuffer is separate: write collects text up to
 * a limit, then exportTo passes it to the system.
 */
#include "windows/window_front_end.h"

#include <cstring>

#include "core/messages.h"
#include "platform/win32/wide.h"
#include "windows/app.h"
#include "windows/dialogs.h"

namespace mox::moxw {

std::string WindowFrontEnd::questionText(const Question& question) { return messages::questionText(question); }

int WindowFrontEnd::ask(const Question& question) {
    // One disk a command: the drive dialog chose it.
    if (question.kind == QuestionKind::AnotherDisk) return kNo;
    // The lines that lead to the question are on the screen when it comes.
    showReported();
    // A question with paragraphs (the re-registration question) is shown
    // whole in the yes/no dialog; a plain one in the question box.
    if (!question.paragraphs.empty()) {
        boxBeep();
        return yesNoDialog(window_, questionText(question), question.defaultAnswer);
    }
    // Any default other than kNo preselects yes here, while the dialog above gets the default
    // unchanged.
    return questionBox(questionText(question), window_, question.defaultAnswer != kNo) ? kYes : kNo;
}

void WindowFrontEnd::volumeCount(std::string_view databaseName, int count) {
    // Other counts, zero included, show nothing.
    if (count == -1) sendStatus(messages::noVolumes(databaseName), false);
}

int WindowFrontEnd::chooseDrive(const DrivePrompt&) {
    const char letter = offered_;
    // Cleared before returning, so an offer serves one call: after offerDrive('B') the first call
    // gives 'B' and the next gives kEsc, unless a new drive is offered.
    offered_ = 0;
    return letter ? letter : kEsc;
}

void WindowFrontEnd::diskDone(const DiskSummary& summary) {
    if (summary.end == DiskEnd::Declined) sendStatus(messages::kReRegistrationDeclined, true);
}

void WindowFrontEnd::failure(const Failure& failure) { warningBox(messages::boxText(failure), window_); }

void WindowFrontEnd::sendStatus(std::string_view text, bool final) {
    // A string_view need not end in a zero, but the receiver gets a bare pointer. SendMessageW
    // returns after the window has handled the message, so this local copy lives long enough; a
    // posted message would leave the pointer dangling.
    std::string copy(text);
    ::SendMessageW(window_, kStatusMessage, final ? 1 : 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

void WindowFrontEnd::status(const Status& status) {
    if (status.kind == StatusKind::Finished) {
        warningBox(status.text, window_);
        return;
    }
    sendStatus(status.text, status.kind == StatusKind::Final);
}

void WindowFrontEnd::logLine(std::string_view text) {
    std::string copy(text);
    ::SendMessageW(window_, kListLineMessage, 1, reinterpret_cast<LPARAM>(copy.c_str()));
}

void WindowFrontEnd::progressStart(std::string_view extension, std::uint32_t length) {
    logLine("Check " + std::string(extension) + " ...");
    ::SendMessageW(window_, kProgressStartMessage, 0, static_cast<LPARAM>(length));
}

void WindowFrontEnd::progressStep(long position) {
    ::SendMessageW(window_, kProgressStepMessage, 0, static_cast<LPARAM>(position));
}

void WindowFrontEnd::passStart(std::uint32_t total, std::string_view verb) {
    sendStatus(messages::passStart(total, verb), false);
}

void WindowFrontEnd::passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) {
    sendStatus(messages::passProgress(read, total, written), false);
}

bool WindowFrontEnd::goOn() {
    showReportedWhenDue();
    // Always true: this front end never stops the work here, and uses the call to bring reported
    // lines to the screen.
    return true;
}

void WindowFrontEnd::prescanStep(std::string_view label, char letter) {
    std::string text = messages::prescan(label);
    if (letter) text += letter;
    sendStatus(text, false);
}

void ClipboardBuffer::write(std::string_view text) {
    // Once one piece has been refused, later ones are dropped too, even if they would fit, so the
    // text has no gap in its middle and the warning comes once.
    if (full_) return;
    std::string added;
    added.reserve(text.size() + 16);
    for (char c : text) {
        // Expects bare line feeds: "a\nb" grows from 3 bytes to 4.
        if (c == '\n') added += '\r';
        added += c;
    }
    // Measured after the CRs are added, and a piece goes in whole or not at all: with 65490 bytes
    // held, 10 more fit and 11 are refused.
    if (text_.size() + added.size() > kLimit) {
        full_ = true;
        warningBox("出力する結果が65500バイトを超えました，超えた分の結果は出力されません");
        return;
    }
    text_ += added;
}

namespace {

// A clipboard viewer that runs: a visible top-level window of a program
// named CLIPBRD.EXE (in any case: today's systems report names as they
// were written).
bool clipboardViewerRuns() {
    bool found = false;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (!::IsWindowVisible(window)) return TRUE;
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
            // A process that can't be opened is passed over; TRUE keeps the enumeration going.
            if (!handle) return TRUE;
            wchar_t path[MAX_PATH];
            DWORD length = MAX_PATH;
            bool match = false;
            // The name compared is 12 characters with its backslash, so NOTCLIPBRD.EXE doesn't
            // match; the length test keeps the pointer from falling before the path.
            if (::QueryFullProcessImageNameW(handle, 0, path, &length) && length >= 12) {
                match = ::lstrcmpiW(path + length - 12, L"\\CLIPBRD.EXE") == 0;
            }
            ::CloseHandle(handle);
            if (!match) return TRUE;
            *reinterpret_cast<bool*>(data) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Starts the clipboard viewer, shown normally, from the system's folder
// only (never one that lies in the current folder); Windows of today has
// none, and a viewer that does not start is no failure to tell.
void startClipboardViewer() {
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // Zero means failure; a value of MAX_PATH or more is the size needed, with no usable path in
    // folder.
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring command = std::wstring(folder, length) + L"\\CLIPBRD.EXE";
    if (::GetFileAttributesW(command.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(command.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
}

}  // namespace

void ClipboardBuffer::exportTo(HWND owner) {
    if (text_.empty()) return;
    std::wstring content = wide(text_);
    // Counts the closing zero that CF_UNICODETEXT needs: 3 wide characters take 8 bytes.
    const SIZE_T bytes = (content.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) {
        warningBox(std::to_string(bytes) + "バイトのメモリが確保できません", owner);
        return;
    }
    void* target = ::GlobalLock(block);
    if (!target) {
        ::GlobalFree(block);
        warningBox("メモリがロックできません", owner);
        return;
    }
    std::memcpy(target, content.c_str(), bytes);
    ::GlobalUnlock(block);
    if (!::OpenClipboard(owner)) {
        ::GlobalFree(block);
        warningBox("クリップボードに出力できませんでした", owner);
        return;
    }
    ::EmptyClipboard();
    // On success the system owns the block and it must not be freed here; on failure it is still
    // ours.
    bool given = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    ::CloseClipboard();
    if (!given) {
        ::GlobalFree(block);
        warningBox("クリップボードに出力できませんでした", owner);
        return;
    }
    // The clipboard owns the block now.
    if (!clipboardViewerRuns()) startClipboardViewer();
    warningBox("結果をクリップボードに出力しました", owner);
}

}  // namespace mox::moxw
