#include "disks/containers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/little_endian.h"

namespace mox::disks {

using namespace mox::platform;

namespace {

using mox::readU16;
using mox::readU32;

constexpr std::uint64_t kMissing = SectorMapBytes::kMissing;

bool readExactly(ImageBytes& file, std::uint64_t offset, void* buffer, std::size_t n) {
    return file.readSome(offset, buffer, n) == n;
}

bool plausibleSectorSize(std::uint32_t size) {
    return size == 128 || size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096;
}

// The geometry that a FAT boot sector's parameter block gives, when it is
// one: sector size, sectors per track, heads.
struct BootGeometry {
    std::uint32_t sectorSize = 0, sectorsPerTrack = 0, heads = 0;
};
bool bootGeometry(const unsigned char* boot, std::size_t n, BootGeometry& g) {
    if (n < 32) return false;
    g.sectorSize = readU16(boot + 11);
    g.sectorsPerTrack = readU16(boot + 24);
    g.heads = readU16(boot + 26);
    return plausibleSectorSize(g.sectorSize) && g.sectorsPerTrack >= 1 && g.sectorsPerTrack <= 255 && g.heads >= 1 &&
           g.heads <= 2;
}

// --- D88 ---------------------------------------------------------------
//
// 0x00 name (17 bytes), 0x1A write protect (0x10), 0x1B media (0x00 2D,
// 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD), 0x1C size of this disk (a file can
// hold several disks one after another), 0x20 the track table: 164 offsets
// (160 in older files, whose first track then starts at 0x2A0). Each sector
// is a 16-byte header (C, H, R, N, sectors in the track (16 bits), density,
// deleted mark, status, 5 reserved, data size (16 bits)) and its data.

constexpr std::uint32_t kD88Table = 0x20;
constexpr std::uint32_t kD88Tracks = 164;
constexpr std::uint32_t kD88LargestSector = 0x4000;  // N = 7

struct StoredSector {
    unsigned char c, h, r, n;
    std::uint32_t size;
    std::uint64_t offset;  // of the data
};

// The bytes of the track read last, kept: a D88 track's sector headers lie
// between its sectors' data, and the walk reads those sectors next, so one
// read of the host for the track serves what took one for each header and
// each sector. A write goes through and drops them.
class TrackBuffer final : public ImageBytes {
public:
    explicit TrackBuffer(std::shared_ptr<ImageBytes> base) : base_(std::move(base)) {}

    // Reads [at, at + n) at once (less where the image ends or the read fails).
    void load(std::uint64_t at, std::size_t n) {
        bytes_.resize(n);
        bytes_.resize(base_->readSome(at, bytes_.data(), n));
        at_ = at;
    }

    std::uint64_t size() const override { return base_->size(); }
    std::size_t readSome(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= at_ && offset - at_ <= bytes_.size() && n <= bytes_.size() - (offset - at_)) {
            if (n > 0) std::memcpy(buffer, bytes_.data() + (offset - at_), n);
            return n;
        }
        return base_->readSome(offset, buffer, n);
    }
    bool readFailed() const override { return base_->readFailed(); }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        bytes_.clear();
        return base_->write(offset, data, n);
    }
    bool flush() override { return base_->flush(); }

private:
    std::shared_ptr<ImageBytes> base_;
    std::uint64_t at_ = 0;
    std::vector<unsigned char> bytes_;
};

// A track read at once up to this length; the headers of a longer one are
// read one by one.
constexpr std::uint64_t kTrackReadLimit = 256 * 1024;

// Sectors by track (the table's order), gathered by whichever container.
using Tracks = std::vector<std::vector<StoredSector>>;

// How the stored tracks make the disk. Most containers keep one side of a
// cylinder a track; some D88 writers keep both sides of it in one track,
// whose sectors of each R then differ only in their head ids.
struct TrackGeometry {
    std::uint32_t sectorSize = 0, heads = 0, sectorsPerTrack = 0;
    bool cylinderTracks = false;

    std::size_t storedTrackOf(std::size_t track) const { return cylinderTracks ? track / heads : track; }
    std::size_t tracksOf(std::size_t storedTracks) const { return cylinderTracks ? storedTracks * heads : storedTracks; }
};

