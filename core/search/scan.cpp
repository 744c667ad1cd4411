#include "core/search/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "core/messages.h"
#include "core/search/pattern.h"
#include "core/search/records.h"
#include "core/search/report_format.h"
#include "core/store/open_file_table.h"
#include "core/store/file_index.h"
#include "core/store/records.h"
#include "core/store/database.h"
#include "core/store/volume_table.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

using store::DictionaryKind;

// Skipped entries show the progress (and let ESC in) only this often.
constexpr std::uint32_t kProgressEvery = 50;
constexpr int kNameFiles = 27;

// The text numbers that a pre-scan collected. A bitmap over all 16-bit
// numbers: the main pass asks it once per entry and per condition, and a
// pattern such as "*" collects every name there is, so a membership test
// must not walk the numbers found.
class HitSet {
public:
    // False when the memory cannot be had.
    bool add(std::uint16_t number) {
        if (!bits_) {
            bits_.reset(new (std::nothrow) std::uint64_t[kWords]());
            if (!bits_) return false;
        }
        std::uint64_t bit = std::uint64_t{1} << (number & 63);
        std::uint64_t& word = bits_[number >> 6];
        if (!(word & bit)) {
            word |= bit;
            ++count_;
        }
        return true;
    }
    bool contains(std::uint16_t number) const { return bits_ && (bits_[number >> 6] >> (number & 63) & 1); }
    std::uint32_t count() const { return count_; }

private:
    static constexpr std::size_t kWords = 65536 / 64;
    std::unique_ptr<std::uint64_t[]> bits_;
    std::uint32_t count_ = 0;
};

struct HitSets {
    std::array<HitSet, kNameFiles> names;  // by letter code
    HitSet extensions;
    HitSet comments;
    HitSet directories;

    bool containsName(int letterCode, std::uint16_t number) const {
        return letterCode >= 0 && letterCode < kNameFiles &&
               names[static_cast<std::size_t>(letterCode)].contains(number);
    }
};

std::string_view untilNul(const unsigned char* text, std::size_t max) {
    std::size_t n = 0;
    while (n < max && text[n] != 0) ++n;
    return std::string_view(reinterpret_cast<const char*>(text), n);
}

// "DataBase %s   %s検索条件 : %s - %s" and, for a file-name search, the name
// pattern, a dot and the extension pattern after it.
std::string conditionLine(SearchKind kind, const SearchConditions& conditions, const Settings& settings) {
    const std::string kindText(searchKindText(kind));
    if (conditions.comment) {
        return format("DataBase %s   %s検索条件 : %s - %s", settings.databaseName.c_str(), kindText.c_str(),
                      settings.directories ? "コメント＆ディレクトリ名" : "コメント", conditions.comment->c_str());
    }
    std::string line =
        format("DataBase %s   %s検索条件 : %s - %s", settings.databaseName.c_str(), kindText.c_str(), "ファイル名", "");
    if (conditions.name) line += *conditions.name;
    line += ".";
    if (conditions.extension) line += *conditions.extension;
    return line;
}

// A pattern that takes part: present and not empty.
const std::string* condition(const std::optional<std::string>& pattern) {
    return pattern && !pattern->empty() ? &*pattern : nullptr;
}

class Scan {
public:
    Scan(SearchKind kind, const SearchConditions& conditions, char archiveAnswer, const store::VolumeList& volumes,
         const Settings& settings, store::Database& database, WorkBuffer& work, FrontEnd& ui, RecordSink& out)
        : kind_(kind),
          name_(condition(conditions.name)),
          extension_(condition(conditions.extension)),
          comment_(condition(conditions.comment)),
          archiveAnswer_(archiveAnswer),
          volumes_(volumes),
          directories_(settings.directories),
          files_(database, work),
          ui_(ui),
          out_(out) {}

    bool openIndex() {
        if (files_.openIndex(store::IndexMode::ReadOnly)) return true;
        if (!files_.database().failed()) files_.database().failCannotOpen(files_.indexPath());
        return false;
    }

