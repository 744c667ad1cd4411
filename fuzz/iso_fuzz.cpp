// CD-ROM images over arbitrary bytes (the descriptors are looked for from
// sector 16, so the input is placed there).
#include <cstdint>
#include <string>

#include "fuzz/image_walk.h"
#include "platform/images/iso_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mox::platform;
    std::string bytes(16 * 2048, '\0');
    bytes.append(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<fat::ImageBytes> image = fat::imageInMemory(std::move(bytes));
    if (!images::iso::isIsoImage(*image)) return 0;
    auto drive = images::iso::openDrive(image);
    mox::fuzz::registerDrive(*drive);
    return 0;
}
