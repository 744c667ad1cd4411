#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mox;
    fuzz::MemoryFile file(data, size);
    // Type-1 headers are the shortest; names fill at most their 13 bytes.
    fuzz::MemberCheck check(size, 25, 13);
    registration::readArcMembers(file, check.sink());
    return 0;
}