    // Both phases; the number of entries written. The texts of the hits
    // are read without the text cache: every dictionary is read through
    // its slot's block cache, which the pre-scans have filled, and the text
    // cache would only copy each text once more.
    std::uint32_t run() { return prescan() ? mainPass() : 0; }

private:
    // A hit block that cannot be had ends the scan before anything is
    // written.
    bool collect(HitSet& set, std::uint32_t number) {
        if (set.add(static_cast<std::uint16_t>(number))) return true;
        ui_.failure({FailureKind::OutOfMemory, {}});
        return false;
    }

    // The fixed-size records of one name file or of ".EXT", numbers 0, 1,
    // 2 ... to the last whole record (a missing file has none).
    bool prescanFixed(DictionaryKind kind, int letterCode, std::size_t size, const std::string& pattern, HitSet& set) {
        store::DictionaryBlocks blocks(files_, kind, letterCode);
        store::BlockReader walk(blocks);
        const bool wildcard = kind_ != SearchKind::Grep;
        const QuickReject quick(pattern, wildcard);
        const SubstringPattern substring(pattern);
        for (std::uint32_t number = 0; number <= store::kMaxNumber; ++number) {
            const unsigned char* record = walk.at(std::uint64_t{number} * size, size);
            if (!record) break;
            if (!quick.mayMatch(record, size)) continue;
            // A key is padded with spaces where the name has no dot ("NOEXT   "
            // for NOEXT): the padding is no part of the name.
            const std::string_view text = storedName(untilNul(record, size));
            if ((wildcard ? wildcardMatch(text, pattern) : substring.in(text)) && !collect(set, number)) return false;
        }
        return true;
    }

    // ".DSC" or ".DIR" from paragraph 0, record after record, each to its
    // length byte, to the last whole record.
    bool prescanTexts(DictionaryKind kind, HitSet& set) {
        store::DictionaryBlocks blocks(files_, kind, 0);
        store::BlockReader reader(blocks);
        store::TextRecordWalk walk(reader);
        // The pattern is folded once, not again for every record.
        char foldedPattern[kNormalisedBufferSize];
        const std::string_view folding(foldedPattern, normalise(*comment_, foldedPattern, sizeof foldedPattern));
        const SubstringPattern pattern(folding);
        // Most texts lack some character of the pattern in every form: they
        // are passed over without being folded.
        const FoldedReject quick(folding);
        char foldedText[kNormalisedBufferSize];
        while (walk.next()) {
            std::string_view text = untilNul(walk.text(), std::min<std::size_t>(walk.length(), store::kTextMax));
            if (quick.mayMatch(text)) {
                const std::string_view folded(foldedText, normalise(text, foldedText, sizeof foldedText));
                if (pattern.in(folded) && !collect(set, walk.paragraph())) return false;
            }
        }
        return true;
    }

    // False when the scan ends without a main pass.
    bool prescan() {
        bool found = false;  // any pre-scan found a text
        if (name_) {
            std::uint32_t count = 0;
            for (int letter = 0; letter < kNameFiles; ++letter) {
                ui_.prescanStep("名前 - ", letter == 0 ? '#' : static_cast<char>('A' + letter - 1));
                HitSet& set = hits_.names[static_cast<std::size_t>(letter)];
                if (!prescanFixed(DictionaryKind::Names, letter, store::kNameKeySize, *name_, set)) return false;
                count += set.count();
            }
            if (count == 0 && !extension_) return false;
            if (count > 0) {
                found = true;
                ui_.prescanHits(count);
            }
        }
        if (extension_) {
            ui_.prescanStep("拡張子", 0);
            if (!prescanFixed(DictionaryKind::Extensions, 0, store::kExtensionKeySize, *extension_, hits_.extensions)) {
                return false;
            }
            if (hits_.extensions.count() == 0) return false;
            found = true;
            ui_.prescanHits(hits_.extensions.count());
        }
        if (comment_) {
            ui_.prescanStep("コメント", 0);
            if (!prescanTexts(DictionaryKind::Comments, hits_.comments)) return false;
            if (hits_.comments.count() > 0) {
                found = true;
                ui_.prescanHits(hits_.comments.count());
            } else if (!directories_) {
                return false;
            }
            if (directories_) {
                ui_.prescanStep("サブディレクトリ名", 0);
                if (!prescanTexts(DictionaryKind::Directories, hits_.directories)) return false;
                if (hits_.directories.count() > 0) {
                    ui_.prescanHits(hits_.directories.count());
                } else if (!found) {
                    return false;
                }
            }
        }
        return true;
    }

