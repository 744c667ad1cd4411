/*
 * Turns catalogue entries and volumes into one line of UTF-8 each, a JSON object or a
 * tab-separated row, and writes finished text to standard output. The entry and volume methods
 * each build a RecordLine over the shared text_, which appends every field to that string at once;
 * begin empties it for the next report. Text of the catalogue is converted from CP932 first and
 * escaped afterwards. Names and values are matched by position alone, so the field calls must
 * follow the order of the name arrays.
 */
#include "console/record_output.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/encoding.h"

namespace mox::console {

namespace {

// The position is what binds a name to its value: tsvFieldNames writes the columns in this order
// and RecordLine takes its JSON key by index. A name added or moved here needs the same change in
// RecordOutput::entry; with more calls than names, next() would read past the array in JSON.
constexpr const char* kEntryFields[] = {"database", "label",    "directory", "name",    "extension",
                                        "size",     "datetime", "comment",   "archive", "edition"};
constexpr const char* kVolumeFields[] = {"database", "label", "total", "free", "entries", "datetime", "source"};

constexpr char kHex[] = "0123456789abcdef";

// Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters stay whole. The cast to
// unsigned char is needed for that: where char is signed, such a byte would be negative and pass
// the test for control characters.
void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // DEL is no JSON control character, but it is escaped all
                // the same: nothing of a disk's bytes acts on a terminal.
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The backslash is doubled so that a reader can undo the escapes: a real tab becomes \t, while a
// backslash followed by the letter t becomes \\t.
void appendTsvText(std::string& out, std::string_view utf8) {
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
}

// One record's line, field after field in the order of the field names.
class RecordLine {
public:
    // Any format but Json gives tab-separated fields. The line goes straight into the caller's
    // string, so a line begun must be completed with finish().
    RecordLine(ReportFormat format, std::string& out, const char* const* names)
        : json_(format == ReportFormat::Json), out_(out), names_(names) {
        if (json_) out_ += '{';
    }

    // CP932 text of the catalogue.
    void text(std::string_view cp932) { utf8(platform::cp932ToUtf8(cp932)); }
    void utf8(std::string_view utf8) {
        next();
        if (json_) {
            appendJsonString(out_, utf8);
        } else {
            appendTsvText(out_, utf8);
        }
    }
    void number(std::uint64_t n) {
        next();
        out_ += std::to_string(n);
    }
    // No value: null, or an empty field.
    void none() {
        // In TSV only the separator is added, which keeps the later columns in place. An empty
        // text looks the same there; JSON tells them apart as "" and null.
        next();
        if (json_) out_ += "null";
    }
    void finish() { out_ += json_ ? "}\n" : "\n"; }

private:
    // Puts the separator before each field but the first, then the JSON key. For the third field
    // of an entry, field_ is 2 and JSON gets ,"directory": before the value.
    void next() {
        if (field_ > 0) out_ += json_ ? ',' : '\t';
        if (json_) {
            appendJsonString(out_, names_[field_]);
            out_ += ':';
        }
        ++field_;
    }

    bool json_;
    std::string& out_;
    const char* const* names_;
    int field_ = 0;
};

void dateTimeField(RecordLine& line, std::uint16_t date, std::uint16_t time) {
    const std::string when = search::isoDateTime(date, time);
    if (when.empty()) {
        line.none();
    } else {
        line.utf8(when);
    }
}

// Without a NUL, find gives npos and the whole text is kept, so a field filled to its last byte is
// not cut.
std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::optional<ReportFormat> reportFormatNamed(std::string_view word) {
    if (word == "text") return ReportFormat::Text;
    if (word == "tsv") return ReportFormat::Tsv;
    if (word == "json") return ReportFormat::Json;
    return std::nullopt;
}

std::string tsvFieldNames(RecordKind kind) {
    std::string line;
    // Generic because the two arrays differ in length; taken by reference, each keeps its size for
    // the loop.
    auto add = [&line](const auto& names) {
        for (const char* name : names) {
            if (!line.empty()) line += '\t';
            line += name;
        }
    };
    if (kind == RecordKind::Entries) {
        add(kEntryFields);
    } else {
        add(kVolumeFields);
    }
    return line + "\n";
}

RecordOutput::RecordOutput(ReportFormat format, std::string_view database)
    : format_(format), database_(platform::cp932ToUtf8(database)) {}

bool RecordOutput::begin(const search::ReportStart&) {
    // Only the text is emptied; sources_ stays, so setSources may be called before begin.
    text_.clear();
    return true;
}

void RecordOutput::entry(const search::EntryRecord& entry) {
    const search::EntryLine& e = entry.line;
    RecordLine line(format_, text_, kEntryFields);
    line.utf8(database_);
    if (entry.volume) {
        line.text(entry.volume->labelText());
    } else {
        line.none();
    }
    line.text(untilNul(e.directory));
    line.text(search::storedName(e.name));
    line.text(search::storedName(e.extension));
    // An OASYS document (no name part) keeps its size in the high half and
    // its edition in the low half.
    const bool document = search::storedName(e.name).empty();
    // A size of 0x00050002 in a document gives 5 here and edition 2 in the last field.
    line.number(document ? e.size >> 16 : e.size);
    dateTimeField(line, e.date, e.time);
    line.text(untilNul(e.comment));
    if (e.archiveMember) {
        line.text(entry.archive);
    } else {
        line.none();
    }
    if (document) {
        line.number(e.size & 0xFFFFu);
    } else {
        line.none();
    }
    line.finish();
}

// The sources are looked up by volume number, not by the position in the report, and must be set
// before the volumes arrive.
void RecordOutput::volume(int, int number, const store::VolumeRecord& volume) {
    RecordLine line(format_, text_, kVolumeFields);
    line.utf8(database_);
    line.text(volume.labelText());
    line.number(volume.totalBytes);
    line.number(volume.freeBytes);
    line.number(volume.entryCount);
    dateTimeField(line, volume.labelDate, volume.labelTime);
    if (auto found = sources_.find(number); found != sources_.end()) {
        line.text(found->second);
    } else {
        line.none();
    }
    line.finish();
}

// The footer is left out: the output holds records only.
void RecordOutput::end(std::string_view) {}

bool writeRecords(std::string_view utf8) {
    // A static's initialiser runs once, so the mode is set on the first call, before this function
    // writes its first byte; the comma expression only supplies a value to store.
    static const bool binary = (platform::standardOutputAsBytes(), true);
    (void)binary;
    // The flush brings out errors that buffering would hide until exit, such as a full disk. It is
    // done for empty text too.
    if (!utf8.empty() && std::fwrite(utf8.data(), 1, utf8.size(), stdout) != utf8.size()) return false;
    return std::fflush(stdout) == 0;
}

}  // namespace mox::console
