// Drive letters on Windows: the drive map beside the program (dosdevices\x.txt
// naming a directory or an image), else the native drive; both listed with
// FindFirstFileW. A mapped directory follows the same rules as on POSIX.
#include "platform/drive.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "disks/image_drive.h"
#include "platform/host_directory_common.h"
#include "platform/path_source.h"
#include "platform/quoting.h"
#include "platform/win32/wide.h"

namespace mox::platform {

namespace {

constexpr const wchar_t* kLabelFile = L".windows-label";
using hostdir::kMaxFileSize;
using hostdir::kMaxShownBytes;
using Listed = hostdir::Listed<std::wstring>;
using ListedSearch = hostdir::ListedSearch<std::wstring>;

bool isDriveLetter(char letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }
char lowerLetter(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }
char upperLetter(char letter) { return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter; }

// No "insert a disk" box for an empty floppy drive: the drive is just not
// ready.
class QuietErrors {
public:
    QuietErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
    ~QuietErrors() { ::SetThreadErrorMode(old_, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD old_ = 0;
};

std::wstring moduleDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring fullPath(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

// Paths deep in a host tree can pass MAX_PATH; the \\?\ form has no such
// limit (the path is already full and uses backslashes).
std::wstring longForm(const std::wstring& path) {
    if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() > 2 && path[1] == L':') return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

std::wstring childPath(const std::wstring& directory, const std::wstring& name) {
    return !directory.empty() && directory.back() == L'\\' ? directory + name : directory + L'\\' + name;
}

DosDateTime dosDateTimeOf(const FILETIME& modified) {
    SYSTEMTIME utc{}, local{};
    if (!::FileTimeToSystemTime(&modified, &utc)) return packDosDateTime(2108, 1, 1, 0, 0, 0);
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    return packDosDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

std::wstring utf8ToWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// A name as the disk shows it: CP932, '_' for what CP932 lacks and for a
// control character, which could not stand in a listing line.
std::string diskNameOf(const std::wstring& hostName) {
    std::string name = win32::wideToCp932(hostName, '_');
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (isLeadByte(c) && i + 1 < name.size()) ++i;
        else if (c < 0x20 || c == 0x7F) name[i] = '_';
    }
    return name;
}

// Why Windows gave no directory or file: gone (or never there) is not
// there; a refusal or an error of the drive (access denied, not ready, a
// CRC error of a floppy's sector) is a part of the disk that could not be
// read.
DriveStatus statusOfError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return DriveStatus::NotFound;
    default: return DriveStatus::Unreadable;
    }
}

HANDLE openForReading(const std::wstring& path) {
    return ::CreateFileW(longForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The whole of a file on a disk; nullopt for anything else (NotFound) or
// one that cannot be opened. A read that fails ends the text there, with
// `status` Unreadable.
std::optional<std::string> readWholeFile(const std::wstring& path, DriveStatus& status, std::size_t limit = SIZE_MAX) {
    status = DriveStatus::Okay;
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        status = statusOfError(::GetLastError());
        return std::nullopt;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        status = DriveStatus::NotFound;
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (text.size() < limit) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit - text.size()));
        if (!::ReadFile(file, buffer, want, &got, nullptr)) {
            status = DriveStatus::Unreadable;
            break;
        }
        if (got == 0) break;
        text.append(buffer, got);
    }
    ::CloseHandle(file);
    return text;
}

// The same for a file of the program's own (the drive map): all of it or
// nothing.
std::optional<std::string> readWholeFile(const std::wstring& path, std::size_t limit) {
    DriveStatus status = DriveStatus::Okay;
    std::optional<std::string> text = readWholeFile(path, status, limit);
    if (status != DriveStatus::Okay) return std::nullopt;
    return text;
}

class Win32File : public DriveFile {
public:
    Win32File(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~Win32File() override { ::CloseHandle(file_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    std::uint64_t size() const override { return size_; }
    DriveStatus status() const override { return status_; }

    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            OVERLAPPED at{};
            std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            DWORD got = 0;
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            if (!::ReadFile(file_, static_cast<char*>(buffer) + done, want, &got, &at)) {
                // Past the end is the end; anything else is the drive's.
                if (::GetLastError() != ERROR_HANDLE_EOF) status_ = DriveStatus::Unreadable;
                break;
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    HANDLE file_;
    std::uint64_t size_;
    DriveStatus status_ = DriveStatus::Okay;
};

// A disk listed with FindFirstFileW: a native drive (names, attributes and
// order as Windows gives them, the label from the volume) or a mapped host
// directory (the host directory rules: dot names hidden, sorted by CP932,
// the label from .windows-label).
class Win32Drive : public Drive {
public:
    enum class Kind { Native, HostDirectory };

    Win32Drive(Kind kind, std::wstring root) : kind_(kind), root_(std::move(root)), paths_(root_) {}

    using Drive::open;
    using Drive::readCommentFile;

    bool ready() const override { return true; }

    std::unique_ptr<DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        QuietErrors quiet;
        std::vector<std::string> components = hostdir::pathComponents(directory);
        DriveStatus status = DriveStatus::Okay;
        std::optional<std::wstring> host = resolveDirectory(components, status);
        if (!host) return std::make_unique<ListedSearch>(std::vector<Listed>{}, attributes, status);
        std::vector<Listed> entries = list(*host, components, attributes, status);
        return std::make_unique<ListedSearch>(std::move(entries), attributes, status);
    }

    FreeSpace freeSpace() override {
        QuietErrors quiet;
        ULARGE_INTEGER available{}, total{}, free{};
        if (!::GetDiskFreeSpaceExW(root_.c_str(), &available, &total, &free)) return {};
        auto shown = [](ULONGLONG bytes) { return static_cast<std::uint32_t>(std::min<ULONGLONG>(bytes, kMaxShownBytes)); };
        return {shown(total.QuadPart), shown(available.QuadPart)};
    }

    std::unique_ptr<DriveFile> open(std::string_view path, DriveStatus& status) override {
        QuietErrors quiet;
        std::optional<std::wstring> host = resolveFile(path, status);
        if (!host) return nullptr;
        HANDLE file = openForReading(*host);
        if (file == INVALID_HANDLE_VALUE) {
            status = statusOfError(::GetLastError());
            return nullptr;
        }
        LARGE_INTEGER size{};
        // Something else than a file of the disk put in the file's place is none.
        if (::GetFileType(file) != FILE_TYPE_DISK) status = DriveStatus::NotFound;
        else if (!::GetFileSizeEx(file, &size)) status = DriveStatus::Unreadable;
        if (status != DriveStatus::Okay) {
            ::CloseHandle(file);
            return nullptr;
        }
        return std::make_unique<Win32File>(file, static_cast<std::uint64_t>(size.QuadPart));
    }

    std::optional<std::string> readCommentFile(std::string_view path, DriveStatus& status) override {
        QuietErrors quiet;
        std::optional<std::wstring> host = resolveFile(path, status);
        if (!host) return std::nullopt;
        std::optional<std::string> bytes = readWholeFile(*host, status);
        if (!bytes || kind_ == Kind::Native) return bytes;
        return hostdir::cp932TextOf(*bytes, '?');
    }

private:
    bool hidesLabelFile(bool root) const { return root && kind_ == Kind::HostDirectory; }

    // The entries of one host directory as found; "." and ".." are left to
    // the caller. Okay when the whole directory was read.
    template <typename Visit>
    DriveStatus findEntries(const std::wstring& host, bool root, Visit visit) const {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(longForm(childPath(host, L"*")).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // The root of a drive has no "." to find: nothing is there.
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? DriveStatus::Okay
                                                                                 : statusOfError(error);
        }
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L".." || (hidesLabelFile(root) && name == kLabelFile)) continue;
            visit(name, data);
        } while (::FindNextFileW(find, &data));
        const DWORD error = ::GetLastError();
        ::FindClose(find);
        return error == ERROR_NO_MORE_FILES ? DriveStatus::Okay : DriveStatus::Unreadable;
    }

    // Links and junctions to directories are not followed, so that the walk
    // cannot loop or leave the disk; a link to a file is that file.
    static bool linkedFile(const std::wstring& path, WIN32_FIND_DATAW& data) {
        WIN32_FILE_ATTRIBUTE_DATA target{};
        if (!::GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &target) ||
            (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return false;
        }
        data.nFileSizeHigh = target.nFileSizeHigh;
        data.nFileSizeLow = target.nFileSizeLow;
        data.ftLastWriteTime = target.ftLastWriteTime;
        return true;
    }

    // A native drive shows its names as Windows has them; a host directory
    // gives a file a name part.
    std::string listedName(const std::wstring& name, bool directory) const {
        std::string disk = diskNameOf(name);
        return kind_ == Kind::HostDirectory && !directory ? hostdir::fileNameForm(std::move(disk)) : disk;
    }

    std::optional<Listed> listedOf(const std::wstring& host, const std::wstring& name, WIN32_FIND_DATAW data) const {
        const DWORD found = data.dwFileAttributes;
        if (found & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (found & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
            if (!linkedFile(childPath(host, name), data)) return std::nullopt;
        }
        const bool directory = (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Listed listed;
        listed.hostName = name;
        listed.entry.name = listedName(name, directory);
        // A native drive has the short name that Windows gave a file whose
        // name is no 8.3 name (a Japanese name in CP932 is one already).
        if (kind_ == Kind::Native && !directory && data.cAlternateFileName[0] != L'\0' &&
            !isShortName(listed.entry.name)) {
            listed.entry.longName = listed.entry.name;
            listed.entry.name = diskNameOf(data.cAlternateFileName);
        }
        if (kind_ == Kind::Native) {
            listed.entry.attributes = static_cast<std::uint8_t>(
                found & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
        } else {
            listed.entry.attributes = directory ? kAttrDirectory : kAttrArchive;
            if (name[0] == L'.') listed.entry.attributes |= kAttrHidden;
            if (found & FILE_ATTRIBUTE_READONLY) listed.entry.attributes |= kAttrReadOnly;
        }
        DosDateTime stamp = dosDateTimeOf(data.ftLastWriteTime);
        listed.entry.date = stamp.date;
        listed.entry.time = stamp.time;
        if (!directory) {
            std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            listed.entry.size = static_cast<std::uint32_t>(std::min(size, kMaxFileSize));
        }
        return listed;
    }

    // The entries of a directory, and in `status` whether they are all of
    // them.
    std::vector<Listed> list(const std::wstring& host, const std::vector<std::string>& components,
                             std::uint8_t asked, DriveStatus& status) {
        status = DriveStatus::Okay;
        const bool root = components.empty();
        std::vector<Listed> entries;
        if (root && (asked & kAttrLabel)) {
            if (std::optional<Listed> label = labelEntry(status)) entries.push_back(std::move(*label));
        }
        // The label is the volume's, or the label file's: a search for it
        // alone reads no directory.
        if (root && searchFindsLabelOnly(asked)) return entries;
        // DOS has "." and ".." in every directory but the root, whatever
        // the host shows.
        if (!root) {
            entries.push_back(dotEntry(".", host));
            entries.push_back(dotEntry("..", fullPath(childPath(host, L".."))));
        }
        const std::size_t firstNamed = entries.size();
        const DriveStatus found = findEntries(host, root, [&](const std::wstring& name, const WIN32_FIND_DATAW& data) {
            if (std::optional<Listed> listed = listedOf(host, name, data)) entries.push_back(std::move(*listed));
        });
        if (found != DriveStatus::Okay) status = found;
        // A host directory is sorted, since its order is arbitrary; a native
        // drive keeps the order of its own directory, as DOS walks it.
        if (kind_ == Kind::HostDirectory) {
            hostdir::sortByDiskName(entries, firstNamed);
            hostdir::giveAliases(entries, firstNamed);
        }
        paths_.rememberListing(hostdir::cacheKey(components), host, entries, firstNamed, childPath);
        return entries;
    }

    Listed dotEntry(const char* name, const std::wstring& host) const {
        Listed listed;
        listed.entry.name = name;
        listed.entry.attributes = kAttrDirectory;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!host.empty() && ::GetFileAttributesExW(longForm(host).c_str(), GetFileExInfoStandard, &data)) {
            DosDateTime stamp = dosDateTimeOf(data.ftLastWriteTime);
            listed.entry.date = stamp.date;
            listed.entry.time = stamp.time;
        }
        return listed;
    }

    // Read afresh on every search: a label command may just have written it.
    // A volume without a name or a folder without a label file has no
    // label; one that cannot be read leaves `status` Unreadable.
    std::optional<Listed> labelEntry(DriveStatus& status) const {
        Listed listed;
        listed.entry.attributes = kAttrLabel;
        std::string label;
        if (kind_ == Kind::Native) {
            // Windows keeps no date and time for a label: they stay 0.
            wchar_t name[MAX_PATH + 1] = {};
            if (!::GetVolumeInformationW(root_.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
                status = DriveStatus::Unreadable;
                return std::nullopt;
            }
            label = diskNameOf(name);
        } else {
            std::wstring path = childPath(root_, kLabelFile);
            DriveStatus read = DriveStatus::Okay;
            std::optional<std::string> bytes = readWholeFile(path, read, 4096);
            if (read == DriveStatus::Unreadable) {
                status = read;
                return std::nullopt;
            }
            if (!bytes) return std::nullopt;
            label = hostdir::labelOfLabelFile(*bytes);
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (::GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data)) {
                DosDateTime stamp = dosDateTimeOf(data.ftLastWriteTime);
                listed.entry.date = stamp.date;
                listed.entry.time = stamp.time;
            }
        }
        if (label.empty()) return std::nullopt;
        listed.entry.name = labelInFileNameForm(label);
        listed.entry.wholeLabel = label;
        return listed;
    }

    // The host name in `host` of the entry that a CP932 name stands for: the
    // name exactly as listed first, then without regard to case as DOS
    // matches. "." and ".." are no names here, so no path leaves the root.
    std::optional<std::wstring> findEntry(const std::wstring& host, const std::string& want, bool wantDirectory,
                                          bool root, DriveStatus& status) const {
        status = DriveStatus::NotFound;
        if (want == "." || want == "..") return std::nullopt;
        std::vector<std::tuple<bool, std::string, std::wstring>> candidates;
        std::map<std::wstring, WIN32_FIND_DATAW> found;
        const DriveStatus listed = findEntries(host, root, [&](const std::wstring& name, const WIN32_FIND_DATAW& data) {
            std::string disk = listedName(name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
            if (!hostdir::sameDiskName(disk, want)) return;
            candidates.emplace_back(disk != want, std::move(disk), name);
            found[name] = data;
        });
        if (kind_ == Kind::HostDirectory) std::sort(candidates.begin(), candidates.end());
        else std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) < std::get<0>(b);
        });
        for (const auto& [inexact, disk, name] : candidates) {
            std::optional<Listed> entry = listedOf(host, name, found[name]);
            if (entry && ((entry->entry.attributes & kAttrDirectory) != 0) == wantDirectory) {
                status = DriveStatus::Okay;
                return childPath(host, name);
            }
        }
        // The entry may be in the part that could not be read.
        if (listed != DriveStatus::Okay) status = listed;
        return std::nullopt;
    }

    auto finder() const {
        return [this](const std::wstring& host, const std::string& want, bool wantDirectory, bool root,
                      DriveStatus& status) { return findEntry(host, want, wantDirectory, root, status); };
    }
    std::optional<std::wstring> resolveDirectory(const std::vector<std::string>& components, DriveStatus& status) {
        return paths_.resolveDirectory(components, finder(), status);
    }
    std::optional<std::wstring> resolveFile(std::string_view path, DriveStatus& status) {
        return paths_.resolveFile(path, finder(), status);
    }

    Kind kind_;
    std::wstring root_;  // ends with a backslash
    hostdir::HostPaths<std::wstring> paths_;
};

struct MappedTarget {
    // Missing: the entry names a path that is not there; the letter is still
    // taken by the map, not the native drive of that letter.
    enum Kind { None, Missing, Directory, Image } kind = None;
    std::wstring path;
    unsigned partition = 0;
};

// dosdevices\x.txt beside the program: its first line is a path, UTF-8 (a
// byte order mark allowed) or, when it is no valid UTF-8, CP932; a relative
// path is taken from the dosdevices folder.
MappedTarget mappedTarget(char letter) {
    if (!isDriveLetter(letter)) return {};
    std::wstring folder = moduleDirectory() + L"dosdevices\\";
    std::optional<std::string> bytes = readWholeFile(folder + static_cast<wchar_t>(lowerLetter(letter)) + L".txt", 65536);
    if (!bytes) return {};
    std::string_view line(*bytes);
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = line.substr(0, line.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) return {MappedTarget::Missing, {}};
    std::wstring path = isNonAsciiUtf8(line) ? utf8ToWide(line) : win32::cp932ToWide(line, L'?');
    bool relative = !(path.size() > 1 && path[1] == L':') && !(path.size() > 0 && (path[0] == L'\\' || path[0] == L'/'));
    path = fullPath(relative ? folder + path : path);
    if (path.empty()) return {MappedTarget::Missing, {}};
    QuietErrors quiet;
    DWORD attributes = ::GetFileAttributesW(longForm(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // "C:\disks\pc98.hdi#2": partition 2 of the image.
        auto partition = disks::splitPartitionSuffix(path);
        DWORD image = partition ? ::GetFileAttributesW(longForm(partition->first).c_str()) : INVALID_FILE_ATTRIBUTES;
        if (image != INVALID_FILE_ATTRIBUTES && !(image & FILE_ATTRIBUTE_DIRECTORY))
            return {MappedTarget::Image, partition->first, partition->second};
        return {MappedTarget::Missing, path};
    }
    return {attributes & FILE_ATTRIBUTE_DIRECTORY ? MappedTarget::Directory : MappedTarget::Image, path};
}

std::string labelToolCommand() {
    std::wstring tool = moduleDirectory() + L"MOX-LABEL.EXE";
    // The command line is CP932: a folder name that CP932 cannot hold would
    // name another file.
    std::string cp932 = win32::wideToCp932(tool, '?');
    if (::GetFileAttributesW(tool.c_str()) != INVALID_FILE_ATTRIBUTES && win32::cp932ToWide(cp932, L'?') == tool)
        return quoteForInterpreter(cp932);
    return "MOX-LABEL.EXE";
}

}  // namespace

std::unique_ptr<Drive> openHostDirectoryDrive(const HostPath& root) {
    std::wstring path = fullPath(root);
    if (path.empty()) return std::make_unique<NotReadyDrive>();
    QuietErrors quiet;
    DWORD attributes = ::GetFileAttributesW(longForm(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_unique<NotReadyDrive>();
    if (path.back() != L'\\') path.push_back(L'\\');
    return std::make_unique<Win32Drive>(Win32Drive::Kind::HostDirectory, path);
}

LabelWrite writeHostDirectoryLabel(const HostPath& root, std::string_view cp932Label) {
    std::wstring directory = fullPath(root);
    DWORD attributes = directory.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(longForm(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return LabelWrite::NotMapped;
    // UTF-8 as on POSIX, so that one directory serves both.
    std::string text = hostdir::labelFileText(cp932Label);
    std::wstring path = childPath(directory, kLabelFile);
    std::wstring temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L".new";
    // Made new: a file left in its place (a hard link to another file too)
    // is removed, not emptied, and a link is refused.
    int error = 0;
    std::unique_ptr<File> file = createOwnFile(longForm(temporary), &error, false);
    if (!file) {
        return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? LabelWrite::ReadOnly
                                                                            : LabelWrite::Failed;
    }
    bool ok = file->writeAt(0, text.data(), text.size());
    ok = file->close() && ok;
    // One step, so that a reader never sees half a label.
    if (!ok || !::MoveFileExW(longForm(temporary).c_str(), longForm(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(longForm(temporary).c_str());
        return LabelWrite::Failed;
    }
    return LabelWrite::Written;
}

std::unique_ptr<Drive> openDrive(char letter) {
    MappedTarget target = mappedTarget(letter);
    switch (target.kind) {
    case MappedTarget::Directory: return openHostDirectoryDrive(target.path);
    case MappedTarget::Image: return disks::openImageDrive(target.path, target.partition);
    case MappedTarget::Missing: return std::make_unique<NotReadyDrive>();
    case MappedTarget::None: break;
    }
    if (!isDriveLetter(letter)) return std::make_unique<NotReadyDrive>();
    std::wstring root = {static_cast<wchar_t>(upperLetter(letter)), L':', L'\\'};
    QuietErrors quiet;
    if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) return std::make_unique<NotReadyDrive>();
    return std::make_unique<Win32Drive>(Win32Drive::Kind::Native, root);
}

std::optional<std::string> mappedSourcePath(char letter) {
    MappedTarget target = mappedTarget(letter);
    if (target.kind != MappedTarget::Directory && target.kind != MappedTarget::Image) return std::nullopt;
    std::string cp932 = win32::wideToCp932(target.path, '?');
    if (win32::cp932ToWide(cp932, L'?') != target.path) return std::nullopt;
    if (target.partition != 0) cp932 += "#" + std::to_string(target.partition);
    return cp932;
}

bool driveAssigned(char letter) {
    if (!isDriveLetter(letter)) return false;
    if (mappedTarget(letter).kind != MappedTarget::None) return true;
    return (::GetLogicalDrives() >> (upperLetter(letter) - 'A')) & 1;
}

std::string driveNotReadyHint(char letter) {
    // A letter that the map assigns to a path that cannot be read.
    if (MappedTarget target = mappedTarget(letter); target.kind != MappedTarget::None && !target.path.empty()) {
        if (target.kind == MappedTarget::Image) {
            if (std::string journal = disks::imageJournalHint(letter, target.path); !journal.empty()) return journal;
        }
        return "ドライブ " + std::string(1, upperLetter(letter)) + ": の割り当て先 " +
               win32::wideToCp932(target.path, '?') + " は準備ができていないか，読めません";
    }
    std::string folder = win32::wideToCp932(moduleDirectory(), '?');
    return "ドライブ " + std::string(1, upperLetter(letter)) + ": は準備ができていません，" + folder + "dosdevices\\" +
           std::string(1, lowerLetter(letter)) + ".txt の1行目にディスクイメージかフォルダのパスを書けば割り当てられます";
}

std::string labelCommand(char letter, std::string_view cp932Label) {
    std::string drive = std::string(1, upperLetter(letter)) + ":";
    if (mappedTarget(letter).kind != MappedTarget::None)
        return labelToolCommand() + " " + quoteForInterpreter(drive + std::string(cp932Label));
    return "LABEL " + drive + quoteForInterpreter(cp932Label);
}

LabelWrite writeMappedDriveLabel(char letter, std::string_view cp932Label) {
    MappedTarget target = mappedTarget(letter);
    switch (target.kind) {
    case MappedTarget::Directory: return writeHostDirectoryLabel(target.path, cp932Label);
    case MappedTarget::Image: return disks::writeImageLabel(target.path, target.partition, cp932Label);
    case MappedTarget::Missing:
    case MappedTarget::None: break;
    }
    return LabelWrite::NotMapped;
}

}  // namespace mox::platform
