// Hard disks (raw, HDI, NHD) and their partition tables over arbitrary
// bytes: every partition that the tables give, walked.
#include <cstdint>
#include <string>

#include "fuzz/image_walk.h"
#include "disks/image_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mox;
    std::shared_ptr<disks::ImageBytes> bytes = disks::imageInMemory(std::string(reinterpret_cast<const char*>(data), size));
    for (unsigned partition = 1; partition <= 4; ++partition) {
        auto drive = disks::openImageDrive(bytes, partition);
        mox::fuzz::registerDrive(*drive);
    }
    return 0;
}
