"""An independent encoder and decoder of the players' packets, written from the wire format alone.

A packet is one multiplexed record: check value, header, the 16-bit packet type, then the one item as a sized
element holding nothing but the item's elements. The items: a chat message (a string list), a bare command, a
command with a 32-bit parameter, and the map command (a 16-byte record of date-time and size, the map's name, and
the map file as a compressed stream element). Packets travel in the TCP framing of wire.py.
"""

import datetime
import os
import struct
import zlib

import wire

CC_CMD, CC_CMD_WITH_PARAM, CC_MESSAGE, CC_SELECT_MAP, CC_SEND_MAP, CR_SEND_MAP = 0, 1, 2, 3, 4, 40
LAST_TYPE = 40
FILE_TYPES = (CC_SELECT_MAP, CC_SEND_MAP, CR_SEND_MAP)

# What the receivers accept: one packet's payload, and one map image inflated.
MAX_PAYLOAD = 0x200000
MAX_IMAGE = 64 << 20

frame = wire.frame
split_packets = wire.split_packets
ACK = wire.ACK


# --- elements ---------------------------------------------------------------------------------------------------


def string_list(lines):
    return wire.sized(b"".join(s.encode("latin-1") + b"\0" for s in lines))


def compressed_stream(data, level=9):
    """The compressed framing without identifier: 0, the uncompressed size, 0, then one zlib stream."""
    return wire.sized(struct.pack("<III", 0, len(data), 0) + zlib.compress(data, level))


def read_compressed(payload, limit=MAX_IMAGE):
    """The inflated bytes of a compressed stream element's payload; None when damaged or past the limit."""
    if len(payload) < 12:
        return None
    d = zlib.decompressobj()
    try:
        out = d.decompress(payload[12:], limit + 1)
    except zlib.error:
        return None
    if len(out) > limit or not d.eof:
        return None
    return out


# --- packets ----------------------------------------------------------------------------------------------------


class Packet:
    """One decoded packet: its type and the fields of its item (those of the item's class are set)."""

    def __init__(self, ptype):
        self.type = ptype
        self.lines = []  # chat message
        self.param = 0  # command with parameter
        self.map_date_time = 0.0  # map command
        self.map_file_size = 0
        self.map_name = ""
        self.image = b""
        self.image_damaged = False


def encode(ptype, item_elements=b""):
    return wire.wrap_record(struct.pack("<H", ptype) + wire.sized(item_elements))


def encode_message(*lines):
    return encode(CC_MESSAGE, string_list(lines))


def encode_param(param):
    return encode(CC_CMD_WITH_PARAM, struct.pack("<i", param))  # a fixed element: no size of its own


def encode_file(ptype, map_name, map_file_size=0, map_date_time=0.0, image=b""):
    st = struct.pack("<dq", map_date_time, map_file_size)
    return encode(ptype, wire.record(st) + wire.long_string(map_name) + compressed_stream(image))


def decode(payload, image_limit=MAX_IMAGE):
    """Reads a packet as a receiver does: short item data leaves the remaining fields at their null values.
    Raises ValueError when the check value does not match or the type word is missing."""
    r = wire.Reader(wire.unwrap_record(payload))
    ptype = struct.unpack("<H", r.take(2))[0]
    p = Packet(ptype)
    item = wire.Reader(r.sized()) if r.left() >= 4 else wire.Reader(b"")
    if ptype == CC_MESSAGE:
        if item.left() >= 4:
            p.lines = [s.decode("latin-1") for s in item.sized().split(b"\0")[:-1]]
    elif ptype == CC_CMD_WITH_PARAM:
        if item.left() >= 4:
            p.param = struct.unpack("<i", item.take(4))[0]
    elif ptype in FILE_TYPES:
        if item.left() >= 4:
            p.map_date_time, p.map_file_size = struct.unpack("<dq", (item.sized() + bytes(16))[:16])
        if item.left() >= 4:
            p.map_name = item.long_string()
        if item.left() >= 4:
            image = read_compressed(item.sized(), image_limit)
            p.image_damaged = image is None
            p.image = image or b""
    return p


# --- map files --------------------------------------------------------------------------------------------------


def date_time_of(path):
    """A file's last-write time as a day count since 30 December 1899 in local time, to 2 seconds."""
    t = datetime.datetime.fromtimestamp(os.stat(path).st_mtime)
    t = t.replace(microsecond=0, second=t.second - t.second % 2)
    delta = t - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400.0


def is_plain_map_name(name):
    """A name that may be stored or served: a file name without folder, ending in .map, no device name."""
    if not name or len(name) <= 4 or any(c in '<>:"/\\|?*' or ord(c) < 0x20 for c in name):
        return False
    if name[0] in ". " or name[-4:].lower() != ".map":
        return False
    base = name.split(".")[0].rstrip(" ").upper()
    return base not in ("CON", "PRN", "AUX", "NUL") and not (len(base) == 4 and base[:3] in ("COM", "LPT"))
