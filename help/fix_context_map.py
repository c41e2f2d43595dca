#!/usr/bin/env python3
"""Repairs the help context map that chmcmd writes into a compiled help file.

chmcmd (fp-utils 3.2.2) honours the [ALIAS] and [MAP] sections of a .hhp project, but it records each topic of the
context map (#IVB) as the page's absolute path on the build machine ("/home/me/tolvane/help/first_start.htm"). A help
viewer looks that path up inside the .chm, finds nothing and shows an empty page, so HH_HELP_CONTEXT never reaches its
topic. This script rewrites the map with the topics' paths inside the file ("first_start.htm").

The two streams involved (#IVB: the context numbers and the offsets of their topic names; #STRINGS: the names) live
in the compressed section. Rather than recompress it, the script reads them through chmls (fp-utils, beside chmcmd),
appends the corrected names to #STRINGS (existing offsets stay valid for the other streams that point into it), and
stores both streams again uncompressed at the end of the file, in content section 0, repointing their directory
entries. Everything else in the file is left byte for byte as it was.

    fix_context_map.py CHM PROJECT_DIR

The .chm is replaced in one step. Exits non-zero, leaving the file as it was, when the file does not have the layout
this script knows, or when a context number would still point at a topic the file does not hold.
"""

import os
import struct
import subprocess
import sys
import tempfile

ITSP_HEADER_LEN = 0x54
PMGL_HEADER_LEN = 0x14


class ChmError(Exception):
    pass


