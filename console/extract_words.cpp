/*
 * Takes one catalogued file out of its disk's source and writes it to a folder. The words are
 * parsed into a request, --database replaces the database of the settings, and the extraction runs
 * against either the source named with --from or the one the table records. The outcome becomes a
 * message and an exit status: 0 when written, 2 for usage errors, too little memory or no
 * database, 1 for the other ends.
 */
#include <optional>
#include <string>
#include <vector>

#include "console/catalogue_words.h"
#include "console/command_output.h"
#include "console/command_words.h"
#include "core/extract/extraction.h"
#include "core/extract/table_sources.h"
#include "core/frontend.h"
#include "core/messages.h"
#include "core/work_buffer.h"

namespace mox::console {

namespace {

constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// The source that the user names with --from (a catalogue that records
// none, or an image moved since): taken as it is, for nothing tells how it
// was when registered (the file itself must still be the one catalogued).
class GivenSource final : public extraction::SourceRecords {
public:
    explicit GivenSource(std::optional<std::string> path) : path_(std::move(path)) {}

    // A partition stays in the path ("DISK.HDI#2"), as the drive of a path
    // takes it.
    std::optional<extraction::VolumeSource> sourceOf(int) override {
        if (!path_) return std::nullopt;
        return extraction::VolumeSource{*path_, 0};
    }
    bool unchanged(int, const extraction::VolumeSource&) override { return true; }

private:
    std::optional<std::string> path_;
};

}  // namespace

int runExtractWords(const std::vector<std::string>& arguments, const Settings& settings) {
    extraction::ExtractionRequest request;
    std::optional<std::string> from, database, to;
    std::vector<std::string> operands;
    // Elements 0 and 1 are skipped; after them options and operands may be mixed in any order.
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Takes the following word as the value, whatever it begins with, and moves i past it:
        // with "--to" at 2 and "OUT" at 3, the loop goes on at 4. An option given twice is
        // refused, since into is already set.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= arguments.size() || into) {
                complain(word + (into ? " は一つだけです" : " には値が要ります"));
                return false;
            }
            into = arguments[++i];
            return true;
        };
        if (word == "--force") {
            request.replace = true;
        } else if (word == "--to") {
            if (!value(to)) return kUsageError;
        } else if (word == "--from") {
            if (!value(from)) return kUsageError;
        } else if (word == "--database") {
            // A lone "--" is refused here too, while a word with a single dash counts as an
            // operand.
            if (!value(database)) return kUsageError;
        } else if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
            complain(word + " は --extract に使えません");
            return kUsageError;
        } else {
            operands.push_back(word);
        }
    }
    if (operands.size() != 2) {
        complain("--extract にはラベルとファイルのパス（\\DIR\\FILE.EXT）が要ります");
        return kUsageError;
    }
    // An empty --to means the current directory; without --to the request keeps its own default.
    if (to) request.targetDirectory = to->empty() ? std::string(".") : *to;
    request.label = operands[0];
    request.path = operands[1];

    Settings one = settings;
    if (database) {
        std::optional<Settings> named = withDatabase(settings, *database);
        if (!named) return kUsageError;
        one = std::move(*named);
    }
    WorkBuffer work;
    if (!work.reserve()) {
        complain(messages::boxText({FailureKind::OutOfMemory, {}}));
        return kUsageError;
    }
    SaidFailures ui;
    // The source the user names, else the one the table records.
    GivenSource given(from);
    extraction::TableSources recorded;
    // The cast gives both arms one base type, which the conditional needs, as neither class
    // converts to the other. Both objects live to the end of the function, so the reference stays
    // valid.
    extraction::SourceRecords& sources = from ? static_cast<extraction::SourceRecords&>(given) : recorded;
    const extraction::ExtractionResult result = extraction::extractCataloguedFile(request, one, work, sources, ui);
    std::string text = extraction::extractionMessage(request, result);
    switch (result.end) {
        case extraction::ExtractionEnd::Written: say(text); return 0;
        case extraction::ExtractionEnd::NoDatabase: complain(text); return kUsageError;
        case extraction::ExtractionEnd::NoSource: text += "（--from でイメージかフォルダを指定します）"; break;
        case extraction::ExtractionEnd::Exists: text += "（--force で置き換えます）"; break;
        default: break;
    }
    complain(text);
    return kRefused;
}

}  // namespace mox::console
