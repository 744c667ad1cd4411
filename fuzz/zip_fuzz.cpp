/*
 * Runs the ZIP member reader over arbitrary bytes, aborting when member count or path length
 * exceeds its bound.
 */
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mox;
    fuzz::MemoryFile file(data, size);
    // Names of at most 255 bytes.
    fuzz::MemberCheck check(size, 30, 255);
    registration::readZipMembers(file, check.sink());
    return 0;
}
