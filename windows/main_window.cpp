#include "windows/main_window.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/messages.h"
#include "core/register/registration.h"
#include "core/search/scan.h"
#include "core/search/volume_reports.h"
#include "core/store/rebuild.h"
#include "core/store/volume_deletion.h"
#include "core/store/volume_table.h"
#include "core/version.h"
#include "platform/path_source.h"
#include "platform/win32/wide.h"
#include "windows/app.h"
#include "windows/dialogs.h"
#include "windows/drop_registration.h"
#include "windows/extract_command.h"
#include "windows/list_font.h"
#include "windows/resources/resource.h"
#include "windows/scaling.h"
#include "windows/volume_sources.h"
#include "windows/window_front_end.h"

namespace mox::moxw {

// Works on byte positions. With "1: ABCDEFGHIJKL 95-01-01 残 20" the colon is at 1, so start is 3
// and the twelve label bytes end at 15. What follows the mark, " 20", goes in at 15, and the date
// up to and including the mark comes last.
std::string rearrangedListLine(std::string_view line) {
    std::string text(line);
    std::size_t colon = text.find(':');
    std::size_t start = colon == std::string::npos ? std::string::npos : colon + 2;
    std::size_t mark = std::string::npos;
    // The search starts behind the label field, so the same character inside a label is not taken
    // for the space figure's mark.
    if (start != std::string::npos && start + 13 <= text.size()) mark = text.find("残", start + 13);
    if (mark == std::string::npos) {
        // Nothing to move (a volume without its space figures).
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    const std::size_t cut = mark + std::string_view("残").size();
    std::string rest = text.substr(cut);
    std::size_t lineFeed = rest.find('\n');
    // The line feed ended the line; now that this part moves to the middle, it becomes the blank
    // before the date.
    if (lineFeed != std::string::npos) rest[lineFeed] = ' ';
    return text.substr(0, start + 12) + rest + text.substr(start + 12, cut - (start + 12));
}

namespace {

struct Window {
    HWND main = nullptr;
    HWND list = nullptr;
    HWND statusText = nullptr;  // hidden: the status for readers from outside
    HFONT fixedFont = nullptr;   // the list's, and the bar's number
    HFONT statusFont = nullptr;  // the status text's
    HDC measure = nullptr;  // the list's font selected, for the lines' widths
    int dpi = kUnscaledDpi;  // the window's screen's, which the fonts are made for
    int textHeight = 0;      // the taller cell of the two fonts
    int widest = 0;         // of the lines the list got since it was cleared
    std::string status;
    std::uint32_t progressTotal = 0;
    std::uint32_t progressPosition = 0;
    bool progressShown = false;
    // Reported by the core and not yet shown: lines added to the list while
    // its redrawing is held, a status text, a bar's position.
    bool linesPending = false;
    bool statusPending = false;
    bool progressPending = false;
    ULONGLONG shownAt = 0;
    int command = 0;
    bool helpUsed = false;
    // Drops that came while a command ran, registered after it.
    std::vector<HDROP> waitingDrops;
    // While the list shows the volume list: the volume number of each line,
    // and the count text that the status shows for a volume without a source.
    std::vector<int> lineVolumes;
    std::string countText;
    VolumeSourceTexts sources;
};

// A pass that reports thousands of lines shows them, and lets other work
// run, this often: drawing each line took a hundred times the work itself.
constexpr ULONGLONG kShowEvery = 75;  // milliseconds

// WM_DPICHANGED, which headers for older systems do not name.
constexpr UINT kDpiChanged = 0x02E0;

// Room for the list item's focus rectangle on either side of its text.
constexpr int kExtentMargin = 4;

Window& window() {
    static Window w;
    return w;
}

// The caption's height and 6 more, as the band of Windows 3.x; at least
// what the status text's font needs with the field's margins.
int bandHeight() {
    const Window& w = window();
    const int h = scaledFromSystem(::GetSystemMetrics(SM_CYCAPTION), w.dpi) + scaled(6, w.dpi);
    return std::max(h, w.textHeight + scaled(12, w.dpi));
}

RECT statusBand(HWND hwnd) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    const int h = bandHeight();
    // With a band of 29 and a client height of 400 the top is 371 + 1 = 372; layout makes the list
    // 370 high, which leaves row 371 for the black line. In a very low window the band stops at h
    // + 1 instead of climbing over the list.
    const int top = std::max(static_cast<int>(client.bottom) - h, h) + 1;
    return RECT{0, top, client.right, top + h};
}

RECT statusField(HWND hwnd) {
    RECT band = statusBand(hwnd);
    const int dpi = window().dpi;
    return RECT{band.left + scaled(4, dpi), band.top + scaled(4, dpi), band.right - scaled(5, dpi),
                band.bottom - scaled(5, dpi)};
}

// LineTo leaves out the end point; a caller that wants the corner pixel passes one more.
void line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    // The old pen has to go back into the context before ours is deleted, as a selected pen must
    // not be deleted.
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

void fill(HDC dc, RECT rect, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

// The raised band with its sunken field, empty.
void paintBand(HWND hwnd, HDC dc) {
    RECT band = statusBand(hwnd);
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    // Back to front: the gray ground first, then the band's edges, then the field and its edges
    // over it. This also wipes any earlier text or bar.
    fill(dc, band, RGB(192, 192, 192));
    line(dc, band.left, band.top - 1, band.right, band.top - 1, RGB(0, 0, 0));
    line(dc, band.left, band.top, band.right, band.top, white);
    line(dc, band.left, band.top, band.left, band.bottom, white);
    line(dc, band.left, band.bottom - 1, band.right, band.bottom - 1, shadow);
    line(dc, band.right - 1, band.top, band.right - 1, band.bottom, shadow);
    RECT field = statusField(hwnd);
    fill(dc, field, ::GetSysColor(COLOR_BTNFACE));
    line(dc, field.left, field.top, field.right, field.top, shadow);
    line(dc, field.left, field.top, field.left, field.bottom, shadow);
    // One further to the right, so that the lower right corner is white as well.
    line(dc, field.left, field.bottom, field.right + 1, field.bottom, white);
    line(dc, field.right, field.top, field.right, field.bottom, white);
}

void paintStatusText(HWND hwnd, HDC dc) {
    if (window().status.empty()) return;
    const Window& w = window();
    RECT field = statusField(hwnd);
    RECT text{scaled(7, w.dpi), field.top + 1, field.right - scaled(4, w.dpi), field.bottom};
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = ::SelectObject(dc, w.statusFont ? w.statusFont : ::GetStockObject(DEFAULT_GUI_FONT));
    std::wstring shown = wide(w.status);
    ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(dc, old);
}

void paintProgress(HWND hwnd, HDC dc) {
    const Window& w = window();
    RECT field = statusField(hwnd);
    RECT client;
    ::GetClientRect(hwnd, &client);
    const int h = bandHeight();
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = ::SelectObject(dc, w.fixedFont ? w.fixedFont : ::GetStockObject(SYSTEM_FIXED_FONT));
    std::wstring number = std::to_wstring(w.progressPosition) + L" ";
    RECT numberRect{scaled(7, w.dpi), field.top + 1, 3 * h, field.bottom};
    ::DrawTextW(dc, number.c_str(), static_cast<int>(number.size()), &numberRect,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    ::SelectObject(dc, old);
    // The products in 64 bits: totals of several megabytes times the width.
    const std::int64_t left = 3 * h;
    const std::int64_t right = client.right - scaled(10, w.dpi);
    if (right <= left) return;
    const std::int64_t width = right - left;
    const std::int64_t scale = std::max<std::int64_t>(w.progressTotal, 1024);
    const std::int64_t position = std::min<std::int64_t>(w.progressPosition, w.progressTotal);
    const int done = static_cast<int>(left + width * position / scale + 1);
    const int all = static_cast<int>(left + width * static_cast<std::int64_t>(w.progressTotal) / scale + 1);
    const int top = field.top + scaled(2, w.dpi);
    const int bottom = std::min(top + scaled(6, w.dpi), static_cast<int>(field.bottom) - 1);
    fill(dc, RECT{static_cast<LONG>(left), top, done, bottom}, RGB(127, 0, 127));
    if (all > done) fill(dc, RECT{done, top, all, bottom}, ::GetSysColor(COLOR_BTNSHADOW));
}

// Paints straight to the window, so the field changes even while the core is busy and no WM_PAINT
// gets through.
void repaintField(HWND hwnd) {
    HDC dc = ::GetDC(hwnd);
    paintBand(hwnd, dc);
    ::ReleaseDC(hwnd, dc);
}

// Graying the menus: the three top-level menus, by position.
// While they are gray the core works on the database, and Windows is asked
// not to end the session in the middle of it.
void enableMenus(HWND hwnd, bool enable) {
    HMENU menu = ::GetMenu(hwnd);
    for (UINT position = 0; position < 3; ++position) {
        ::EnableMenuItem(menu, position, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
    }
    ::DrawMenuBar(hwnd);
    // This only gives Windows the reason to show to the user; the refusal itself is the answer to
    // WM_QUERYENDSESSION. Each call that grays the menus needs its counterpart, or the reason
    // stays behind.
    if (enable) {
        ::ShutdownBlockReasonDestroy(hwnd);
    } else {
        ::ShutdownBlockReasonCreate(hwnd, L"MOX がデータベースを処理しています");
    }
}

// The list scrolls sideways as far as its widest line reaches.
void widenFor(std::wstring_view line) {
    Window& w = window();
    if (!w.measure) return;
    const int width = textWidth(w.measure, line);
    if (width <= w.widest) return;
    w.widest = width;
    ::SendMessageW(w.list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width + scaled(kExtentMargin, w.dpi)), 0);
}

void clearList() {
    Window& w = window();
    ::SendMessageW(w.list, LB_RESETCONTENT, 0, 0);
    w.lineVolumes.clear();
    w.widest = 0;
    ::SendMessageW(w.list, LB_SETHORIZONTALEXTENT, 0, 0);
}

void addListLine(std::string_view text) {
    std::wstring shown = wide(text);
    ::SendMessageW(window().list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    widenFor(shown);
}

void paintStatusNow(HWND hwnd) {
    repaintField(hwnd);
    if (window().status.empty()) return;
    HDC dc = ::GetDC(hwnd);
    paintStatusText(hwnd, dc);
    ::ReleaseDC(hwnd, dc);
}

void paintProgressNow(HWND hwnd) {
    HDC dc = ::GetDC(hwnd);
    paintProgress(hwnd, dc);
    ::ReleaseDC(hwnd, dc);
}

void refreshVolumeList(HWND hwnd) {
    Window& w = window();
    App& a = app();
    ::SendMessageW(w.list, WM_SETREDRAW, FALSE, 0);
    clearList();
    store::VolumeList list;
    if (store::readVolumeList(a.settings.databaseName, a.work, list) < 0) {
        // No other database's name stays in the title.
        ::SetWindowTextW(hwnd, kTitle);
        std::string text = messages::noVolumes(a.settings.databaseName);
        w.countText = text;
        ::SendMessageW(hwnd, kStatusMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        int position = 0;
        for (const store::VolumeNode& node : list.volumes) {
            std::string text = search::volumeListLine(++position, node.record);
            ::SendMessageW(hwnd, kListLineMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
            w.lineVolumes.push_back(node.volumeNumber);
        }
        // The title first: whoever waits for the count text finds the title
        // set too.
        std::wstring title = std::wstring(kTitle) + L" - " + wide(a.settings.databaseName);
        ::SetWindowTextW(hwnd, title.c_str());
        std::string text = messages::volumeCount(a.settings.databaseName, list.count);
        w.countText = text;
        ::SendMessageW(hwnd, kStatusMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // The sources are read again for this list: a registration or a
    // deletion may have changed them.
    w.sources.reset(a.settings.databaseName);
    ::SendMessageW(w.list, WM_SETREDRAW, TRUE, 0);
    w.linesPending = false;
    ::InvalidateRect(w.list, nullptr, TRUE);
    ::UpdateWindow(w.list);
    if (::SendMessageW(w.list, LB_GETCOUNT, 0, 0) > 0) ::SetFocus(w.list);
}

// The status text replaced, the bar's place given back to it. The status
// holds 255 bytes, cut at a character boundary.
void setStatus(std::string_view given) {
    Window& w = window();
    w.progressShown = false;
    if (given.size() > 255) given = given.substr(0, platform::win32::completeCharacters(given.substr(0, 255)));
    w.status = std::string(given);
    ::SetWindowTextW(w.statusText, wide(w.status).c_str());
}

void onStatus(HWND hwnd, bool final, const char* text) {
    Window& w = window();
    w.progressPending = false;
    setStatus(text ? std::string_view(text) : std::string_view());
    w.statusPending = true;
    if (!final) {
        showReportedWhenDue();
        return;
    }
    paintStatusNow(hwnd);
    w.statusPending = false;
    refreshVolumeList(hwnd);
    showReported();
    letMessagesRun();
}

// A list box of Windows 3.x held about this many log lines before it ran out
// of space; today's would take millions, which no one scrolls back through.
constexpr LRESULT kLogLinesMax = 2000;

void onLogLine(const char* text) {
    Window& w = window();
    HWND list = w.list;
    if (!w.linesPending) ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    w.linesPending = true;
    std::wstring shown = wide(text ? text : "");
    while (::SendMessageW(list, LB_GETCOUNT, 0, 0) >= kLogLinesMax) {
        if (::SendMessageW(list, LB_DELETESTRING, 0, 0) == LB_ERR) break;
    }
    LRESULT index;
    while ((index = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()))) == LB_ERRSPACE ||
           index == LB_ERR) {
        // Full: the oldest line makes room.
        if (::SendMessageW(list, LB_DELETESTRING, 0, 0) == LB_ERR) break;
    }
    widenFor(shown);
    showReportedWhenDue();
}

// The index counted from 0, or -1 when no line is selected.
int selectedLine() {
    LRESULT line = ::SendMessageW(window().list, LB_GETCURSEL, 0, 0);
    return line == LB_ERR ? -1 : static_cast<int>(line);
}

// The status text replaced and drawn now, outside any command.
void showStatus(HWND hwnd, const std::string& text) {
    setStatus(text);
    paintStatusNow(hwnd);
    window().statusPending = false;
}

// The picked volume's source in the status, or the count again for a
// volume without one.
void showSelectedSource(HWND hwnd) {
    Window& w = window();
    const int line = selectedLine();
    if (line < 0 || static_cast<std::size_t>(line) >= w.lineVolumes.size()) return;
    std::optional<std::string> source = w.sources.textOf(w.lineVolumes[static_cast<std::size_t>(line)]);
    showStatus(hwnd, source ? *source : w.countText);
}

// The text is empty because the refresh that follows writes the status itself.
void sendFinalStatus(HWND hwnd) { ::SendMessageW(hwnd, kStatusMessage, 1, reinterpret_cast<LPARAM>("")); }

// The end of a View or a Search: a report without entries is said (status
// and box) and leaves the clipboard alone; any other goes to the clipboard.
void endReport(HWND hwnd, std::optional<std::uint32_t> written, std::string_view verb, ClipboardBuffer& buffer) {
    // Without a value there is no box here: whatever was collected is still exported, and exportTo
    // does nothing when that is empty.
    if (written && *written == 0) {
        std::string text = messages::nothingFound(verb);
        ::SendMessageW(hwnd, kStatusMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
        warningBox(text, hwnd);
        return;
    }
    buffer.exportTo(hwnd);
}

void viewCommand(HWND hwnd) {
    App& a = app();
    int line = selectedLine();
    if (line < 0) {
        warningBox("表示するディスクを選択して下さい", hwnd);
        return;
    }
    std::optional<std::uint32_t> total = search::selectListedVolume(a.settings, a.work, a.state, line);
    if (!total) return;
    WindowFrontEnd ui(hwnd);
    ClipboardBuffer buffer;
    enableMenus(hwnd, false);
    char archives = 'Y';
    if (!a.settings.archives) archives = ui.ask(messages::archiveQuestion()) == kYes ? 'Y' : 'N';
    // The text for the clipboard, the files for the extract command.
    search::TextReport text(buffer);
    HitKeeper keeper(text, keptHits());
    std::optional<std::uint32_t> written =
        search::volumeContentsReport(a.settings, a.state, *total, archives, a.work, keeper, ui);
    enableMenus(hwnd, true);
    endReport(hwnd, written, messages::kVerbShow, buffer);
    // The contents are on the clipboard; the status tells where the disk is.
    if (written && *written > 0) showSelectedSource(hwnd);
}

void registerCommand(HWND hwnd) {
    App& a = app();
    // The dialog looks at other drives; the current directory stays ours.
    wchar_t noted[MAX_PATH];
    DWORD length = ::GetCurrentDirectoryW(MAX_PATH, noted);
    char letter = addDialog(hwnd);
    if (length > 0 && length < MAX_PATH) ::SetCurrentDirectoryW(noted);
    if (!letter) return;
    enableMenus(hwnd, false);
    clearList();
    WindowFrontEnd ui(hwnd);
    ui.offerDrive(letter);
    registration::DriveServices services;
    services.openDrive = [](char drive) { return platform::openDrive(drive); };
    // A letter the drive map gives an image or folder: the source table
    // keeps it, as the console program's.
    services.sourcePath = [](char drive) { return platform::mappedSourcePath(drive); };
    // The label is read, never asked for or written: a disk without one is
    // not registered. The final status refills the list.
    registration::RegistrationRequest request;
    request.labels = registration::LabelPolicy::Require;
    request.archives = a.settings.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::No;
    registration::registerDisks(request, a.settings, a.state, a.work, ui, services);
    enableMenus(hwnd, true);
}

void searchCommand(HWND hwnd) {
    App& a = app();
    int kind = scanDialog(hwnd);
    if (kind == 0) return;
    search::SearchKind searchKind = kind == kSearchGrep   ? search::SearchKind::Grep
                                    : kind == kSearchDesc ? search::SearchKind::Desc
                                                          : search::SearchKind::Wild;
    WindowFrontEnd ui(hwnd);
    ClipboardBuffer buffer;
    enableMenus(hwnd, false);
    search::TextReport text(buffer);
    HitKeeper keeper(text, keptHits());
    std::optional<std::uint32_t> hits = search::startSearch(searchKind, a.searchText, a.settings, a.state, a.work,
                                                            keeper, ui);
    enableMenus(hwnd, true);
    endReport(hwnd, hits, messages::kVerbSearch, buffer);
}

void deleteCommand(HWND hwnd) {
    App& a = app();
    int line = selectedLine();
    if (line < 0) {
        warningBox("削除するディスクを選択して下さい", hwnd);
        return;
    }
    // Must come before the question, which shows the label of the volume selected here.
    if (!search::selectListedVolume(a.settings, a.work, a.state, line)) return;
    if (!questionBox("「" + a.state.currentVolume.labelText() + "」を削除してよろしいですか？", hwnd)) return;
    enableMenus(hwnd, false);
    ::SetCapture(hwnd);
    // While the window holds the mouse capture Windows sends no WM_SETCURSOR, so the hourglass is
    // not replaced as the mouse moves.
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    WindowFrontEnd ui(hwnd);
    store::deleteVolume(a.settings.databaseName, a.work, a.state, ui);
    ::SetCursor(old);
    ::ReleaseCapture();
    enableMenus(hwnd, true);
    sendFinalStatus(hwnd);
}

void rebuildCommand(HWND hwnd) {
    App& a = app();
    if (!questionBox("データベースを再構成しなおしてよろしいですか？", hwnd)) return;
    clearList();
    ::SendMessageW(hwnd, kStatusMessage, 0, reinterpret_cast<LPARAM>(""));
    store::VolumeList list;
    if (store::readVolumeList(a.settings.databaseName, a.work, list) >= 0) {
        enableMenus(hwnd, false);
        WindowFrontEnd ui(hwnd);
        store::rebuildDatabase(a.settings.databaseName, a.work, ui);
        enableMenus(hwnd, true);
    }
    // Also when there was nothing to rebuild: the list says so.
    sendFinalStatus(hwnd);
}

void openCommand(HWND hwnd) {
    if (openDialog(hwnd) != kOpened) return;
    // What the other database's reports found is not in this one.
    keptHits().clear();
    sendFinalStatus(hwnd);
}

// The help page beside the program with the program's name: MOXW.HTM.
std::wstring helpFile() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to the buffer's means that the path was cut off.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring text(path, length);
    std::size_t dot = text.find_last_of(L'.');
    // A dot in a folder name is no extension: for C:\MOX.1\MOXW the dot at 6 lies before the name
    // at 9, so .HTM is added to the whole path.
    if (dot == std::wstring::npos || dot < text.find_last_of(L"\\/") + 1) dot = text.size();
    return text.substr(0, dot) + L".HTM";
}

// The system's words for an error, without the line end it comes with.
std::string systemReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring reason = length && text ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ')) {
        reason.pop_back();
    }
    if (reason.empty()) return "エラー " + std::to_string(error);
    return narrow(reason);
}

// What the user needs to open the page by hand: what failed, why, and where
// the page lies.
std::string helpNotShown(const std::string& page, const std::string& reason) {
    return "★エラー★　ヘルプのページを表示するブラウザが起動できません\n理由 : " + reason + "\nページ : " + page;
}

// Hands a page or an address to the program the system opens it with; the
// system's error when none could be started.
DWORD showInBrowser(HWND hwnd, const std::wstring& target) {
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Our own box tells of a failure, with the page's path.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.hwnd = hwnd;
    execute.lpFile = target.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&execute)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? ERROR_NO_ASSOCIATION : error;
}

// Opens the help page in the user's browser, at a section when one is
// named. Not every browser takes a file address with a section: the page
// itself is the fallback.
void helpCommand(HWND hwnd, const wchar_t* section) {
    const std::wstring file = helpFile();
    if (file.empty() || ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        warningBox(messages::boxText(Failure{FailureKind::CannotOpen, narrow(file)}), hwnd);
        return;
    }
    DWORD error = ERROR_NO_ASSOCIATION;
    if (section) {
        wchar_t url[2 * MAX_PATH + 16];
        DWORD size = sizeof url / sizeof url[0];
        if (::UrlCreateFromPathW(file.c_str(), url, &size, 0) == S_OK) {
            error = showInBrowser(hwnd, std::wstring(url) + L"#" + section);
        }
    }
    if (!section || error != ERROR_SUCCESS) error = showInBrowser(hwnd, file);
    if (error != ERROR_SUCCESS) {
        warningBox(helpNotShown(narrow(file), systemReason(error)), hwnd);
        return;
    }
    window().helpUsed = true;
}

// Images and folders dropped onto the window: each registered as a disk,
// then one box with the counts.
void dropCommand(HWND hwnd, HDROP drop) {
    if (!drop) return;  // the id came as a command, with no files
    const std::vector<std::wstring> paths = droppedPaths(drop);
    ::DragFinish(drop);
    if (paths.empty()) return;
    enableMenus(hwnd, false);
    clearList();
    const DropCounts counts = registerDropped(hwnd, paths);
    enableMenus(hwnd, true);
    // Also when no path was a disk: the list shows the volumes again.
    sendFinalStatus(hwnd);
    warningBox(dropSummary(counts), hwnd);
}

// Not on the menu: the id under which a drop runs as a command.
constexpr int kDropCommand = 135;

void runCommand(HWND hwnd, int id, HDROP drop = nullptr) {
    Window& w = window();
    if (w.command != 0) {
        // A drop is the user's files and waits for the command; any other
        // command posted while one runs (and lets messages through) is
        // dropped.
        if (drop) w.waitingDrops.push_back(drop);
        return;
    }
    w.command = id;
    switch (id) {
    case IDM_OPEN: openCommand(hwnd); break;
    case IDM_OPTIONS: optionDialog(hwnd); break;
    case IDM_EXIT: ::PostMessageW(hwnd, WM_CLOSE, 0, 0); break;
    case IDM_HELP_F1:
    case IDM_HELP_CONTENTS: helpCommand(hwnd, nullptr); break;
    case IDM_HELP_KEYWORD: helpCommand(hwnd, L"index"); break;
    case IDM_HELP_ON_HELP: helpCommand(hwnd, L"help"); break;
    case IDM_HELP_QUIT: break;  // a browser needs no word to end
    case IDM_ABOUT: aboutDialog(hwnd); break;
    case IDM_REGISTER: registerCommand(hwnd); break;
    case IDM_VIEW: viewCommand(hwnd); break;
    case IDM_SEARCH: searchCommand(hwnd); break;
    case IDM_DELETE: deleteCommand(hwnd); break;
    case IDM_REBUILD: rebuildCommand(hwnd); break;
    case IDM_EXTRACT: extractCommand(hwnd); break;
    case kDropCommand: dropCommand(hwnd, drop); break;
    default: break;
    }
    // The last of what the command reported, also when it ended without a
    // final status.
    showReported();
    w.command = 0;
    if (!w.waitingDrops.empty()) {
        HDROP next = w.waitingDrops.front();
        w.waitingDrops.erase(w.waitingDrops.begin());
        ::PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(next), 0);
    }
}

int cellHeight(HDC dc, HFONT font) {
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    const bool measured = ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    return measured ? static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading) : 0;
}

// The list's and the status text's fonts made for the screen's scaling
// `dpi`, and everything measured with them measured again.
void makeFonts(int dpi) {
    Window& w = window();
    w.dpi = dpi;
    HFONT list = createListFont(dpi);
    LOGFONTW logical{};
    HFONT status = nullptr;
    if (::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof logical, &logical) == sizeof logical) {
        const int height = std::abs(scaledFromSystem(logical.lfHeight, dpi));
        logical.lfHeight = -std::max(height, scaled(kTextHeightMin, dpi));
        logical.lfWidth = 0;
        status = createLegibleFont(logical);
    }
    HGDIOBJ listShown = list ? static_cast<HGDIOBJ>(list) : ::GetStockObject(SYSTEM_FIXED_FONT);
    ::SendMessageW(w.list, WM_SETFONT, reinterpret_cast<WPARAM>(listShown), TRUE);
    if (w.measure) ::SelectObject(w.measure, listShown);
    if (w.fixedFont) ::DeleteObject(w.fixedFont);
    if (w.statusFont) ::DeleteObject(w.statusFont);
    w.fixedFont = list;
    w.statusFont = status;
    w.textHeight = 0;
    if (w.measure) {
        w.textHeight = cellHeight(w.measure, static_cast<HFONT>(listShown));
        HGDIOBJ statusShown = status ? static_cast<HGDIOBJ>(status) : ::GetStockObject(DEFAULT_GUI_FONT);
        w.textHeight = std::max(w.textHeight, cellHeight(w.measure, static_cast<HFONT>(statusShown)));
        ::SelectObject(w.measure, listShown);
    }
    // The widest line again, in the new font.
    w.widest = 0;
    ::SendMessageW(w.list, LB_SETHORIZONTALEXTENT, 0, 0);
    const LRESULT count = ::SendMessageW(w.list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(w.list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length <= 0) continue;
        std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT got = ::SendMessageW(w.list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        widenFor(line);
    }
}

void layout(HWND hwnd) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    const int h = bandHeight();
    // Ends above the black line over the band, by the same formula as statusBand; change both
    // together.
    const int height = std::max(static_cast<int>(client.bottom) - h, h) - 1;
    ::MoveWindow(window().list, 0, 0, client.right, height, TRUE);
}

}  // namespace

