"""The test peers' codec of the players' packets against bytes the program's records write and read.

The golden hex is shared with tests/group/player_messages_test.cpp; the seed corpus of the packet fuzz target was
written by the program's records too. Needs no lab: a unit test.
"""

import os
import struct
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import player_wire as pw  # noqa: E402

CORPUS = os.path.join(HERE, "..", "..", "fuzz", "corpus", "lg_comm")


def h(text):
    return bytes.fromhex(text)


CHAT = h("10 4e 00 a1 02 02 02 00 0e 00 00 00 0a 00 00 00 67 67 20 72 65 61 64 79 3f 00")
PARAM = h("73 c3 0d c2 02 02 01 00 04 00 00 00 fe ff ff ff")
SELECT_MAP = h("59 41 f9 22 02 02 03 00 39 00 00 00 10 00 00 00 00 00 00 00 10 f9 e5 40 "
               "40 e2 01 00 00 00 00 00 09 00 00 00 45 31 4c 31 2e 4d 41 50 00 "
               "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 78 da 03 00 00 00 00 01")
SEND_MAP = h("90 0f 71 23 02 02 28 00 4b 00 00 00 10 00 00 00 00 00 00 00 10 f9 e5 40 "
             "18 00 00 00 00 00 00 00 09 00 00 00 54 69 6e 79 2e 6d 61 70 00 "
             "26 00 00 00 00 00 00 00 18 00 00 00 00 00 00 00 78 da 73 0a f5 f4 71 51 c8 4d "
             "2c 50 c8 cc 4d 4c 4f 55 60 80 02 00 52 6a 05 12")
TINY = b"BUILD map image " + bytes(8)


def corpus(name):
    with open(os.path.join(CORPUS, name), "rb") as f:
        return f.read()[1:]  # the fuzz target's control byte


class PlayerWire(unittest.TestCase):
    def test_encoding_gives_the_programs_bytes(self):
        for name, made, golden in (
                ("chat", pw.encode_message("gg ready?"), CHAT),
                ("param", pw.encode_param(-2), PARAM),
                ("select map", pw.encode_file(pw.CC_SELECT_MAP, "E1L1.MAP", 123456, 45000.5), SELECT_MAP),
                ("reserved type", pw.encode(7), corpus("type_7")),
                ("bare command", pw.encode(pw.CC_CMD), corpus("type_0")),
        ):
            with self.subTest(name):
                self.assertEqual(made.hex(" "), golden.hex(" "))
        # A map file: all but the deflate data must agree byte for byte (another zlib may deflate differently).
        made = pw.encode_file(pw.CR_SEND_MAP, "Tiny.map", 24, 45000.5, TINY)
        zlib_at = SEND_MAP.index(b"\x78\xda")
        self.assertEqual(made[4:zlib_at], SEND_MAP[4:zlib_at])
        self.assertEqual(zlib.decompress(made[zlib_at:]), TINY)

    def test_decoding_the_programs_packets(self):
        cases = [
            # name, bytes, type, lines, (date, size, map name), image length
            ("chat", CHAT, pw.CC_MESSAGE, ["gg ready?"], None, 0),
            ("seed chat", corpus("message"), pw.CC_MESSAGE, ["gg ready?"], None, 0),
            ("select map", SELECT_MAP, pw.CC_SELECT_MAP, [], (45000.5, 123456, "E1L1.MAP"), 0),
            ("seed select map", corpus("file_3"), pw.CC_SELECT_MAP, [], (39435.98, 4096, "E1L1.MAP"), 0),
            ("seed request", corpus("file_4"), pw.CC_SEND_MAP, [], (39435.98, 4096, "E1L1.MAP"), 0),
            ("seed map file", corpus("file_40"), pw.CR_SEND_MAP, [], (39435.98, 4096, "E1L1.MAP"), 4096),
            ("send map", SEND_MAP, pw.CR_SEND_MAP, [], (45000.5, 24, "Tiny.map"), 24),
        ]
        for name, data, ptype, lines, fields, image_len in cases:
            with self.subTest(name):
                p = pw.decode(data)
                self.assertEqual(p.type, ptype)
                self.assertEqual(p.lines, lines)
                if fields:
                    self.assertEqual((p.map_date_time, p.map_file_size, p.map_name), fields)
                self.assertEqual(len(p.image), image_len)
                self.assertFalse(p.image_damaged)
        self.assertEqual(pw.decode(SEND_MAP).image, TINY)
        self.assertEqual(pw.decode(corpus("param")).param, 42)
        self.assertEqual(pw.decode(PARAM).param, -2)

    def test_a_damaged_packet_or_image_is_told_apart(self):
        with self.assertRaises(ValueError):
            pw.decode(CHAT[:-1] + b"!")  # check value no longer matches
        with self.assertRaises(ValueError):
            pw.decode(pw.encode(0)[:6])  # no type word
        # An image that inflates past the bound reads as damaged and empty; one at the bound reads whole.
        for size, damaged in ((1 << 20, False), ((1 << 20) + 1, True)):
            with self.subTest(size):
                p = pw.decode(pw.encode_file(pw.CR_SEND_MAP, "z.map", size, 0.0, bytes(size)), image_limit=1 << 20)
                self.assertEqual((p.image_damaged, len(p.image)), (damaged, 0 if damaged else size))
        # A zlib stream cut short.
        cut = struct.pack("<III", 0, 4096, 0) + zlib.compress(os.urandom(4096), 9)[:-40]
        elements = pw.wire.record(struct.pack("<dq", 0.0, 4096)) + pw.wire.long_string("t.map") + pw.wire.sized(cut)
        p = pw.decode(pw.encode(pw.CR_SEND_MAP, elements))
        self.assertTrue(p.image_damaged)

    def test_framing(self):
        self.assertEqual(pw.frame(b"abc"), b"\x02\x03\x00\x00\x80abc")
        self.assertEqual(pw.frame(b"abc", ask_ack=False), b"\x02\x03\x00\x00\x00abc")
        stream = b"junk" + pw.frame(CHAT) + pw.ACK + pw.frame(b"", ask_ack=False) + pw.frame(SELECT_MAP)[:9]
        packets, rest = pw.split_packets(stream)
        self.assertEqual(packets, [(CHAT, True), (b"", False)])
        self.assertEqual(rest, pw.frame(SELECT_MAP)[:9])

    def test_plain_map_names(self):
        for name, plain in (("E1L1.MAP", True), ("my map.map", True), ("../evil.map", False), ("x.txt", False),
                            ("CON.map", False), ("com1.map", False), ("a\\b.map", False), (".map", False),
                            ("Tolvane.dat", False), (".hidden.map", False), ("c:x.map", False)):
            with self.subTest(name):
                self.assertEqual(pw.is_plain_map_name(name), plain)


if __name__ == "__main__":
    unittest.main()