// The offsets of logical sectors R = 1 to sectorsPerTrack of one track of
// the disk, found by their ids wherever they lie in its stored track: the
// sector whose C and H are those of the track first, then one of its head,
// then one of its cylinder, else the first of duplicates. In a track that
// holds a whole cylinder only a sector of the track's head will do. A sector
// too short for the disk's sector size is missing.
void chooseSectors(const std::vector<StoredSector>& stored, std::size_t track, const TrackGeometry& g,
                   std::uint64_t* offsets) {
    const unsigned cylinder = static_cast<unsigned>(track / g.heads) & 0xFF,
                   head = static_cast<unsigned>(track % g.heads);
    for (std::uint32_t r = 1; r <= g.sectorsPerTrack; ++r) {
        const StoredSector* best = nullptr;
        int bestScore = -1;
        for (const StoredSector& s : stored) {
            if (s.r != r || s.size < g.sectorSize) continue;
            if (g.cylinderTracks && s.h != head) continue;
            const int score = (s.h == head ? 2 : 0) + (s.c == cylinder ? 1 : 0);
            if (score > bestScore) {
                best = &s;
                bestScore = score;
            }
        }
        offsets[r - 1] = best ? best->offset : kMissing;
    }
}

// The logical disk of stored sectors, track t of the container being
// tracks[t].
std::shared_ptr<ImageBytes> gatherSectors(std::shared_ptr<ImageBytes> file, const Tracks& tracks,
                                          const TrackGeometry& g) {
    std::size_t stored = tracks.size();
    while (stored > 0 && tracks[stored - 1].empty()) --stored;
    const std::size_t used = g.tracksOf(stored);
    std::vector<std::uint64_t> offsets(used * g.sectorsPerTrack, kMissing);
    for (std::size_t t = 0; t < used; ++t)
        chooseSectors(tracks[g.storedTrackOf(t)], t, g, offsets.data() + t * g.sectorsPerTrack);
    return std::make_shared<SectorMapBytes>(std::move(file), g.sectorSize, std::move(offsets));
}

// Sectors per track by the R values of one track's sectors of the disk's
// size: the highest R of which more than half of 1 to R are there, so that
// a stray id far beyond the others (a copy-protection mark) does not
// lengthen the tracks. 0: none.
std::uint32_t sectorsPerTrackOf(const std::vector<StoredSector>& track, std::uint32_t sectorSize) {
    bool present[256] = {};
    for (const StoredSector& s : track)
        if (s.size >= sectorSize) present[s.r] = true;
    std::uint32_t held = 0, highest = 0;
    for (std::uint32_t r = 1; r < 256; ++r) {
        if (!present[r]) continue;
        ++held;
        if (2 * held > r) highest = r;
    }
    return highest;
}

// The geometry of stored sectors, from the ids of the first two tracks: the
// sector size from the boot sector's N, sectors per track from the R values
// of whichever track has more (a sector lost from one of them does not
// shorten every track), the heads from where the second track's ids put it.
// The boot sector's parameter block is no match for them: a formatter can
// write one that the tracks belie, and taking it would put sectors where the
// disk has none. It is taken only where the ids say nothing.
std::optional<TrackGeometry> geometryOfTracks(ImageBytes& file, const Tracks& tracks, std::uint32_t defaultHeads) {
    if (tracks.empty() || tracks[0].empty()) return std::nullopt;
    const StoredSector* boot = nullptr;
    for (const StoredSector& s : tracks[0])
        if (s.r == 1 && (!boot || (s.c == 0 && s.h == 0))) {
            boot = &s;
            if (s.c == 0 && s.h == 0) break;
        }
    if (!boot) boot = &tracks[0][0];

    TrackGeometry g;
    g.sectorSize = boot->n <= 7 ? 128u << boot->n : 0;
    if (!plausibleSectorSize(g.sectorSize) || g.sectorSize > boot->size) g.sectorSize = boot->size;
    const std::vector<StoredSector>* second = tracks.size() > 1 ? &tracks[1] : nullptr;
    if (second && std::none_of(second->begin(), second->end(),
                               [&](const StoredSector& s) { return s.size >= g.sectorSize; }))
        second = nullptr;
    // A first track holding the boot sector's R under both heads of its
    // cylinder, the next track not the boot sector's cylinder: one stored
    // track a cylinder.
    auto holds = [&](unsigned head) {
        return std::any_of(tracks[0].begin(), tracks[0].end(), [&](const StoredSector& s) {
            return s.r == boot->r && s.c == boot->c && s.h == head && s.size >= g.sectorSize;
        });
    };
    g.cylinderTracks = holds(0) && holds(1) &&
                       (!second || std::none_of(second->begin(), second->end(),
                                                [&](const StoredSector& s) { return s.c == boot->c; }));
    if (plausibleSectorSize(g.sectorSize))
        g.sectorsPerTrack =
            std::max(sectorsPerTrackOf(tracks[0], g.sectorSize), second ? sectorsPerTrackOf(*second, g.sectorSize) : 0);
    if (g.sectorsPerTrack != 0) {
        g.heads = defaultHeads;
        if (g.cylinderTracks) {
            g.heads = 2;
        } else if (second) {
            // The other side of the boot sector's cylinder, or the next
            // cylinder of a one-sided disk.
            const StoredSector& s = *std::find_if(second->begin(), second->end(),
                                                  [&](const StoredSector& x) { return x.size >= g.sectorSize; });
            if (s.c == boot->c && s.h != boot->h)
                g.heads = 2;
            else if (s.c != boot->c && s.h == boot->h)
                g.heads = 1;
        }
        return g;
    }
    unsigned char bytes[32];
    BootGeometry b;
    if (boot->size >= 512 && readExactly(file, boot->offset, bytes, sizeof bytes) &&
        bootGeometry(bytes, sizeof bytes, b) && b.sectorSize <= boot->size) {
        TrackGeometry fromBoot;
        fromBoot.sectorSize = b.sectorSize;
        fromBoot.heads = b.heads;
        fromBoot.sectorsPerTrack = b.sectorsPerTrack;
        return fromBoot;
    }
    return std::nullopt;
}

