// The window program's program-wide values, kept for the whole run.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::moxw {

inline constexpr wchar_t kClassName[] = L"MOXCLASS";
inline constexpr wchar_t kTitle[] = L"MOX for Windows";

// The private messages of the main window; all are sent, so the sender
// waits for the handler. Texts are NUL-terminated CP932.
inline constexpr UINT kStatusMessage = WM_USER + 1;    // wParam 1: final, refresh the list
inline constexpr UINT kResultMessage = WM_USER + 2;    // report text (the clipboard buffer takes it)
inline constexpr UINT kListLineMessage = WM_USER + 3;  // wParam 1: log line; 0: volume list line
inline constexpr UINT kProgressStartMessage = WM_USER + 4;  // lParam: the total
inline constexpr UINT kProgressStepMessage = WM_USER + 5;   // lParam: the position

struct App {
    HINSTANCE instance = nullptr;
    HWND mainWindow = nullptr;
    HACCEL accelerators = nullptr;
    // Major version in the high byte, minor in the low (3.10 is 0x030A).
    unsigned windowsVersion = 0;
    Settings settings;
    WorkBuffer work;
    store::StoreState state;
    // The remembered search of the search dialog: its text (at most 40
    // characters) and its type, the id of the type's radio button.
    std::string searchText;
    int searchType = 407;
};

App& app();

// CP932 <-> UTF-16 at the window's edge.
std::wstring wide(std::string_view cp932);
std::string narrow(std::wstring_view text);

// The text of a dialog's item; empty when the item is not there.
std::wstring dialogItemText(HWND dialog, int id);

// The warning box (OK) and the question box (true for Yes), task-modal,
// titled "MOX for Windows", owned by the main window when no owner is
// given. Every box and the yes/no dialog come with boxBeep's sound.
void warningBox(std::string_view text, HWND owner = nullptr);
bool questionBox(std::string_view text, HWND owner = nullptr, bool defaultYes = true);
void boxBeep();

// Lets the messages that wait for this program run.
void letMessagesRun();

// What the core reported and the main window has not shown yet (the log's
// new lines, the status text, the bar's position), shown now: at the end of
// a command and before a box or dialog.
void showReported();
// The same, and the waiting messages run, when that was last done 75 ms
// ago or more: a pass of thousands of steps stays live without drawing each.
void showReportedWhenDue();

}  // namespace mox::moxw
