// The host-neutral part of a host directory drive: DOS path splitting, DOS
// name comparison, the text of files that people write, and the listing
// rules that the POSIX and the Windows drive share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drive.h"

namespace mox::platform::hostdir {

constexpr std::size_t kLabelBytes = 11;
constexpr std::uint64_t kMaxFileSize = 4294967295u;
constexpr std::uint64_t kMaxShownBytes = 2147483647u;

// DOS compares names without regard to the case of single-byte letters; a
// trail byte that looks like a letter is part of its character.
bool sameDiskName(std::string_view a, std::string_view b);

// A host file's name as the disk shows it, from its CP932 form: one that
// begins with a dot (".profile") would have no name part, which only an
// OASYS document has, so its dot becomes '_' as a character without a DOS
// form does. Directories keep theirs: a directory's name is kept whole in
// the directory text of its files.
std::string fileNameForm(std::string cp932Name);

// The components of a DOS path ("\\DOCS\\SUB\\" gives DOCS and SUB); a
// 0x5C trail byte does not split.
std::vector<std::string> pathComponents(std::string_view path);

// The CP932 directory path that the components name ("\\DOCS\\SUB\\").
std::string cacheKey(const std::vector<std::string>& components);

// Text of a file that people write (the label file, comment files): UTF-8
// when it is valid UTF-8 with something beyond ASCII, else CP932 as it is.
std::string cp932TextOf(std::string_view bytes, char replacement);

// The label that a label file holds: its first line, cut to a label's size.
std::string labelOfLabelFile(std::string_view bytes);

// What a label file holds for a CP932 label: UTF-8, so that one directory
// serves both hosts.
std::string labelFileText(std::string_view cp932Label);

// An entry as the disk shows it, with the host name it came from.
template <typename HostName>
struct Listed {
    DirectoryEntry entry;
    HostName hostName;
};

// Named entries by CP932 bytes; of two host names with one CP932 form the
// host order decides, so that the order never depends on the directory's.
template <typename HostName>
void sortByDiskName(std::vector<Listed<HostName>>& entries, std::size_t first) {
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [](const Listed<HostName>& a, const Listed<HostName>& b) {
                  return a.entry.name != b.entry.name ? a.entry.name < b.entry.name : a.hostName < b.hostName;
              });
}

// Files whose names are no 8.3 names are shown by aliases made as Windows
// makes them (unique among the directory's names, given in disk-name order)
// and keep their names as their long names; then the entries are in order
// again. Directories keep their names: a directory's name is whole in the
// directory text of its files.
template <typename HostName>
void giveAliases(std::vector<Listed<HostName>>& entries, std::size_t first) {
    ShortAliases aliases;
    bool any = false;
    for (std::size_t i = first; i < entries.size(); ++i) {
        DirectoryEntry& e = entries[i].entry;
        if (e.attributes & kAttrDirectory) continue;
        if (isShortName(e.name)) aliases.add(e.name);
        else any = true;
    }
    if (!any) return;
    for (std::size_t i = first; i < entries.size(); ++i) {
        DirectoryEntry& e = entries[i].entry;
        if ((e.attributes & kAttrDirectory) || isShortName(e.name)) continue;
        e.longName = e.name;
        e.name = aliases.aliasFor(e.longName);
    }
    sortByDiskName(entries, first);
}

// The entries of one listing; `status` is why the listing ended (Okay
// when the host gave the whole directory).
template <typename HostName>
class ListedSearch : public DirectorySearch {
public:
    ListedSearch(std::vector<Listed<HostName>> entries, std::uint8_t asked, DriveStatus status = DriveStatus::Okay)
        : entries_(std::move(entries)), asked_(asked), status_(status) {}

    DriveStatus status() const override { return status_; }

    bool next(DirectoryEntry& entry) override {
        while (position_ < entries_.size()) {
            const Listed<HostName>& listed = entries_[position_++];
            if (searchFinds(listed.entry.attributes, asked_)) {
                entry = listed.entry;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<Listed<HostName>> entries_;
    std::uint8_t asked_;
    DriveStatus status_;
    std::size_t position_ = 0;
};

// Where the CP932 paths of one disk lead on the host. A listing tells the
// host names of the directory's entries: the walk goes on into the
// subdirectories just listed and opens archives among the files, and finds
// them without searching the host directory again.
template <typename HostName>
class HostPaths {
public:
    explicit HostPaths(const HostName& root) { directories_["\\"] = root; }

    // The entries from `first` on are those of `host`, the directory that
    // `key` names. Of two host names with one CP932 form the first listed
    // is the one that its path reaches.
    template <typename ChildPath>
    void rememberListing(const std::string& key, const HostName& host, const std::vector<Listed<HostName>>& entries,
                         std::size_t first, ChildPath childPath) {
        listedDirectory_ = key;
        listedFiles_.clear();
        for (std::size_t i = first; i < entries.size(); ++i) {
            const Listed<HostName>& listed = entries[i];
            if (listed.entry.attributes & kAttrDirectory)
                directories_.emplace(key + listed.entry.name + "\\", childPath(host, listed.hostName));
            else
                listedFiles_.emplace(listed.entry.name, childPath(host, listed.hostName));
        }
    }

    // `find(host, name, wantDirectory, root, status)` searches one host
    // directory for the entry that a CP932 name stands for; without one it
    // sets `status`: NotFound when it read the whole directory, Unreadable
    // when the host refused or failed the read. The resolvers pass that
    // on; a path that names nothing is NotFound.
    template <typename Find>
    std::optional<HostName> resolveDirectory(const std::vector<std::string>& components, Find find,
                                             DriveStatus& status) {
        status = DriveStatus::Okay;
        std::string key = "\\";
        HostName host = directories_.find(key)->second;
        for (std::size_t i = 0; i < components.size(); ++i) {
            key += components[i] + "\\";
            if (auto known = directories_.find(key); known != directories_.end()) {
                host = known->second;
                continue;
            }
            std::optional<HostName> found = find(host, components[i], true, i == 0, status);
            if (!found) return std::nullopt;
            host = *found;
            directories_.emplace(key, host);
        }
        return host;
    }

    template <typename Find>
    std::optional<HostName> resolveFile(std::string_view path, Find find, DriveStatus& status) {
        status = DriveStatus::Okay;
        std::vector<std::string> components = pathComponents(path);
        if (components.empty()) {
            status = DriveStatus::NotFound;
            return std::nullopt;
        }
        std::string name = std::move(components.back());
        components.pop_back();
        if (cacheKey(components) == listedDirectory_) {
            if (auto known = listedFiles_.find(name); known != listedFiles_.end()) return known->second;
        }
        std::optional<HostName> directory = resolveDirectory(components, find, status);
        if (!directory) return std::nullopt;
        return find(*directory, name, false, components.empty(), status);
    }

private:
    // CP932 directory paths ("\\DOCS\\") and the host directories they name.
    std::map<std::string, HostName> directories_;
    // The files of the directory listed last, by their CP932 names.
    std::string listedDirectory_;
    std::map<std::string, HostName> listedFiles_;
};

}  // namespace mox::platform::hostdir
