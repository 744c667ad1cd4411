// A disk in memory behind the Drive interface, with DOS search rules and
// the failures of a real disk where a test puts them (a directory that
// cannot be read on, a file that cannot be opened or read on, a label that
// cannot be read), and the helpers the registration tests share: a scratch
// database and the index read back as text.
#pragma once

#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/register/drive_services.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "platform/drive.h"
#include "platform/environment.h"
#include "support/temp_dir.h"

namespace mox::testing {

// A file whose bytes are held in memory; with `readable` less than its
// size, no read gives a byte from there on, and the file's status says so.
class BytesFile : public platform::DriveFile {
public:
    explicit BytesFile(std::string bytes, std::size_t readable = std::string::npos,
                       platform::DriveStatus failure = platform::DriveStatus::Damaged)
        : bytes_(std::move(bytes)), readable_(std::min(readable, bytes_.size())), failure_(failure) {}
    std::uint64_t size() const override { return bytes_.size(); }
    platform::DriveStatus status() const override { return status_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= bytes_.size() || n == 0) return 0;
        std::size_t got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        if (offset + got > readable_) {
            status_ = failure_;
            got = offset >= readable_ ? 0 : readable_ - static_cast<std::size_t>(offset);
        }
        bytes_.copy(static_cast<char*>(buffer), got, static_cast<std::size_t>(offset));
        return got;
    }

private:
    std::string bytes_;
    std::size_t readable_;
    platform::DriveStatus failure_;
    platform::DriveStatus status_ = platform::DriveStatus::Okay;
};

class FakeDisk {
public:
    // While false, search() finds nothing, and FakeDrive opens no file and reports default free
    // space; the stored entries stay and reappear once it is true again.
    bool ready = true;
    platform::FreeSpace space{1457664, 123456};
    std::optional<platform::DirectoryEntry> label;
    // Paths asked for by open(), readCommentFile() and search(), in order.
    std::vector<std::string> opened;
    std::vector<std::string> commentReads;
    // FakeDrive fills these logs before it looks at ready or at the path, so failed requests are
    // listed too. Calling search() on the disk directly records nothing.
    std::vector<std::string> searched;

    // The root must exist from the start, since file() and directory() look their parent up with
    // at(), which throws std::out_of_range when it is missing.
    FakeDisk() { directories_["\\"]; }

    // A label as the search returns it, in file-name form.
    FakeDisk& setLabel(std::string fileNameForm, std::uint16_t date = 0x1A2F, std::uint16_t time = 0x6000) {
        platform::DirectoryEntry e;
        e.name = std::move(fileNameForm);
        e.attributes = platform::kAttrLabel;
        e.date = date;
        e.time = time;
        // Kept apart from the directory lists, so it shows up only in a search of the root that
        // asks for labels. A second call replaces the first label.
        label = e;
        return *this;
    }

    // A file: "\\DOCS\\README.TXT"; its parent directory must exist.
    FakeDisk& file(const std::string& path, std::string content = {}, std::uint8_t attributes = platform::kAttrArchive,
                   std::uint16_t date = 0x1A2F, std::uint16_t time = 0x6000) {
        // For "\\DOCS\\README.TXT" the last backslash is at 5: the name starts at 6 and the parent
        // key is "\\DOCS\\", with its closing backslash.
        std::size_t slash = path.rfind('\\');
        platform::DirectoryEntry e;
        e.name = path.substr(slash + 1);
        e.attributes = attributes;
        e.date = date;
        e.time = time;
        e.size = static_cast<std::uint32_t>(content.size());
        // Entries are appended without a check for duplicates: adding a path twice lists it twice,
        // while only the later content is kept.
        directories_.at(path.substr(0, slash + 1)).push_back(e);
        contents_[path] = std::move(content);
        return *this;
    }

    // A directory: "\\DOCS\\", with "." and ".." as DOS has them.
    FakeDisk& directory(const std::string& path, std::uint8_t attributes = platform::kAttrDirectory) {
        // The search starts at size - 2 to step over the closing backslash. "\\DOCS\\SUB\\" has 10
        // characters, so it starts at 8 and finds the one at 5, giving the parent "\\DOCS\\" and
        // the name "SUB".
        std::string parent = path.substr(0, path.rfind('\\', path.size() - 2) + 1);
        platform::DirectoryEntry e;
        e.name = path.substr(parent.size(), path.size() - parent.size() - 1);
        e.attributes = attributes | platform::kAttrDirectory;
        directories_.at(parent).push_back(e);
        auto& own = directories_[path];
        platform::DirectoryEntry dot;
        dot.attributes = platform::kAttrDirectory;
        dot.name = ".";
        own.push_back(dot);
        dot.name = "..";
        own.push_back(dot);
        return *this;
    }

