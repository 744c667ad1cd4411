// CD-ROM images over arbitrary bytes (the descriptors are looked for from
// sector 16, so the input is placed there).
#include <cstdint>
#include <string>

#include "fuzz/image_walk.h"
#include "disks/iso_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mox;
    std::string bytes(16 * 2048, '\0');
    bytes.append(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<disks::ImageBytes> image = disks::imageInMemory(std::move(bytes));
    if (!disks::iso::isIsoImage(*image)) return 0;
    auto drive = disks::iso::openDrive(image);
    mox::fuzz::registerDrive(*drive);
    return 0;
}