std::optional<Disk> openD88(const std::shared_ptr<ImageBytes>& file) {
    unsigned char header[kD88Table + kD88Tracks * 4];
    if (!readExactly(*file, 0, header, sizeof header)) return std::nullopt;
    const unsigned char media = header[0x1B];
    if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) return std::nullopt;
    if (header[0x1A] != 0x00 && header[0x1A] != 0x10) return std::nullopt;
    for (int i = 0x11; i < 0x1A; ++i)
        if (header[i] != 0) return std::nullopt;
    // The disk ends where its size says, or where the file does.
    const std::uint64_t diskEnd = std::min<std::uint64_t>(readU32(header + 0x1C), file->size());
    // The first track starts right after the table: 0x2B0, or 0x2A0 for a
    // table of 160 tracks.
    std::uint32_t first = 0;
    for (std::uint32_t t = 0; t < kD88Tracks; ++t) {
        std::uint32_t at = readU32(header + kD88Table + t * 4);
        if (at != 0) {
            first = at;
            break;
        }
    }
    if (first != 0x2B0 && first != 0x2A0) return std::nullopt;
    if (readU32(header + 0x1C) < first) return std::nullopt;
    const std::uint32_t trackCount = (first - kD88Table) / 4;

    // The sector headers of one track, read where the table says it starts:
    // the whole track at once, as long as its first sector says its
    // sectors are.
    auto buffered = std::make_shared<TrackBuffer>(file);
    auto readTrack = [buffered, diskEnd, first](std::uint64_t at) {
        std::vector<StoredSector> sectors;
        if (at < first || at >= diskEnd) return sectors;  // no track, or one outside the disk
        std::uint32_t count = 1;
        for (std::uint32_t i = 0; i < count && i < 256; ++i) {
            unsigned char s[16];
            if (at + 16 > diskEnd || !readExactly(*buffered, at, s, sizeof s)) break;
            if (i == 0) {
                count = std::min<std::uint32_t>(readU16(s + 4), 256);
                const std::uint64_t length = std::min<std::uint64_t>(
                    static_cast<std::uint64_t>(count) * (16 + readU16(s + 14)), diskEnd - at);
                if (count > 1 && length <= kTrackReadLimit) buffered->load(at, static_cast<std::size_t>(length));
            }
            std::uint32_t size = readU16(s + 14);
            // A sector of absurd size, or whose data leaves the disk, ends
            // the track.
            if (size > kD88LargestSector || at + 16 + size > diskEnd) break;
            sectors.push_back({s[0], s[1], s[2], s[3], size, at + 16});
            at += 16 + size;
        }
        return sectors;
    };
    std::vector<std::uint64_t> trackAt(trackCount);
    std::size_t used = 0;  // up to the last track the table puts inside the disk
    for (std::uint32_t t = 0; t < trackCount; ++t) {
        trackAt[t] = readU32(header + kD88Table + t * 4);
        if (trackAt[t] >= first && trackAt[t] < diskEnd) used = t + 1;
    }
    // The geometry from the first two tracks; the others are read when the
    // walk reaches them.
    Tracks start;
    for (std::uint32_t t = 0; t < std::min<std::uint32_t>(2, trackCount); ++t) start.push_back(readTrack(trackAt[t]));
    const std::optional<TrackGeometry> g = geometryOfTracks(*file, start, media == 0x30 || media == 0x40 ? 1 : 2);
    if (!g) return std::nullopt;
    Disk disk;
    disk.kind = ContainerKind::D88;
    disk.floppy = true;
    disk.writeProtected = header[0x1A] == 0x10;
    disk.sectorSize = g->sectorSize;
    disk.heads = g->heads;
    disk.sectorsPerTrack = g->sectorsPerTrack;
    disk.bytes = std::make_shared<SectorMapBytes>(
        buffered, g->sectorSize, g->tracksOf(used), g->sectorsPerTrack,
        [readTrack, start = std::move(start), trackAt = std::move(trackAt), g = *g](std::size_t track,
                                                                                  std::uint64_t* offsets) {
            const std::size_t stored = g.storedTrackOf(track);
            chooseSectors(stored < start.size() ? start[stored] : readTrack(trackAt[stored]), track, g, offsets);
        });
    return disk;
}

