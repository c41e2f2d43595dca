"""The players' side of tolvane-cli peer on hosts of a network lab: chat, map notices, requests and storage, hostile
map packets, the game launch and a crashed player, against other copies, the independent fake peer and a Windows
copy under Wine."""

import hashlib
import json
import os
import re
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

    def test_chat_to_all_and_to_one(self):
        lab = self.lab(3)
        a, b = peers.native(lab, 0, "Alice"), peers.native(lab, 1, "Bob")
        f = peers.fake(lab, 2, "Fake")
        group = [a, b, f]
        self.all_see_all(lab, group)
        mark = self.sync(group)
        for sender, text in ((a, "hello all"), (f, "fake to all"), (b, "bob to all")):
            with self.subTest(sender=sender.label):
                sender.send("say " + text)
                own = sender.wait_for(ev("message", **{"from": sender.label}, text=text, own=True), 5,
                                      mark[sender.label])
                self.assertIsNotNone(own, sender.label)
                for other in group:
                    if other is not sender:
                        self.assertIsNotNone(other.wait_for(message(sender.label, text), 10, mark[other.label]),
                                             other.label)
        # A whisper reaches its target only: the bystander sees the sender's next line, not the whisper.
        for sender, target, bystander in ((a, f, b), (f, a, b), (b, a, f), (a, b, f)):
            with self.subTest(sender=sender.label, target=target.label):
                secret, after = f"psst {target.label} from {sender.label}", f"after {sender.label} {target.label}"
                sender.send(f"whisper {target.label} {secret}")
                self.assertIsNotNone(sender.wait_for(ev("message", **{"from": sender.label}, text=secret,
                                                        own=True), 5, mark[sender.label]))
                self.assertIsNotNone(target.wait_for(message(sender.label, secret), 10, mark[target.label]))
                sender.send("say " + after)
                self.assertIsNotNone(bystander.wait_for(message(sender.label, after), 10, mark[bystander.label]))
                self.no_event(bystander, lambda e: e.get("text") == secret, mark[bystander.label])
        # A whisper to nobody: the program's own message, and nothing sent.
        before = len(a.events)
        a.send("whisper Nobody are you there")
        self.assertIsNotNone(a.wait_for(ev("error", text="A player must be selected"), 5, before))
        self.no_event(a, ev("message", text="are you there"), before)

    def test_an_announced_map_is_fetched_by_those_who_lack_it(self):
        lab = self.lab(4)
        root = self.folder()
        path, data = self.map_file(os.path.join(root, "a"), "Castle.map", 150000)
        # Carol has the same map; Dave has another file of that name in his shared folder; Bob has nothing.
        carol_copy, _ = self.map_file(os.path.join(root, "c", "episode"), "Castle.map", 0)
        shutil.copyfile(path, carol_copy)
        other, other_data = self.map_file(os.path.join(root, "d", "MpLanMaps"), "Castle.map", 9000, b"other")
        maps = {n: os.path.join(root, n) for n in "abcd"}
        os.makedirs(maps["b"])
        a = peers.native(lab, 0, "Alice", "--maps", maps["a"])
        b = peers.native(lab, 1, "Bob", "--maps", maps["b"])
        c = peers.native(lab, 2, "Carol", "--maps", maps["c"])
        d = peers.native(lab, 3, "Dave", "--maps", maps["d"])
        group = [a, b, c, d]
        self.all_see_all(lab, group)
        mark = self.sync(group)

        a.send("notify " + path)
        notice = ev("map_notice", **{"from": "Alice"}, map="Castle.map", size=len(data))
        for p in (b, c, d):
            self.assertIsNotNone(p.wait_for(notice, 10, mark[p.label]), p.label)
        expected = {b: os.path.join(maps["b"], "MpLanMaps", "Castle.map"),
                    d: os.path.join(maps["d"], "MpLanMaps", "Castle_001.map")}
        for p, target in expected.items():
            with self.subTest(p.label):
                stored = p.wait_for(lambda e: e["event"] == "map_stored", 20, mark[p.label])
                self.assertIsNotNone(stored, (p.label, p.events[mark[p.label]:]))
                self.assertEqual((norm(stored["path"]), stored["size"]), (target, len(data)))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), data)
                # The file keeps the sender's time (kept to 2 seconds on the way).
                self.assertLess(abs(os.path.getmtime(target) - os.path.getmtime(path)), 2.5)
                self.assertIsNotNone(p.wait_for(lambda e: e["event"] == "map_current" and
                                                norm(e["path"]) == target, 5, mark[p.label]))
                # The percent received may show in between, for a map that comes in several reads.
                statuses = [e["text"] for e in p.events[mark[p.label]:] if e["event"] == "status" and
                            not re.fullmatch(r"Downloading map \d{1,2}%", e["text"])]
                self.assertEqual(statuses, ["Downloading map", "On-Line"])
                self.assertIsNotNone(a.wait_for(ev("map_requested", **{"from": p.label}, map="Castle.map",
                                                   path=path), 10, mark["Alice"]))
        with open(other, "rb") as f:
            self.assertEqual(f.read(), other_data, "an existing file is never replaced")
        # Carol has it: it becomes her current map, and she asks for nothing.
        self.assertIsNotNone(c.wait_for(lambda e: e["event"] == "map_current" and norm(e["path"]) == carol_copy,
                                        10, mark["Carol"]))
        self.assertIsNone(a.wait_for(ev("map_requested", **{"from": "Carol"}), 2, mark["Alice"]))
        self.no_event(c, ev("map_stored"), mark["Carol"])
        self.assertEqual(files_under(maps["c"]), {os.path.join("episode", "Castle.map")})
        self.assertEqual(files_under(maps["b"]), {os.path.join("MpLanMaps", "Castle.map")})

    def test_maps_between_the_fake_peer_and_a_copy(self):
        lab = self.lab(2)
        fake_maps, maps = self.folder("fake"), self.folder("alice")
        fake_map, fake_data = self.map_file(fake_maps, "Fake.map", 80000)
        served, served_data = self.map_file(os.path.join(maps, "user"), "Served.MAP", 120000)
        a = peers.native(lab, 0, "Alice", "--maps", maps)
        f = peers.fake(lab, 1, "Fake", "--maps", fake_maps)
        self.all_see_all(lab, [a, f])
        mark = self.sync([a, f])

        f.send("notify " + fake_map)
        self.assertIsNotNone(a.wait_for(ev("map_notice", **{"from": "Fake"}, map="Fake.map", size=len(fake_data)),
                                        10, mark["Alice"]))
        self.assertIsNotNone(f.wait_for(ev("map_requested", **{"from": "Alice"}, map="Fake.map", path=fake_map),
                                        10, mark["Fake"]))
        target = os.path.join(maps, "MpLanMaps", "Fake.map")
        stored = a.wait_for(ev("map_stored"), 10, mark["Alice"])
        self.assertIsNotNone(stored, a.events[mark["Alice"]:])
        self.assertEqual((norm(stored["path"]), stored["size"]), (target, len(fake_data)))
        with open(target, "rb") as fh:
            self.assertEqual(fh.read(), fake_data)

        # The copy serves a map by its name in any case, found anywhere under its map folder.
        f.send("request Alice served.map")
        req = a.wait_for(ev("map_requested", **{"from": "Fake"}, map="served.map"), 10, mark["Alice"])
        self.assertIsNotNone(req)
        self.assertEqual(norm(req["path"]), served)
        self.assertIsNotNone(f.wait_for(ev("map_file", **{"from": "Alice"}, map="Served.MAP", size=len(served_data),
                                           sha256=sha(served_data), damaged=False), 15, mark["Fake"]))
        fetched = os.path.join(fake_maps, "MpLanMaps", "Served.MAP")
        self.assertIsNotNone(f.wait_for(ev("map_stored", path=fetched, size=len(served_data)), 5, mark["Fake"]))
        with open(fetched, "rb") as fh:
            self.assertEqual(fh.read(), served_data)

    def test_hostile_map_packets_leave_no_file_and_the_copy_goes_on(self):
        lab = self.lab(2)
        root = self.folder()
        maps, fake_maps = os.path.join(root, "maps"), os.path.join(root, "fake")
        self.map_file(maps, "Own.map", 5000)
        with open(os.path.join(maps, "Tolvane.dat"), "wb") as fh:
            fh.write(b"settings")
        self.map_file(root, "x.map", 3000)  # beside the map folder, not in it
        good, _ = self.map_file(fake_maps, "good.map", 4000)
        a = peers.native(lab, 0, "Alice", "--maps", maps)
        f = peers.fake(lab, 1, "Fake", "--maps", fake_maps)
        self.all_see_all(lab, [a, f])
        mark = self.sync([a, f])
        files = files_under(root)

        # Not asked for: refused, whatever the name.
        for name in ("good.map", "../evil.map", "x.txt", "CON.map"):
            with self.subTest(unasked=name):
                f.send(f"send Alice {good} --as {name}")
                self.assertIsNotNone(a.wait_for(ev("map_refused", **{"from": "Fake"}, map=name), 10, mark["Alice"]))
        # Announced under a name that could not be stored: not asked for.
        for name in ("../evil.map", "x.txt", "CON.map", "sub/a.map"):
            with self.subTest(announced=name):
                f.send("send_raw Alice " + pw.encode_file(pw.CC_SELECT_MAP, name, 4000).hex())
                self.assertIsNotNone(a.wait_for(ev("map_notice", **{"from": "Fake"}, map=name), 10, mark["Alice"]))
        # Asked for one map, answered under another name, then with a bomb: 100 MiB of zeros in some 100 KiB.
        bomb_size = 100 << 20
        f.send("send_raw Alice " + pw.encode_file(pw.CC_SELECT_MAP, "bomb.map", bomb_size).hex())
        self.assertIsNotNone(f.wait_for(ev("map_requested", **{"from": "Alice"}, map="bomb.map", path=""), 10,
                                        mark["Fake"]))
        f.send(f"send Alice {good} --as ../bomb.map")
        self.assertIsNotNone(a.wait_for(ev("map_refused", **{"from": "Fake"}, map="../bomb.map"), 10,
                                        mark["Alice"]))
        bomb = pw.encode_file(pw.CR_SEND_MAP, "bomb.map", bomb_size, 0.0, bytes(bomb_size))
        self.assertLess(len(bomb), pw.MAX_PAYLOAD)
        f.send("send_raw Alice " + bomb.hex())
        self.assertIsNotNone(f.wait_for(ev("sent", to="Alice", bytes=len(bomb)), 10, mark["Fake"]))
        # What the same session carries next arrives after it.
        f.send("say after the bomb")
        self.assertIsNotNone(a.wait_for(message("Fake", "after the bomb"), 20, mark["Alice"]))
        # Asking for what is not a map, or outside the map folder: nothing served.
        for name in ("Tolvane.dat", "../x.map", "MpLanMaps/../Own.map", "CON.map"):
            with self.subTest(request=name):
                f.send(f"request Alice {name}")
                self.assertIsNotNone(a.wait_for(ev("map_requested", **{"from": "Fake"}, map=name, path=""), 10,
                                                mark["Alice"]))
        a.send("say still here")
        self.assertIsNotNone(f.wait_for(message("Alice", "still here"), 10, mark["Fake"]))
        f.send("say and me")
        self.assertIsNotNone(a.wait_for(message("Fake", "and me"), 10, mark["Alice"]))
        self.no_event(a, ev("map_stored"), mark["Alice"])
        self.no_event(f, ev("map_file"), mark["Fake"])
        self.assertIsNone(a.proc.poll())
        # Only the announced names that could be stored were asked for.
        asked = sorted(e["map"] for e in f.events[mark["Fake"]:] if e["event"] == "map_requested")
        self.assertEqual(asked, ["bomb.map"])
        self.assertEqual(files_under(root), files)

    def game_folder(self):
        if not os.path.exists(GAME):
            self.fail("the stand-in game is missing: " + GAME)
        game = self.folder("game")
        shutil.copy2(GAME, os.path.join(game, "duke3d_w32.exe"))
        return game

    def started_game(self, game):
        record = os.path.join(game, "stand_in_game.json")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if os.path.exists(record):
                try:
                    with open(record) as fh:
                        return json.load(fh)
                except ValueError:
                    pass  # still being written
            time.sleep(0.1)
        self.fail("the game was not started")

    def test_rock_starts_the_game_with_the_group(self):
        for fullscreen in (True, False):
            with self.subTest(fullscreen=fullscreen):
                lab = self.lab(3)
                game = self.game_folder()
                map_path, _ = self.map_file(self.folder("maps"), "Castle.map", 1000)
                ip = lab.hosts[0].ip
                extra = [] if fullscreen else ["--no-fullscreen"]
                a = peers.native(lab, 0, "Alice Smith", "--game", game, "--map", map_path, "--ip", ip, *extra)
                b, f = peers.native(lab, 1, "Bob"), peers.fake(lab, 2, "Fake")
                self.all_see_all(lab, [a, b, f])
                mark = self.sync([a, b, f])
                a.send("rock")
                exe = os.path.join(game, "duke3d_w32.exe")
                argv = ["/m", "/c1", "/i1", "-name", "Alice Smith", "-map", map_path, "-net", "mpNetCfg.txt"]
                tail = " -fullscreen" if fullscreen else ""
                launched = a.wait_for(ev("launched"), 10, mark["Alice Smith"])
                self.assertIsNotNone(launched, a.events[mark["Alice Smith"]:])
                self.assertEqual(launched, dict(launched, folder=game, command_line=(
                    f'"{exe}" /m /c1 /i1 -name "Alice Smith" -map "{map_path}" -net mpNetCfg.txt{tail}')))
                started = self.started_game(game)
                self.assertEqual(started["argv"], argv + (["-fullscreen"] if fullscreen else []))
                self.assertEqual(started["folder"], game)
                self.assertEqual(started["net_cfg"], f"interface {ip}:8500\r\nmode peer\r\nbroadcast 2\r\n")
                for p in (b, f):
                    self.assertIsNotNone(p.wait_for(message("Alice Smith", "Has launched multiplay map Castle"), 10,
                                                    mark[p.label]))
                lab.close()

    def test_rock_with_nobody_on_line_plays_the_map_alone(self):
        lab = self.lab(1)
        game = self.game_folder()
        map_path, _ = self.map_file(self.folder("maps"), "Solo.map", 1000)
        a = peers.native(lab, 0, "Alice", "--game", game, "--map", map_path, "--ip", lab.hosts[0].ip,
                         "--no-fullscreen")
        self.assertIsNotNone(a.wait_for(ev("started"), 10))
        a.send("rock")
        launched = a.wait_for(ev("launched"), 10)
        self.assertIsNotNone(launched, a.events)
        exe = os.path.join(game, "duke3d_w32.exe")
        self.assertEqual((launched["command_line"], launched["folder"]), (f'"{exe}" -map "{map_path}"', game))
        started = self.started_game(game)
        self.assertEqual((started["argv"], started["folder"], started["net_cfg"]), (["-map", map_path], game, ""))
        self.assertFalse(os.path.exists(os.path.join(game, "mpNetCfg.txt")))

    def test_a_killed_copy_leaves_the_lists_of_the_others(self):
        lab = self.lab(3)
        a, b, c = (peers.native(lab, i, n) for i, n in enumerate(("Alice", "Bob", "Carol")))
        self.all_see_all(lab, [a, b, c])
        self.sync([a, b, c])
        os.killpg(c.proc.pid, signal.SIGKILL)
        c.proc.wait(10)
        for p, other in ((a, b), (b, a)):
            want = [(other.label, other.host.ip)]
            self.assertEqual(p.wait_members(set(want), 60), want, p.label)
        # The two left still talk.
        a.send("say just us")
        self.assertIsNotNone(b.wait_for(message("Alice", "just us"), 10))

    def test_chat_with_a_windows_copy(self):
        if not os.path.exists(peers.CLI_EXE):
            print(f"\n*** Windows copy NOT RUN: {peers.CLI_EXE or 'tolvane-cli.exe'} is missing "
                  "(build the 64-bit Windows tree) ***\n", file=sys.stderr)
            self.skipTest("no Windows build")
        lab = self.lab(2)
        a = peers.native(lab, 0, "Alice")
        w = peers.wine(lab, 1, "Wendy", self.folder())
        self.all_see_all(lab, [a, w], 90)
        mark = self.sync([a, w])
        a.send("say hello windows")
        self.assertIsNotNone(w.wait_for(message("Alice", "hello windows"), 15, mark["Wendy"]))
        w.send("say hello linux")
        self.assertIsNotNone(a.wait_for(message("Wendy", "hello linux"), 15, mark["Alice"]))


if __name__ == "__main__":
    unittest.main()
