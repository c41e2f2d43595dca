"""Drives the dialog preview program (dialog_preview.exe) under Wine on a virtual X display, as a user would:
keyboard and mouse from outside (xdotool), what the screen shows read from the state file the program keeps,
screenshots with ImageMagick.

One Display (Xvfb) and one Wine prefix per DPI (a copy of the build's prefix with LogPixels set and Wine drawing
the window frames itself, since no window manager runs) serve all the previews of a run.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77


class Skip(Exception):
    pass


def need_tools():
    for tool in ("Xvfb", "xdotool", "import", "wine"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")


def wait_for(cond, timeout=20.0, what="condition", interval=0.1):
    """Polls cond until it returns a true value (returned) or the deadline passes (AssertionError)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = cond()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def stays_false(cond, duration=1.5, interval=0.1):
    """True when cond stays false for the whole (short) duration."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if cond():
            return False
        time.sleep(interval)
    return True


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, width=1600, height=1200):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise Skip("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Prefix:
    """A copy of the build's Wine prefix at one DPI, kept under build/gui/ and reused by later runs."""

    def __init__(self, source, folder, dpi, wine_run):
        self.path = os.path.join(folder, f"prefix-{dpi}")
        self.dpi = dpi
        self.wine_run = wine_run
        marker = os.path.join(self.path, ".tolvane-gui-ready")
        if os.path.exists(marker):
            return
        if not os.path.isfile(os.path.join(source, "system.reg")):
            raise Skip(f"no Wine prefix at {source}: build the Windows tree first")
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["cp", "-a", source, self.path], check=True)
        # No window manager runs on the virtual display: Wine draws the frames and captions itself.
        self.reg("HKCU\\Software\\Wine\\X11 Driver", "Decorated", "REG_SZ", "N")
        self.reg("HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N")
        self.reg("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD", str(dpi))
        subprocess.run(["wineserver", "-w"], env=self.env(), check=False)
        open(marker, "w").close()

    def env(self, display=None):
        e = dict(os.environ)
        e["WINEPREFIX"] = self.path
        e["WINEDEBUG"] = "-all"
        if display:
            e["DISPLAY"] = display
        return e

    def reg(self, key, name, kind, value):
        subprocess.run([self.wine_run, "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
                       env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def shutdown(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Preview:
    """One run of dialog_preview.exe: start, look, drive, and its result once it has ended."""

    def __init__(self, exe, prefix, display, mode, *options, work=None):
        self.display = display
        self.work = work or tempfile.mkdtemp(prefix="tolvane-gui-")
        self.result_path = os.path.join(self.work, f"{mode}-result.json")
        self.state_path = os.path.join(self.work, f"{mode}-state.json")
        for p in (self.result_path, self.state_path):
            if os.path.exists(p):
                os.remove(p)
        args = [prefix.wine_run, exe, mode, win_path(self.result_path), "--state", win_path(self.state_path)]
        args += [str(o) for o in options]
        self.log = open(os.path.join(self.work, f"{mode}-wine.log"), "w")
        self.proc = subprocess.Popen(args, env=prefix.env(display.name), stdout=self.log, stderr=self.log,
                                     start_new_session=True)

    # --- what the screen shows ---

    def state(self):
        try:
            with open(self.state_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def window(self, title, state=None):
        s = state or self.state()
        if not s:
            return None
        for w in s["windows"]:
            if w["title"] == title:
                return w
        return None

    def wait_window(self, title, timeout=30.0):
        return wait_for(lambda: self.window(title), timeout, f"window '{title}'")

    def wait_gone(self, title, timeout=10.0):
        return wait_for(lambda: self.state() is not None and self.window(title) is None, timeout,
                        f"window '{title}' to close")

    def control(self, title, ident, state=None):
        """The control with this id (int) or text (str) on the window of this title."""
        w = self.window(title, state)
        if not w:
            return None
        for c in w["controls"]:
            if (isinstance(ident, int) and c["id"] == ident) or (isinstance(ident, str) and c["text"] == ident):
                return c
        return None

    def focus(self):
        s = self.state()
        return s and s.get("focus")

    # --- keyboard and mouse ---

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def activate(self, title):
        """Puts the pointer on the window's caption and clicks, so that the keyboard goes to it."""
        w = self.wait_window(title)
        left, top, right, _ = w["rect"]
        self.xdo("mousemove", str((left + right) // 2), str(top + 6), "click", "1")
        time.sleep(0.2)

    def key(self, *keys):
        self.xdo("key", "--delay", "80", *keys)
        time.sleep(0.15)

    def type(self, text):
        self.xdo("type", "--delay", "40", text)
        time.sleep(0.15)

    def click(self, rect):
        left, top, right, bottom = rect
        self.xdo("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")
        time.sleep(0.15)

    def click_control(self, title, ident):
        c = wait_for(lambda: self.control(title, ident), 10, f"control {ident!r} on '{title}'")
        self.click(c["rect"])

    # --- end ---

    def result(self, timeout=20.0):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the preview did not end")
        with open(self.result_path) as f:
            return json.load(f)

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def close(self):
        self.kill()
        self.log.close()

    def screenshot(self, title, path, margin=8):
        """The window of this title (and margin pixels around it) as a PNG."""
        w = self.wait_window(title)
        left, top, right, bottom = w["rect"]
        left, top = max(0, left - margin), max(0, top - margin)
        width, height = right - left + margin, bottom - top + margin
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.display.name, "-window", "root", "-crop",
                        f"{width}x{height}+{left}+{top}", "+repage", path], check=True)
        return path
