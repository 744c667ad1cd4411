#include "core/register/archive_listers.h"

#include "core/store/file_index.h"
#include "platform/cp932.h"

namespace mox::registration {

std::optional<ArchiveChoice> archiveChoiceOf(std::string_view fileName) {
    std::string name, extension;
    store::splitFileName(fileName, store::SplitMode::Plain, name, extension);
    if (equalsIgnoreCase(extension, "EXE") || equalsIgnoreCase(extension, "COM")) {
        return ArchiveChoice{ArchiveKind::Lzh, true};
    }
    if (equalsIgnoreCase(extension, "LZH") || equalsIgnoreCase(extension, "LZS")) {
        return ArchiveChoice{ArchiveKind::Lzh, false};
    }
    if (equalsIgnoreCase(extension, "ZIP")) return ArchiveChoice{ArchiveKind::Zip, false};
    if (equalsIgnoreCase(extension, "ARC") || equalsIgnoreCase(extension, "PAK")) {
        return ArchiveChoice{ArchiveKind::Arc, false};
    }
    return std::nullopt;
}

void listArchive(ArchiveKind kind, platform::DriveFile& file, std::uint64_t offset, ArchiveListingContext& context) {
    // The parent entry was set by the walker to the archive's own entry and
    // goes with every member.
    auto enter = [&context](const ArchiveMember& member) {
        // A directory of an archive ("DOCS/" of a ZIP) is no member of its
        // own, as a directory of the disk is no entry: its files carry its
        // path.
        if (member.name.empty()) return;
        // A full index takes no member: they are counted only.
        if (context.insertion.indexFull) {
            ++context.insertion.notStored;
            return;
        }
        std::string archiveField(context.archiveName);
        if (!member.directory.empty()) {
            archiveField += ' ';
            archiveField += member.directory;
        }
        std::string line = "    - ";
        line += member.name;
        line += " in ";
        line += context.diskDirectory();
        line += " ";
        line += archiveField;
        // The names are the archive's bytes: no control byte of them may
        // reach a screen.
        makeShown(line.data(), line.size());
        context.ui.logLine(line);
        // Members have no comment.
        store::insertIndexEntry(context.files, context.insertion, member.name, member.size, member.date, member.time,
                                member.directory, "");
    };
    switch (kind) {
    case ArchiveKind::Lzh:
        readLzhMembers(file, offset, enter);
        break;
    case ArchiveKind::Zip:
        readZipMembers(file, enter);
        break;
    case ArchiveKind::Arc:
        readArcMembers(file, enter);
        break;
    }
}

}  // namespace mox::registration