    // The directory "\\DOCS\\" cannot be read past its first `entries`
    // entries ("." and ".." count): its search ends there with `status`.
    FakeDisk& failListing(const std::string& path, platform::DriveStatus status, std::size_t entries = 0) {
        listingFailures_[path] = {status, entries};
        return *this;
    }
    // The file cannot be opened: open() gives nullptr with `status`.
    FakeDisk& failOpen(const std::string& path, platform::DriveStatus status) {
        openFailures_[path] = status;
        return *this;
    }
    // The file opens, but no read gives a byte from `readable` on.
    FakeDisk& failReads(const std::string& path, std::size_t readable,
                        platform::DriveStatus status = platform::DriveStatus::Damaged) {
        readFailures_[path] = {status, readable};
        return *this;
    }
    // The search for the label ends with `status` before it finds one.
    FakeDisk& failLabel(platform::DriveStatus status) {
        labelFailure_ = status;
        return *this;
    }

    // What a search finds, and why it ends.
    struct Found {
        std::vector<platform::DirectoryEntry> entries;
        platform::DriveStatus status = platform::DriveStatus::Okay;
    };

    Found search(const std::string& path, std::uint8_t attributes) const {
        Found found;
        if (!ready) {
            found.status = platform::DriveStatus::NotFound;
            return found;
        }
        if (attributes & platform::kAttrLabel) {
            if (path == "\\" && labelFailure_) {
                found.status = *labelFailure_;
                return found;
            }
            if (path == "\\" && label) found.entries.push_back(*label);
            if (attributes == platform::kAttrLabel) return found;
        }
        auto it = directories_.find(path);
        if (it == directories_.end()) {
            found.status = platform::DriveStatus::NotFound;
            return found;
        }
        std::size_t readable = it->second.size();
        if (auto failure = listingFailures_.find(path); failure != listingFailures_.end()) {
            found.status = failure->second.status;
            readable = std::min(readable, failure->second.after);
        }
        for (std::size_t i = 0; i < readable; ++i) {
            const platform::DirectoryEntry& e = it->second[i];
            if (platform::searchFinds(e.attributes, attributes)) found.entries.push_back(e);
        }
        return found;
    }

    // The path must match exactly, case included. An empty file gives a pointer to an empty
    // string; null means no such file, which includes directories.
    const std::string* content(const std::string& path) const {
        auto it = contents_.find(path);
        return it == contents_.end() ? nullptr : &it->second;
    }

    // The file of `path` as open() gives it, and why there is none.
    std::unique_ptr<BytesFile> openFile(const std::string& path, platform::DriveStatus& status) const {
        status = platform::DriveStatus::NotFound;
        const std::string* text = ready ? content(path) : nullptr;
        if (!text) return nullptr;
        if (auto failure = openFailures_.find(path); failure != openFailures_.end()) {
            status = failure->second;
            return nullptr;
        }
        status = platform::DriveStatus::Okay;
        if (auto failure = readFailures_.find(path); failure != readFailures_.end())
            return std::make_unique<BytesFile>(*text, failure->second.after, failure->second.status);
        return std::make_unique<BytesFile>(*text);
    }

private:
    struct Failure {
        platform::DriveStatus status;
        std::size_t after;
    };
    std::map<std::string, std::vector<platform::DirectoryEntry>> directories_;
    std::map<std::string, std::string> contents_;
    std::map<std::string, Failure> listingFailures_;
    std::map<std::string, platform::DriveStatus> openFailures_;
    std::map<std::string, Failure> readFailures_;
    std::optional<platform::DriveStatus> labelFailure_;
};

class FakeDrive : public platform::Drive {
public:
    explicit FakeDrive(FakeDisk& disk) : disk_(disk) {}

    using platform::Drive::open;
    using platform::Drive::readCommentFile;

    bool ready() const override { return disk_.ready; }

