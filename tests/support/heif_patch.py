#!/usr/bin/python3
"""Rewrites the picture size in the sequence parameter set of a HEIC file's first 'hvcC' box,
leaving its 'ispe' sizes alone: heif_patch.py IN OUT WIDTH HEIGHT. The boxes around the
parameter set and the file offsets of 'iloc' are moved by the bytes the set grows."""

import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind.decode("latin1"), at, header, size
        at += size


def child(data, start, end, kind, full=False):
    for k, at, header, size in boxes(data, start, end):
        if k == kind:
            inner = at + header + (4 if full else 0)
            return at, inner, at + size
    raise SystemExit("no %s box" % kind)


class Bits:
    def __init__(self, data):
        self.data, self.at = data, 0

    def bit(self):
        b = (self.data[self.at // 8] >> (7 - self.at % 8)) & 1
        self.at += 1
        return b

    def read(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bit()
        return v

    def ue(self):
        zeros = 0
        while self.bit() == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.read(zeros)


def ue_bits(value):
    code = bin(value + 1)[2:]
    return "0" * (len(code) - 1) + code


def unescape(nal):
    out, zeros = bytearray(), 0
    for b in nal:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        zeros = zeros + 1 if b == 0 else 0
        out.append(b)
    return bytes(out)


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        zeros = zeros + 1 if b == 0 else 0
        out.append(b)
    return bytes(out)


def patch_sps(nal, width, height):
    rbsp = unescape(nal)
    r = Bits(rbsp[2:])
    r.read(4)
    sub_layers = r.read(3)
    r.read(1)
    r.read(96)
    present = [(r.read(1), r.read(1)) for _ in range(sub_layers)]
    if sub_layers:
        r.read(2 * (8 - sub_layers))
    for profile, level in present:
        r.read(88 if profile else 0)
        r.read(8 if level else 0)
    r.ue()
    if r.ue() == 3:
        r.read(1)
    before = r.at
    r.ue()
    r.ue()
    after = r.at
    bits = "".join(format(b, "08b") for b in rbsp[2:])
    rest = bits[after:].rstrip("0")  # ends in the stop bit
    new = bits[:before] + ue_bits(width) + ue_bits(height) + rest
    new += "0" * (-len(new) % 8)
    body = bytes(int(new[i:i + 8], 2) for i in range(0, len(new), 8))
    return escape(rbsp[:2] + body)


def main():
    source, target, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    meta_at, meta_in, meta_end = child(data, 0, len(data), "meta", full=False)
    meta_in += 4
    iprp_at, iprp_in, iprp_end = child(data, meta_in, meta_end, "iprp")
    ipco_at, ipco_in, ipco_end = child(data, iprp_in, iprp_end, "ipco")
    hvcc_at, hvcc_in, hvcc_end = child(data, ipco_in, ipco_end, "hvcC")

    at = hvcc_in + 23
    for _ in range(data[hvcc_in + 22]):
        nal_type = data[at] & 0x3F
        count = struct.unpack(">H", data[at + 1:at + 3])[0]
        at += 3
        for _ in range(count):
            length = struct.unpack(">H", data[at:at + 2])[0]
            if nal_type == 33:
                nal = patch_sps(bytes(data[at + 2:at + 2 + length]), width, height)
                data[at:at + 2 + length] = struct.pack(">H", len(nal)) + nal
                delta = len(nal) - length
                break
            at += 2 + length
        else:
            continue
        break
    else:
        raise SystemExit("no parameter set")

    for box_at in (meta_at, iprp_at, ipco_at, hvcc_at):
        size = struct.unpack(">I", data[box_at:box_at + 4])[0]
        data[box_at:box_at + 4] = struct.pack(">I", size + delta)

    # 'iloc': file offsets behind the parameter set move with it.
    meta_end += delta
    iloc_at, iloc_in, iloc_end = child(data, meta_in, meta_end, "iloc")
    version = data[iloc_in]
    p = iloc_in + 4
    sizes = struct.unpack(">H", data[p:p + 2])[0]
    p += 2
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    id_size = 2 if version < 2 else 4
    count = int.from_bytes(data[p:p + id_size], "big")
    p += id_size
    for _ in range(count):
        p += id_size
        method = 0
        if version in (1, 2):
            method = data[p + 1] & 15
            p += 2
        p += 2
        base_field, p = p, p + base_size
        base = int.from_bytes(data[base_field:base_field + base_size], "big") if base_size else 0
        extents = struct.unpack(">H", data[p:p + 2])[0]
        p += 2
        moved_base = False
        for _ in range(extents):
            p += index_size
            offset = int.from_bytes(data[p:p + offset_size], "big") if offset_size else 0
            if method == 0 and base + offset > hvcc_at:
                if base_size and base > hvcc_at:
                    if not moved_base:
                        data[base_field:base_field + base_size] = (base + delta).to_bytes(base_size, "big")
                        moved_base = True
                else:
                    data[p:p + offset_size] = (offset + delta).to_bytes(offset_size, "big")
            p += offset_size + length_size
    open(target, "wb").write(bytes(data))


main()
