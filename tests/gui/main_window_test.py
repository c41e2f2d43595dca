#!/usr/bin/env python3
"""Tolvane.exe's main window under Wine on Xvfb, driven from outside as a player drives it: keys and clicks through
xdotool, what the window shows read with win_probe.exe, and copies of `tolvane-cli peer` on the hosts of a network
lab as the other players.

    main_window_test.py --build-dir build/win64 --cli build/native/cli/tolvane-cli

The launcher runs on a lab host (a network namespace of its own), so the test needs root; without it, or without
the tools of the gui tier or the Windows build, it is skipped (exit 77). Screenshots go to BUILD_DIR/gui/main/.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import guilib  # noqa: E402
import netlab  # noqa: E402
import peers  # noqa: E402

ARGS = None
MAIN_TITLE = "Duke 3d w32 - Multiplay and Map Launcher"
MAIN_CLASS = "TF_Tolvane"
SPLASH_CLASS = "TF_Splash"

# Control identifiers of the main window (app/win/main_ids.h).
EB_MEMBERNAME, P_STATUS, SG_MEMBERS, P_MAPFILENAME = 1101, 1104, 1105, 1107
M_RXMESSAGES, RB_PRIVATE, CB_MSGTOSEND = 1115, 1117, 1119


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def poll(pred, timeout, step=0.1):
    """The first true value of pred() within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


