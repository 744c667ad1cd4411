/*
 * Lists the records of one dictionary file in a fresh lookup, by fixed-size keys or by walked text
 * records, and leaves in it the place of the next append.
 */
#include "core/store/add_lookup.h"

namespace mox::store {

void fillLookup(AddLookup& lookup, DictionaryKind kind, BlockReader& reader, std::uint64_t fileLength) {
    lookup = AddLookup{};
    lookup.filled = true;
    // Clamped before the cast, so that a narrower size_t cannot wrap; it only sizes the
    // reservations, and the reader decides where the pass ends.
    const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(fileLength, 0xFFFFFFFFull));
    if (isFixed(kind)) {
        const std::size_t size = keySize(kind);
        const std::size_t records = std::min<std::size_t>(bytes / size, kMaxNumber + 1);
        lookup.keys.reserve(records);
        lookup.numbers.reserve(records);
        lookup.keyTable.reserve(records);
        std::uint32_t number = 0;
        for (; number <= kMaxNumber; ++number) {
            const unsigned char* key = reader.at(std::uint64_t{number} * size, size);
            if (!key) break;
            lookup.noteKey(number, packKey(key, size));
        }
        // Counts repeated keys too, which noteKey() does not list, so it can exceed keys.size().
        lookup.next = number;
        return;
    }
    const std::size_t paragraphs = std::min<std::size_t>(bytes / kParagraph, kMaxNumber + 1);
    lookup.texts.reserve(paragraphs);
    lookup.textTable.reserve(paragraphs);
    lookup.bytes.reserve(paragraphs * kParagraph);
    TextRecordWalk walk(reader);
    while (walk.next()) lookup.noteText(walk.paragraph(), walk.length(), walk.text());
    lookup.next = walk.paragraph();
}

}  // namespace mox::store