    std::unique_ptr<platform::DirectorySearch> search(std::string_view directory, std::uint8_t attributes) override {
        class Search : public platform::DirectorySearch {
        public:
            explicit Search(FakeDisk::Found found) : found_(std::move(found)) {}
            bool next(platform::DirectoryEntry& entry) override {
                if (position_ >= found_.entries.size()) return false;
                entry = found_.entries[position_++];
                return true;
            }
            platform::DriveStatus status() const override { return found_.status; }

        private:
            FakeDisk::Found found_;
            std::size_t position_ = 0;
        };
        disk_.searched.emplace_back(directory);
        return std::make_unique<Search>(disk_.search(std::string(directory), attributes));
    }

    platform::FreeSpace freeSpace() override { return disk_.ready ? disk_.space : platform::FreeSpace{}; }

    std::unique_ptr<platform::DriveFile> open(std::string_view path, platform::DriveStatus& status) override {
        disk_.opened.emplace_back(path);
        return disk_.openFile(std::string(path), status);
    }

    std::optional<std::string> readCommentFile(std::string_view path, platform::DriveStatus& status) override {
        disk_.commentReads.emplace_back(path);
        std::unique_ptr<BytesFile> file = disk_.openFile(std::string(path), status);
        if (!file) return std::nullopt;
        std::string text = platform::readWhole(*file);
        status = file->status();
        return text;
    }

private:
    FakeDisk& disk_;
};

// Drive A is the fake disk; every other letter names nothing. The label
// command is recorded and, when `onLabel` is set, does what it says.
struct FakeServices {
    FakeDisk disk;
    FakeDisk nothing;
    std::vector<std::string> commands;
    std::function<void(FakeDisk&, const std::string& label)> onLabel;

    FakeServices() { nothing.ready = false; }

    registration::DriveServices services() {
        registration::DriveServices s;
        // The lambdas here that capture this need the FakeServices object to stay alive and in
        // place while the returned services are used. Only a capital 'A' reaches the disk.
        s.openDrive = [this](char letter) -> std::unique_ptr<platform::Drive> {
            return std::make_unique<FakeDrive>(letter == 'A' ? disk : nothing);
        };
        s.notReadyHint = [](char letter) { return std::string("Drive ") + letter + ": is not assigned."; };
        s.labelCommand = [](char letter, std::string_view label) {
            return std::string("LABEL ") + letter + ":\"" + std::string(label) + "\"";
        };
        s.runCommand = [this](std::string_view command) {
            commands.emplace_back(command);
            std::string text(command);
            std::size_t quote = text.find('"');
            // Relies on the form labelCommand builds. In LABEL A:"DISK1", 15 characters long, the
            // letter is at 6 and the quote at 8, so 15 - 8 - 2 = 5 characters from 9 give DISK1.
            if (onLabel && text[6] == 'A') onLabel(disk, text.substr(quote + 1, text.size() - quote - 2));
            return 0;
        };
        return s;
    }
};

// The index of a database read back, one line per used entry:
// "record volume NAME.EXT|directory|comment|parent" (parent -1 for none).
inline std::vector<std::string> dumpIndex(const std::string& databaseName, WorkBuffer& work, FrontEnd& ui) {
    std::vector<std::string> lines;
    store::OpenFileTable files(databaseName, work, ui);
    // An index that can't be opened gives the same empty list as one without entries. Returning
    // here is before prepareCache(), so no releaseCache() is due.
    if (!files.openIndex(store::IndexMode::ReadOnly)) return lines;
    files.prepareCache();
    store::IndexReader reader;
    for (;;) {
        store::EntryTexts texts;
        int volume = store::readNextIndexEntryResolved(files, -1, reader, texts);
        // A negative volume ends the reading.
        if (volume < 0) break;
        // Cuts a fixed-width field at its first NUL, if there is one, then drops trailing spaces:
        // "README  " becomes "README".
        auto trimmed = [](const unsigned char* p, std::size_t n) {
            std::string s(reinterpret_cast<const char*>(p), n);
            s = s.substr(0, s.find('\0'));
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        std::string name = trimmed(texts.name.data(), texts.name.size());
        std::string extension = trimmed(texts.extension.data(), texts.extension.size());
        if (!extension.empty()) name += "." + extension;
        lines.push_back(std::to_string(reader.recordNumber) + " " + std::to_string(volume) + " " + name + "|" +
                        texts.directory + "|" + texts.comment + "|" + std::to_string(reader.parentEntry));
    }
    files.releaseCache();
    return lines;
}

}  // namespace mox::testing
