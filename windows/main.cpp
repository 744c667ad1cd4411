// MOXW.EXE: start-up and the message loop. The settings come from MOX.CFG
// beside the program (shared with MOX.EXE), then the command string.
#include <windows.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/settings/settings.h"
#include "platform/host.h"
#include "windows/app.h"
#include "windows/main_window.h"
#include "windows/resources/resource.h"

namespace mox::moxw {
namespace {

// A refused registration is told in a box here, so wWinMain only has to end.
bool registerClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, L"MOXICON");
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = L"MOXMENU";
    windowClass.lpszClassName = kClassName;
    if (::RegisterClassExW(&windowClass)) return true;
    warningBox("MOXCLASSクラスが登録できません");
    return false;
}

// Order matters: settings from the file, then the command string, then the work memory and the
// database name, and only then the window, whose first status reads the volume list with them. A
// refused setting only warns; missing memory or window returns null and ends the program.
HWND startInstance(HINSTANCE instance, const wchar_t* commandString, int show) {
    App& a = app();
    a.instance = instance;
    a.mainWindow = nullptr;

    // The program's path with "W.EXE" made ".EXE": MOX.CFG beside it.
    const std::vector<std::string> arguments = platform::programArguments(0, nullptr);
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    std::string directory = program.substr(0, program.find_last_of("\\/") + 1);
    // Cuts five characters whatever they are: C:\MOX\MOXW.EXE becomes C:\MOX\MOX.EXE. A shorter
    // path falls back to the bare name.
    std::string twin = program.size() >= 5 ? program.substr(0, program.size() - 5) + ".EXE" : "MOX.EXE";
    a.settings = defaultSettings();
    std::optional<Failure> refused = loadSettings(a.settings, platform::configurationPath(twin));
    if (std::optional<Failure> line = applyMoxwCommandString(a.settings, narrow(commandString ? commandString : L""))) {
        // One box at most: a refusal from the command string replaces the file's.
        refused = line;
    }
    if (refused) warningBox(messages::boxText(*refused));

    const DWORD version = ::GetVersion();
    // Major version in the high byte, minor in the low one: 3.10 becomes 0x030A, the value
    // WM_CREATE compares with.
    a.windowsVersion = (LOBYTE(LOWORD(version)) << 8) | HIBYTE(LOWORD(version));

    if (!a.work.reserve()) {
        warningBox("★エラー★　メモリが確保できません");
        return nullptr;
    }
    normaliseDatabaseName(a.settings, directory + "USER");

    // Half the screen, one eighth in from the left and top: 1920 by 1080 gives 960 by 540 at 240,
    // 135.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 8;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 8;
    a.accelerators = ::LoadAcceleratorsW(instance, L"MOXACCELE");
    HWND window = ::CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, x, y, 4 * x, 4 * y, nullptr,
                                    nullptr, instance, nullptr);
    if (!window) {
        warningBox("MOXCLASSウィンドが作成できません");
        return nullptr;
    }
    // Still null all through WM_CREATE, as that runs inside CreateWindowExW. The empty final
    // status below fills the volume list for the first time.
    a.mainWindow = window;
    ::ShowWindow(window, show);
    ::UpdateWindow(window);
    ::SendMessageW(window, kStatusMessage, 1, reinterpret_cast<LPARAM>(""));
    return window;
}

}  // namespace
}  // namespace mox::moxw

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandString, int show) {
    using namespace mox::moxw;
    if (!registerClass(instance)) return 0;
    if (!startInstance(instance, commandString, show)) return 0;
    MSG message;
    // Greater than zero, since GetMessageW gives -1 on an error and that must end the loop as
    // WM_QUIT does.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (app().accelerators && ::TranslateAcceleratorW(app().mainWindow, app().accelerators, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
