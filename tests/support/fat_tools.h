// FAT disk images made by mkfs.fat and mtools in a scratch directory, the
// tools' own listings as the reference, and the bytes patched by hand where
// the tools cannot go: damage, and the double-byte names that mtools drops.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace mox::testing {

inline std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                  << 8);
}

inline std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
inline std::uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Deterministic file contents that differ from cluster to cluster.
inline std::string pattern(std::size_t n, unsigned seed) {
    std::minstd_rand random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One file or directory of `mdir -/ -a` (its short name, as DOS sees it).
struct MdirEntry {
    std::string directory;  // "\\" or "\\DOCS\\SUB\\"
    std::string name;       // "MEMO.TXT", host text (UTF-8 under code page 932)
    bool isDirectory = false;
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    int hour = 0, minute = 0;  // mdir shows no seconds
};

// A scratch directory for images and host files. Every command runs in it,
// with UTC times and a configuration file that skips mtools' geometry check.
class FatWorkshop {
public:
    void createScratch() {
        dir_ = std::filesystem::temp_directory_path() / ("mox-fat-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(dir_);
    }
    void removeScratch() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // Only where code page 932 names are made or shown (mtoolsrc932): with
    // it mtools gives every name it writes a long-name entry too.
    void writeMtoolsrc() const {
        writeFile("mtoolsrc", "mtools_skip_check=1\n");
        writeFile("mtoolsrc932", "mtools_skip_check=1\ndefault_codepage=932\n");
    }

    const std::filesystem::path& dir() const { return dir_; }
    platform::HostPath host(const std::filesystem::path& name) const { return (dir_ / name).native(); }
    std::string readFile(const std::filesystem::path& name) const {
        std::ifstream in(dir_ / name, std::ios::binary | std::ios::ate);
        std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    void writeFile(const std::filesystem::path& name, const std::string& bytes) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out << bytes;
    }

    bool sh(const std::string& command) {
        std::string line =
            "cd '" + dir_.string() + "' && export MTOOLSRC=./mtoolsrc TZ=UTC && (" + command + ") >sh.log 2>&1";
        if (std::system(line.c_str()) == 0) return true;
        ADD_FAILURE() << command << "\n" << readFile("sh.log");
        return false;
    }
    std::string output(const std::string& command) {
        sh(command);
        return readFile("sh.log");
    }

    void patch(const std::string& image, std::uint64_t offset, const std::string& bytes) const {
        std::fstream file(dir_ / image, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good());
    }
    // Puts other name bytes into the one directory entry named from11.
    void rename(const std::string& image, const std::string& from11, const std::string& to11) const {
        ASSERT_EQ(from11.size(), 11u);
        ASSERT_EQ(to11.size(), 11u);
        std::string bytes = readFile(image);
        std::size_t at = bytes.find(from11);
        ASSERT_NE(at, std::string::npos) << from11;
        ASSERT_EQ(bytes.find(from11, at + 1), std::string::npos) << from11 << " is not unique";
        patch(image, at, to11);
    }
    std::uint64_t slotOffset(const std::string& image, const std::string& name11) const {
        std::string bytes = readFile(image);
        std::size_t at = bytes.find(name11);
        EXPECT_NE(at, std::string::npos) << name11;
        return at;
    }

    // The clusters of a file or directory as mshowfat lists them ("<5-9><12>").
    std::vector<std::uint32_t> clusters(const std::string& image, const std::string& path) {
        std::string text = output("mshowfat -i " + image + " ::" + path);
        std::vector<std::uint32_t> out;
        for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            unsigned long first = std::strtoul(text.c_str() + at + 1, nullptr, 10);
            unsigned long last = first;
            std::size_t dash = text.find('-', at);
            if (dash != std::string::npos && dash < text.find('>', at))
                last = std::strtoul(text.c_str() + dash + 1, nullptr, 10);
            for (unsigned long c = first; c <= last; ++c) out.push_back(static_cast<std::uint32_t>(c));
        }
        return out;
    }
    // Sets one FAT12 entry in every copy of the table.
    void setFat12(const std::string& image, std::uint32_t cluster, std::uint32_t value) {
        std::string bytes = readFile(image);
        std::uint64_t sector = le16(bytes, 11);
        std::uint64_t table = le16(bytes, 14) * sector;
        std::uint64_t tableBytes = le16(bytes, 22) * sector;
        for (unsigned copy = 0; copy < static_cast<unsigned char>(bytes[16]); ++copy) {
            std::uint64_t at = table + copy * tableBytes + cluster + cluster / 2;
            unsigned pair = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
            pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
            patch(image, at, std::string{static_cast<char>(pair & 0xFF), static_cast<char>(pair >> 8)});
        }
    }
    // Where a cluster starts in a FAT12 or FAT16 image.
    std::uint64_t clusterOffset(const std::string& image, std::uint32_t cluster) const {
        std::string bytes = readFile(image);
        std::uint64_t sector = le16(bytes, 11);
        std::uint64_t rootSectors = (le16(bytes, 17) * 32 + sector - 1) / sector;
        std::uint64_t data = le16(bytes, 14) + static_cast<unsigned char>(bytes[16]) * le16(bytes, 22) + rootSectors;
        return (data + (cluster - 2) * static_cast<unsigned char>(bytes[13])) * sector;
    }

    // What mdir says is free ("1 456 128 bytes free").
    std::uint64_t mdirFreeBytes(const std::string& image) {
        std::string text = output("mdir -i " + image + " -a ::");
        std::size_t end = text.find(" bytes free");
        EXPECT_NE(end, std::string::npos) << text;
        std::size_t begin = text.rfind('\n', end) + 1;
        std::string digits;
        for (char c : text.substr(begin, end - begin))
            if (c >= '0' && c <= '9') digits += c;
        return std::stoull(digits);
    }
    std::vector<std::string> mdirWalk(const std::string& image) {
        std::istringstream lines(output("mdir -i " + image + " -/ -a -b ::"));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }

    // Every file and directory of `mdir -/ -a` under code page 932, "." and
    // ".." left out. A name is the short one, upper-cased as DOS has it.
    std::vector<MdirEntry> mdirEntries(const std::string& image) {
        std::istringstream lines(output("MTOOLSRC=./mtoolsrc932 mdir -i " + image + " -/ -a ::"));
        std::vector<MdirEntry> out;
        std::string directory = "\\";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Directory for ::", 0) == 0) {
                directory = line.substr(16);
                std::replace(directory.begin(), directory.end(), '/', '\\');
                if (directory.back() != '\\') directory += '\\';
                continue;
            }
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            // NAME [EXT] SIZE|<DIR> YYYY-MM-DD H:MM [long name]
            auto isDate = [](const std::string& s) {
                return s.size() == 10 && s[4] == '-' && s[7] == '-' && std::isdigit(static_cast<unsigned char>(s[0]));
            };
            std::size_t at = 0;
            while (at < w.size() && !isDate(w[at])) ++at;
            if (at < 2 || at > 3 || at + 1 >= w.size()) continue;
            MdirEntry e;
            e.directory = directory;
            e.name = w[0];
            if (at == 3) e.name += "." + w[1];
            if (e.name == "." || e.name == "..") continue;
            for (char& c : e.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            e.isDirectory = w[at - 1] == "<DIR>";
            if (!e.isDirectory) e.size = static_cast<std::uint32_t>(std::stoul(w[at - 1]));
            e.date =
                dosDate(std::stoi(w[at].substr(0, 4)), std::stoi(w[at].substr(5, 2)), std::stoi(w[at].substr(8, 2)));
            std::size_t colon = w[at + 1].find(':');
            e.hour = std::stoi(w[at + 1].substr(0, colon));
            e.minute = std::stoi(w[at + 1].substr(colon + 1));
            out.push_back(e);
        }
        return out;
    }

    // The paths ("\\IO.SYS") that mattrib shows with the system attribute.
    // Not under code page 932, where mattrib 4.0.32 shows "IO.SYS_": the
    // paths of other names than ASCII ones are not right.
    std::vector<std::string> systemFiles(const std::string& image) {
        std::istringstream lines(output("mattrib -/ -i " + image + " ::"));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            std::size_t path = line.find("::/");
            if (path == std::string::npos || line.substr(0, path).find('S') == std::string::npos) continue;
            std::string name = line.substr(path + 2);
            std::replace(name.begin(), name.end(), '/', '\\');
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back(name);
        }
        return out;
    }

protected:
    std::filesystem::path dir_;
};

}  // namespace mox::testing
