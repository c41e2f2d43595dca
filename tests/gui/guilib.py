"""Driving Windows programs under Wine on a virtual X display, from outside, as a user would.

The gui tier's harness. The whole API:

    with Display() as display:                          # Xvfb on a free display number (-nolisten tcp)
        prefix = prepare_prefix("build/win64/gui/t1/prefix", dpi=144)   # a copy of build/win64/wineprefix
        with start(exe, args, display, prefix, log="build/win64/gui/t1/wine.log") as app:
            win = app.wait_window("Duke 3d w32 - Multiplay and Map Launcher", timeout=30)
            x, y, w, h = win.geometry()                 # in screen pixels, frame included
            win.click(20, 40)                           # a point inside the window, from its top-left corner
            win.type("hello")                           # text to the window's focused control
            win.key("Return")                           # X key names: Return, Tab, F1, ctrl+a, alt+o ...
            win.screenshot("build/win64/gui/t1/main.png")   # the window only; display.screenshot(path) for all
        # leaving the block ends the program and the prefix's wineserver; leaving Display ends Xvfb

    ExistingDisplay(os.environ["DISPLAY"])             # the same calls on a display that already runs
    start(..., wrapper=isolated_network)                # the program in a network namespace with loopback only (root)
    stop_wineserver(prefix)                             # every Wine process of a prefix ended, and waited for
    missing_tools()                                     # what this machine lacks of the above (a test skips: 77)

Windows are found by their whole title (find_window, or wait_window with a deadline), through xdotool. Wine draws
the frames itself in the prefixes made here (no window manager runs), so a screenshot shows captions, and geometry
includes the frame. Keys are sent to the window itself (xdotool --window; Wine takes such events), so no window
manager is needed; text is typed after the window takes the keyboard focus, since keys sent to a window lose their
Shift under Wine. focus() gives a window the keyboard focus when a test wants that.
Screenshots are PNG files written with xwd and ImageMagick's convert, under a path of the caller's (under build/).
A prepared prefix has Wine's own fonts (fonts-wine), so dialogs look as on Windows. Needs: Xvfb, xdotool, xwd
(x11-apps), convert (imagemagick), wine and fonts-wine; scripts/setup installs them.

Everything here is synchronous and bounded: waits poll with a deadline and raise GuiError when it passes.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
BASE_PREFIX = os.path.join(ROOT, "build", "win64", "wineprefix")
WINE_FONTS = "/usr/share/wine/fonts"  # Debian's fonts-wine

# Folders of a prefix that hold only the system's programs and libraries, which no run changes: a prepared prefix
# links their files instead of copying hundreds of megabytes.
_SHARED_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs")


def missing_tools():
    """The programs the harness needs that this machine lacks (a gui test skips itself when there are any)."""
    return [tool for tool in ("Xvfb", "xdotool", "xwd", "convert", "wine", "wineserver") if not shutil.which(tool)]


class GuiError(Exception):
    """A window that did not appear in time, a tool that failed, or a display that could not start."""


def _run(args, env=None, timeout=30):
    try:
        done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise GuiError("%s did not finish within %d s" % (args[0], timeout))
    if done.returncode != 0:
        raise GuiError("%s failed (%d): %s" % (" ".join(args[:3]), done.returncode, done.stderr.decode().strip()))
    return done.stdout.decode()


class Display:
    """An Xvfb server on a free display number, for the life of a with-block. Its number is in .name (":5")."""

    def __init__(self, width=1280, height=1024, depth=24):
        self.size = (width, height, depth)
        self.name = None
        self._proc = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        width, height, depth = self.size
        # -displayfd: Xvfb picks a free number itself and writes it to the pipe once it accepts clients.
        self._proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0",
             "%dx%dx%d" % (width, height, depth)],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self._proc.poll() is not None:
                    raise GuiError("Xvfb did not start")
                ready, _, _ = select.select([read_fd], [], [], 0.5)
                if ready:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        raise GuiError("Xvfb did not start")
                    number += chunk
        except BaseException:
            self._stop()
            raise
        finally:
            os.close(read_fd)
        self.name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self._stop()

    def _stop(self):
        if self._proc and self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("XAUTHORITY", None)
        return env

    def screenshot(self, path, crop=None):
        """Saves the whole screen (or crop = (x, y, width, height) of it) as a PNG file at path."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        # A window being mapped or resized at that moment can fail the X server's GetImage (BadMatch): try again.
        for attempt in range(10):
            xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.name], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=30)
            if xwd.returncode == 0:
                break
            time.sleep(0.2)
        else:
            raise GuiError("xwd failed: " + xwd.stderr.decode().strip())
        args = ["convert", "xwd:-"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", "%dx%d+%d+%d" % (w, h, max(x, 0), max(y, 0)), "+repage"]
        conv = subprocess.run(args + ["png:" + path], input=xwd.stdout, stderr=subprocess.PIPE, timeout=30)
        if conv.returncode != 0:
            raise GuiError("convert failed: " + conv.stderr.decode().strip())
        return path

    def xdotool(self, *args, timeout=30):
        return _run(["xdotool"] + [str(a) for a in args], env=self.env(), timeout=timeout)

    def find_window(self, title):
        """The visible window whose whole title is title, or None."""
        try:
            out = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
        except GuiError:
            return None  # xdotool search fails when nothing matches
        ids = out.split()
        return Window(self, ids[-1], title) if ids else None

    def wait_window(self, title, timeout=30):
        """The visible window whose whole title is title, once it appears; GuiError after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            win = self.find_window(title)
            if win:
                return win
            if time.monotonic() > deadline:
                raise GuiError("no window titled %r within %d s" % (title, timeout))
            time.sleep(0.2)


class ExistingDisplay(Display):
    """A display that already runs (the user's $DISPLAY): the same calls, nothing started or ended."""

    def __init__(self, name):
        super().__init__()
        self.name = name

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


class Window:
    """A top-level window on a Display, by its X window id."""

    def __init__(self, display, xid, title):
        self.display = display
        self.xid = xid
        self.title = title

    def geometry(self):
        """(x, y, width, height) on the screen, frame included."""
        out = self.display.xdotool("getwindowgeometry", "--shell", self.xid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self):
        self.display.xdotool("windowfocus", "--sync", self.xid)

    def click(self, x, y, button=1):
        """Clicks at (x, y) from the window's top-left corner (frame included)."""
        self.display.xdotool("mousemove", "--window", self.xid, "--sync", x, y, "click", button)

    def type(self, text, delay_ms=20):
        """Types text into the window's focused control. The window gets the keyboard focus first and the keys go
        as from a keyboard: keys sent to a window lose their Shift under Wine ("B" arrived as "b")."""
        self.focus()
        self.display.xdotool("type", "--delay", delay_ms, "--", text)

    def key(self, *keys):
        """Presses keys in turn, each an X key name with modifiers: "Return", "F1", "alt+h", "ctrl+a"."""
        self.display.xdotool("key", "--window", self.xid, "--", *keys)

    def screenshot(self, path):
        """Saves the window's area of the screen as a PNG file at path (what covers it shows too)."""
        return self.display.screenshot(path, crop=self.geometry())


def _set_registry_values(prefix, key, values):
    """Sets string or dword values in a prefix's user.reg while no wineserver runs for it."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="latin-1", newline="") as f:
        text = f.read()
    header = "[%s]" % key.replace("\\", "\\\\")
    lines = ["\"%s\"=%s" % (name, ("dword:%08x" % value) if isinstance(value, int) else "\"%s\"" % value)
             for name, value in values.items()]
    at = text.find(header + " ")
    if at < 0:
        text = text.rstrip("\n") + "\n\n%s 0\n%s\n" % (header, "\n".join(lines))
    else:
        end = text.find("\n\n", at)
        end = len(text) if end < 0 else end
        block = [l for l in text[at:end].split("\n")
                 if not any(l.startswith("\"%s\"=" % name) for name in values)]
        text = text[:at] + "\n".join(block + lines) + text[end:]
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)


def prepare_prefix(path, dpi=96, wine_frames=True, base=BASE_PREFIX):
    """A Wine prefix of its own at path for one test: a copy of base (the build's prefix, created first if missing)
    with the display's DPI set (96 is 100 %, 144 is 150 %) and, with wine_frames, window frames drawn by Wine (for a
    display without a window manager). An existing prefix at path is replaced. Returns path."""
    if not os.path.isfile(os.path.join(base, "system.reg")):
        _run([WINE_RUN, "cmd", "/c", "exit"], env=dict(os.environ, WINEPREFIX=base), timeout=600)
    path = os.path.abspath(path)
    if os.path.exists(path):
        stop_wineserver(path)
        shutil.rmtree(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)

    def copy(src, dst):
        rel = os.path.relpath(src, base)
        if rel.startswith(_SHARED_FOLDERS):
            try:
                os.link(src, dst)
                return dst
            except OSError:
                pass
        return shutil.copy2(src, dst)

    shutil.copytree(base, path, symlinks=True, copy_function=copy)
    # Wine's own fonts (Tahoma for dialogs, Marlett for the caption buttons) reach a prefix only when it is made after
    # fonts-wine was installed: link those the prefix lacks, so every test sees the fonts of a Windows system.
    fonts = os.path.join(path, "drive_c", "windows", "Fonts")
    if os.path.isdir(WINE_FONTS) and os.path.isdir(fonts):
        have = {name.lower() for name in os.listdir(fonts)}
        for name in os.listdir(WINE_FONTS):
            if name.lower() not in have:
                os.symlink(os.path.join(WINE_FONTS, name), os.path.join(fonts, name))
    _set_registry_values(path, "Control Panel\\Desktop", {"LogPixels": int(dpi)})
    _set_registry_values(path, "Software\\Wine\\X11 Driver", {"Decorated": "N" if wine_frames else "Y"})
    return path


def stop_wineserver(prefix):
    """Ends every Wine process of prefix and its wineserver, and waits until they are gone."""
    env = dict(os.environ, WINEPREFIX=os.path.abspath(prefix))
    for args in (["wineserver", "-k"], ["wineserver", "-w"]):
        subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


# A wrapper for start(): the program in a network namespace of its own with only a loopback interface (needs root).
# Wine's sockets belong to the prefix's wineserver, so no wineserver may run for the prefix when the program starts.
isolated_network = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "isolated"]


class App:
    """A Windows program started under Wine; ends with its with-block (or stop())."""

    def __init__(self, exe, args, display, prefix, log=None, env=None, cwd=None, wrapper=None):
        self.display = display
        self.prefix = os.path.abspath(prefix)
        run_env = display.env()
        run_env["WINEPREFIX"] = self.prefix
        run_env.update(env or {})
        if wrapper:
            stop_wineserver(self.prefix)
        self._log = open(log, "ab") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen(list(wrapper or []) + [WINE_RUN, exe] + list(args), env=run_env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                                     start_new_session=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def find_window(self, title):
        return self.display.find_window(title)

    def wait_window(self, title, timeout=30):
        """As Display.wait_window, failing at once when the program has ended."""
        deadline = time.monotonic() + timeout
        while True:
            win = self.display.find_window(title)
            if win:
                return win
            if self.proc.poll() is not None:
                raise GuiError("the program ended (%d) before a window titled %r appeared" %
                               (self.proc.returncode, title))
            if time.monotonic() > deadline:
                raise GuiError("no window titled %r within %d s" % (title, timeout))
            time.sleep(0.2)

    def stop(self):
        """Ends the program and every process of its prefix."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        stop_wineserver(self.prefix)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self._log is not subprocess.DEVNULL:
            self._log.close()


def start(exe, args, display, prefix, log=None, env=None, cwd=None, wrapper=None):
    """Starts exe (a Windows program) with args under Wine in prefix on display. log: a file for its output (and
    Wine's); env: extra environment (WINEDEBUG ...); cwd: its working folder; wrapper: a command put in front, such
    as isolated_network."""
    return App(exe, args, display, prefix, log=log, env=env, cwd=cwd, wrapper=wrapper)