// --- NFD ---------------------------------------------------------------
//
// "T98FDDIMAGE.R0" or ".R1", a comment, at 0x110 the header size, 0x114
// write protect, 0x115 heads. r0: at 0x120 the ids of 163 tracks of 26
// sectors, 16 bytes each (C, H, R, N, ...; C = 0xFF: no sector); the data
// from the header size on, sector by sector in the order of the ids. r1:
// at 0x120 the offsets of 164 tracks' ids (0: no track), each a 16-byte
// track header (sectors, special reads) and 16 bytes per sector (C, H, R, N,
// ..., byte 10 the number of retry copies kept) and per special read; the
// data from the header size on, track by track, each sector with its
// retries, then each special read's data with its retries.

constexpr std::uint32_t kNfdTable = 0x120;
constexpr std::uint64_t kNfdLargestHeader = 4 * 1024 * 1024;

std::optional<Disk> openNfd(const std::shared_ptr<ImageBytes>& file) {
    unsigned char head[kNfdTable];
    if (!readExactly(*file, 0, head, sizeof head)) return std::nullopt;
    const bool r0 = std::memcmp(head, "T98FDDIMAGE.R0\0", 15) == 0;
    const bool r1 = std::memcmp(head, "T98FDDIMAGE.R1\0", 15) == 0;
    if (!r0 && !r1) return std::nullopt;
    const std::uint64_t headerSize = readU32(head + 0x110);
    const std::uint64_t end = file->size();
    // The sector ids are all in the header: read in one piece (up to where
    // the file ends), not sixteen bytes at a time from the file.
    std::string headerBytes(static_cast<std::size_t>(std::min<std::uint64_t>({headerSize, end, kNfdLargestHeader})),
                            '\0');
    headerBytes.resize(file->readSome(0, headerBytes.data(), headerBytes.size()));
    const std::unique_ptr<ImageBytes> ids = imageInMemory(std::move(headerBytes));
    Tracks tracks;
    std::uint64_t data = headerSize;
    if (r0) {
        constexpr std::uint32_t kTracks = 163, kSectors = 26;
        if (headerSize < kNfdTable + kTracks * kSectors * 16) return std::nullopt;
        std::vector<unsigned char> table(kTracks * kSectors * 16);
        if (!readExactly(*ids, kNfdTable, table.data(), table.size())) return std::nullopt;
        tracks.resize(kTracks);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            for (std::uint32_t i = 0; i < kSectors; ++i) {
                const unsigned char* id = table.data() + (t * kSectors + i) * 16;
                if (id[0] == 0xFF) continue;
                if (id[3] > 7) return Disk{};  // no size that the data could be counted by
                std::uint32_t size = 128u << id[3];
                if (data + size > end) break;
                tracks[t].push_back({id[0], id[1], id[2], id[3], size, data});
                data += size;
            }
        }
    } else {
        constexpr std::uint32_t kTracks = 164;
        unsigned char table[kTracks * 4];
        if (!readExactly(*ids, kNfdTable, table, sizeof table)) return std::nullopt;
        tracks.resize(kTracks);
        bool ended = false;
        for (std::uint32_t t = 0; t < kTracks && !ended; ++t) {
            std::uint64_t at = readU32(table + t * 4);
            if (at == 0) continue;
            unsigned char track[16];
            if (at + 16 > headerSize || !readExactly(*ids, at, track, sizeof track)) break;
            std::uint32_t count = std::min<std::uint32_t>(readU16(track), 256);
            for (std::uint32_t i = 0; i < count; ++i) {
                unsigned char id[16];
                std::uint64_t idAt = at + 16 + i * 16;
                if (idAt + 16 > headerSize || !readExactly(*ids, idAt, id, sizeof id) || id[3] > 7) {
                    ended = true;
                    break;
                }
                std::uint32_t size = 128u << id[3];
                std::uint64_t stored = static_cast<std::uint64_t>(size) * (1u + id[10]);
                if (data + stored > end) {
                    ended = true;
                    break;
                }
                tracks[t].push_back({id[0], id[1], id[2], id[3], size, data});
                data += stored;
            }
            // Then the special reads of the track (a command, C, H, R, N,
            // the results, byte 9 the retry copies kept, bytes 10 to 13 the
            // length read): no sector, but their data lies between this
            // track's sectors and the next track's.
            const std::uint32_t specials = std::min<std::uint32_t>(readU16(track + 2), 256);
            for (std::uint32_t j = 0; j < specials && !ended; ++j) {
                unsigned char special[16];
                const std::uint64_t specialAt = at + 16 + (count + j) * 16;
                if (specialAt + 16 > headerSize || !readExactly(*ids, specialAt, special, sizeof special)) {
                    ended = true;
                    break;
                }
                const std::uint64_t stored = static_cast<std::uint64_t>(readU32(special + 10)) * (1u + special[9]);
                if (data + stored > end) {
                    ended = true;
                    break;
                }
                data += stored;
            }
        }
    }
    const std::optional<TrackGeometry> g = geometryOfTracks(*file, tracks, head[0x115] == 1 ? 1 : 2);
    if (!g) return Disk{};
    Disk disk;
    disk.kind = ContainerKind::Nfd;
    disk.floppy = true;
    disk.writeProtected = head[0x114] != 0;
    disk.sectorSize = g->sectorSize;
    disk.heads = g->heads;
    disk.sectorsPerTrack = g->sectorsPerTrack;
    disk.bytes = gatherSectors(file, tracks, *g);
    return disk;
}

