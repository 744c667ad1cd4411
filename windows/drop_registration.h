// Disk images and folders dropped onto the main window, registered one
// after another as `mox --register` registers its paths: each path one
// disk, no drive letter or drive map needed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace mox::moxw {

struct DropCounts {
    int registered = 0;
    int skipped = 0;  // known disks the user did not want again
    int failed = 0;   // paths that are no disk, and disks that could not be registered
    unsigned long entries = 0;
};

// The paths of a drop, in the order given.
std::vector<std::wstring> droppedPaths(HDROP drop);

// Registers the paths into the current database through the core's road,
// with the window's log, status, boxes and yes/no dialog.
DropCounts registerDropped(HWND window, const std::vector<std::wstring>& paths);

// The box at the end of a drop.
std::string dropSummary(const DropCounts& counts);

}  // namespace mox::moxw
