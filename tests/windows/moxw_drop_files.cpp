// Drops files onto the running MOXW.EXE as the shell drops them, for the
// screenshots under a virtual X server (which has no file manager to drag
// from):
//   moxw_drop_files.exe PATH...
#include <windows.h>

#include <string>
#include <vector>

#include "windows/moxw_driver.h"

int wmain(int argc, wchar_t** argv) {
    HWND main = ::FindWindowW(L"MOXCLASS", nullptr);
    if (!main || argc < 2) return 2;
    DWORD id = 0;
    ::GetWindowThreadProcessId(main, &id);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, id);
    if (!process) return 1;
    std::vector<std::wstring> paths(argv + 1, argv + argc);
    const bool posted = mox::testing::moxw::postDrop(process, main, paths);
    ::CloseHandle(process);
    return posted ? 0 : 1;
}