// --- DIM ---------------------------------------------------------------
//
// A 256-byte header: byte 0 the media (0 2HS, 1 2HD, 2 2HC, 3 2HDE, 9 2HQ,
// 17 N88 2HD), bytes 1 to 170 one flag per track (1: the track is stored),
// "DIFC HEADER  " at 0xAB; then the stored tracks one after another.

struct DimMedia {
    unsigned char media;
    std::uint32_t sectorSize, sectorsPerTrack, cylinders;
};
constexpr DimMedia kDimMedia[] = {
    {0, 1024, 9, 80}, {1, 1024, 8, 77}, {2, 512, 15, 80}, {3, 1024, 9, 80}, {9, 512, 18, 80}, {17, 1024, 8, 77},
};

std::optional<Disk> openDim(const std::shared_ptr<ImageBytes>& file) {
    unsigned char header[256];
    if (!readExactly(*file, 0, header, sizeof header)) return std::nullopt;
    if (std::memcmp(header + 0xAB, "DIFC HEADER", 11) != 0) return std::nullopt;
    const DimMedia* media = nullptr;
    for (const DimMedia& m : kDimMedia)
        if (m.media == header[0]) media = &m;
    if (!media) return Disk{};
    const std::uint32_t trackBytes = media->sectorSize * media->sectorsPerTrack;
    const std::uint32_t trackCount = media->cylinders * 2;
    // No flag set: a writer that stored every track without marking them.
    bool anyFlag = false;
    for (std::uint32_t t = 0; t < trackCount && t < 170; ++t) anyFlag |= header[1 + t] != 0;
    std::vector<std::uint64_t> offsets;
    std::uint64_t at = sizeof header;
    for (std::uint32_t t = 0; t < trackCount; ++t) {
        bool stored = !anyFlag || (t < 170 && header[1 + t] != 0);
        for (std::uint32_t s = 0; s < media->sectorsPerTrack; ++s)
            offsets.push_back(stored && at + (s + 1ull) * media->sectorSize <= file->size() ? at + s * media->sectorSize
                                                                                            : kMissing);
        if (stored) at += trackBytes;
    }
    Disk disk;
    disk.kind = ContainerKind::Dim;
    disk.floppy = true;
    disk.sectorSize = media->sectorSize;
    disk.heads = 2;
    disk.sectorsPerTrack = media->sectorsPerTrack;
    disk.bytes = std::make_shared<SectorMapBytes>(file, media->sectorSize, std::move(offsets));
    return disk;
}

