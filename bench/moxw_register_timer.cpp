// Times one registration in MOXW.EXE as a user makes it: the program started
// on a database, its drive dialog opened, a drive picked, OK, and the wait
// for the count text of the refreshed list. Run under wine by
// bench/moxw_wine_bench.sh:
//
//   moxw_register_timer.exe MOXW.EXE DATABASE LETTER
//
// Prints "register S" (from OK to the count text) and "session S" (from the
// start to the program's end), in seconds.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/settings/settings.h"
#include "platform/win32/wide.h"
#include "windows/moxw_driver.h"

using namespace mox::testing::moxw;
using mox::platform::win32::cp932ToWide;
using mox::platform::win32::wideToCp932;

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: moxw_register_timer MOXW.EXE DATABASE LETTER\n");
        return 2;
    }
    // The name as the program shows it: upper case.
    mox::Settings settings = mox::defaultSettings();
    settings.databaseName = wideToCp932(argv[2], '?');
    mox::normaliseDatabaseName(settings, "USER");
    const std::string database = settings.databaseName;
    const wchar_t drive[] = {static_cast<wchar_t>(::towlower(argv[3][0])), L':', L'\0'};
    const auto sessionStart = Clock::now();
    Session session;
    if (!session.start(L"\"" + std::wstring(argv[1]) + L"\" -F " + argv[2] + L" -A NO")) {
        std::fprintf(stderr, "the window program did not start\n");
        return 1;
    }
    HWND dialog = session.runDialog(130, L"登録ドライブの選択", 447);
    if (!dialog) {
        std::fprintf(stderr, "no drive dialog\n");
        return 1;
    }
    HWND drives = ::GetDlgItem(dialog, 447);
    LRESULT index = ::SendMessageW(drives, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(drive));
    if (index == LB_ERR) {
        std::fprintf(stderr, "no drive %ls in the drive dialog\n", drive);
        return 1;
    }
    ::SendMessageW(drives, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(447, LBN_SELCHANGE), reinterpret_cast<LPARAM>(drives));
    if (!waitFor([&] { return !itemText(dialog, 406).empty(); })) {
        std::fprintf(stderr, "the drive shows no label\n");
        return 1;
    }
    const std::string counted = mox::messages::volumeCount(database, 1);
    const auto registerStart = Clock::now();
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    if (!waitFor([&] { return text(session.status) == counted; }, 300)) {
        std::fprintf(stderr, "no count text; the status says %s\n", text(session.status).c_str());
        if (HWND box = findDialog(session.program.id(), L"MOX for Windows", 0xFFFF)) {
            std::fprintf(stderr, "a box is open: %s\n", itemText(box, 0xFFFF).c_str());
        }
        return 1;
    }
    const auto registerEnd = Clock::now();
    if (session.program.close(session.main) != std::optional<DWORD>(0)) {
        std::fprintf(stderr, "the window program did not end\n");
        return 1;
    }
    const auto sessionEnd = Clock::now();
    std::printf("register %.3f\nsession %.3f\n", std::chrono::duration<double>(registerEnd - registerStart).count(),
                std::chrono::duration<double>(sessionEnd - sessionStart).count());
    return 0;
}
