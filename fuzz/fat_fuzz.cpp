// The FAT image reader over arbitrary bytes: the label, the free space and a
// whole walk with every comment file read, as a registration does it.
#include <cstdint>
#include <string>
#include "platform/fat/fat_volume.h"
using namespace mox::platform;
static void walk(Drive& d, const std::string& dir) {
    DirectoryEntry e;
    auto f = d.search(dir, kAttrHidden | kAttrSystem);
    while (f->next(e)) {
        if (!(e.attributes & kAttrDirectory)) d.readCommentFile(dir + e.name);
    }
    auto s = d.search(dir, kAttrDirectory | kAttrHidden | kAttrSystem);
    while (s->next(e)) {
        if ((e.attributes & kAttrDirectory) && e.name[0] != '.') walk(d, dir + e.name + "\\");
    }
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto d = fat::openDrive(fat::imageInMemory(std::string(reinterpret_cast<const char*>(data), size)));
    d->freeSpace();
    DirectoryEntry e;
    auto l = d->search("\\", kAttrLabel);
    while (l->next(e)) {}
    walk(*d, "\\");
    return 0;
}
