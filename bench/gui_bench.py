#!/usr/bin/env python3
"""Start-up of Tolvane.exe under Wine: from the process start to the main window on the screen, the splash skipped
(the launch count makes it one of the starts without it), against a minimal Win32 dialog program started the same
way in the same run (tests/gui/gui_probe.exe), so the ratio shows what the launcher adds to Wine's own start.

    gui_bench.py --build-dir build/win64 [--runs 7]

Both run in a Wine prefix of their own whose wineserver is kept running (a player's Wine or Windows is warm too),
inside a network namespace with only loopback (the launcher searches the LAN as it starts). Needs root, Xvfb,
xdotool and the Windows build; exits with 77 when something is missing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
import guilib  # noqa: E402

TITLE = "Duke 3d w32 - Multiplay and Map Launcher"
PROBE_TITLE = "Tolvane GUI probe"
NETNS = "tolvane-gui-bench"


def shown_after(display, env, argv, title, timeout=60):
    """Seconds from the start of argv to a window of that title on the screen; the program is ended after."""
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while time.monotonic() - t0 < timeout:
            if display.find_window(title):
                return time.monotonic() - t0
            time.sleep(0.005)
        raise RuntimeError(f"no window {title!r} within {timeout} s")
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        while display.find_window(title):
            time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    build = os.path.abspath(args.build_dir)
    exe = os.path.join(build, "app", "win", "Tolvane.exe")
    probe = os.path.join(build, "tests", "bin", "gui_probe.exe")
    cli_exe = os.path.join(build, "cli", "tolvane-cli.exe")
    missing = guilib.missing_tools() + [p for p in (exe, probe, cli_exe) if not os.path.exists(p)]
    if os.geteuid() != 0:
        missing.append("root (for the network namespace)")
    if missing:
        print(f"gui bench NOT RUN: missing {missing}", file=sys.stderr)
        return 77

    out = os.path.join(build, "gui", "bench")
    game = os.path.join(out, "game")
    os.makedirs(game, exist_ok=True)
    prefix = guilib.prepare_prefix(os.path.join(out, "prefix"))
    subprocess.run(["ip", "netns", "add", NETNS], check=True)
    try:
        subprocess.run(["ip", "-n", NETNS, "link", "set", "lo", "up"], check=True)
        with guilib.Display() as display:
            env = dict(display.env(), WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            game_win = "Z:" + game.replace("/", "\\")
            # The wineserver, kept running, in the namespace: every program of the prefix has its sockets there.
            server = subprocess.Popen(["ip", "netns", "exec", NETNS, "wineserver", "-f", "-p"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(1)
                launcher, plain = [], []
                for _ in range(args.runs):
                    # 7 -> 8: a start without the splash, every time.
                    subprocess.run([guilib.WINE_RUN, cli_exe, "config", "set", "sT.LaunchCount=7",
                                    "sT.ShowFirstTimeHelp=false", "Duke3dInstallFolder=" + game_win],
                                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    plain.append(shown_after(display, env, [guilib.WINE_RUN, probe], PROBE_TITLE))
                    launcher.append(shown_after(display, env, [guilib.WINE_RUN, exe, "/NoInstall"], TITLE))
            finally:
                # Every program of the prefix first (services started along the way would outlive the server).
                guilib.stop_wineserver(prefix)
                server.terminate()
                server.wait(10)
    finally:
        subprocess.run(["ip", "netns", "del", NETNS])
    ms = lambda v: statistics.median(v) * 1000
    print(f"start-up to the main window under Wine, splash skipped, {args.runs} runs: median {ms(launcher):.0f} ms "
          f"(min {min(launcher) * 1000:.0f}, max {max(launcher) * 1000:.0f}); a minimal dialog program: median "
          f"{ms(plain):.0f} ms; ratio {ms(launcher) / ms(plain):.2f} (goal: under 1000 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
