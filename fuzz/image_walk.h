// A registration's reads of a drive over fuzzed bytes: the label, the free
// space and a whole walk with every comment file read.
#pragma once

#include <string>

#include "platform/drive.h"

namespace mox::fuzz {

inline void walkDrive(platform::Drive& d, const std::string& dir, int depth = 0) {
    using namespace mox::platform;
    if (depth > 64) return;
    DirectoryEntry e;
    auto f = d.search(dir, kAttrHidden | kAttrSystem);
    while (f->next(e)) {
        if (!(e.attributes & kAttrDirectory)) d.readCommentFile(dir + e.name);
    }
    auto s = d.search(dir, kAttrDirectory | kAttrHidden | kAttrSystem);
    while (s->next(e)) {
        if ((e.attributes & kAttrDirectory) && e.name[0] != '.') walkDrive(d, dir + e.name + "\\", depth + 1);
    }
}

inline void registerDrive(platform::Drive& d) {
    using namespace mox::platform;
    d.freeSpace();
    DirectoryEntry e;
    auto l = d.search("\\", kAttrLabel);
    while (l->next(e)) {}
    walkDrive(d, "\\");
}

}  // namespace mox::fuzz