// --- FDI and HDI ---------------------------------------------------------
//
// One header for both: 0 reserved (0), 4 the drive type, 8 the header size,
// 12 the size of the data, 16 sector size, 20 sectors, 24 surfaces (heads),
// 28 cylinders; the data follows the header (4096 bytes as written). An FDI
// is a floppy, an HDI a hard disk: told apart by the size of what they
// hold.

std::optional<Disk> openFdiOrHdi(const std::shared_ptr<ImageBytes>& file) {
    unsigned char h[32];
    if (!readExactly(*file, 0, h, sizeof h)) return std::nullopt;
    if (readU32(h) != 0) return std::nullopt;
    const std::uint64_t headerSize = readU32(h + 8), dataSize = readU32(h + 12);
    const std::uint32_t sectorSize = readU32(h + 16), sectors = readU32(h + 20), heads = readU32(h + 24),
                        cylinders = readU32(h + 28);
    if (headerSize < 32 || headerSize > file->size() || headerSize % 256 != 0) return std::nullopt;
    if (!plausibleSectorSize(sectorSize) || sectors == 0 || sectors > 255 || heads == 0 || heads > 255 ||
        cylinders == 0 || cylinders > 65535)
        return std::nullopt;
    if (static_cast<std::uint64_t>(sectorSize) * sectors * heads * cylinders != dataSize) return std::nullopt;
    Disk disk;
    disk.floppy = dataSize <= 2 * 1024 * 1024 && heads <= 2;
    disk.kind = disk.floppy ? ContainerKind::Fdi : ContainerKind::Hdi;
    disk.sectorSize = sectorSize;
    disk.heads = heads;
    disk.sectorsPerTrack = sectors;
    disk.bytes = std::make_shared<SliceBytes>(file, headerSize, dataSize);
    return disk;
}

// --- NHD -----------------------------------------------------------------
//
// "T98HDDIMAGE.R0", a comment, at 0x110 the header size, 0x114 cylinders
// (32 bits), 0x118 heads, 0x11A sectors, 0x11C sector size (16 bits each);
// the data follows the header.

std::optional<Disk> openNhd(const std::shared_ptr<ImageBytes>& file) {
    unsigned char h[0x120];
    if (!readExactly(*file, 0, h, sizeof h)) return std::nullopt;
    if (std::memcmp(h, "T98HDDIMAGE.R0\0", 15) != 0) return std::nullopt;
    const std::uint64_t headerSize = readU32(h + 0x110);
    const std::uint64_t cylinders = readU32(h + 0x114);
    const std::uint32_t heads = readU16(h + 0x118), sectors = readU16(h + 0x11A), sectorSize = readU16(h + 0x11C);
    Disk disk;
    disk.kind = ContainerKind::Nhd;
    if (headerSize < sizeof h || headerSize > file->size()) return disk;  // no disk, but no raw one either
    if (plausibleSectorSize(sectorSize) && heads >= 1 && heads <= 255 && sectors >= 1 && sectors <= 255) {
        disk.sectorSize = sectorSize;
        disk.heads = heads;
        disk.sectorsPerTrack = sectors;
    }
    std::uint64_t length = file->size() - headerSize;
    if (disk.sectorSize != 0 && cylinders != 0)
        length = std::min<std::uint64_t>(length, cylinders * heads * sectors * sectorSize);
    disk.bytes = std::make_shared<SliceBytes>(file, headerSize, length);
    return disk;
}

}  // namespace

Disk openDisk(std::shared_ptr<ImageBytes> file) {
    // By the marks that cannot be mistaken first, the structural tests after.
    for (auto open : {openNfd, openNhd, openDim, openD88, openFdiOrHdi}) {
        if (std::optional<Disk> disk = open(file)) {
            // A container whose contents are beyond reading: an empty disk.
            if (!disk->bytes) disk->bytes = std::make_shared<SliceBytes>(file, 0, 0);
            return *disk;
        }
    }
    Disk raw;
    raw.bytes = std::move(file);
    return raw;
}

}  // namespace mox::disks
