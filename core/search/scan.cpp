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
#include "core/search/report_format.h"
#include "core/store/command_files.h"
#include "core/store/file_index.h"
#include "core/store/records.h"
#include "platform/cp932.h"

namespace mox::search {

namespace {

using store::DictionaryKind;

// Skipped entries show the progress (and let ESC in) only this often.
constexpr std::uint32_t kProgressEvery = 50;
constexpr int kNameFiles = 27;

// Paragraphs from one comment or directory record to the next: the record
// is its length byte and that many bytes. A length byte below 15 only
// occurs in a damaged file; the record then counts as one paragraph, so
// that the walk always moves on.
std::uint32_t nextParagraphs(unsigned length) {
    return (std::max(length, static_cast<unsigned>(store::kParagraph - 1)) + 15) / store::kParagraph;
}

// One dictionary file read from its start, block by block, through the
// search's own read-only slot: the pre-scan tests every record once, in
// order, and the blocks it reads stay in the slot's cache for the texts
// the main pass resolves. A record that runs past the end of a block is
// put together from the next one. A missing file has no records; one that
// exists but cannot be opened is reported and has none either.
class DictionaryWalk {
public:
    DictionaryWalk(store::CommandFiles& files, DictionaryKind kind, int letterCode)
        : files_(files), kind_(kind), letterCode_(letterCode) {}

    // Bytes [offset, offset + count) of the file, count at most the longest
    // record; nullptr when the file ends before them. Offsets never go back.
    const unsigned char* at(std::uint64_t offset, std::size_t count) {
        if (count > joined_.size() || offset < start_) return nullptr;
        if (offset + count <= start_ + bytes_.size()) return bytes_.data() + (offset - start_);
        std::size_t have = 0;
        if (offset < start_ + bytes_.size()) {
            // The record's head is in this block: kept before the next is read.
            have = static_cast<std::size_t>(start_ + bytes_.size() - offset);
            std::memcpy(joined_.data(), bytes_.data() + (offset - start_), have);
        }
        fetch(offset + have);
        if (have == 0 && bytes_.size() >= count) return bytes_.data();
        while (have < count) {
            if (bytes_.empty()) return nullptr;
            std::size_t n = std::min(count - have, bytes_.size());
            std::memcpy(joined_.data() + have, bytes_.data(), n);
            have += n;
            if (have < count) fetch(start_ + bytes_.size());
        }
        return joined_.data();
    }

private:
    void fetch(std::uint64_t offset) {
        start_ = offset;
        bytes_ = files_.dictionaryBytes(kind_, letterCode_, offset);
    }

    store::CommandFiles& files_;
    DictionaryKind kind_;
    int letterCode_;
    std::span<const unsigned char> bytes_;
    std::uint64_t start_ = 0;  // file offset of bytes_[0]
    std::array<unsigned char, 1 + 255> joined_{};
};

// The whole index in blocks of whole entries, free ones included: the pass
// visits every entry, and a call into the stream for every 20 bytes cost it
// more than all its tests. A trailing partial entry is not read. The pass
// looks at a few fields of each entry's bytes and decodes only what it
// writes. One entry can be held across a refill: its bytes are copied
// aside only when its block is read over, not at every hold.
class IndexWalk {
public:
    explicit IndexWalk(std::FILE* index) : index_(index), block_(kEntriesPerBlock * store::kIndexEntrySize) {
        if (index_ && std::fseek(index_, 0, SEEK_SET) != 0) index_ = nullptr;
    }

    // Reads the next block; the number of entries in it, 0 at the end.
    // `held`, when it points into the old block, is moved to a copy.
    std::size_t refill(const unsigned char*& held) {
        if (!index_) return 0;
        if (held && held >= block_.data() && held < block_.data() + block_.size()) {
            std::memcpy(stash_.data(), held, stash_.size());
            held = stash_.data();
        }
        return std::fread(block_.data(), store::kIndexEntrySize, kEntriesPerBlock, index_);
    }
    const unsigned char* block() const { return block_.data(); }

private:
    // About 64 KB: fewer and larger reads of the whole index.
    static constexpr std::size_t kEntriesPerBlock = 65536 / store::kIndexEntrySize;
    std::FILE* index_;
    std::vector<unsigned char> block_;
    std::array<unsigned char, store::kIndexEntrySize> stash_{};
};

// The fields of an entry's bytes that the pass tests.
namespace raw {
constexpr std::size_t kVolumeAndLetter = 0;
constexpr std::size_t kName = 2;
constexpr std::size_t kExtension = 4;
constexpr std::size_t kComment = 14;
constexpr std::size_t kDirectory = 16;
constexpr std::size_t kParent = 18;
std::uint16_t field(const unsigned char* entry, std::size_t offset) { return store::readU16(entry + offset); }
}  // namespace raw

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
         const Settings& settings, WorkBuffer& work, FrontEnd& ui, ReportSink& out)
        : kind_(kind),
          name_(condition(conditions.name)),
          extension_(condition(conditions.extension)),
          comment_(condition(conditions.comment)),
          archiveAnswer_(archiveAnswer),
          volumes_(volumes),
          directories_(settings.directories),
          files_(settings.databaseName, work, ui),
          ui_(ui),
          out_(out) {}