class Launcher:
    """A prefix with Tolvane.exe's configuration, a game folder with the stand-in game, and a map folder."""

    def __init__(self, name, dpi=96):
        self.out = os.path.join(ARGS.build_dir, "gui", "main", name)
        shutil.rmtree(self.out, ignore_errors=True)
        self.game = os.path.join(self.out, "game")
        self.maps = os.path.join(self.out, "maps")
        os.makedirs(self.game)
        os.makedirs(self.maps)
        shutil.copy2(os.path.join(ARGS.build_dir, "tests", "bin", "stand_in_game.exe"),
                     os.path.join(self.game, "duke3d_w32.exe"))
        self.prefix = guilib.prepare_prefix(os.path.join(self.out, "prefix"), dpi=dpi)
        self.log = os.path.join(self.out, "wine.log")
        self.exe = os.path.join(ARGS.build_dir, "app", "win", "Tolvane.exe")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def configure(self, *settings):
        """Writes settings (KEY=VALUE, as `tolvane-cli config set` takes them) into the launcher's data file."""
        subprocess.run([guilib.WINE_RUN, os.path.join(ARGS.build_dir, "cli", "tolvane-cli.exe"), "config", "set",
                        "Duke3dInstallFolder=" + windows_path(self.game), "Duke3dMapFolder=" + windows_path(self.maps),
                        "sT.ShowFirstTimeHelp=false", *settings],
                       env=self.env, check=True, stdout=subprocess.DEVNULL, timeout=300)
        guilib.stop_wineserver(self.prefix)

    def data_file(self):
        found = [f for f in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Local",
                                                   "Parvex", "*")) if os.path.basename(f).lower() == "tolvane.dat"]
        assert len(found) == 1, found
        return found[0]

    def stored(self):
        """The configuration record as the launcher left it."""
        done = subprocess.run([ARGS.cli, "config", "show", "--file", self.data_file()], check=True,
                              stdout=subprocess.PIPE, timeout=60)
        return json.loads(done.stdout)

    def probe(self, *args):
        """win_probe's answer, run in the program's prefix (so its wineserver and display)."""
        done = subprocess.run([guilib.WINE_RUN, os.path.join(ARGS.build_dir, "tests", "bin", "win_probe.exe"), *args],
                              env=self.run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return json.loads(done.stdout or b"{}")

    def windows(self):
        return self.probe("windows").get("windows", [])

    def dump(self):
        d = self.probe("dump", MAIN_TITLE)
        if "children" in d:
            d["by_id"] = {c["id"]: c for c in d["children"]}
        return d

    def start(self, display, wrapper=None, args=("/NoInstall",)):
        self.run_env = dict(display.env(), WINEPREFIX=self.prefix, WINEDEBUG="-all")
        return guilib.start(self.exe, list(args), display, self.prefix, log=self.log, env={"WINEDEBUG": "-all"},
                            cwd=self.out, wrapper=wrapper)

    def shot(self, display, name):
        path = display.screenshot(os.path.join(self.out, name + ".png"))
        print("screenshot:", path, flush=True)
        return path


def control_centre(control):
    x, y, w, h = control["rect"]
    return x + w // 2, y + h // 2


def click_at(display, x, y):
    display.xdotool("mousemove", str(x), str(y), "click", "1")


def lab_wrapper(lab, index):
    return ["ip", "netns", "exec", lab.hosts[index].netns]


def close_window(app, win):
    """Options > Exit from the keyboard; returns the program's exit code, or None when it did not end in 30 s."""
    win.click(120, 8)  # the caption: a game started meanwhile may have taken the activation
    win.key("alt+o")
    time.sleep(0.5)
    win.key("x")
    try:
        return app.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        path = app.display.screenshot(os.path.join(ARGS.build_dir, "gui", "main", "not_closed.png"))
        print("the window did not close; screenshot:", path, flush=True)
        return None


class MainWindowTest(unittest.TestCase):
    def setUp(self):
        self.lab_obj = None

    def lab(self, n):
        lab = netlab.Lab(n).__enter__()
        self.addCleanup(lab.close)
        return lab

    def observe_start(self, launcher, app, timeout=90):
        """Polls the visible windows from the start until the main window shows: (splash seen, seconds between the
        first window and the main window)."""
        splash_seen, first = False, None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            classes = {w["class"] for w in launcher.windows()}
            if classes and first is None:
                first = time.monotonic()
            splash_seen |= SPLASH_CLASS in classes
            if MAIN_CLASS in classes:
                return splash_seen, time.monotonic() - first
            if app.proc.poll() is not None:
                self.fail("the launcher ended before its window showed")
            time.sleep(0.05)
        self.fail("the main window did not show")

    def test_first_start_shows_the_splash_then_a_new_player_searching(self):
        launcher = Launcher("first")
        launcher.configure()
        lab = self.lab(1)
        with guilib.Display() as display:
            with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                splash, after = self.observe_start(launcher, app)
                self.assertTrue(splash, "a first start shows the splash")
                self.assertGreater(after, 2.0, "the splash stays about 3 s")
                d = launcher.dump()
                c = d["by_id"]
                self.assertEqual(d["title"], MAIN_TITLE)
                self.assertEqual(c[EB_MEMBERNAME]["text"], "New player")
                self.assertEqual(c[P_STATUS]["text"].strip(), "Searching")
                self.assertEqual([r["cells"] for r in c[SG_MEMBERS]["rows"]], [["", ""]], "one empty row")
                launcher.shot(display, "first_start")
                win = app.wait_window(MAIN_TITLE)
                self.assertEqual(close_window(app, win), 0)
        rec = launcher.stored()
        self.assertEqual(rec["sT"]["LaunchCount"], 1)
        self.assertEqual(rec["NetGroupCfgR"]["UnitId"], "New player")

    def test_the_splash_shows_on_launches_6_and_9_not_7_and_10(self):
        lab = self.lab(1)
        for stored, shown in ((5, True), (6, False), (8, True), (9, False)):
            with self.subTest(launch=stored + 1):
                launcher = Launcher(f"splash{stored + 1}")
                launcher.configure(f"sT.LaunchCount={stored}", "NetGroupCfgR.UnitId=Sam")
                with guilib.Display() as display:
                    with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                        splash, after = self.observe_start(launcher, app)
                        self.assertEqual(splash, shown)
                        if not shown:
                            self.assertLess(after, 2.0)
                        self.assertEqual(close_window(app, app.wait_window(MAIN_TITLE)), 0)
                self.assertEqual(launcher.stored()["sT"]["LaunchCount"], stored + 1)

    def test_placement_stored_or_centred_when_never_saved(self):
        lab = self.lab(1)
        cases = (("never saved", ["sT.Mainltwh.Width=0", "sT.RestoreSizePos=true"], None),
                 ("stored", ["sT.Mainltwh.Left=60", "sT.Mainltwh.Top=50", "sT.Mainltwh.Width=640",
                             "sT.Mainltwh.Height=560", "sT.RestoreSizePos=true"], [60, 50, 640, 560]))
        for name, settings, rect in cases:
            with self.subTest(name):
                launcher = Launcher("place-" + name.replace(" ", "-"))
                launcher.configure("sT.LaunchCount=6", *settings)
                with guilib.Display() as display:
                    with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                        win = app.wait_window(MAIN_TITLE, timeout=90)
                        d = poll(lambda: (lambda d: d if "rect" in d else None)(launcher.dump()), 10)
                        x, y, w, h = d["rect"]
                        if rect is None:
                            # Centred on the 1280 x 1024 screen (its work area), give or take a pixel.
                            self.assertAlmostEqual(x + w / 2, 640, delta=2)
                            self.assertAlmostEqual(y + h / 2, 512, delta=2)
                        else:
                            self.assertEqual([x, y, w, h], rect)
                        self.assertEqual(close_window(app, win), 0)
                saved = launcher.stored()["sT"]["Mainltwh"]
                self.assertEqual([saved["Left"], saved["Top"], saved["Width"], saved["Height"]], [x, y, w, h])

    def test_layout_at_96_and_144_dpi(self):
        """Every control inside the client area and none over another, at the first size and at the smallest, with
        the client area never below 476 x 440 scaled; screenshots of both for a person to look at."""
        lab = self.lab(1)
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                launcher = Launcher(f"layout{dpi}", dpi=dpi)
                launcher.configure("sT.LaunchCount=6", "NetGroupCfgR.UnitId=Someone with a long name",
                                   "sT.Mainltwh.Width=0")
                with guilib.Display() as display:
                    with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                        win = app.wait_window(MAIN_TITLE, timeout=90)
                        self.assertIsNotNone(poll(lambda: launcher.dump().get("by_id"), 10))
                        self.assert_laid_out(launcher.dump(), dpi)
                        launcher.shot(display, "first_size")
                        # Dragging the frame's corner far in: the window stops at its smallest size.
                        x, y, w, h = launcher.dump()["rect"]
                        display.xdotool("mousemove", str(x + w - 2), str(y + h - 2), "mousedown", "1")
                        display.xdotool("mousemove", str(x + 100), str(y + 100))
                        display.xdotool("mouseup", "1")
                        d = poll(lambda: (lambda d: d if d.get("rect", [0, 0, w, h])[2] < w else None)(
                            launcher.dump()), 10)
                        self.assertIsNotNone(d, "the frame could not be dragged")
                        self.assert_laid_out(d, dpi)
                        launcher.shot(display, "smallest")
                        self.assertEqual(close_window(app, win), 0)

    def assert_laid_out(self, d, dpi):
        cx, cy, cw, ch = d["client"]
        self.assertGreaterEqual(cw, 476 * dpi // 96 - 1)
        self.assertGreaterEqual(ch, 440 * dpi // 96 - 1)
        # The window's own controls; a list view's header and a combo box's edit lie inside their control.
        controls = [c for c in d["children"] if 1100 <= c["id"] <= 1199 and c["visible"]]
        self.assertEqual(len(controls), 21)
        for c in controls:
            x, y, w, h = c["rect"]
            self.assertTrue(cx <= x and cy <= y and x + w <= cx + cw and y + h <= cy + ch,
                            (c["id"], c["text"], c["rect"], d["client"]))
        for i, a in enumerate(controls):
            for b in controls[i + 1:]:
                ax, ay, aw, ah = a["rect"]
                bx, by, bw, bh = b["rect"]
                overlap = ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah
                self.assertFalse(overlap, (a["id"], a["text"], a["rect"], b["id"], b["text"], b["rect"]))

    def test_a_map_chosen_in_the_dialog_then_again_from_the_recent_menu(self):
        lab = self.lab(1)
        launcher = Launcher("choose")
        launcher.configure("sT.LaunchCount=6", "NetGroupCfgR.UnitId=Chooser")
        os.makedirs(os.path.join(launcher.maps, "Episode 1"))
        first = os.path.join(launcher.maps, "Episode 1", "Roch.map")
        second = os.path.join(launcher.maps, "Hive.map")
        for path in (first, second):
            with open(path, "wb") as f:
                f.write(b"map bytes")
        with guilib.Display() as display:
            with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                win = app.wait_window(MAIN_TITLE, timeout=90)
                d = poll(lambda: launcher.dump().get("by_id"), 10)
                self.assertFalse(d[1110]["enabled"], "no map yet: nothing to notify")

                def choose(path):
                    click_at(display, *control_centre(launcher.dump()["by_id"][1108]))  # the folder button
                    dialog = app.wait_window("Open", timeout=30)
                    dialog.type(windows_path(path))
                    dialog.key("Return")
                    self.assertIsNotNone(poll(lambda: launcher.dump()["by_id"][P_MAPFILENAME]["text"] ==
                                              " " + os.path.basename(path), 15), launcher.dump()["by_id"][1107])
                choose(first)
                choose(second)
                self.assertTrue(launcher.dump()["by_id"][1110]["enabled"], "a chosen map can be notified")
                # The recent menu: folders 0 and 1, a separator, then the files newest first, A and B.
                click_at(display, *control_centre(launcher.dump()["by_id"][1109]))
                time.sleep(1)
                launcher.shot(display, "recent_menu")
                for key in ("Down", "Down", "Down", "Down", "Return"):  # 0, 1, A (Hive), B (Roch)
                    win.key(key)
                self.assertIsNotNone(poll(lambda: launcher.dump()["by_id"][P_MAPFILENAME]["text"] == " Roch.map",
                                          15), launcher.dump()["by_id"][P_MAPFILENAME])
                self.assertEqual(close_window(app, win), 0)
        rec = launcher.stored()
        self.assertEqual(rec["CurrentMapFileName"], windows_path(first))
        self.assertEqual(rec["MpMapReOpenList"], ["\\" + windows_path(os.path.dirname(first)),
                                                  "\\" + windows_path(launcher.maps), windows_path(first),
                                                  windows_path(second)])

    def test_a_second_copy_hands_over_to_the_first_and_ends(self):
        launcher = Launcher("second")
        launcher.configure("sT.LaunchCount=6", "NetGroupCfgR.UnitId=Solo")
        lab = self.lab(2)
        other = peers.native(lab, 1, "Watcher")
        with guilib.Display() as display:
            with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                win = app.wait_window(MAIN_TITLE, timeout=90)
                self.assertIsNotNone(other.wait_members({("Solo", lab.hosts[0].ip)}, 30))
                # The second copy joins the first one's wineserver, and so its network.
                second = subprocess.Popen([guilib.WINE_RUN, launcher.exe, "/NoInstall"], env=launcher.run_env,
                                          cwd=launcher.out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(second.wait(timeout=60), 0)
                mains = [w for w in launcher.windows() if w["class"] == MAIN_CLASS]
                self.assertEqual(len(mains), 1, "the first copy goes on, alone")
                # The second copy never started: the group never saw a second member.
                time.sleep(2)
                self.assertEqual(other.latest_members(), [("Solo", lab.hosts[0].ip)])
                self.assertEqual(close_window(app, win), 0)
        self.assertEqual(launcher.stored()["sT"]["LaunchCount"], 7, "only the first copy counts and saves")
        other.quit()

    def test_players_chat_a_map_and_lets_rock_with_two_peers(self):
        lab = self.lab(3)
        launcher = Launcher("players")
        ip = lab.hosts[0].ip
        launcher.configure("sT.LaunchCount=6", "NetGroupCfgR.UnitId=Alice", "OurIpStr=" + ip,
                           "sT.FullScreen=false")
        served = os.path.join(launcher.out, "served")
        os.makedirs(served)
        castle = os.path.join(served, "Castle.map")
        data = bytes((i * 7 + i // 300) % 251 for i in range(300000))
        with open(castle, "wb") as f:
            f.write(data)
        bob = peers.native(lab, 1, "Bob")
        carol = peers.native(lab, 2, "Carol", "--maps", served)
        with guilib.Display() as display:
            with launcher.start(display, wrapper=lab_wrapper(lab, 0)) as app:
                win = app.wait_window(MAIN_TITLE, timeout=90)

                # Both players in the grid.
                def rows():
                    d = launcher.dump()
                    return d.get("by_id", {}).get(SG_MEMBERS, {}).get("rows", [])
                want = sorted([[" Bob", " " + lab.hosts[1].ip], [" Carol", " " + lab.hosts[2].ip]])
                self.assertIsNotNone(poll(lambda: sorted(r["cells"] for r in rows()) == want, 30), rows())
                for p in (bob, carol):
                    self.assertIsNotNone(p.wait_members({("Alice", ip), *(
                        (q.label, q.host.ip) for q in (bob, carol) if q is not p)}, 30))
                self.assertEqual(launcher.dump()["by_id"][P_STATUS]["text"].strip(), "On-Line")
                launcher.shot(display, "players")

                # A line typed into the chat box and Enter: echoed, and both players have it.
                d = launcher.dump()
                click_at(display, *control_centre(d["by_id"][CB_MSGTOSEND]))
                win.type("hello from the window")
                win.key("Return")
                for p in (bob, carol):
                    self.assertIsNotNone(p.wait_for(lambda e: e["event"] == "message" and e["from"] == "Alice" and
                                                    e["text"] == "hello from the window", 15), p.label)
                bob.send("say hi Alice")

                def chat():
                    return launcher.dump()["by_id"][M_RXMESSAGES]["text"]
                self.assertIsNotNone(poll(lambda: "Bob: hi Alice" in chat(), 15), chat())
                self.assertIn("Alice: hello from the window", chat())

                # A private line to the highlighted player reaches only him.
                bob_row = next(r for r in rows() if r["cells"][0] == " Bob")
                click_at(display, *control_centre(bob_row))
                win.key("alt+v")
                click_at(display, *control_centre(launcher.dump()["by_id"][CB_MSGTOSEND]))
                win.key("ctrl+a")
                win.type("just for Bob")
                win.key("Return")
                self.assertIsNotNone(bob.wait_for(lambda e: e["event"] == "message" and e["text"] == "just for Bob",
                                                  15), (launcher.dump()["by_id"][RB_PRIVATE], chat(), rows()))
                time.sleep(1)
                self.assertIsNone(carol.wait_for(lambda e: e["event"] == "message" and e["text"] == "just for Bob",
                                                 0))

                # Carol announces her map: the launcher fetches it into its shared folder and makes it current.
                carol.send("notify " + castle)
                stored = os.path.join(launcher.maps, "MpLanMaps", "Castle.map")
                self.assertIsNotNone(poll(lambda: os.path.exists(stored) and os.path.getsize(stored) == len(data),
                                          30), "the map did not arrive")
                with open(stored, "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertIsNotNone(poll(lambda: launcher.dump()["by_id"][P_MAPFILENAME]["text"] ==
                                          " Castle.map", 15))
                self.assertEqual(launcher.dump()["by_id"][P_STATUS]["text"].strip(), "On-Line")
                launcher.shot(display, "map_received")

                # Lets Rock: the others are told, and the game starts with the group's switches and network file.
                win.key("alt+r")
                record = os.path.join(launcher.game, "stand_in_game.json")
                self.assertIsNotNone(poll(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
                                          30), "the game was not started")
                with open(record) as f:
                    started = json.load(f)
                map_arg = windows_path(stored)
                self.assertEqual(started["argv"], ["/m", "/c1", "/i1", "-name", "Alice", "-map", map_arg, "-net",
                                                   "mpNetCfg.txt"])
                self.assertEqual(started["net_cfg"], f"interface {ip}:8500\r\nmode peer\r\nbroadcast 2\r\n")
                self.assertEqual(started["folder"].rstrip("\\").lower(), windows_path(launcher.game).lower())
                for p in (bob, carol):
                    self.assertIsNotNone(p.wait_for(lambda e: e["event"] == "message" and e["from"] == "Alice" and
                                                    e["text"] == "Has launched multiplay map Castle", 15),
                                         (p.label, p.events[-12:], chat()))

                # Closing leaves the group within its 5 s: the others see Alice go.
                marks = {p.label: len(p.events) for p in (bob, carol)}
                t0 = time.monotonic()
                self.assertEqual(close_window(app, win), 0)
                closed = time.monotonic() - t0
                self.assertLess(closed, 15)
                for p in (bob, carol):
                    self.assertIsNotNone(p.wait_for(lambda e: e["event"] == "member_left" and e["name"] == "Alice",
                                                    10, marks[p.label]), p.label)
        rec = launcher.stored()
        self.assertEqual(rec["CurrentMapFileName"], windows_path(stored))
        self.assertIn("hello from the window", rec["MsgTextList"])
        for p in (bob, carol):
            p.quit()


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True, help="the 64-bit Windows build tree")
    ap.add_argument("--cli", required=True, help="the native tolvane-cli (the other players)")
    ARGS, rest = ap.parse_known_args()
    ARGS.build_dir = os.path.abspath(ARGS.build_dir)
    peers.CLI = os.path.abspath(ARGS.cli)
    missing = guilib.missing_tools()
    lab = netlab.available()
    needed = [os.path.join(ARGS.build_dir, p) for p in ("app/win/Tolvane.exe", "tests/bin/win_probe.exe",
                                                        "cli/tolvane-cli.exe", "tests/bin/stand_in_game.exe")]
    absent = [p for p in needed if not os.path.exists(p)]
    if missing or lab or absent:
        print(f"\n*** gui main window NOT RUN: {missing or lab or absent} ***\n", file=sys.stderr)
        return 77
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