    bool passes(const unsigned char* entry) const {
        using store::IndexEntry;
        if (name_ && !hits_.containsName(IndexEntry::letterCodeAt(entry), IndexEntry::nameAt(entry))) return false;
        if (extension_ && !hits_.extensions.contains(IndexEntry::extensionAt(entry))) return false;
        if (comment_ && !hits_.comments.contains(IndexEntry::commentAt(entry)) &&
            !hits_.directories.contains(IndexEntry::directoryAt(entry))) {
            return false;
        }
        return true;
    }

    void writeEntry(const unsigned char* bytes, int record) {
        store::IndexReader reader;
        reader.recordNumber = record;
        reader.entry = store::IndexEntry::fromBytes(bytes);
        reader.archiveMember = reader.entry.parent != store::kNone;
        reader.parentEntry = reader.archiveMember ? reader.entry.parent : -1;
        // As a fresh one: a text that cannot be read stays empty.
        store::EntryTexts& texts = texts_;
        texts.name.fill(0);
        texts.extension.fill(0);
        texts.directory.clear();
        texts.comment.clear();
        const int volume = store::resolveEntryTexts(files_, reader, texts);
        EntryRecord found;
        found.line = entryLineOf(texts, volume, reader.archiveMember);
        if (const store::VolumeNode* node = volumes_.find(volume)) found.volume = &node->record;
        if (reader.archiveMember) {
            found.archive = reader.parentEntry == archiveRecord_ ? std::string_view(archiveName_) : "?";
        } else {
            archiveRecord_ = record;
            archiveName_ = dosFileName(found.line.name, found.line.extension);
        }
        out_.entry(found);
    }

    // The progress line; true when the user wants the pass to stop.
    bool progress(std::uint32_t read, std::uint32_t hits) {
        ui_.passProgress(read, volumes_.total, hits);
        return !ui_.goOn();
    }

    std::uint32_t mainPass() {
        ui_.passStart(volumes_.total, messages::kVerbSearch);
        std::uint32_t read = 0;
        std::uint32_t hits = 0;
        // The last entry read that is not an archive member: it is written
        // ahead of the first member of its own that matches.
        int heldRecord = -1;
        // The last entry written that is not an archive member: all its
        // members follow it.
        int writtenArchive = -1;
        // The bytes of heldRecord's entry.
        const unsigned char* held = nullptr;
        std::vector<unsigned char> block(store::IndexBlocks::kPassBytes);
        store::IndexBlocks index(files_.indexFile(), block);
        int record = -1;
        bool stopped = false;
        while (!stopped) {
            const std::size_t count = index.refill(held);
            if (count == 0) break;
            const unsigned char* const end = index.block() + count * store::kIndexEntrySize;
            for (const unsigned char* entry = index.block(); entry != end; entry += store::kIndexEntrySize) {
                ++record;
                if (store::IndexEntry::isFreeAt(entry)) continue;
                ++read;
                const int parent = store::IndexEntry::parentAt(entry);
                const bool member = parent != store::kNone;
                bool candidate = true;
                if (!member) {
                    held = entry;
                    heldRecord = record;
                } else if (archiveAnswer_ != 'Y') {
                    candidate = false;
                }
                if (candidate && ((member && parent == writtenArchive) || passes(entry))) {
                    if (member && parent == heldRecord) {
                        writeEntry(held, heldRecord);
                        heldRecord = -1;
                    }
                    writeEntry(entry, record);
                    if (!member) {
                        writtenArchive = record;
                        heldRecord = -1;
                    }
                    ++hits;
                    stopped = progress(read, hits);
                } else if (read % kProgressEvery == 0) {
                    stopped = progress(read, hits);
                }
                if (stopped) break;
            }
        }
        ui_.passProgress(read, volumes_.total, hits);
        out_.end(format("\n以上  %lu 件\n", static_cast<unsigned long>(hits)));
        return hits;
    }

