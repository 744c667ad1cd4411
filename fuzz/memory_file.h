// The fuzzer's input as an archive file, and the checks every reader's
// members must pass whatever the input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/register/archive_listers.h"

namespace mox::fuzz {

class MemoryFile : public platform::DriveFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= size_) return 0;
        std::size_t got = std::min<std::size_t>(n, size_ - static_cast<std::size_t>(offset));
        std::memcpy(buffer, data_ + offset, got);
        return got;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Every member costs at least one fixed header of the input, and no text
// is longer than the buffers it was read through.
class MemberCheck {
public:
    MemberCheck(std::size_t inputSize, std::size_t smallestHeader, std::size_t longestPath)
        : limit_(inputSize / smallestHeader), longestPath_(longestPath) {}

    registration::MemberSink sink() {
        return [this](const registration::ArchiveMember& member) {
            if (++count_ > limit_) std::abort();
            if (member.name.size() + member.directory.size() > longestPath_) std::abort();
        };
    }

private:
    std::size_t count_ = 0;
    std::size_t limit_;
    std::size_t longestPath_;
};

}  // namespace mox::fuzz
