// The work buffer: reserved once at start-up, the core reads its files
// through it in blocks of whole records.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace mox {

class WorkBuffer {
public:
    static constexpr std::size_t kSize = 16384;

    // False when the memory could not be reserved.
    bool reserve() {
        data_.reset(new (std::nothrow) unsigned char[kSize]);
        return data_ != nullptr;
    }
    void release() { data_.reset(); }
    unsigned char* data() { return data_.get(); }

private:
    std::unique_ptr<unsigned char[]> data_;
};

}  // namespace mox
