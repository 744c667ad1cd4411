// Damaged copies of a catalogue's files, for the tests that a damaged
// catalogue never breaks an operation: the files as they were are kept, and
// each round writes them back with some of them damaged at random: bytes
// changed, cut short, grown with rubbish, or every 16th byte (where text
// records keep their length byte) made anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/file_bytes.h"

namespace mox::testing {

class DamagedFiles {
public:
    // Keeps every file of the directory as it is now.
    explicit DamagedFiles(const std::string& directory, std::uint32_t seed) : seed_(seed) {
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(directory))) {
            originals_.emplace_back(item.path().string(), readAll(item.path().string()));
        }
    }

    std::size_t fileCount() const { return originals_.size(); }

    // Writes the files back, about one in three of them damaged.
    void nextRound() {
        for (const auto& [path, bytes] : originals_) {
            std::string damaged = bytes;
            if (next() % 3 == 0) damage(damaged);
            writeAll(path, damaged);
        }
    }

private:
    std::uint32_t next() {
        seed_ = seed_ * 1103515245u + 12345u;
        return seed_ >> 8;
    }

    void damage(std::string& bytes) {
        switch (next() % 4) {
            case 0:
                for (int k = 0; k < 20 && !bytes.empty(); ++k) bytes[next() % bytes.size()] = static_cast<char>(next());
                break;
            case 1: bytes.resize(bytes.empty() ? 0 : next() % bytes.size()); break;
            case 2:
                for (int k = 0; k < 300; ++k) bytes.push_back(static_cast<char>(next()));
                break;
            default:
                for (std::size_t k = 0; k < bytes.size(); k += 16) {
                    if (next() % 4 == 0) bytes[k] = static_cast<char>(next());
                }
                break;
        }
    }

    std::vector<std::pair<std::string, std::string>> originals_;
    std::uint32_t seed_;
};

}  // namespace mox::testing
