#!/usr/bin/env python3
"""Wraps raw disk images into the containers of Japanese emulators and
imaging tools, following the formats' public descriptions, and assembles
hard disks from partition images. Used by the tests at test time.

  make_containers.py d88 RAW OUT --sector-size N --spt N --heads N
                     [--shuffle] [--drop C,H,R] [--stray C,H,R] [--protect]
                     [--cylinder-tracks] (each track of the table holds
                     both sides of a cylinder; --stray adds a sector of
                     zeros of that id to the end of the track of C and H)
  make_containers.py fdi|hdi|dim|nfd0|nfd1|nhd RAW OUT --sector-size N --spt N --heads N
                     [--special-read TRACK] (nfd1: that track read specially, with retries)
  make_containers.py mbr OUT PART PART LOGICAL [--align SECTORS]
                     (the last one in an extended partition)
  make_containers.py pc98 OUT --heads N --spt N PART...
"""
import argparse
import random
import struct
import sys


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def size_code(sector_size):
    n = 0
    while (128 << n) < sector_size:
        n += 1
    return n


def tracks_of(raw, a):
    track_bytes = a.sector_size * a.spt
    count = (len(raw) + track_bytes - 1) // track_bytes
    for t in range(count):
        yield t, t // a.heads, t % a.heads, raw[t * track_bytes:(t + 1) * track_bytes]


def sectors_of(track, a):
    for r in range(1, a.spt + 1):
        data = track[(r - 1) * a.sector_size:r * a.sector_size]
        yield r, data.ljust(a.sector_size, b"\0")


def d88(raw, a):
    drop = tuple(int(x) for x in a.drop.split(",")) if a.drop else None
    stray = tuple(int(x) for x in a.stray.split(",")) if a.stray else None
    rng = random.Random(1993)
    body = b""
    table = []
    stored = []  # the table's tracks, each a list of (C, H, R, data)
    for t, c, h, track in tracks_of(raw, a):
        sectors = [(c, h, r, data) for r, data in sectors_of(track, a) if (c, h, r) != drop]
        if stray and stray[:2] == (c, h):
            sectors.append((c, h, stray[2], b"\0" * a.sector_size))
        if a.cylinder_tracks and h > 0:
            stored[-1] += sectors
        else:
            stored.append(sectors)
    for sectors in stored:
        if a.shuffle:
            rng.shuffle(sectors)
        table.append(0x2B0 + len(body))
        for c, h, r, data in sectors:
            body += struct.pack("<4BHBBB5xH", c, h, r, size_code(a.sector_size), len(sectors), 0, 0, 0, len(data))
            body += data
    media = 0x20 if a.sector_size * a.spt * a.heads >= 15 * 512 * 2 else 0x10
    header = b"MOXTEST".ljust(17, b"\0") + b"\0" * 9
    header += struct.pack("<BBI", 0x10 if a.protect else 0, media, 0x2B0 + len(body))
    header += b"".join(struct.pack("<I", x) for x in (table + [0] * 164)[:164])
    return header + body


def fdi_hdi(raw, a, drive_type):
    cylinders = len(raw) // (a.sector_size * a.spt * a.heads)
    header = struct.pack("<8I", 0, drive_type, 4096, len(raw), a.sector_size, a.spt, a.heads, cylinders)
    return header.ljust(4096, b"\0") + raw


def dim(raw, a):
    tracks = len(raw) // (a.sector_size * a.spt)
    header = bytearray(256)
    header[0] = 1  # 2HD: 77 cylinders, 8 sectors of 1024 bytes
    for t in range(min(tracks, 170)):
        header[1 + t] = 1
    header[0xAB:0xAB + 13] = b"DIFC HEADER  "
    return bytes(header) + raw


def nfd0(raw, a):
    ids = bytearray()
    data = b""
    tracks = list(tracks_of(raw, a))
    for t in range(163):
        sectors = list(sectors_of(tracks[t][3], a)) if t < len(tracks) else []
        for s in range(26):
            if s < len(sectors):
                r, d = sectors[s]
                c, h = tracks[t][1], tracks[t][2]
                ids += struct.pack("<12B4x", c, h, r, size_code(a.sector_size), 1, 0, 0, 0, 0, 0, 0x90, 0)[:16]
                data += d
            else:
                ids += b"\xff" + b"\0" * 15
    head_size = 0x120 + len(ids) + 0x10
    header = b"T98FDDIMAGE.R0\0\0" + b"\0" * 0x100 + struct.pack("<IBB10x", head_size, 0, a.heads)
    return header + bytes(ids) + b"\0" * 0x10 + data


