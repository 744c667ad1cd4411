#include "core/register/oasys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/register/walker.h"
#include "core/store/file_index.h"
#include "core/store/database.h"
#include "core/store/records.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/files.h"

namespace mox::registration {

namespace {

// The listing is read in lines of at most this many bytes; the rest of a
// longer line is a line of its own.
constexpr std::size_t kListingLineMax = 79;
// Volume-name and document lines are longer than this.
constexpr std::size_t kShortLineMax = 75;

// Form A: the line begins with the marker; the name fills columns 5 to 40.
constexpr std::string_view kFormAMarker = "文書:";
constexpr std::size_t kFormANameStart = 5;
constexpr std::size_t kFormANameEnd = 40;
constexpr std::size_t kFormAUsageStart = 41;
// Form B: the marker stands at column 37; the name fills columns 0 to 18.
constexpr std::string_view kFormBMarker = "文書数:";
constexpr std::size_t kFormBMarkerColumn = 37;
constexpr std::size_t kFormBNameEnd = 18;
constexpr std::size_t kFormBUsageStart = 19;

constexpr std::size_t kTitleStart = 4;
constexpr std::size_t kTitleEnd = 54;
constexpr std::size_t kNumbersStart = 55;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

void reportCannotOpen(FailureReport& ui, const std::string& path) { ui.failure({FailureKind::CannotOpen, path}); }

// Every full-width space becomes two ASCII spaces, so that the columns of
// a title or a name padded with them line up with ASCII padding. The walk
// steps over each double-byte character: a trail byte 0x81 followed by 0x40
// is not a full-width space.
std::string convertFullWidthSpaces(std::string_view line) {
    std::string out(line);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!isLeadByte(static_cast<unsigned char>(out[i])) || i + 1 >= out.size()) continue;
        if (static_cast<unsigned char>(out[i]) == 0x81 && static_cast<unsigned char>(out[i + 1]) == 0x40) {
            out[i] = ' ';
            out[i + 1] = ' ';
        }
        ++i;
    }
    return out;
}

// The lines as both passes read them. The listing is CP932, as the DOS tool
// writes it; one that is valid UTF-8 (and not plain ASCII), as a tool on a
// UTF-8 host writes it, is converted first. CR LF ends a line as LF does,
// and a last line without a line break counts too: a tool that ends its
// output that way must not lose its last document. nullopt when the file
// cannot be opened or read, or when a link (or anything else that is no
// plain file) stands in its place: the listing is ours, and a link there
// was not put by the tool.
std::optional<std::vector<std::string>> readListing(const std::string& path) {
    std::unique_ptr<platform::File> file =
        platform::File::open(platform::toHostPath(path), platform::FileOpen::Read, platform::Links::Refuse);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        std::optional<std::size_t> got = file->readAt(text.size(), buffer, sizeof buffer);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        text.append(buffer, *got);
    }
    file->close();
    if (platform::isNonAsciiUtf8(text)) text = platform::toCp932(text, platform::Charset::Utf8);

    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        do {
            std::size_t piece = characterBoundary(line, kListingLineMax);
            lines.push_back(convertFullWidthSpaces(line.substr(0, piece)));
            line.remove_prefix(piece);
        } while (!line.empty());
    }
    return lines;
}

// A listing line by byte columns. The shift of a document line drops its
// column 0 as an offset, without moving the bytes, so that double-byte
// characters are still told apart from the real start of the line.
class Columns {
public:
    Columns(std::string_view line, std::size_t shift) : line_(line), shift_(shift) {}

    std::size_t size() const { return line_.size() > shift_ ? line_.size() - shift_ : 0; }
    int at(std::size_t column) const {
        std::size_t i = column + shift_;
        return i < line_.size() ? static_cast<unsigned char>(line_[i]) : -1;
    }
    bool startsCharacter(std::size_t column) const {
        std::size_t i = column + shift_;
        return characterBoundary(line_, i) == i;
    }
    bool holds(std::size_t column, std::string_view text) const {
        std::size_t i = column + shift_;
        return startsCharacter(column) && line_.substr(std::min(i, line_.size()), text.size()) == text;
    }

    // The characters that lie wholly within columns first to last, trailing
    // spaces removed, though never the character at column `keep` or before.
    std::string field(std::size_t first, std::size_t last, std::size_t keep = std::string_view::npos) const {
        std::size_t begin = first + shift_;
        if (begin >= line_.size()) return {};
        if (!startsCharacter(first)) ++begin;  // a trail byte begins no text
        std::size_t end = characterBoundary(line_, last + shift_ + 1);
        if (end <= begin) return {};
        std::size_t kept = keep == std::string_view::npos ? begin : keep + shift_ + 1;
        while (end > kept && line_[end - 1] == ' ') --end;
        return std::string(line_.substr(begin, end - begin));
    }

    // Spaces skipped, then decimal digits, in 16 bits; `column` moves past them.
    std::uint16_t number(std::size_t& column) const {
        while (at(column) == ' ') ++column;
        std::uint16_t value = 0;
        while (isDigit(at(column))) value = static_cast<std::uint16_t>(value * 10 + (at(column++) - '0'));
        return value;
    }

    // A two-digit decimal field ("05", " 5").
    int twoDigits(std::size_t column) const {
        int value = 0;
        bool digits = false;
        for (std::size_t i = column; i < column + 2; ++i) {
            int c = at(i);
            if (c == ' ' && !digits) continue;
            if (!isDigit(c)) break;
            value = value * 10 + (c - '0');
            digits = true;
        }
        return value;
    }

