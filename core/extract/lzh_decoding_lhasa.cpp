// The LZH decoder of liblhasa: every method it knows (-lh0- to -lh7-,
// -lz4- and -lz5-, -lzs-, -pm?-).
#include <lha_decoder.h>

#include <array>

#include "core/extract/member_decoding.h"

namespace mox::extraction {

namespace {

size_t readPackedBytes(void* buffer, size_t length, void* data) {
    return static_cast<PackedReader*>(data)->read(buffer, length);
}

}  // namespace

DecodeStatus decodeLzh(std::string_view method, PackedReader& packed, std::uint32_t size, const BytesSink& out) {
    std::string name(method);
    LHADecoderType* type = lha_decoder_for_name(name.data());
    if (!type) return DecodeStatus::UnknownMethod;
    // The decoder gives no more than `size` bytes.
    LHADecoder* decoder = lha_decoder_new(type, readPackedBytes, &packed, size);
    if (!decoder) return DecodeStatus::OutOfMemory;
    std::array<uint8_t, 65536> piece;
    while (std::size_t n = lha_decoder_read(decoder, piece.data(), piece.size())) {
        if (!out(std::string_view(reinterpret_cast<const char*>(piece.data()), n))) break;  // the output says why
    }
    lha_decoder_free(decoder);
    return packed.failed() ? DecodeStatus::Unreadable : DecodeStatus::Okay;
}

}  // namespace mox::extraction
