/*
 * Holds the one App object and the helpers built on it: conversion between CP932 and UTF-16,
 * reading a control's text, the message boxes and a message pump for long commands. Both boxes go
 * through showBox, which first shows pending reports, then beeps, then blocks until answered.
 */
#include "windows/app.h"

#include "platform/win32/wide.h"

namespace mox::moxw {

App& app() {
    static App instance;
    return instance;
}

std::wstring wide(std::string_view cp932) { return platform::win32::cp932ToWide(cp932, L'?'); }

std::string narrow(std::wstring_view text) { return platform::win32::wideToCp932(text, '?'); }

std::wstring dialogItemText(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    const int length = item ? ::GetWindowTextLengthW(item) : 0;
    if (length <= 0) return {};
    // The extra place takes the NUL that GetWindowTextW writes, and the resize cuts to the count
    // really copied: "abc" needs a buffer of 4 and ends with length 3.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(item, text.data(), length + 1)));
    return text;
}

namespace {

UINT showBox(std::string_view text, HWND owner, UINT style) {
    if (!owner) owner = app().mainWindow;
    showReported();
    boxBeep();
    return static_cast<UINT>(::MessageBoxW(owner, wide(text).c_str(), kTitle, style | MB_TASKMODAL));
}

}  // namespace

void boxBeep() {
    // Windows 3.0 had only the standard beep.
    ::MessageBeep(app().windowsVersion >= 0x030A ? MB_ICONEXCLAMATION : 0xFFFFFFFF);
}

void warningBox(std::string_view text, HWND owner) { showBox(text, owner, MB_OK | MB_ICONEXCLAMATION); }

bool questionBox(std::string_view text, HWND owner, bool defaultYes) {
    return showBox(text, owner, MB_YESNO | MB_ICONQUESTION | (defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2)) == IDYES;
}

void letMessagesRun() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The loop of the program ends it, not a command's yield.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            // Going on with the loop would fetch the re-posted WM_QUIT again, without end.
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace mox::moxw
