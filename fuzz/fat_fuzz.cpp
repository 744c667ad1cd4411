// The FAT image reader over arbitrary bytes: the label, the free space and a
// whole walk with every comment file read, as a registration does it.
#include <cstdint>
#include <string>

#include "image_walk.h"
#include "disks/fat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mox;
    auto d = disks::fat::openDrive(disks::imageInMemory(std::string(reinterpret_cast<const char*>(data), size)));
    mox::fuzz::registerDrive(*d);
    return 0;
}
