/*
 * Runs the program's modal dialogs. A public function starts a resource template with its dialog
 * procedure, which fills the controls on WM_INITDIALOG and ends the dialog with a code that the
 * function reduces to its declared results. What the user entered travels through app() instead,
 * written when OK is accepted. The add dialog keeps its drive and directory in a static state
 * between messages, while the open dialog relies on the process's current directory, which
 * DlgDirListW moves. Text is CP932 inside and becomes UTF-16 at the controls.
 */
#include "windows/dialogs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/messages.h"
#include "core/register/label.h"
#include "core/settings/settings.h"
#include "core/version.h"
#include "platform/drive.h"
#include "windows/app.h"
#include "windows/list_font.h"
#include "windows/main_window.h"
#include "windows/resources/resource.h"

namespace mox::moxw {

namespace {

constexpr std::size_t kSearchTextMax = 40;

std::string itemText(HWND dialog, int id) { return narrow(dialogItemText(dialog, id)); }

void setItemText(HWND dialog, int id, std::string_view text) {
    ::SetDlgItemTextW(dialog, id, wide(text).c_str());
}

bool checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// An edit field holding the focus with its whole text selected, so that
// what the user types replaces the text instead of joining it.
void focusWholeText(HWND dialog, int id) {
    // When called from WM_INITDIALOG, the procedure must then return FALSE; TRUE would let the
    // dialog manager set the focus itself and undo this.
    HWND edit = ::GetDlgItem(dialog, id);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
}

// An edit field with its limit and text, holding the focus with its text
// selected.
void startEdit(HWND dialog, int id, std::size_t limit, std::string_view text) {
    ::SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, limit, 0);
    // EM_LIMITTEXT bounds what the user types, not text set by the program, so a longer text
    // passed here would still appear whole.
    setItemText(dialog, id, text);
    focusWholeText(dialog, id);
}

// The archive and directory switches in their check boxes, and back (in
// memory only).
void showSwitches(HWND dialog) {
    ::CheckDlgButton(dialog, IDC_ARCHIVES, app().settings.archives ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(dialog, IDC_DIRECTORIES, app().settings.directories ? BST_CHECKED : BST_UNCHECKED);
}

void takeSwitches(HWND dialog) {
    app().settings.archives = checked(dialog, IDC_ARCHIVES);
    app().settings.directories = checked(dialog, IDC_DIRECTORIES);
}

// ---- "MOXYESNO" ----

struct YesNo {
    // A view, not a copy: the caller's text must outlive the dialog.
    std::string_view text;
    // Only kNo is acted on; with another value the template's default button and focus stay.
    int defaultAnswer;
};

// A report line is at most this many columns wide.
constexpr int kReportColumns = 79;

// The question's lines in the list's fixed-pitch font, so that the disk
// lines keep their columns, and the dialog as wide as a report line or its
// widest line (within the screen), the buttons below the lines.
void fitYesNo(HWND dialog, const std::vector<std::wstring>& lines) {
    HFONT font = listFont();
    // Without the font, or a device context below, the template's own layout stays as it is.
    if (!font) return;
    HWND first = ::GetDlgItem(dialog, IDC_QUESTION_LINE);
    HDC dc = ::GetDC(first);
    if (!dc) return;
    HGDIOBJ old = ::SelectObject(dc, font);
    // The width starts at 79 digits, a full report line, and grows only for a wider line.
    // Measuring goes through dc, so the font has to be selected first.
    int width = textWidth(dc, std::wstring(kReportColumns, L'0'));
    for (const std::wstring& line : lines) width = std::max(width, textWidth(dc, line));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(first, dc);
    // MapDialogRect scales by the dialog's font: with base units of 8 by 16 pixels, 8 becomes 8 *
    // 8 / 4 = 16 across and 6 becomes 6 * 16 / 8 = 12 down. Only left and top are used later, for
    // both sides.
    RECT margin{8, 6, 8, 6};  // dialog units
    ::MapDialogRect(dialog, &margin);
    // The work area of the screen the dialog is on.
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless cbSize is set beforehand.
    monitor.cbSize = sizeof monitor;
    RECT screen{};
    if (::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) {
        screen = monitor.rcWork;
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    }
    // Two spare pixels are added, then the width is capped so that both margins and 16 more pixels
    // still fit. A work area 1024 wide with a margin of 16 allows at most 1024 - 32 - 16 = 976.
    width = std::min(width + 2, static_cast<int>(screen.right - screen.left - 2 * margin.left - 16));
    const int lineHeight = static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading) + 2;
    // The line controls need consecutive ids from IDC_QUESTION_LINE on, because here and in
    // yesNoProcedure they are reached by adding the line number.
    for (int line = 0; line < IDC_QUESTION_LINES; ++line) {
        HWND item = ::GetDlgItem(dialog, IDC_QUESTION_LINE + line);
        ::SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::MoveWindow(item, margin.left, margin.top + line * lineHeight, width, lineHeight, FALSE);
    }
    // The buttons keep their sizes, a third and two thirds across.
    const int clientWidth = width + 2 * margin.left;
    const int buttonsTop = margin.top + IDC_QUESTION_LINES * lineHeight + margin.top;
    int buttonsBottom = buttonsTop;
    // The buttons are centred at one and two thirds of the client width: for 600 pixels at 200 and
    // 400, so a button 75 wide (75 / 2 = 37) starts at 163 and 363.
    for (auto [id, across] : {std::pair{IDOK, 1}, std::pair{IDCANCEL, 2}}) {
        HWND button = ::GetDlgItem(dialog, id);
        RECT r{};
        ::GetWindowRect(button, &r);
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        ::MoveWindow(button, clientWidth * across / 3 - w / 2, buttonsTop, w, h, FALSE);
        buttonsBottom = std::max(buttonsBottom, buttonsTop + h);
    }
    // AdjustWindowRectEx grows this client area to the outer window. Left and top can turn
    // negative, so the size below is right minus left, not right alone.
    RECT frame{0, 0, clientWidth, buttonsBottom + margin.top};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)));
    // Where it was put, moved in so far as it now reaches past the screen.
    RECT placed{};
    ::GetWindowRect(dialog, &placed);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    // The min moves the dialog left until its right edge fits; the max comes last, so a dialog
    // wider than the screen still shows its left edge. On a screen from 0 to 1024, a frame of 700
    // placed at 500 moves to 324. The top follows the same rule.
    const int left = std::max(static_cast<int>(screen.left),
                              std::min(static_cast<int>(placed.left), static_cast<int>(screen.right) - frameWidth));
    const int top = std::max(static_cast<int>(screen.top),
                             std::min(static_cast<int>(placed.top), static_cast<int>(screen.bottom) - frameHeight));
    ::SetWindowPos(dialog, nullptr, left, top, frameWidth, frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Spreads the question over the fixed set of line controls, then lets fitYesNo size the dialog
// around them. Escape and the close box arrive as IDCANCEL, so they answer kNo whatever the
// default is.
INT_PTR CALLBACK yesNoProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* question = reinterpret_cast<const YesNo*>(lParam);
        std::string_view rest = question->text;
        std::vector<std::wstring> lines;
        for (int line = 0; line < IDC_QUESTION_LINES; ++line) {
            // On the last line find gives npos and substr takes all that is left. After that rest
            // is empty, so the remaining controls are cleared. "a\r\nb" shows as "a" and "b";
            // lines beyond IDC_QUESTION_LINES are not shown.
            std::size_t end = rest.find('\n');
            std::string_view shown = rest.substr(0, end);
            if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
            lines.push_back(wide(shown));
            ::SetDlgItemTextW(dialog, IDC_QUESTION_LINE + line, lines.back().c_str());
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        fitYesNo(dialog, lines);
        // DM_SETDEFID changes which button is the default for Enter, and the two style messages
        // make the drawn borders agree. The focus also moves to Cancel, so Space answers no as
        // well, and returning FALSE keeps it there.
        if (question->defaultAnswer == kNo) {
            ::SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
            ::SendDlgItemMessageW(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            ::SendDlgItemMessageW(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            ::SetFocus(::GetDlgItem(dialog, IDCANCEL));
            return FALSE;
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: ::EndDialog(dialog, kYes); return TRUE;
        case IDCANCEL: ::EndDialog(dialog, kNo); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- "MOXADD" ----

std::wstring programDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that does not fit is cut and reported with the buffer's size, so MAX_PATH counts as a
    // failure just as 0 does.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring text(path, length);
    // The + 1 keeps the trailing separator, so callers can append a name directly. With no
    // separator, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// The drives that exist and the letters of the drive map beside the
// program, as "a:".
std::vector<std::string> driveNames() {
    // Bit 0 stands for A, bit 1 for B and so on: a mask of 0x0C means C and D. A letter is listed
    // when its bit is set or its .txt file is found, so a mapped letter needs no drive known to
    // Windows.
    const DWORD native = ::GetLogicalDrives();
    const std::wstring map = programDirectory() + L"dosdevices\\";
    std::vector<std::string> names;
    for (int i = 0; i < 26; ++i) {
        const wchar_t letter = static_cast<wchar_t>(L'a' + i);
        bool mapped = !map.empty() &&
                      ::GetFileAttributesW((map + letter + L".txt").c_str()) != INVALID_FILE_ATTRIBUTES;
        if (mapped || (native & (1u << i))) names.push_back(std::string(1, static_cast<char>('a' + i)) + ":");
    }
    return names;
}

// What the add dialog must remember from one message to the next. It describes the drive last
// listed, which can differ from the row selected in the drive list.
struct AddState {
    char letter = 0;                        // the drive shown, upper case
    std::unique_ptr<platform::Drive> drive;
    // Starts and ends with a backslash: "\" for the root, "\NAME\" below it. openListedDirectory
    // depends on this when it appends a name or cuts one off.
    std::string directory = "\\";          // the directory shown in list 445
};

// One object serves the dialog procedure and its helpers, so only one add dialog may be open at a
// time. WM_INITDIALOG assigns a fresh state to start clean, and WM_DESTROY does so to release the
// drive.
AddState& addState() {
    static AddState state;
    return state;
}

// The directory of the drive shown into list 445: its directories as
// "[NAME]", then its files.
void listDirectory(HWND dialog) {
    AddState& s = addState();
    HWND list = ::GetDlgItem(dialog, IDC_DIRECTORY_LIST);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The old rows are already gone at this point, so a drive that is absent or not ready leaves
    // the list empty. showPickedDrive and addOk take an empty list as a drive that cannot be used.
    if (!s.drive || !s.drive->ready()) return;
    std::unique_ptr<platform::DirectorySearch> search =
        s.drive->search(s.directory, platform::kAttrDirectory | platform::kAttrReadOnly | platform::kAttrArchive);
    if (!search) return;
    platform::DirectoryEntry entry;
    while (search->next(entry)) {
        // Only "." is dropped; a ".." entry stays, because openListedDirectory uses it as the way
        // back up.
        if (entry.name == ".") continue;
        std::string shown = (entry.attributes & platform::kAttrDirectory) ? "[" + entry.name + "]" : entry.name;
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(shown).c_str()));
    }
}

// Gives the selected row of a list box as CP932, or an empty string when nothing is selected or
// the row has no text. LB_GETTEXT also writes a NUL, hence length + 1; its own count then sets the
// final size, with the negative LB_ERR taken as 0.
std::string selectedText(HWND list) {
    LRESULT index = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return {};
    LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR || length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    length = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return narrow(text);
}

// Turns the selected row into an upper case letter, "c:" into 'C', and gives 0 when there is none.
// The case matters: addOk compares the result with s.letter, and addDialog accepts only 'A' to
// 'Z'.
char selectedDrive(HWND dialog) {
    std::string name = selectedText(::GetDlgItem(dialog, IDC_DRIVE_LIST));
    if (name.empty()) return 0;
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

bool directoryListEmpty(HWND dialog) {
    // LB_ERR is negative, so a count that could not be read also passes for empty.
    return ::SendDlgItemMessageW(dialog, IDC_DIRECTORY_LIST, LB_GETCOUNT, 0, 0) <= 0;
}

// What the drive shown says of its label. Arrowing through the drive list
// only shows it in the label field; the box comes when the drive is chosen
// (OK or a double click), so that no box swallows the keys that follow.
enum class LabelShown { Found, None, Unreadable };

// Calls readLabel anew each time rather than trusting the label field, so chosenDriveHasLabel
// decides on a current reading, not on what was shown when the drive was picked. The field is
// updated whenever there is a drive.
LabelShown showLabel(HWND dialog) {
    AddState& s = addState();
    if (!s.drive) return LabelShown::Unreadable;
    store::CurrentDisk disk;
    disk.drive = s.letter;
    switch (registration::readLabel(*s.drive, disk)) {
        case registration::LabelRead::Found: setItemText(dialog, IDC_DISK_LABEL, disk.label); return LabelShown::Found;
        case registration::LabelRead::None: setItemText(dialog, IDC_DISK_LABEL, "（ラベルなし）"); return LabelShown::None;
        case registration::LabelRead::Unreadable: break;
    }
    setItemText(dialog, IDC_DISK_LABEL, "（ラベルが読めません）");
    return LabelShown::Unreadable;
}

// The drive shown chosen: true when its disk has a label; the box that
// says why not otherwise.
bool chosenDriveHasLabel(HWND dialog) {
    AddState& s = addState();
    switch (showLabel(dialog)) {
        case LabelShown::Found: return true;
        case LabelShown::None:
            warningBox(std::string(1, s.letter) + ":ドライブのディスクはラベルがありません，ラベルのないディスクは登録できません",
                       dialog);
            return false;
        case LabelShown::Unreadable: break;
    }
    warningBox(messages::boxText({FailureKind::LabelUnreadable, std::string(1, s.letter)}), dialog);
    return false;
}

// A drive picked in list 447: its root listed and its label shown; false
// when it could not be listed.
bool showPickedDrive(HWND dialog) {
    AddState& s = addState();
    s.letter = selectedDrive(dialog);
    if (!s.letter) return false;
    // Label and list are cleared before the new drive is opened, so that a failure does not leave
    // the former disk's data beside the new letter.
    setItemText(dialog, IDC_DISK_LABEL, "");
    ::SendDlgItemMessageW(dialog, IDC_DIRECTORY_LIST, LB_RESETCONTENT, 0, 0);
    s.drive = platform::openDrive(s.letter);
    s.directory = "\\";
    listDirectory(dialog);
    // The label is not read for an empty listing, and its field stays blank. The caller cannot
    // tell from false whether the drive was not ready or its root had nothing to list.
    if (directoryListEmpty(dialog)) return false;
    showLabel(dialog);
    return true;
}

// The root of the current drive in list 445 at start, as a first look; no
// drive is chosen by it.
void showCurrentDrive(HWND dialog) {
    wchar_t current[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
    // Only a path such as "C:\DATA" has the colon in second place; a network path like
    // "\\server\share" has no letter to show. A length of MAX_PATH or more means the buffer was
    // too small.
    if (length < 2 || length >= MAX_PATH || current[1] != L':') return;
    wchar_t letter = current[0];
    if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z') return;
    // The state is set without selecting a row in the drive list or reading the label. Since addOk
    // asks the drive list first, OK does nothing until a drive is selected there.
    AddState& s = addState();
    s.letter = static_cast<char>(letter);
    s.drive = platform::openDrive(s.letter);
    s.directory = "\\";
    listDirectory(dialog);
}

// A double click on a directory of list 445 lists it; the user only looks.
void openListedDirectory(HWND dialog) {
    AddState& s = addState();
    std::string name = selectedText(::GetDlgItem(dialog, IDC_DIRECTORY_LIST));
    // The shortest directory row is a single character in brackets, such as "[A]"; the brackets
    // are then taken off. Rows without them are ignored.
    if (name.size() < 3 || name.front() != '[' || name.back() != ']') return;
    name = name.substr(1, name.size() - 2);
    if (name == "..") {
        if (s.directory.size() <= 1) return;
        // Starting at size - 2 steps over the closing backslash. For "\A\B\", 5 characters long,
        // the search starts at 3 and finds the backslash at 2; keeping 3 characters gives "\A\".
        // The root has returned before this.
        std::size_t cut = s.directory.find_last_of('\\', s.directory.size() - 2);
        s.directory = s.directory.substr(0, cut + 1);
    } else {
        s.directory += name + "\\";
    }
    listDirectory(dialog);
}

// Serves both OK and a double click on a drive. No selection and an empty list end it without a
// further message, and a missing label brings a box; in these cases the dialog stays open. Only
// after these checks is the archive switch stored and the letter handed to addDialog through
// EndDialog.
void addOk(HWND dialog) {
    AddState& s = addState();
    char letter = selectedDrive(dialog);
    if (!letter) return;
    // The list may show another drive than the one selected (the current
    // drive at start): the selected one is read first.
    if (letter != s.letter && !showPickedDrive(dialog)) return;
    if (directoryListEmpty(dialog) || !chosenDriveHasLabel(dialog)) return;
    app().settings.archives = checked(dialog, IDC_ARCHIVES);
    ::EndDialog(dialog, static_cast<unsigned char>(s.letter));
}

INT_PTR CALLBACK addProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        addState() = AddState{};
        HWND drives = ::GetDlgItem(dialog, IDC_DRIVE_LIST);
        for (const std::string& name : driveNames())
            ::SendMessageW(drives, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(name).c_str()));
        ::CheckDlgButton(dialog, IDC_ARCHIVES, app().settings.archives ? BST_CHECKED : BST_UNCHECKED);
        showCurrentDrive(dialog);
        ::SetFocus(drives);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_DRIVE_LIST:
            // A double click on a new row sends LBN_SELCHANGE first, so the drive has normally
            // been listed by the time LBN_DBLCLK reaches addOk.
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                showPickedDrive(dialog);
            } else if (HIWORD(wParam) == LBN_DBLCLK) {
                addOk(dialog);
            }
            return TRUE;
        case IDC_DIRECTORY_LIST:
            if (HIWORD(wParam) == LBN_DBLCLK) openListedDirectory(dialog);
            return TRUE;
        case IDOK: addOk(dialog); return TRUE;
        case IDCANCEL: ::EndDialog(dialog, 0); return TRUE;
        default: break;
        }
        break;
    case WM_DESTROY: addState() = AddState{}; break;
    default: break;
    }
    return FALSE;
}

