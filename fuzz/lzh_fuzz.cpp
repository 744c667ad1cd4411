// The LZH reader from the start of the input, and from where the
// self-extractor test finds an embedded archive.
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mox;
    fuzz::MemoryFile file(data, size);
    // A path is at most a base-header name (255 bytes) or a directory and a
    // name from extended headers (512).
    fuzz::MemberCheck fromStart(size, 21, 512);
    registration::readLzhMembers(file, 0, fromStart.sink());
    std::uint64_t offset = registration::selfExtractorOffset(file);
    if (offset != 0) {
        if (offset >= size) std::abort();
        fuzz::MemberCheck embedded(size, 21, 512);
        registration::readLzhMembers(file, offset, embedded.sink());
    }
    return 0;
}
