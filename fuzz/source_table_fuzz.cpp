// The source table's reader over any bytes: every record it gives lies
// inside them, follows the one before, and writes back as the bytes it was
// read from.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/store/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mox::store;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<PlacedSource> records;
    if (!readSourceTable(bytes, records)) return 0;
    std::uint64_t next = records.empty() ? 0 : records.front().offset;
    for (const PlacedSource& placed : records) {
        if (placed.offset != next || placed.offset < SourceRecord::kHeaderSize) std::abort();
        if (placed.offset + placed.record.byteSize() > size) std::abort();
        if (placed.record.toBytes() != bytes.substr(placed.offset, placed.record.byteSize())) std::abort();
        next = placed.offset + placed.record.byteSize();
    }
    return 0;
}