def nfd1(raw, a):
    tracks = list(tracks_of(raw, a))
    table_end = 0x120 + 164 * 4 + 4 + 12
    blocks = b""
    offsets = []
    data = b""
    for t, c, h, track in tracks:
        offsets.append(table_end + len(blocks))
        sectors = list(sectors_of(track, a))
        # A track read specially, as copy-protected disks are kept: each
        # sector twice (one retry copy), then one special read of raw track
        # data, twice too.
        special = a.special_read is not None and t == a.special_read
        retries = 1 if special else 0
        blocks += struct.pack("<HH12x", len(sectors), 1 if special else 0)
        for r, d in sectors:
            blocks += struct.pack("<12B4x", c, h, r, size_code(a.sector_size), 1, 0, 0, 0, 0, 0, retries, 0x90)
            data += d * (1 + retries)
        if special:
            length = 6250
            blocks += struct.pack("<10BIB1x", 0x02, c, h, 1, size_code(a.sector_size), 0, 0, 0, 0, retries, length,
                                  0x90)
            data += (bytes(range(256)) * (length // 256 + 1))[:length] * (1 + retries)
    head_size = table_end + len(blocks)
    header = b"T98FDDIMAGE.R1\0\0" + b"\0" * 0x100 + struct.pack("<IBB10x", head_size, 0, a.heads)
    header += b"".join(struct.pack("<I", x) for x in (offsets + [0] * 164)[:164]) + struct.pack("<I12x", 0)
    return header + blocks + data


def nhd(raw, a):
    cylinders = len(raw) // (a.sector_size * a.spt * a.heads)
    header = b"T98HDDIMAGE.R0\0\0" + b"\0" * 0x100
    header += struct.pack("<IIHHH", 0x200, cylinders, a.heads, a.spt, a.sector_size)
    return header.ljust(0x200, b"\0") + raw


def mbr(out, parts, align=2048):
    """Two primary partitions and a third inside an extended partition, each
    on a 1 MiB boundary; the partitions' files are their FAT volumes."""
    sector = 512
    images = [read(p) for p in parts]
    disk = bytearray(align * sector)
    entries = []
    lba = align
    layout = []
    for image in images:
        count = (len(image) + sector - 1) // sector
        layout.append((lba, count))
        lba += ((count + align - 1) // align + 1) * align
    types = [0x06 if len(i) > 32 * 1024 * 1024 else 0x04 if len(i) > 16 * 1024 * 1024 else 0x01 for i in images]
    types = [0x0E if len(i) > 32 * 1024 * 1024 else t for i, t in zip(images, types)]
    for (start, count), kind in zip(layout[:2], types[:2]):
        entries.append(struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", start, count))
    # The extended partition starts one alignment step before the logical
    # one: its table, then the partition.
    logical_start, logical_count = layout[2]
    ext_start = logical_start - align
    entries.append(struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x05, b"\0\0\0", ext_start, logical_count + align))
    table = b"".join(entries).ljust(64, b"\0")
    disk[446:510] = table
    disk[510:512] = b"\x55\xaa"
    end = (logical_start + logical_count) * sector
    disk = disk.ljust(end, b"\0")
    for (start, count), image in zip(layout, images):
        disk[start * sector:start * sector + len(image)] = image
    ebr = bytearray(sector)
    ebr[446:462] = struct.pack("<B3sB3sII", 0, b"\0\0\0", types[2], b"\0\0\0", align, logical_count)
    ebr[510:512] = b"\x55\xaa"
    disk[ext_start * sector:(ext_start + 1) * sector] = ebr
    write(out, bytes(disk))
    print(" ".join(str(start * sector) for start, _ in layout))


def pc98(out, a, parts):
    """An IPL sector, the table in the second sector, the partitions from
    cylinder 1 on, each a whole number of cylinders."""
    sector = 512
    cylinder = a.heads * a.spt * sector
    images = [read(p) for p in parts]
    disk = bytearray(cylinder)
    disk[0:4] = b"\xeb\x0a\x90\x90"
    disk[4:8] = b"IPL1"
    disk[510:512] = b"\x55\xaa"
    table = bytearray(16 * 32)
    c = 1
    offsets = []
    for i, image in enumerate(images):
        cylinders = (len(image) + cylinder - 1) // cylinder
        end = c + cylinders - 1
        table[i * 32:(i + 1) * 32] = struct.pack("<BB2xBBHBBHBBH16s", 0xA0, 0xA1, 0, 0, c, 0, 0, c, 0, 0, end,
                                                 b"MS-DOS 5.00".ljust(16, b" "))
        offsets.append(c * cylinder)
        c = end + 1
    disk[sector:sector + len(table)] = table
    disk = disk.ljust(c * cylinder, b"\0")
    for off, image in zip(offsets, images):
        disk[off:off + len(image)] = image
    write(out, bytes(disk))
    print(" ".join(str(o) for o in offsets))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind")
    p.add_argument("files", nargs="+")
    p.add_argument("--sector-size", type=int, default=512)
    p.add_argument("--spt", type=int, default=18)
    p.add_argument("--heads", type=int, default=2)
    p.add_argument("--shuffle", action="store_true")
    p.add_argument("--drop")
    p.add_argument("--stray")
    p.add_argument("--protect", action="store_true")
    p.add_argument("--cylinder-tracks", action="store_true")
    p.add_argument("--special-read", type=int)
    p.add_argument("--align", type=int, default=2048)
    a = p.parse_args()
    if a.kind == "mbr":
        return mbr(a.files[0], a.files[1:], a.align)
    if a.kind == "pc98":
        return pc98(a.files[0], a, a.files[1:])
    raw, out = read(a.files[0]), a.files[1]
    makers = {
        "d88": lambda: d88(raw, a),
        "fdi": lambda: fdi_hdi(raw, a, 0x90),
        "hdi": lambda: fdi_hdi(raw, a, 0),
        "dim": lambda: dim(raw, a),
        "nfd0": lambda: nfd0(raw, a),
        "nfd1": lambda: nfd1(raw, a),
        "nhd": lambda: nhd(raw, a),
    }
    if a.kind not in makers:
        sys.exit("unknown kind " + a.kind)
    write(out, makers[a.kind]())


if __name__ == "__main__":
    main()
