/*
 * Copies one catalogued file, or one member of a catalogued archive, from the source its volume
 * was registered from to a host folder. The catalogue is searched first and closed again; then the
 * source is opened and checked, the file is found in its present directory, and the content is
 * streamed into a new file. Each stage compares what it finds with the catalogued keys, size, date
 * and time, and ends with its own result code on a mismatch. The output name is settled before any
 * content is decoded. A separate function turns the result into a line for the user.
 */
#include "core/extract/extraction.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/extract/member_decoding.h"
#include "core/register/archive_listers.h"
#include "core/search/duplicates.h"
#include "core/store/database.h"
#include "core/store/disk_line.h"
#include "core/store/file_index.h"
#include "core/store/open_file_table.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/new_file.h"

namespace mox::extraction {

namespace {

using NameKey = std::array<unsigned char, store::kNameKeySize>;
using ExtensionKey = std::array<unsigned char, store::kExtensionKeySize>;

// The catalogue's sizes stop at 32 bits.
constexpr std::uint32_t kCappedSize = 0xFFFFFFFF;

// A file as the catalogue holds it: its directory text, its dictionary
// keys, and what it was.
struct CataloguedFile {
    std::string directory;
    NameKey name{};
    ExtensionKey extension{};
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;

    // Splits the name into the same fixed-size keys that the catalogue stores and compares those,
    // not the text. The lengths are tested first because std::equal reads as many bytes from the
    // split parts as the keys hold.
    bool sameKeys(std::string_view fileName) const {
        std::string n, e;
        store::splitFileName(fileName, store::SplitMode::Key, n, e);
        return n.size() == name.size() && e.size() == extension.size() &&
               std::equal(name.begin(), name.end(), reinterpret_cast<const unsigned char*>(n.data())) &&
               std::equal(extension.begin(), extension.end(), reinterpret_cast<const unsigned char*>(e.data()));
    }
    bool sameStamp(std::uint32_t otherSize, std::uint16_t otherDate, std::uint16_t otherTime) const {
        return size == otherSize && date == otherDate && time == otherTime;
    }
};

std::string fileNameOf(const CataloguedFile& file) {
    return search::catalogueFileName(file.name.data(), file.extension.data());
}

// A path as it is compared: "\\" for "/", single-byte letters in upper
// case, a backslash first.
std::string comparedPath(std::string_view path) {
    std::string out;
    // An empty path becomes a lone backslash, and "SUB/a.txt" becomes "\SUB\A.TXT".
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) out += '\\';
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // Both bytes of a double-byte character are copied untouched. The trail byte may have the
        // value of a backslash or of a small letter, and changing it would turn the character into
        // another one.
        if (isLeadByte(c) && i + 1 < path.size()) {
            out += path[i];
            out += path[++i];
        } else if (c == '/') {
            out += '\\';
        } else if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else {
            out += path[i];
        }
    }
    return out;
}

// The file the request names: a file of the disk, or a member of the
// archive `file`.
struct Target {
    CataloguedFile file;
    bool member = false;
    CataloguedFile inArchive;  // the member, with its own directory inside the archive
};

CataloguedFile cataloguedOf(const store::EntryTexts& texts) {
    CataloguedFile file;
    file.directory = texts.directory;
    file.name = texts.name;
    file.extension = texts.extension;
    file.size = texts.size;
    file.date = texts.date;
    file.time = texts.time;
    return file;
}

// Looks the path up among the entries of one volume.
std::optional<Target> findTarget(store::OpenFileTable& files, int volume, const std::string& wanted) {
    // Entries of the volume that are no archive members, by record number. A member names its
    // archive only by that number, so the archive's entry must have been read before its members
    // can be matched.
    std::unordered_map<int, CataloguedFile> archives;
    store::IndexReader reader;
    store::EntryTexts texts;
    for (;;) {
        // The same buffers serve each entry, so they are emptied to keep text of the previous one
        // from showing through.
        texts.name.fill(0);
        texts.extension.fill(0);
        texts.directory.clear();
        texts.comment.clear();
        // The end of the entries and a read error both arrive here as "not found"; the caller
        // tells them apart by asking the database whether it failed.
        if (store::readNextIndexEntryResolved(files, volume, reader, texts) == -1) return std::nullopt;
        CataloguedFile file = cataloguedOf(texts);
        const std::string name = fileNameOf(file);
        if (name.empty()) continue;  // an OASYS document is no file
        if (!reader.archiveMember) {
            if (comparedPath(file.directory + name) == wanted) return Target{file, false, {}};
            // Kept for each file, not just for archives, since nothing here tells which entries
            // will have members. The move comes last because the comparison above still needs the
            // directory.
            archives[reader.recordNumber] = std::move(file);
            continue;
        }
        auto archive = archives.find(reader.parentEntry);
        if (archive == archives.end()) continue;
        const CataloguedFile& parent = archive->second;
        // The directories carry their own closing backslash, but an archive's name does not, so
        // one is put in: "\SUB\" + "ARC.LZH" + "\" + "DOC\" + "MEMBER.TXT". The first entry that
        // matches wins.
        if (comparedPath(parent.directory + fileNameOf(parent) + "\\" + file.directory + name) == wanted) {
            return Target{parent, true, file};
        }
    }
}