// ---- "MOXSCAN" ----

INT_PTR CALLBACK scanProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    App& a = app();
    switch (message) {
    case WM_INITDIALOG: {
        // The remembered type is a control id. A value outside the radio group falls back to the
        // wildcard button, so one button is marked in any case. Range test and CheckRadioButton
        // both need the group's ids to run from IDC_KIND_WILD to IDC_KIND_DESC.
        int type = a.searchType >= IDC_KIND_WILD && a.searchType <= IDC_KIND_DESC ? a.searchType : IDC_KIND_WILD;
        ::CheckRadioButton(dialog, IDC_KIND_WILD, IDC_KIND_DESC, type);
        showSwitches(dialog);
        startEdit(dialog, IDC_SEARCH_TEXT, kSearchTextMax, a.searchText);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_KIND_WILD:
        case IDC_KIND_GREP:
        case IDC_KIND_DESC:
            // Marks the clicked button and clears the others in the id range, so exactly one is
            // set when OK reads them.
            if (HIWORD(wParam) == BN_CLICKED) ::CheckRadioButton(dialog, IDC_KIND_WILD, IDC_KIND_DESC, LOWORD(wParam));
            return TRUE;
        case IDOK: {
            std::string text = itemText(dialog, IDC_SEARCH_TEXT);
            if (text.empty()) {
                warningBox("検索する文字列を指定して下さい", dialog);
                return TRUE;
            }
            // The wildcard search is what remains when neither of the other buttons is checked.
            int type = IDC_KIND_WILD;
            if (checked(dialog, IDC_KIND_GREP)) type = IDC_KIND_GREP;
            if (checked(dialog, IDC_KIND_DESC)) type = IDC_KIND_DESC;
            // Stored only after the empty text was refused, so neither Cancel nor that warning
            // changes the remembered search or the switches.
            a.searchText = text;
            a.searchType = type;
            takeSwitches(dialog);
            ::EndDialog(dialog, type == IDC_KIND_GREP ? kSearchGrep : type == IDC_KIND_DESC ? kSearchDesc : kSearchWild);
            return TRUE;
        }
        case IDCANCEL: ::EndDialog(dialog, 0); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- "OPENFILE" ----

constexpr std::size_t kFullNameMax = 127;
constexpr wchar_t kIndexPattern[] = L"*.IDX";

// Fills the three lists for a pattern (which may hold a path: the
// current directory then moves there), as DlgDirList does. False when the
// pattern names no directory that can be listed.
bool listForPattern(HWND dialog, const std::wstring& pattern) {
    // DlgDirListW changes the string it is given, cutting it down to the file part, so it works on
    // a copy and the caller's pattern stays whole.
    std::wstring files = pattern;
    files.push_back(L'\0');
    // This call has to come first: it moves the process's current directory to the path in the
    // pattern, and the two calls below list from there. When it fails, the directory and drive
    // lists are not refilled.
    if (!::DlgDirListW(dialog, files.data(), IDC_FILE_LIST, IDC_CURRENT_DIRECTORY, DDL_READWRITE | DDL_READONLY |
                                                                                       DDL_ARCHIVE)) {
        return false;
    }
    // DDL_EXCLUSIVE keeps ordinary files out, leaving directories here and drives below. The
    // patterns are arrays, not literals, because the function may write to them.
    wchar_t directories[] = L"*.*";
    ::DlgDirListW(dialog, directories, IDC_SUBDIRECTORY_LIST, 0, DDL_DIRECTORY | DDL_EXCLUSIVE);
    wchar_t drives[] = L"*.*";
    ::DlgDirListW(dialog, drives, IDC_DRIVE_LIST, 0, DDL_DRIVES | DDL_EXCLUSIVE);
    return true;
}

// The selection of a directory or drive list as DlgDirSelectEx gives it:
// "c:" for a drive, "NAME\" for a directory.
std::wstring pickedPlace(HWND dialog, int list) {
    // Zeroed so that the result is an empty string if the call writes nothing.
    wchar_t text[MAX_PATH] = {};
    ::DlgDirSelectExW(dialog, text, MAX_PATH, list);
    return text;
}

// Copies the selected name into the name field, ready for openOk, and shows the file's local write
// time and its size. The bare name is enough to find the file because listForPattern left the
// current directory at the place listed. If one step fails, all three facts become question marks.
void showFileFacts(HWND dialog) {
    std::string name = selectedText(::GetDlgItem(dialog, IDC_FILE_LIST));
    setItemText(dialog, IDC_FILE_NAME, name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    SYSTEMTIME t{};
    if (name.empty() || !::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data) ||
        !::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &t)) {
        setItemText(dialog, IDC_FILE_DATE, "?\?-?\?-?\?");
        setItemText(dialog, IDC_FILE_TIME, "?\?:?\?:?\?");
        setItemText(dialog, IDC_FILE_SIZE, "?");
        return;
    }
    // The year keeps its last two digits: 2005 % 100 is 5, printed as "05".
    wchar_t text[32];
    ::wsprintfW(text, L"%02d-%02d-%02d", t.wYear % 100, t.wMonth, t.wDay);
    ::SetDlgItemTextW(dialog, IDC_FILE_DATE, text);
    ::wsprintfW(text, L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    ::SetDlgItemTextW(dialog, IDC_FILE_TIME, text);
    // The size arrives in two 32-bit halves: high 1 with low 0 is 4294967296 bytes. The cast must
    // come before the shift, as shifting a 32-bit value by 32 is undefined.
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    ::SetDlgItemTextW(dialog, IDC_FILE_SIZE, std::to_wstring(size).c_str());
}

bool isFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name with ? or * only lists again. One that is too long or refused by databaseNameFits brings
// a warning, and one with no file behind it a question. Whenever the dialog stays open, the focus
// returns to the name field; otherwise the name goes into the settings and the dialog ends with
// kOpened.
void openOk(HWND dialog) {
    // A name with its own drive or root stands alone; any other is taken in
    // the directory shown.
    const std::string typed = itemText(dialog, IDC_FILE_NAME);
    // "B:X" and "\X" are taken as typed. "X" with "C:\DATA" shown becomes "C:\DATA\X", while "C:\"
    // already ends in a backslash and gets no second one.
    const bool absolute = (typed.size() >= 2 && typed[1] == ':') || (!typed.empty() && typed[0] == '\\');
    std::string full = absolute ? std::string() : itemText(dialog, IDC_CURRENT_DIRECTORY);
    if (!absolute && (full.empty() || full.back() != '\\')) full += '\\';
    full += typed;
    if (full.find_first_of("?*") != std::string::npos) {
        // After a successful listing the field goes back to "*.IDX"; after a failure it keeps the
        // typed text, selected so that it can be replaced.
        if (full.size() <= kFullNameMax && listForPattern(dialog, wide(full))) {
            setItemText(dialog, IDC_FILE_NAME, "*.IDX");
        }
        focusWholeText(dialog, IDC_FILE_NAME);
        return;
    }
    const std::string name = databaseNameOf(full);
    // The length limit applies to the full path, including the directory put in front, not just to
    // what was typed. The edit field's own limit therefore cannot replace this test.
    if (full.size() > kFullNameMax || !databaseNameFits(name)) {
        warningBox(messages::boxText(databaseNameRefused(full)), dialog);
        ::SetFocus(::GetDlgItem(dialog, IDC_FILE_NAME));
        return;
    }
    // A database is known by its index: the name as typed, or with ".IDX"
    // (as the option dialog and the README write names).
    const bool exists = isFile(full) || (name == full && isFile(full + ".IDX"));
    // ".IDX" is tried only when databaseNameOf took nothing off: "X" looks for "X" and then
    // "X.IDX", but "X.IDX" does not go on to "X.IDX.IDX".
    if (!exists &&
        !questionBox(full + "がありません，新ﾃﾞｰﾀﾍﾞｰｽ名として利用しますか？", dialog)) {
        ::SetFocus(::GetDlgItem(dialog, IDC_FILE_NAME));
        return;
    }
    App& a = app();
    a.settings.databaseName = name;
    normaliseDatabaseName(a.settings, name);
    ::EndDialog(dialog, kOpened);
}

INT_PTR CALLBACK openProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // A stock font belongs to the system and needs no DeleteObject when the dialog closes.
        HFONT fixed = static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT));
        for (int id : {IDC_FILE_DATE, IDC_FILE_TIME, IDC_FILE_SIZE}) {
            ::SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
        }
        ::SendDlgItemMessageW(dialog, IDC_FILE_NAME, EM_LIMITTEXT, kFullNameMax, 0);
        listForPattern(dialog, kIndexPattern);
        ::SetDlgItemTextW(dialog, IDC_FILE_NAME, kIndexPattern);
        focusWholeText(dialog, IDC_FILE_NAME);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_DRIVE_LIST:
        case IDC_SUBDIRECTORY_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK) {
                // A click only writes the place into the name field, as "c:*.IDX" or "NAME\*.IDX";
                // OK then goes there through the wildcard branch of openOk. A double click goes at
                // once. The place is read before listForPattern refills the list and loses the
                // selection.
                std::wstring place = pickedPlace(dialog, LOWORD(wParam));
                ::SetDlgItemTextW(dialog, IDC_FILE_NAME, (place + kIndexPattern).c_str());
                if (HIWORD(wParam) == LBN_DBLCLK) {
                    listForPattern(dialog, place + kIndexPattern);
                    ::SetDlgItemTextW(dialog, IDC_FILE_NAME, kIndexPattern);
                }
            }
            return TRUE;
        case IDC_FILE_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) showFileFacts(dialog);
            if (HIWORD(wParam) == LBN_DBLCLK) openOk(dialog);
            return TRUE;
        case IDOK: openOk(dialog); return TRUE;
        case IDCANCEL: ::EndDialog(dialog, kNotOpened); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- "MOXOPTION" ----

