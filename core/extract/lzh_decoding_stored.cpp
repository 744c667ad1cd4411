// The LZH decoder of a build without an LZH library: the methods that store
// a member as it is.
#include "core/extract/member_decoding.h"

namespace mox::extraction {

DecodeStatus decodeLzh(std::string_view method, std::string_view packed, std::uint32_t size, std::string& bytes) {
    if (method != "-lh0-" && method != "-lz4-") return DecodeStatus::UnknownMethod;
    if (packed.size() != size) return DecodeStatus::Damaged;
    bytes.assign(packed);
    return DecodeStatus::Okay;
}

}  // namespace mox::extraction