ExtractionResult ended(ExtractionEnd end) {
    ExtractionResult result;
    result.end = end;
    return result;
}

// Tells a source that cannot be read from one that merely lacks the file; callers report the first
// as damaged and the second as changed.
bool failedRead(platform::DriveStatus status) {
    return status == platform::DriveStatus::Damaged || status == platform::DriveStatus::Unreadable;
}

ExtractionEnd endOf(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::Okay: return ExtractionEnd::Written;
        case DecodeStatus::UnknownMethod: return ExtractionEnd::UnknownMethod;
        case DecodeStatus::Damaged:
        case DecodeStatus::Unreadable:
        case DecodeStatus::OutOfMemory: return ExtractionEnd::Damaged;
        case DecodeStatus::NotWritten: return ExtractionEnd::NotWritten;
    }
    return ExtractionEnd::Damaged;
}

// Compares without regard to case and extension: "con.txt" is reduced to "CON" and matches. "COM1"
// matches, while "COM0" and "COM10" do not, the last because its length is not four.
bool isDeviceName(std::string_view name) {
    // The part before the first dot, without the spaces Windows drops.
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr std::string_view kDevices[] = {"CON", "AUX", "NUL", "PRN", "CLOCK$", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices) {
        if (base == device) return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string safeHostName(std::string_view cp932Name) {
    std::string name;
    for (std::size_t i = 0; i < cp932Name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(cp932Name[i]);
        // Handled before the forbidden characters are looked for, since a trail byte may equal a
        // backslash or a vertical bar.
        if (isLeadByte(c)) {
            // A lead byte without its trail byte is no character.
            if (i + 1 >= cp932Name.size()) break;
            name += cp932Name[i];
            name += cp932Name[++i];
        } else if (isControlByte(c) || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) !=
                                           std::string_view::npos) {
            name += '_';
        } else {
            name += static_cast<char>(c);
        }
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Names such as ".." have lost all their characters by now. Trimming cannot cut a double-byte
    // character in half, because CP932 trail bytes start at 0x40, above the dot and the space.
    if (name.empty()) return "_";
    // Tested after the trimming, so that "CON." is caught as well and becomes "_CON".
    if (isDeviceName(name)) name.insert(0, "_");
    return name;
}

ExtractionResult extractCataloguedFile(const ExtractionRequest& request, const Settings& settings, WorkBuffer& work,
                                       SourceRecords& sources, FailureReport& ui) {
    ExtractionResult result;
    // The catalogue first, closed before the source is read: a disk that
    // is slow to read holds no lock on the database.
    int volume = -1;
    std::string label;
    std::optional<Target> target;
    {
        std::unique_ptr<store::Database> database = store::Database::openForReading(settings.databaseName, ui);
        if (!database) return ended(ExtractionEnd::NoDatabase);
        store::VolumeList list;
        // A negative count stands both for a database without volumes and for one that could not
        // be read, so the failure flag decides which end is reported.
        if (store::readVolumeList(*database, work, list) < 0) {
            return ended(database->failed() ? ExtractionEnd::NoDatabase : ExtractionEnd::NoSuchVolume);
        }
        for (const store::VolumeNode& node : list.volumes) {
            if (equalsIgnoreCase(node.record.labelText(), request.label)) {
                volume = node.volumeNumber;
                // The catalogue's own spelling is kept, as the request may differ from it in case.
                label = node.record.labelText();
                break;
            }
        }
        if (volume < 0) return ended(ExtractionEnd::NoSuchVolume);
        // Has to happen inside this block: the database is closed at its end, and sourceOf is
        // asked only afterwards.
        sources.readWith(*database, volume);
        // Declared after the database and therefore destroyed before it, on the early returns too;
        // it works on that database.
        store::OpenFileTable files(*database, work);
        if (!files.openIndex(store::IndexMode::ReadOnly)) {
            // A failure the database has already noted is left as it is.
            if (!database->failed()) database->failCannotOpen(files.indexPath());
            return ended(ExtractionEnd::NoDatabase);
        }
        files.prepareCache();
        target = findTarget(files, volume, comparedPath(request.path));
        files.releaseCache();
        // Checked before the missing target is looked at, or a read error would be reported as a
        // file that is not registered.
        if (database->failed()) return ended(ExtractionEnd::NoDatabase);
    }
    // From here on results carry the catalogue's label; the earlier ends leave it empty, and the
    // message then falls back on the requested one.
    result.label = label;
    if (!target) {
        result.end = ExtractionEnd::NoSuchFile;
        return result;
    }

    const std::optional<VolumeSource> source = sources.sourceOf(volume);
    if (!source) {
        result.end = ExtractionEnd::NoSource;
        return result;
    }
    result.source = source->path;
    // Partition 2 of DISK.HDI gives "DISK.HDI#2", the form that openPathDrive is handed; with
    // partition 0 the path stays plain.
    if (source->partition > 0) result.source += "#" + std::to_string(source->partition);
    std::unique_ptr<platform::Drive> drive = platform::openPathDrive(result.source);
    if (!drive->ready()) {
        result.end = ExtractionEnd::SourceGone;
        return result;
    }
    // Asked only once the drive is ready, so that a source that is gone is not reported as
    // changed.
    if (!sources.unchanged(volume, *source)) {
        result.end = ExtractionEnd::SourceChanged;
        return result;
    }

    // The file as the disk lists it now, found as the registration named it.
    const platform::DirectoryListing listing = drive->list(target->file.directory);
    if (failedRead(listing.status)) {
        result.end = ExtractionEnd::Damaged;
        return result;
    }
    // Points into the listing, which must therefore outlive the last use of the entry, in the
    // copying below.
    const platform::DirectoryEntry* entry = nullptr;
    for (const platform::DirectoryEntry& listed : listing.entries) {
        // A directory or a volume label can carry the same name as the file and must not be taken
        // for it.
        if (listed.attributes & (platform::kAttrDirectory | platform::kAttrLabel)) continue;
        if (target->file.sameKeys(listed.name)) {
            entry = &listed;
            break;
        }
    }
    // For an archive member this checks the archive itself, so an archive altered since
    // registration is refused before its members are read.
    if (!entry || !target->file.sameStamp(entry->size, entry->date, entry->time)) {
        result.end = ExtractionEnd::FileChanged;
        return result;
    }
    platform::DriveStatus status = platform::DriveStatus::Okay;
    std::unique_ptr<platform::DriveFile> file = drive->open(target->file.directory + entry->name, status);
    if (!file) {
        result.end = failedRead(status) ? ExtractionEnd::Damaged : ExtractionEnd::FileChanged;
        return result;
    }

    // What is to be written, found before a byte of it is read.
    const CataloguedFile* written = &target->file;
    // Both stay empty for a plain file; whether a member was found later decides between decoding
    // and copying.
    std::optional<registration::ArchiveChoice> choice;
    std::optional<registration::ArchiveMember> found;
    if (!target->member) {
        // The long name is preferred for the host when the disk has one, although the file was
        // matched by its short name.
        result.fileName = safeHostName(entry->longName.empty() ? entry->name : entry->longName);
    } else {
        // The new file gets the member's date and time, not those of the archive.
        written = &target->inArchive;
        choice = registration::archiveChoiceOf(entry->name);
        if (!choice) {
            result.end = ExtractionEnd::FileChanged;
            return result;
        }
        // An offset of 0 for a self-extractor means that no archive was located in it. It is then
        // not read below, no member is found, and the end is FileChanged. A plain LZH file is read
        // from 0.
        const std::uint64_t offset = choice->selfExtractor ? registration::selfExtractorOffset(*file) : 0;
        const registration::MemberSink take = [&](const registration::ArchiveMember& member) {
            // Once a member is accepted the rest are ignored, so the first of several equal ones
            // is taken. Name, directory, size, date and time must all agree, which passes over a
            // later version under the same name.
            if (found || member.name.empty() || member.directory != target->inArchive.directory) return;
            if (!target->inArchive.sameKeys(member.name)) return;
            if (!target->inArchive.sameStamp(member.size, member.date, member.time)) return;
            found = member;
        };
        switch (choice->kind) {
            case registration::ArchiveKind::Lzh:
                if (!choice->selfExtractor || offset != 0) registration::readLzhMembers(*file, offset, take);
                break;
            case registration::ArchiveKind::Zip: registration::readZipMembers(*file, take); break;
            case registration::ArchiveKind::Arc: registration::readArcMembers(*file, take); break;
        }
        if (!found) {
            result.end = failedRead(file->status()) ? ExtractionEnd::Damaged : ExtractionEnd::FileChanged;
            return result;
        }
        result.method = found->method;
        result.fileName = safeHostName(found->name);
    }
    // A name that is taken refuses the copy before it is read; the copy's
    // own placing never replaces one that is taken meanwhile.
    if (!request.replace && platform::nameTaken(request.targetDirectory, result.fileName)) {
        result.end = ExtractionEnd::Exists;
        return result;
    }

    // Kept outside the callback because writeNewFile returns only its own outcome; the reason a
    // decoder stopped would otherwise be lost.
    DecodeStatus decoded = DecodeStatus::Okay;
    const auto produce = [&](const BytesSink& out) {
        // Counts the bytes as they pass, before the output accepts them. The total is thus
        // meaningful only when the copy ends as written, the one case in which the message shows
        // it.
        const BytesSink counted = [&](std::string_view piece) {
            result.size += piece.size();
            return out(piece);
        };
        decoded = found ? decodeMember(choice->kind, *file, *found, counted) : copyFile(*file, entry->size, counted);
        return decoded == DecodeStatus::Okay;
    };
    const platform::NewFileResult placed = platform::writeNewFile(request.targetDirectory, result.fileName, produce,
                                                                  {written->date, written->time}, request.replace);
    // A decoding error outranks the placing result, which it would have caused. Okay and
    // NotWritten leave the answer to the placing: decodeLzh returns Okay even when the output
    // refused a piece, so Okay alone does not prove that the file was written.
    if (decoded != DecodeStatus::Okay && decoded != DecodeStatus::NotWritten) {
        result.end = endOf(decoded);
        return result;
    }
    switch (placed) {
        case platform::NewFileResult::Written: result.end = ExtractionEnd::Written; break;
        case platform::NewFileResult::Exists: result.end = ExtractionEnd::Exists; break;
        // A missing target folder and a failed write end alike; the message names the file and the
        // folder for both.
        case platform::NewFileResult::NotFound:
        case platform::NewFileResult::Failed: result.end = ExtractionEnd::NotWritten; break;
    }
    return result;
}

std::string extractionMessage(const ExtractionRequest& request, const ExtractionResult& result) {
    const std::string label = shownText(result.label.empty() ? request.label : result.label);
    const std::string path = shownText(request.path);
    const std::string source = shownText(result.source);
    const std::string name = shownText(result.fileName);
    switch (result.end) {
        case ExtractionEnd::Written: {
            // formatSize takes 32 bits, so the size is capped first. Without the cap, 4294967296
            // bytes would be shown as 0; with it, 4294967295 appears.
            std::string size = store::formatSize(static_cast<std::uint32_t>(
                std::min<std::uint64_t>(result.size, kCappedSize)));
            // The formatted size can start with padding spaces, which would leave a gap after the
            // bracket.
            size.erase(0, size.find_first_not_of(' '));
            return path + " を " + name + " に書き出しました（" + size + " バイト）";
        }
        case ExtractionEnd::NoDatabase: return label + " の " + path + " を取り出せませんでした";
        case ExtractionEnd::NoSuchVolume: return "ラベル " + label + " のディスクは登録されていません";
        case ExtractionEnd::NoSuchFile: return label + " に " + path + " は登録されていません";
        case ExtractionEnd::NoSource: return label + " の登録元（イメージかフォルダ）が記録されていません";
        case ExtractionEnd::SourceGone: return label + " の登録元 " + source + " が見つからないか，読めません";
        case ExtractionEnd::SourceChanged:
            return label + " の登録元 " + source + " は登録のあとで変わっています（登録しなおしてください）";
        case ExtractionEnd::FileChanged:
            return source + " の " + path + " は登録のあとで変わったか，なくなっています";
        case ExtractionEnd::UnknownMethod:
            return path + " は " + shownText(result.method) + " で圧縮されていて，取り出せません";
        case ExtractionEnd::Damaged: return source + " の " + path + " が壊れているか，読めません";
        case ExtractionEnd::Exists: return name + " はすでにあります";
        case ExtractionEnd::NotWritten:
            // An empty target stands for the current directory, which has no path to show, so a
            // phrase takes its place.
            return name + " を " +
                   (request.targetDirectory.empty() ? std::string("このフォルダ") : shownText(request.targetDirectory)) +
                   " に書き込めません";
    }
    return {};
}

}  // namespace mox::extraction