INT_PTR CALLBACK optionProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    App& a = app();
    switch (message) {
    case WM_INITDIALOG: {
        showSwitches(dialog);
        // The name comes from readStartupDatabase, not from settings.databaseName, so it can
        // differ from the database in use.
        startEdit(dialog, IDC_FILE_NAME, kStartupDatabaseMax, readStartupDatabase(a.settings.configurationPath));
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // The switches count for this run from here on, even if writing them fails; after the
            // warning the dialog still ends with 1.
            takeSwitches(dialog);
            if (!writeStartupOptions(a.settings.configurationPath, itemText(dialog, IDC_FILE_NAME),
                                     a.settings.archives, a.settings.directories)) {
                // Told, not kept silent: the user would count on the next start.
                warningBox(messages::boxText(Failure{FailureKind::CannotWrite, a.settings.configurationPath}), dialog);
            }
            ::EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL: ::EndDialog(dialog, 2); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- "MOXABOUT" ----

INT_PTR CALLBACK aboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // The version is appended to the text the template holds, which works because
        // WM_INITDIALOG comes once per dialog.
        setItemText(dialog, IDC_VERSION, itemText(dialog, IDC_VERSION) + kVersion);
        // The notice in two lines: the years, then the maker.
        std::string_view notice = kMakersNotice;
        while (!notice.empty() && notice.front() == ' ') notice.remove_prefix(1);
        // Finds the second space by searching on from the first: "A B C" has spaces at 1 and 3,
        // which gives "A B" and "C". With fewer than two spaces the cut is npos, so the first line
        // takes everything and the second is empty.
        std::size_t cut = notice.find(' ', notice.find(' ') + 1);
        setItemText(dialog, IDC_NOTICE_FIRST, notice.substr(0, cut));
        setItemText(dialog, IDC_NOTICE_SECOND, cut == std::string_view::npos ? "" : notice.substr(cut + 1));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

// Takes a closing ".IDX" off, in upper or lower case: "C:\X.idx" gives "C:\X". Other names come
// back unchanged, and so does a bare ".IDX", because the text must be longer than the extension;
// the cut thus cannot leave an empty name.
std::string databaseNameOf(std::string_view fullName) {
    constexpr std::string_view kExtension = ".IDX";
    if (fullName.size() > kExtension.size()) {
        std::string_view end = fullName.substr(fullName.size() - kExtension.size());
        bool same = true;
        for (std::size_t i = 0; i < end.size(); ++i) {
            char c = end[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = same && c == kExtension[i];
        }
        // "." is never the second byte of a double-byte character.
        if (same) return std::string(fullName.substr(0, fullName.size() - kExtension.size()));
    }
    return std::string(fullName);
}

// The result tells only whether a database was chosen; its name is by then in app().settings.
int openDialog(HWND owner) {
    INT_PTR result = ::DialogBoxParamW(app().instance, L"OPENFILE", owner, openProcedure, 0);
    return result == kOpened ? kOpened : kNotOpened;
}

// Cancel's 2 and the 0 or -1 of a dialog that could not start all become 2.
int optionDialog(HWND owner) {
    return ::DialogBoxParamW(app().instance, L"MOXOPTION", owner, optionProcedure, 0) == 1 ? 1 : 2;
}

void aboutDialog(HWND owner) { ::DialogBoxParamW(app().instance, L"MOXABOUT", owner, aboutProcedure, 0); }

int yesNoDialog(HWND owner, std::string_view text, int defaultAnswer) {
    // The structure lives in this frame and lParam carries its address. That holds because
    // DialogBoxParamW returns only once the dialog has closed.
    YesNo question{text, defaultAnswer};
    INT_PTR result = ::DialogBoxParamW(app().instance, L"MOXYESNO", owner, yesNoProcedure,
                                       reinterpret_cast<LPARAM>(&question));
    return result == kYes ? kYes : kNo;
}

char addDialog(HWND owner) {
    INT_PTR result = ::DialogBoxParamW(app().instance, L"MOXADD", owner, addProcedure, 0);
    // Cancel's 0 and a failed start's 0 or -1 lie outside 'A' to 'Z', so they all give 0, meaning
    // no drive.
    return result >= 'A' && result <= 'Z' ? static_cast<char>(result) : 0;
}

// Gives the kind of search chosen, or 0 for none. The text and the switches do not come with the
// result; scanProcedure has put them into app().
int scanDialog(HWND owner) {
    INT_PTR result = ::DialogBoxParamW(app().instance, L"MOXSCAN", owner, scanProcedure, 0);
    return result == kSearchWild || result == kSearchGrep || result == kSearchDesc ? static_cast<int>(result) : 0;
}

}  // namespace mox::moxw
