// The LZH decoder of liblhasa: every method it knows (-lh0- to -lh7-,
// -lz4- and -lz5-, -lzs-, -pm?-).
#include <lha_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/extract/member_decoding.h"

namespace mox::extraction {

namespace {

struct PackedBytes {
    std::string_view rest;
};

size_t readPackedBytes(void* buffer, size_t length, void* data) {
    PackedBytes& packed = *static_cast<PackedBytes*>(data);
    const std::size_t n = std::min(length, packed.rest.size());
    std::memcpy(buffer, packed.rest.data(), n);
    packed.rest.remove_prefix(n);
    return n;
}

}  // namespace

DecodeStatus decodeLzh(std::string_view method, std::string_view packed, std::uint32_t size, std::string& bytes) {
    std::string name(method);
    LHADecoderType* type = lha_decoder_for_name(name.data());
    if (!type) return DecodeStatus::UnknownMethod;
    PackedBytes input{packed};
    LHADecoder* decoder = lha_decoder_new(type, readPackedBytes, &input, size);
    if (!decoder) return DecodeStatus::OutOfMemory;
    DecodeStatus status = DecodeStatus::Okay;
    try {
        bytes.assign(size, '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n = lha_decoder_read(decoder, reinterpret_cast<uint8_t*>(bytes.data() + done),
                                                   bytes.size() - done);
            if (n == 0) break;
            done += n;
        }
        if (done != bytes.size()) status = DecodeStatus::Damaged;
    } catch (const std::bad_alloc&) {
        status = DecodeStatus::OutOfMemory;
    }
    lha_decoder_free(decoder);
    return status;
}

}  // namespace mox::extraction
