// The floppy containers (D88, FDI, DIM, NFD) over arbitrary bytes, with
// the FAT volume inside walked as a registration walks it.
#include <cstdint>
#include <string>

#include "fuzz/image_walk.h"
#include "disks/image_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mox;
    auto drive = disks::openImageDrive(disks::imageInMemory(std::string(reinterpret_cast<const char*>(data), size)));
    mox::fuzz::registerDrive(*drive);
    return 0;
}
