// The LZH decoder of a build without an LZH library: the methods that store
// a member as it is.
#include <array>

#include "core/extract/member_decoding.h"

namespace mox::extraction {

DecodeStatus decodeLzh(std::string_view method, PackedReader& packed, std::uint32_t, const BytesSink& out) {
    if (method != "-lh0-" && method != "-lz4-") return DecodeStatus::UnknownMethod;
    std::array<char, 65536> piece;
    while (std::size_t n = packed.read(piece.data(), piece.size())) {
        if (!out(std::string_view(piece.data(), n))) return DecodeStatus::Okay;  // the output says why
    }
    return packed.failed() ? DecodeStatus::Unreadable : DecodeStatus::Okay;
}

}  // namespace mox::extraction