def read_encint(data, pos):
    """A CHM variable-length integer: 7 bits a byte, most significant first, high bit on all but the last."""
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def encint(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def encode_entry(name, section, offset, length):
    raw = name.encode("utf-8")
    return encint(len(raw)) + raw + encint(section) + encint(offset) + encint(length)


def parse_pmgl_entries(chunk, chunk_size):
    free = struct.unpack_from("<I", chunk, 4)[0]
    end = chunk_size - free
    entries, pos = [], PMGL_HEADER_LEN
    while pos < end:
        name_len, pos = read_encint(chunk, pos)
        name = chunk[pos:pos + name_len].decode("utf-8")
        pos += name_len
        section, pos = read_encint(chunk, pos)
        offset, pos = read_encint(chunk, pos)
        length, pos = read_encint(chunk, pos)
        entries.append([name, section, offset, length])
    if pos != end:
        raise ChmError("directory chunk entries overrun their area")
    count = struct.unpack_from("<H", chunk, chunk_size - 2)[0]
    if count != len(entries):
        raise ChmError("directory chunk counts %d entries, holds %d" % (count, len(entries)))
    return entries


def build_pmgl_chunk(header, entries, chunk_size, density):
    """A listing chunk: header, entries, zeros, then the quick-reference offsets written backwards from the end."""
    body = bytearray()
    starts = []
    for e in entries:
        starts.append(len(body))
        body += encode_entry(*e)
    # chmcmd notes every (1 + 2^density)th entry counted from 1 (entries 4, 9, 14 ... from 0); the chunk keeps that.
    step = 1 + (1 << density)
    quickref = [starts[i] for i in range(step - 1, len(entries), step)]
    tail = bytearray()
    for off in reversed(quickref):
        tail += struct.pack("<H", off)
    tail += struct.pack("<H", len(entries))
    room = chunk_size - PMGL_HEADER_LEN - len(body)
    if room < len(tail):
        raise ChmError("the directory chunk has no room for the repaired entries")
    chunk = bytearray(header[:PMGL_HEADER_LEN])
    struct.pack_into("<I", chunk, 4, room)
    chunk += body
    chunk += bytes(room - len(tail))
    chunk += tail
    return bytes(chunk)


def chm_stream(chm, name):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "stream")
        subprocess.run(["chmls", "extract", chm, name, out], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if not os.path.exists(out):
            raise ChmError("chmls could not read %s from %s" % (name, chm))
        with open(out, "rb") as f:
            return f.read()


def c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("utf-8")


def topic_in_file(path, project_dir):
    """The topic's path inside the .chm for a name chmcmd recorded: relative to the project folder, '/' separated."""
    path = path.replace("\\", "/")
    prefix = project_dir.replace("\\", "/").rstrip("/") + "/"
    if path.startswith(prefix):
        path = path[len(prefix):]
    while "//" in path:
        path = path.replace("//", "/")
    return path.lstrip("/")


def repair(chm, project_dir):
    with open(chm, "rb") as f:
        data = bytearray(f.read())
    if data[:4] != b"ITSF" or struct.unpack_from("<I", data, 4)[0] != 3:
        raise ChmError("not a version 3 compiled help file")
    hs0_off, _, dir_off, _, content0 = struct.unpack_from("<QQQQQ", data, 0x38)
    if struct.unpack_from("<Q", data, hs0_off + 8)[0] != len(data):
        raise ChmError("the file size in the header does not match the file")
    itsp = struct.unpack_from("<4sIIIIIiiiiiI", data, dir_off)
    if itsp[0] != b"ITSP" or itsp[2] != ITSP_HEADER_LEN:
        raise ChmError("unknown directory header")
    chunk_size, density, chunk_count = itsp[4], itsp[5], itsp[11]
    chunks_at = dir_off + ITSP_HEADER_LEN

    ivb = chm_stream(chm, "/#IVB")
    strings = bytearray(chm_stream(chm, "/#STRINGS"))
    (ivb_len,) = struct.unpack_from("<I", ivb, 0)
    if ivb_len != len(ivb) - 4 or ivb_len % 8:
        raise ChmError("unknown context map layout")

    listing = {}
    for c in range(chunk_count):
        chunk = bytes(data[chunks_at + c * chunk_size:chunks_at + (c + 1) * chunk_size])
        if chunk[:4] == b"PMGL":
            if build_pmgl_chunk(chunk, parse_pmgl_entries(chunk, chunk_size), chunk_size, density) != chunk:
                raise ChmError("directory chunk %d is not laid out as this script writes it" % c)
            for e in parse_pmgl_entries(chunk, chunk_size):
                listing[e[0]] = c

    new_ivb = bytearray(struct.pack("<I", ivb_len))
    changed = []
    for i in range(4, len(ivb), 8):
        context, offset = struct.unpack_from("<II", ivb, i)
        recorded = c_string(strings, offset)
        topic = topic_in_file(recorded, project_dir)
        if "/" + topic not in listing:
            raise ChmError("context %d names %r, which the file does not hold" % (context, recorded))
        if topic != recorded:
            offset = len(strings)
            strings += topic.encode("utf-8") + b"\0"
            changed.append((context, topic))
        new_ivb += struct.pack("<II", context, offset)
    if not changed:
        return []

    # Both streams go to the end of the file, which is the end of content section 0.
    placed = {}
    for name, blob in (("/#IVB", bytes(new_ivb)), ("/#STRINGS", bytes(strings))):
        placed[name] = (len(data) - content0, len(blob))
        data += blob
    for c in sorted({listing[name] for name in placed}):
        at = chunks_at + c * chunk_size
        chunk = bytes(data[at:at + chunk_size])
        entries = parse_pmgl_entries(chunk, chunk_size)
        for e in entries:
            if e[0] in placed:
                e[1], (e[2], e[3]) = 0, placed[e[0]]
        data[at:at + chunk_size] = build_pmgl_chunk(chunk, entries, chunk_size, density)
    struct.pack_into("<Q", data, hs0_off + 8, len(data))

    tmp = chm + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    # Read the result back through chmls before it replaces the original.
    check_ivb = chm_stream(tmp, "/#IVB")
    check_strings = chm_stream(tmp, "/#STRINGS")
    for i in range(4, len(check_ivb), 8):
        context, offset = struct.unpack_from("<II", check_ivb, i)
        if "/" + c_string(check_strings, offset) not in listing:
            os.remove(tmp)
            raise ChmError("context %d does not point at a topic after the repair" % context)
    os.replace(tmp, chm)
    return changed


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: fix_context_map.py CHM PROJECT_DIR", file=sys.stderr)
        return 2
    try:
        changed = repair(argv[1], os.path.abspath(argv[2]))
    except (ChmError, OSError, subprocess.CalledProcessError, ValueError) as e:
        print("fix_context_map: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    for context, topic in changed:
        print("help context %d -> %s" % (context, topic))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
