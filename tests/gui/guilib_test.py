#!/usr/bin/env python3
"""The gui harness checked on a small window of its own (gui_probe.exe) under Wine on Xvfb: the window is found by
its title, a click and typed text reach it (its title echoes the text), keys reach it, screenshots have the window's
size, F1 writes the help file the probe carries (stamped as the launcher stamps it) and opens it at the first-start
page, and a prefix made at 144 DPI shows the same dialog half as large again as at 96.

    guilib_test.py --probe build/win64/tests/bin/gui_probe.exe --build-dir build/win64

Screenshots go to BUILD_DIR/gui/harness/.
"""

import argparse
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guilib  # noqa: E402

ARGS = None
TITLE = "Tolvane GUI probe"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG file"
    return struct.unpack(">II", head[16:24])


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(ARGS.build_dir, "gui", "harness")
        os.makedirs(self.out, exist_ok=True)

    def start_probe(self, display, dpi, help_file, log):
        prefix = guilib.prepare_prefix(os.path.join(self.out, "prefix%d" % dpi), dpi=dpi)
        return guilib.start(ARGS.probe, [windows_path(help_file)], display, prefix, log=log,
                            env={"WINEDEBUG": "+itss"})

    def test_probe_window_typing_keys_screenshots_and_help(self):
        help_file = os.path.join(self.out, "Tolvane.chm")
        if os.path.exists(help_file):
            os.remove(help_file)
        log = os.path.join(self.out, "probe96.log")
        if os.path.exists(log):
            os.remove(log)
        with guilib.Display() as display:
            with self.start_probe(display, 96, help_file, log) as app:
                win = app.wait_window(TITLE, timeout=60)
                x, y, w, h = win.geometry()
                self.assertGreater(w, 200)
                self.assertGreater(h, 100)
                self.assertIsNone(display.find_window(TITLE + " - hello"), "typed text before typing")

                win.click(w // 2, h // 2)  # the text box fills the middle of the window
                win.type("hello Tolvane")
                win = app.wait_window(TITLE + " - hello Tolvane", timeout=15)
                win.key("BackSpace", "BackSpace")
                win = app.wait_window(TITLE + " - hello Tolva", timeout=15)

                shot = win.screenshot(os.path.join(self.out, "probe_96dpi.png"))
                self.assertEqual(png_size(shot), (w, h))
                screen = display.screenshot(os.path.join(self.out, "screen_96dpi.png"))
                self.assertEqual(png_size(screen), (1280, 1024))

                win.key("F1")
                helpwin = app.wait_window("Tolvane Help", timeout=60)
                self.assertGreater(helpwin.geometry()[2], 300)
                print("screenshots:", shot, display.screenshot(os.path.join(self.out, "help_first_start.png")))

                # The help file the probe carries, written as the launcher writes its own: same bytes, stamped.
                with open(help_file, "rb") as f, open(os.path.join(ARGS.build_dir, "help", "Tolvane.chm"), "rb") as g:
                    self.assertEqual(f.read(), g.read())
                stamp = time.mktime((2007, 12, 19, 23, 37, 28, 0, 0, -1))
                self.assertAlmostEqual(os.path.getmtime(help_file), stamp, delta=1)

                # Help context 10 reached the first-start page inside the file. (Wine without Gecko draws no page, so
                # the storage trace is what shows which topic the viewer opened.)
                deadline = time.monotonic() + 15
                opened = ""
                while time.monotonic() < deadline:
                    with open(log, encoding="latin-1") as f:
                        opened = f.read()
                    if 'Resolving L"/first_start.htm"' in opened:
                        break
                    time.sleep(0.2)
                self.assertIn('Resolving L"/first_start.htm"', opened)
                after = opened.split('Resolving L"/first_start.htm"', 1)[1].splitlines()[1:4]
                self.assertFalse(any("Could not resolve" in line for line in after), after)
            self.assertIsNotNone(app.proc.poll(), "the program still runs after its block")

    def test_a_prefix_at_144_dpi_scales_the_dialog(self):
        sizes = {}
        with guilib.Display() as display:
            for dpi in (96, 144):
                help_file = os.path.join(self.out, "Tolvane.chm")
                with self.start_probe(display, dpi, help_file, os.devnull) as app:
                    win = app.wait_window(TITLE, timeout=60)
                    sizes[dpi] = win.geometry()[2:]
                    win.screenshot(os.path.join(self.out, "probe_%ddpi.png" % dpi))
        for i in (0, 1):
            ratio = sizes[144][i] / sizes[96][i]
            self.assertGreater(ratio, 1.35, sizes)
            self.assertLess(ratio, 1.65, sizes)
        print("dialog at 96 dpi %s, at 144 dpi %s" % (sizes[96], sizes[144]))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.build_dir = os.path.abspath(ARGS.build_dir)
    missing = guilib.missing_tools() + ([] if os.path.isfile(ARGS.probe) else [ARGS.probe])
    if missing:
        print("SKIPPED: missing " + ", ".join(missing), flush=True)
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