    bool openIndex() {
        if (files_.openIndex(store::IndexMode::ReadOnly)) return true;
        ui_.failure({FailureKind::CannotOpen, files_.indexPath()});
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
        DictionaryWalk walk(files_, kind, letterCode);
        const bool wildcard = kind_ != SearchKind::Grep;
        const QuickReject quick(pattern, wildcard);
        const SubstringPattern substring(pattern);
        for (std::uint32_t number = 0; number <= store::kMaxNumber; ++number) {
            const unsigned char* record = walk.at(std::uint64_t{number} * size, size);
            if (!record) break;
            if (!quick.mayMatch(record, size)) continue;
            const std::string_view text = untilNul(record, size);
            if ((wildcard ? wildcardMatch(text, pattern) : substring.in(text)) && !collect(set, number)) return false;
        }
        return true;
    }

    // ".DSC" or ".DIR" from paragraph 0, record after record, each to its
    // length byte, to the last whole record.
    bool prescanTexts(DictionaryKind kind, HitSet& set) {
        DictionaryWalk walk(files_, kind, 0);
        // The pattern is folded once, not again for every record.
        char foldedPattern[kNormalisedBufferSize];
        const std::string_view folding(foldedPattern, normalise(*comment_, foldedPattern, sizeof foldedPattern));
        const SubstringPattern pattern(folding);
        // Most texts lack some character of the pattern in every form: they
        // are passed over without being folded.
        const FoldedReject quick(folding);
        char foldedText[kNormalisedBufferSize];
        for (std::uint32_t paragraph = 0; paragraph <= store::kMaxNumber;) {
            std::uint64_t offset = std::uint64_t{paragraph} * store::kParagraph;
            const unsigned char* record = walk.at(offset, 1);
            if (!record) break;
            unsigned length = record[0];
            record = walk.at(offset, 1 + length);
            if (!record) break;
            std::string_view text = untilNul(record + 1, std::min<std::size_t>(length, store::kTextMax));
            if (quick.mayMatch(text)) {
                const std::string_view folded(foldedText, normalise(text, foldedText, sizeof foldedText));
                if (pattern.in(folded) && !collect(set, paragraph)) return false;
            }
            paragraph += nextParagraphs(length);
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
        if (name_ && !hits_.containsName(raw::field(entry, raw::kVolumeAndLetter) >> 11, raw::field(entry, raw::kName))) {
            return false;
        }
        if (extension_ && !hits_.extensions.contains(raw::field(entry, raw::kExtension))) return false;
        if (comment_ && !hits_.comments.contains(raw::field(entry, raw::kComment)) &&
            !hits_.directories.contains(raw::field(entry, raw::kDirectory))) {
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
        store::EntryTexts texts;
        EntryLine line;
        line.volume = store::resolveEntryTexts(files_, reader, texts);
        line.name = untilNul(texts.name.data(), texts.name.size());
        line.extension = untilNul(texts.extension.data(), texts.extension.size());
        line.size = texts.size;
        line.date = texts.date;
        line.time = texts.time;
        line.directory = texts.directory;
        line.comment = texts.comment;
        line.archiveMember = reader.archiveMember;
        writeEntryLine(out_, line, -1, volumes_);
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
        IndexWalk index(files_.index());
        int record = -1;
        bool stopped = false;
        while (!stopped) {
            const std::size_t count = index.refill(held);
            if (count == 0) break;
            const unsigned char* const end = index.block() + count * store::kIndexEntrySize;
            for (const unsigned char* entry = index.block(); entry != end; entry += store::kIndexEntrySize) {
                ++record;
                if (store::readU16(entry) == store::kNone) continue;  // a free entry
                ++read;
                const int parent = raw::field(entry, raw::kParent);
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
        out_.write(format("\n以上  %lu 件\n", static_cast<unsigned long>(hits)));
        return hits;
    }

    SearchKind kind_;
    const std::string* name_;
    const std::string* extension_;
    const std::string* comment_;
    char archiveAnswer_;
    const store::VolumeList& volumes_;
    bool directories_;
    store::CommandFiles files_;
    FrontEnd& ui_;
    ReportSink& out_;
    HitSets hits_;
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

std::optional<std::uint32_t> scanCatalogue(SearchKind kind, const SearchConditions& conditions, char archiveAnswer,
                                           const store::VolumeList& volumes, const Settings& settings,
                                           store::StoreState& state, WorkBuffer& work, ReportSink& out,
                                           FrontEnd& ui) {
    const LocalTime now = currentLocalTime();
    state.selectedVolume = -1;
    // The index, the dictionaries, the cache and the hit sets go before the
    // caller hands the report on.
    Scan scan(kind, conditions, archiveAnswer, volumes, settings, work, ui, out);
    if (!scan.openIndex() || !out.begin()) return std::nullopt;
    out.write(reportHeaderLine(now, out.headerForm()));
    out.write(conditionLine(kind, conditions, settings) + "\n\n");
    std::uint32_t hits = scan.run();
    ui.passEnd();
    return hits;
}

std::optional<std::uint32_t> startSearch(SearchKind kind, std::string_view text, const Settings& settings,
                                         store::StoreState& state, WorkBuffer& work, ReportSink& out,
                                         FrontEnd& ui) {
    store::VolumeList volumes;
    if (store::readVolumeList(settings.databaseName, work, volumes) < 0) {
        ui.failure({FailureKind::NoVolumes, settings.databaseName});
        return std::nullopt;
    }
    char answer = settings.archives ? 'Y' : 'N';
    SearchConditions conditions;
    if (kind == SearchKind::Desc) {
        conditions.comment = std::string(text);
    } else {
        conditions = fileNameConditions(text);
    }
    return scanCatalogue(kind, conditions, answer, volumes, settings, state, work, out, ui);
}

}  // namespace mox::search