    SearchKind kind_;
    const std::string* name_;
    const std::string* extension_;
    const std::string* comment_;
    char archiveAnswer_;
    const store::VolumeList& volumes_;
    bool directories_;
    store::OpenFileTable files_;
    FrontEnd& ui_;
    RecordSink& out_;
    HitSets hits_;
    // Kept from one entry written to the next.
    store::EntryTexts texts_;
    // The last entry written that is not an archive member, by its record
    // number, and its name: the archive of the members that follow it.
    int archiveRecord_ = -1;
    std::string archiveName_;
};

}  // namespace

std::string_view searchKindText(SearchKind kind) {
    switch (kind) {
        case SearchKind::Wild: return "Wild";
        case SearchKind::Grep: return "Grep";
        case SearchKind::Desc: return "Desc";
    }
    return {};
}

// A typed file name: the name pattern before its first dot, uncut, and at
// most three bytes after it as the extension pattern.
SearchConditions fileNameConditions(std::string_view fileName) {
    SearchConditions conditions;
    std::string name;
    std::string extension;
    store::splitFileName(fileName, store::SplitMode::Plain, name, extension);
    conditions.name = name;
    if (fileName.find('.') != std::string_view::npos) conditions.extension = extension;
    return conditions;
}

namespace {

std::optional<std::uint32_t> scanDatabase(store::Database& database, SearchKind kind,
                                          const SearchConditions& conditions, char archiveAnswer,
                                          const store::VolumeList& volumes, const Settings& settings,
                                          store::StoreState& state, WorkBuffer& work, RecordSink& out, FrontEnd& ui) {
    state.selectedVolume = -1;
    // The index, the dictionaries, the cache and the hit sets go before the
    // caller hands the report on.
    Scan scan(kind, conditions, archiveAnswer, volumes, settings, database, work, ui, out);
    if (!scan.openIndex()) return std::nullopt;
    const std::string heading = conditionLine(kind, conditions, settings) + "\n\n";
    if (!out.begin({heading, -1, &volumes})) return std::nullopt;
    std::uint32_t hits = scan.run();
    ui.passEnd();
    // A file that could not be read has been said: the hits are not all
    // there, and no count of them is given as the answer.
    if (database.failed()) return std::nullopt;
    return hits;
}

}  // namespace

std::optional<std::uint32_t> scanCatalogue(SearchKind kind, const SearchConditions& conditions, char archiveAnswer,
                                           const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                           ReportSink& out, FrontEnd& ui) {
    TextReport text(out);
    return scanCatalogue(kind, conditions, archiveAnswer, settings, state, work, text, ui);
}

std::optional<std::uint32_t> scanCatalogue(SearchKind kind, const SearchConditions& conditions, char archiveAnswer,
                                           const Settings& settings, store::StoreState& state, WorkBuffer& work,
                                           RecordSink& out, FrontEnd& ui) {
    // No writer changes the database while it is read: the volume list
    // too is read under the scan's hold.
    std::unique_ptr<store::Database> database = store::Database::openForReading(settings.databaseName, ui);
    if (!database) return std::nullopt;
    store::VolumeList volumes;
    if (store::readVolumeList(*database, work, volumes) < 0) {
        if (!database->failed()) ui.failure({FailureKind::NoVolumes, settings.databaseName});
        return std::nullopt;
    }
    return scanDatabase(*database, kind, conditions, archiveAnswer, volumes, settings, state, work, out, ui);
}

std::optional<std::uint32_t> startSearch(SearchKind kind, std::string_view text, const Settings& settings,
                                         store::StoreState& state, WorkBuffer& work, ReportSink& out,
                                         FrontEnd& ui) {
    TextReport report(out);
    return startSearch(kind, text, settings, state, work, report, ui);
}

std::optional<std::uint32_t> startSearch(SearchKind kind, std::string_view text, const Settings& settings,
                                         store::StoreState& state, WorkBuffer& work, RecordSink& out,
                                         FrontEnd& ui) {
    char answer = settings.archives ? 'Y' : 'N';
    SearchConditions conditions;
    if (kind == SearchKind::Desc) {
        conditions.comment = std::string(text);
    } else {
        conditions = fileNameConditions(text);
    }
    return scanCatalogue(kind, conditions, answer, settings, state, work, out, ui);
}

}  // namespace mox::search
