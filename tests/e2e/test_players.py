"""The players' side of tolvane-cli peer on hosts of a network lab: chat, map notices, requests and storage, hostile
map packets, the game launch and a crashed player, against other copies, the independent fake peer and a Windows
copy under Wine."""

import hashlib
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402
import player_wire as pw  # noqa: E402

GAME = os.environ.get("TOLVANE_STAND_IN_GAME", "")


def setUpModule():
    peers.announce_if_not_run()


def ev(name, **fields):
    """An event of that name whose fields have those values."""
    return lambda e: e.get("event") == name and all(e.get(k) == v for k, v in fields.items())


def message(sender, text):
    return lambda e: e.get("event") == "message" and e.get("from") == sender and e.get("text") == text and \
        not e.get("own")


def sha(data):
    return hashlib.sha256(data).hexdigest()


def files_under(root):
    """Every file below root, as paths relative to it."""
    out = set()
    for folder, _dirs, files in os.walk(root):
        out.update(os.path.relpath(os.path.join(folder, f), root) for f in files)
    return out


def norm(path):
    return os.path.normpath(path) if path else path


class Players(peers.LabTest):
    def folder(self, *parts):
        """A fresh temporary folder, removed after the test."""
        root = tempfile.mkdtemp(prefix="tolvane-players-")
        self.addCleanup(shutil.rmtree, root, True)
        path = os.path.join(root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def map_file(self, folder, name, size, seed=b""):
        data = (hashlib.sha256(seed + name.encode()).digest() * (size // 32 + 1))[:size]
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def all_see_all(self, lab, group, timeout=40):
        """Waits until every peer lists every other (by name and address)."""
        for p in group:
            want = {(o.label, o.host.ip) for o in group if o is not p}
            self.assertEqual(p.wait_members(want, timeout), sorted(want), (p.label, p.stderr[-5:]))

    def sync(self, group):
        """Every peer's chat reaches every other: the players' sessions are up. Says numbered lines until one
        arrives everywhere."""
        for s in group:
            others = [o for o in group if o is not s]
            for k in range(60):
                text = f"sync {s.label} {k}"
                s.send("say " + text)
                if all(o.wait_for(message(s.label, text), 0.5) for o in others):
                    break
            else:
                self.fail(f"the chat of {s.label} never reached everyone")
        return {p.label: len(p.events) for p in group}

    def no_event(self, peer, pred, start):
        hits = [e for e in peer.events[start:] if pred(e)]
        self.assertEqual(hits, [], peer.label)

    def test_the_fake_peer_chats_and_exchanges_a_map_with_itself(self):
        # The harness first: two independent peers, no copy of the program.
        lab = self.lab(2)
        maps1, maps2 = self.folder("m1"), self.folder("m2")
        path, data = self.map_file(maps1, "Fake.map", 70000)
        f1 = peers.fake(lab, 0, "F1", "--maps", maps1)
        f2 = peers.fake(lab, 1, "F2", "--maps", maps2)
        self.all_see_all(lab, [f1, f2])
        mark = self.sync([f1, f2])
        f2.send("whisper F1 just you")
        self.assertIsNotNone(f1.wait_for(message("F2", "just you"), 10, mark["F1"]))
        f1.send("notify " + path)
        self.assertIsNotNone(f2.wait_for(ev("map_notice", **{"from": "F1"}, map="Fake.map", size=len(data)), 10))
        f2.send("request F1 Fake.map")
        self.assertIsNotNone(f1.wait_for(ev("map_requested", **{"from": "F2"}, map="Fake.map", path=path), 10))
        self.assertIsNotNone(f2.wait_for(ev("map_file", **{"from": "F1"}, map="Fake.map", size=len(data),
                                            sha256=sha(data), damaged=False), 10))
        stored = os.path.join(maps2, "MpLanMaps", "Fake.map")
        self.assertIsNotNone(f2.wait_for(ev("map_stored", path=stored, size=len(data)), 10))
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main()
