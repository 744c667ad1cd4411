/*
 * Keeps the files a report finds and later copies one of them out of the image or folder its disk
 * came from. A report's records pass through the keeper to the text report, and the nameable files
 * among them land in one shared list. The extract command shows that list in a modal dialog, which
 * hands back a line index and a folder, and then runs the core's extraction with them. The
 * dialog's lines and the shared list must stay in the same order, since the line index is used
 * directly as the hit's index.
 */
#include "windows/extract_command.h"

#include <shlobj.h>

#include <algorithm>

#include "core/extract/extraction.h"
#include "core/extract/table_sources.h"
#include "windows/app.h"
#include "windows/list_font.h"
#include "windows/main_window.h"
#include "windows/resources/resource.h"
#include "windows/volume_sources.h"
#include "windows/window_front_end.h"

namespace mox::moxw {

namespace {

// Without a NUL, find gives npos and substr keeps the whole text, so a field filled to its end is
// handled too.
std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// The old hits go before the new report starts, so a report that finds nothing leaves an empty
// list. The archive path goes too, or a member could be joined to an archive of the previous
// report.
bool HitKeeper::begin(const search::ReportStart& start) {
    hits_.clear();
    archivePath_.clear();
    return text_.begin(start);
}

// The record goes to the text report first, whatever is decided below, so an entry that cannot be
// kept is still reported.
void HitKeeper::entry(const search::EntryRecord& entry) {
    text_.entry(entry);
    const search::EntryLine& line = entry.line;
    // An OASYS document has no name of its own to take out by.
    const std::string name = search::dosFileName(line.name, line.extension);
    const std::string directory(untilNul(line.directory));
    // Set before the volume check below, and emptied for a nameless entry, so that members
    // following it are skipped instead of being joined to an earlier archive.
    if (!line.archiveMember) {
        archivePath_ = name.empty() ? std::string() : directory + name;
    }
    if (name.empty() || !entry.volume) return;
    KeptHit hit;
    hit.label = entry.volume->labelText();
    hit.volume = line.volume;
    if (line.archiveMember) {
        // A member whose archive the report did not meet before it cannot
        // be named.
        if (entry.archive == "?" || archivePath_.empty()) return;
        // An archive keeps its own separator ("DOC/" in a ZIP); the path is
        // shown and asked for in DOS's. No CP932 trail byte is a "/".
        std::string inside = directory;
        std::replace(inside.begin(), inside.end(), '/', '\\');
        // Archive "\SUB\A.ZIP" with a member "READ.ME" in "DOC/" gives "\SUB\A.ZIP\DOC\READ.ME".
        // The directory must bring its own trailing separator, as none is added before the name.
        hit.path = archivePath_ + "\\" + inside + name;
    } else {
        hit.path = directory + name;
    }
    // A path always starts at the root: "A.TXT" with an empty directory becomes "\A.TXT".
    if (hit.path.empty() || hit.path.front() != '\\') hit.path.insert(hit.path.begin(), '\\');
    hit.shown = hit.label + "  " + hit.path;
    hits_.push_back(std::move(hit));
}

// One list for the whole program, filled by the report commands, read by the extract dialog and
// emptied when another database is opened.
std::vector<KeptHit>& keptHits() {
    static std::vector<KeptHit> hits;
    return hits;
}

namespace {

// The folder of the last copy, offered again.
std::wstring& lastFolder() {
    static std::wstring folder;
    return folder;
}

struct ExtractChoice {
    std::size_t hit = 0;
    std::string folder;  // CP932
};

// The choice is borrowed from extractCommand's stack and is set only while the dialog runs.
struct ExtractDialogState {
    ExtractChoice* choice = nullptr;
    VolumeSourceTexts sources;
};

ExtractDialogState& dialogState() {
    static ExtractDialogState state;
    return state;
}

int pickedHit(HWND dialog) {
    const LRESULT line = ::SendDlgItemMessageW(dialog, IDC_HIT_LIST, LB_GETCURSEL, 0, 0);
    return line == LB_ERR ? -1 : static_cast<int>(line);
}

// Under the list: where the picked hit's disk was registered from.
void showHitSource(HWND dialog) {
    const int line = pickedHit(dialog);
    const std::vector<KeptHit>& hits = keptHits();
    // Stays empty when no line is picked, which clears the text under the list.
    std::string text;
    if (line >= 0 && static_cast<std::size_t>(line) < hits.size()) {
        text = dialogState().sources.textOf(hits[static_cast<std::size_t>(line)].volume).value_or("出所の記録がありません");
    }
    ::SetDlgItemTextW(dialog, IDC_HIT_SOURCE, wide(text).c_str());
}

// Cancelling leaves the folder field as it was. The buffer first takes the display name and is
// then overwritten with the full path; the returned item list is ours to free.
void browseForFolder(HWND dialog) {
    wchar_t chosen[MAX_PATH] = L"";
    BROWSEINFOW browse{};
    browse.hwndOwner = dialog;
    browse.pszDisplayName = chosen;
    browse.lpszTitle = L"取り出し先のフォルダ";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE picked = ::SHBrowseForFolderW(&browse);
    if (!picked) return;
    if (::SHGetPathFromIDListW(picked, chosen)) ::SetDlgItemTextW(dialog, IDC_TARGET_FOLDER, chosen);
    ::CoTaskMemFree(picked);
}

INT_PTR CALLBACK extractProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    ExtractDialogState& state = dialogState();
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = ::GetDlgItem(dialog, IDC_HIT_LIST);
        // Paths line up as in the report.
        if (HFONT font = listFont()) ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        int widest = 0;
        HDC dc = ::GetDC(list);
        // A new DC holds the system font, so the list's own must be selected or the widths would
        // be measured in the wrong one.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)));
        for (const KeptHit& hit : keptHits()) {
            std::wstring shown = wide(hit.shown);
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
            widest = std::max(widest, textWidth(dc, shown));
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(list, dc);
        ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
        ::SendMessageW(list, LB_SETCURSEL, 0, 0);
        std::wstring folder = lastFolder();
        if (folder.empty()) {
            wchar_t current[MAX_PATH];
            const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
            // When the buffer is too small the call returns the size it needs, so a length of
            // MAX_PATH or more means no path was written.
            if (length > 0 && length < MAX_PATH) folder.assign(current, length);
        }
        ::SetDlgItemTextW(dialog, IDC_TARGET_FOLDER, folder.c_str());
        // Selecting a line by message sends no LBN_SELCHANGE, so the first line's source is filled
        // in here.
        showHitSource(dialog);
        ::SetFocus(list);
        // FALSE keeps the focus just set; TRUE would let the dialog manager move it to its default
        // control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_HIT_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) showHitSource(dialog);
            // Posted as the OK button's command, so a double click passes the same checks.
            if (HIWORD(wParam) == LBN_DBLCLK) ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            return TRUE;
        case IDC_BROWSE: browseForFolder(dialog); return TRUE;
        case IDOK: {
            const int line = pickedHit(dialog);
            if (line < 0) {
                warningBox("取り出すファイルを選択して下さい", dialog);
                return TRUE;
            }
            const std::wstring folder = dialogItemText(dialog, IDC_TARGET_FOLDER);
            if (folder.empty()) {
                warningBox("取り出し先のフォルダを指定して下さい", dialog);
                return TRUE;
            }
            // The core takes CP932 paths: a folder whose name has a
            // character CP932 lacks would be another folder, or none.
            const std::string cp932 = narrow(folder);
            if (wide(cp932) != folder) {
                warningBox("このフォルダの名前には取り出しに使えない文字があります", dialog);
                return TRUE;
            }
            // Reached only when every check has passed; a refused folder leaves the dialog open
            // and neither the choice nor the remembered folder changed.
            state.choice->hit = static_cast<std::size_t>(line);
            state.choice->folder = cp932;
            lastFolder() = folder;
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: ::EndDialog(dialog, IDCANCEL); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

void extractCommand(HWND owner) {
    App& a = app();
    if (keptHits().empty()) {
        warningBox("取り出すファイルを検索か表示で探して下さい", owner);
        return;
    }
    ExtractChoice choice;
    ExtractDialogState& state = dialogState();
    state.choice = &choice;
    state.sources.reset(a.settings.databaseName);
    const INT_PTR answer = ::DialogBoxParamW(a.instance, L"MOXEXTRACT", owner, extractProcedure, 0);
    state.choice = nullptr;
    if (answer != IDOK) return;
    const KeptHit hit = keptHits()[choice.hit];
    extraction::ExtractionRequest request;
    request.label = hit.label;
    request.path = hit.path;
    request.targetDirectory = choice.folder;
    WindowFrontEnd ui(owner);
    extraction::ExtractionResult result;
    // Runs at most twice: the first pass does not replace, and if the name exists and the user
    // agrees, the second does. With replace set, whatever the second pass returns ends the loop.
    // Answering no leaves the command without a result box.
    for (;;) {
        extraction::TableSources sources;
        // A file of a large image may take a while to read; nothing of the
        // window runs meanwhile.
        HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        result = extraction::extractCataloguedFile(request, a.settings, a.work, sources, ui);
        ::SetCursor(old);
        if (result.end != extraction::ExtractionEnd::Exists || request.replace) break;
        const std::string question = extraction::extractionMessage(request, result) + "\n置き換えますか？";
        if (!questionBox(question, owner, false)) return;
        request.replace = true;
    }
    // The database could not be read: the failure was said already.
    if (result.end == extraction::ExtractionEnd::NoDatabase) return;
    warningBox(extraction::extractionMessage(request, result), owner);
}

}  // namespace mox::moxw