HFONT listFont() { return window().fixedFont; }

void showReported() {
    Window& w = window();
    w.shownAt = ::GetTickCount64();
    if (!w.main) return;
    if (w.linesPending) {
        // The newest line selected, which scrolls it into view.
        LRESULT count = ::SendMessageW(w.list, LB_GETCOUNT, 0, 0);
        if (count > 0) ::SendMessageW(w.list, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
        ::SendMessageW(w.list, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(w.list, nullptr, TRUE);
        w.linesPending = false;
    }
    if (w.statusPending) {
        paintStatusNow(w.main);
        w.statusPending = false;
    }
    if (w.progressPending) {
        paintProgressNow(w.main);
        w.progressPending = false;
    }
}

void showReportedWhenDue() {
    if (::GetTickCount64() - window().shownAt < kShowEvery) return;
    showReported();
    letMessagesRun();
}

LRESULT CALLBACK mainWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window& w = window();
    switch (message) {
    case WM_CREATE: {
        w.status.clear();
        w.list = ::CreateWindowExW(0, L"LISTBOX", L"",
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY |
                                       LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT,
                                   0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LIST)),
                                   app().instance, nullptr);
        w.statusText = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, hwnd,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_TEXT)),
                                         app().instance, nullptr);
        if (!w.list || !w.statusText) return -1;
        w.main = hwnd;
        w.measure = ::CreateCompatibleDC(nullptr);
        makeFonts(windowDpi(hwnd));
        layout(hwnd);
        ::DragAcceptFiles(hwnd, TRUE);
        // Keyword search needs Windows 3.1's help; every Windows of today has
        // more.
        if (app().windowsVersion < 0x030A) ::EnableMenuItem(::GetMenu(hwnd), IDM_HELP_KEYWORD, MF_BYCOMMAND | MF_GRAYED);
        return 0;
    }
    case WM_SIZE:
        layout(hwnd);
        ::InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case kDpiChanged: {
        // Moved to a screen of another scaling, or the scaling changed: the
        // fonts and the band made anew, the window where the system says.
        makeFonts(HIWORD(wParam) ? HIWORD(wParam) : windowDpi(hwnd));
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        if (suggested) {
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        layout(hwnd);
        ::InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_SETFOCUS:
        if (::SendMessageW(w.list, LB_GETCOUNT, 0, 0) > 0) ::SetFocus(w.list);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd, &paint);
        paintBand(hwnd, dc);
        if (w.progressShown) {
            paintProgress(hwnd, dc);
        } else {
            paintStatusText(hwnd, dc);
        }
        ::EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_INITMENUPOPUP:
        // Something to take out only after a search or a view that found files.
        ::EnableMenuItem(::GetMenu(hwnd), IDM_EXTRACT,
                         MF_BYCOMMAND | (keptHits().empty() ? MF_GRAYED : MF_ENABLED));
        break;
    case WM_VKEYTOITEM:
        if (w.command == 0) {
            UINT command = 0;
            switch (LOWORD(wParam)) {
            case VK_RETURN: command = IDM_VIEW; break;
            case VK_INSERT: command = IDM_REGISTER; break;
            case VK_DELETE: command = IDM_DELETE; break;
            default: break;
            }
            if (command) {
                ::PostMessageW(hwnd, WM_COMMAND, command, 0);
                return -2;
            }
        }
        return -1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_LIST) {
            if (HIWORD(wParam) == LBN_DBLCLK && w.command == 0) ::PostMessageW(hwnd, WM_COMMAND, IDM_VIEW, 0);
            if (HIWORD(wParam) == LBN_SELCHANGE && w.command == 0) showSelectedSource(hwnd);
            return 0;
        }
        runCommand(hwnd, LOWORD(wParam));
        return 0;
    case WM_DROPFILES: runCommand(hwnd, kDropCommand, reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_CLOSE:
        if (w.command != 0) return 0;
        if (w.helpUsed) ::SendMessageW(hwnd, WM_COMMAND, IDM_HELP_QUIT, 0);
        ::DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        // Not in the middle of a database write: the session waits, or the
        // user ends the program after the command.
        return w.command == 0 ? TRUE : FALSE;
    case WM_DESTROY:
        if (w.measure) ::DeleteDC(w.measure);
        w.measure = nullptr;
        if (w.fixedFont) ::DeleteObject(w.fixedFont);
        w.fixedFont = nullptr;
        if (w.statusFont) ::DeleteObject(w.statusFont);
        w.statusFont = nullptr;
        w.main = nullptr;
        for (HDROP drop : w.waitingDrops) ::DragFinish(drop);
        w.waitingDrops.clear();
        ::PostQuitMessage(0);
        return 0;
    case kStatusMessage: onStatus(hwnd, wParam == 1, reinterpret_cast<const char*>(lParam)); return 0;
    case kListLineMessage:
        if (wParam == 1) {
            onLogLine(reinterpret_cast<const char*>(lParam));
        } else {
            addListLine(rearrangedListLine(lParam ? reinterpret_cast<const char*>(lParam) : ""));
        }
        return 0;
    case kProgressStartMessage:
        repaintField(hwnd);
        w.progressTotal = static_cast<std::uint32_t>(lParam);
        w.progressPosition = 0;
        w.progressShown = true;
        w.statusPending = false;
        w.progressPending = false;
        paintProgressNow(hwnd);
        return 0;
    case kProgressStepMessage:
        w.progressPosition = static_cast<std::uint32_t>(lParam);
        w.progressPending = true;
        showReportedWhenDue();
        return 0;
    default: break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace mox::moxw
