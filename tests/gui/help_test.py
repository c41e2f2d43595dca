#!/usr/bin/env python3
"""Tolvane.exe's help under Wine on Xvfb: on a first start the launcher writes its help file beside itself from the
resource it carries, stamped, and opens it at the first-start page; F1 in the main window opens it there again.

    help_test.py --build-dir build/win64

The launcher runs in a network namespace with only a loopback interface (it searches the LAN as it starts), so the
test needs root; without it, it is skipped (exit 77). Screenshots go to BUILD_DIR/gui/help/.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guilib  # noqa: E402

ARGS = None
MAIN_TITLE = "Duke 3d w32 - Multiplay and Map Launcher"
HELP_TITLE = "Tolvane Help"
FIRST_START = 'Resolving L"/first_start.htm"'


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_for_text(path, text, start, timeout=20):
    """Whether text appears in the file at path after offset start, within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, encoding="latin-1") as f:
            f.seek(start)
            if text in f.read():
                return True
        time.sleep(0.2)
    return False


class HelpTest(unittest.TestCase):
    def first_start(self, name, exe_name):
        """A first start of a copy of Tolvane.exe named exe_name in a folder of its own (where it writes its help
        file), in a fresh prefix whose configuration only finds the game and skips the splash. Returns the program,
        its folder, the prefix and the log (Wine's storage trace) for guilib.start."""
        out = os.path.join(ARGS.build_dir, "gui", "help", name)
        program_dir = os.path.join(out, "program")
        game = os.path.join(out, "game")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(program_dir)
        os.makedirs(game)
        exe = shutil.copy2(os.path.join(ARGS.build_dir, "app", "win", "Tolvane.exe"),
                           os.path.join(program_dir, exe_name))
        shutil.copy2(os.path.join(ARGS.build_dir, "tests", "bin", "stand_in_game.exe"),
                     os.path.join(game, "duke3d_w32.exe"))
        prefix = guilib.prepare_prefix(os.path.join(out, "prefix"), dpi=96)
        subprocess.run([guilib.WINE_RUN, os.path.join(ARGS.build_dir, "cli", "tolvane-cli.exe"), "config", "set",
                        "Duke3dInstallFolder=" + windows_path(game), "sT.LaunchCount=6"],
                       env=dict(os.environ, WINEPREFIX=prefix), check=True, stdout=subprocess.DEVNULL, timeout=300)
        if exe_name.lower() != "tolvane.exe":
            # A program reads the data file of its own name: give the renamed one the configuration just written.
            data = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "Parvex", "*"))
            written = [d for d in data if os.path.basename(d).lower() == "tolvane.dat"]
            self.assertEqual(len(written), 1, data)
            shutil.copy2(written[0], os.path.join(os.path.dirname(written[0]),
                                                  os.path.splitext(exe_name)[0] + ".dat"))
        return exe, program_dir, prefix, os.path.join(out, "tolvane.log")

    def assert_stamped_help_file(self, path):
        with open(path, "rb") as f, open(os.path.join(ARGS.build_dir, "help", "Tolvane.chm"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        stamp = time.mktime((2007, 12, 19, 23, 37, 28, 0, 0, -1))
        self.assertAlmostEqual(os.path.getmtime(path), stamp, delta=1)

    def test_first_start_writes_the_help_file_and_opens_the_first_start_page_and_f1_does_again(self):
        exe, program_dir, prefix, log = self.first_start("tolvane", "Tolvane.exe")
        with guilib.Display() as display:
            with guilib.start(exe, ["/NoInstall"], display, prefix, log=log, cwd=program_dir,
                              env={"WINEDEBUG": "+itss"}, wrapper=guilib.isolated_network) as app:
                main = app.wait_window(MAIN_TITLE, timeout=90)
                helpwin = app.wait_window(HELP_TITLE, timeout=60)
                self.assertTrue(wait_for_text(log, FIRST_START, 0), "the first start did not open first_start.htm")
                print("screenshot:", display.screenshot(os.path.join(os.path.dirname(log), "first_start_help.png")))
                self.assert_stamped_help_file(os.path.join(program_dir, "Tolvane.chm"))

                # F1 in the main window: the help again, at the same page.
                helpwin.key("alt+F4")
                deadline = time.monotonic() + 20
                while display.find_window(HELP_TITLE) and time.monotonic() < deadline:
                    time.sleep(0.2)
                self.assertIsNone(display.find_window(HELP_TITLE), "the help window did not close")
                seen = os.path.getsize(log)
                main.key("F1")
                app.wait_window(HELP_TITLE, timeout=60)
                self.assertTrue(wait_for_text(log, FIRST_START, seen), "F1 did not open first_start.htm")

    def test_a_renamed_program_writes_its_help_file_under_its_own_name(self):
        exe, program_dir, prefix, log = self.first_start("renamed", "Tolvane (1).exe")
        with guilib.Display() as display:
            with guilib.start(exe, ["/NoInstall"], display, prefix, log=log, cwd=program_dir,
                              env={"WINEDEBUG": "+itss"}, wrapper=guilib.isolated_network) as app:
                app.wait_window(MAIN_TITLE, timeout=90)
                app.wait_window(HELP_TITLE, timeout=60)
                self.assertTrue(wait_for_text(log, FIRST_START, 0), "the first start did not open first_start.htm")
                self.assert_stamped_help_file(os.path.join(program_dir, "Tolvane (1).chm"))
                self.assertFalse(os.path.exists(os.path.join(program_dir, "Tolvane.chm")))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.build_dir = os.path.abspath(ARGS.build_dir)
    if os.geteuid() != 0:
        print("SKIPPED: the launcher must run in a network namespace of its own, which needs root", flush=True)
        return 77
    needed = [os.path.join(ARGS.build_dir, *p) for p in (("app", "win", "Tolvane.exe"), ("cli", "tolvane-cli.exe"),
                                                          ("tests", "bin", "stand_in_game.exe"))]
    missing = guilib.missing_tools() + [p for p in needed if not os.path.isfile(p)]
    if missing:
        print("SKIPPED: missing " + ", ".join(missing), flush=True)
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