    std::size_t find(int c, std::size_t from) const {
        for (std::size_t i = from; i < size(); ++i) {
            if (at(i) == c) return i;
        }
        return std::string_view::npos;
    }

private:
    std::string_view line_;
    std::size_t shift_;
};

// The digits that stand right before the first "%" at or after `column`: the
// scan starts again from 0 at every other character. 0 without a "%".
std::uint32_t usageNumber(const Columns& line, std::size_t column) {
    std::uint32_t value = 0;
    for (; column < line.size(); ++column) {
        int c = line.at(column);
        if (c == '%') return value;
        value = isDigit(c) ? value * 10 + static_cast<std::uint32_t>(c - '0') : 0;
    }
    return 0;
}

struct VolumeName {
    std::string name;
    std::uint32_t usage = 0;
};

std::optional<VolumeName> volumeNameLine(std::string_view text) {
    if (text.size() <= kShortLineMax) return std::nullopt;
    Columns line(text, 0);
    VolumeName volume;
    if (line.holds(0, kFormAMarker)) {
        // The label field holds 23 bytes; a longer name is cut between
        // characters.
        volume.name = cutAtCharacterBoundary(line.field(kFormANameStart, kFormANameEnd), store::kLabelSize - 1);
        while (!volume.name.empty() && volume.name.back() == ' ') volume.name.pop_back();
        volume.usage = usageNumber(line, kFormAUsageStart);
        return volume;
    }
    if (line.holds(kFormBMarkerColumn, kFormBMarker)) {
        volume.name = line.field(0, kFormBNameEnd, 0);
        volume.usage = usageNumber(line, kFormBUsageStart);
        return volume;
    }
    return std::nullopt;
}

struct Document {
    std::uint16_t number = 0;
    std::string title;
    std::uint32_t size = 0;  // the size in the high half, the edition in the low
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// A document line with its date, or nullopt.
std::optional<Document> documentLine(std::string_view text) {
    if (text.size() <= kShortLineMax) return std::nullopt;
    // Some listings put one more character before the document number.
    Columns line(text, isDigit(Columns(text, 0).at(3)) ? 1 : 0);
    if (!isDigit(line.at(2))) return std::nullopt;

    Document document;
    std::size_t column = 1;
    document.number = line.number(column);
    document.title = line.field(kTitleStart, kTitleEnd);
    // Read from the whole line: a title that reaches column 54 does not take
    // the numbers with it.
    column = kNumbersStart;
    std::uint16_t size = line.number(column);
    std::uint16_t edition = line.number(column);
    document.size = (static_cast<std::uint32_t>(size) << 16) | edition;

    std::size_t slash = line.find('/', column);
    if (slash == std::string_view::npos) return std::nullopt;
    // YY/MM/DD HH:MM; DOS counts years from 1980, so a two-digit year
    // stands for 1980 to 2079.
    int year = slash >= 2 ? line.twoDigits(slash - 2) : 0;
    int month = line.twoDigits(slash + 1);
    int day = line.twoDigits(slash + 4);
    int hours = line.twoDigits(slash + 7);
    int minutes = line.twoDigits(slash + 10);
    document.date = static_cast<std::uint16_t>(((year + 20) % 100) * 512 + month * 32 + day);
    document.time = static_cast<std::uint16_t>(hours * 2048 + minutes * 32);
    return document;
}

}  // namespace

std::string oasysListingPath(std::string_view databaseName) { return store::databaseFile(databaseName, ".DB$"); }

int readOasysVolumeName(const Settings& settings, store::CurrentDisk& disk, FailureReport& ui) {
    disk.label.clear();
    const std::string listing = oasysListingPath(settings.databaseName);
    std::optional<std::vector<std::string>> lines = readListing(listing);
    if (!lines) {
        platform::removeFile(listing);
        reportCannotOpen(ui, listing);
        return kEsc;
    }
    std::optional<VolumeName> volume;
    for (const std::string& line : *lines) {
        if ((volume = volumeNameLine(line))) break;
    }
    if (!volume || volume->name.empty()) {
        platform::removeFile(listing);
        ui.failure({FailureKind::NoVolumeName, {}});
        return kEsc;
    }
    disk.label = volume->name;
    disk.labelDate = 0;
    disk.labelTime = 0;
    disk.totalBytes = 0;
    disk.freeBytes = volume->usage;
    return kYes;
}

void importOasysDocuments(store::OpenFileTable& files, store::Insertion& insertion, const Settings& settings,
                          FrontEnd& ui) {
    const std::string listing = oasysListingPath(settings.databaseName);
    std::optional<std::vector<std::string>> lines = readListing(listing);
    if (!lines) {
        reportCannotOpen(ui, listing);
        return;
    }
    insertion.parentEntry = -1;
    for (const std::string& line : *lines) {
        // A line without a date is skipped as a whole, so that every title
        // shown stands for an entry.
        std::optional<Document> document = documentLine(line);
        if (!document) continue;
        // A full index takes nothing more: the rest is counted only.
        if (insertion.indexFull) {
            ++insertion.notStored;
            continue;
        }
        ui.logLine("Found " + shownText(document->title));
        // The document number is the extension of a name without name part.
        store::insertIndexEntry(files, insertion, format(".%-3d", document->number), document->size, document->date,
                                document->time, "", document->title);
    }
    reportIndexFull(insertion, ui);
    platform::removeFile(listing);
}

}  // namespace mox::registration
