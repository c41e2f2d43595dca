#!/usr/bin/env python3
"""The gui tier for installation, upgrade, uninstallation and elevation: Tolvane.exe and Upraise.exe under Wine on a
virtual display, each scenario in a fresh Wine prefix (a copy of the build's), driven from outside with the keyboard
(xdotool) and read from outside (win_probe.exe in the same prefix).

Scenarios: a fresh installation through every wizard page; an upgrade by a newer build; an older build refused
("Version Mixup"); "/uninstall" with the script taking the folder once the program has ended; the access check with
another copy running; Upraise without and with arguments. Each compares the prefix's files and registry before and
after: nothing may be created or removed outside the install folder, the registry keys, the shortcuts and the
per-user data folder. Screenshots of every wizard page at 96 and 144 DPI go to build/screens/ (installer_*.png),
and the wizard's layout check (installer_tests.exe, Wizard.LayoutOfEveryPage) runs again at 144 DPI.

Environment (set by CTest): TOLVANE_WIN64 (the Windows build tree), TOLVANE_WINE_RUN, TOLVANE_SCREENS.
Exits 77 (skipped) when Xvfb, xdotool, ImageMagick, Wine or the Windows build is missing.
Usage: installer_gui_test.py [SCENARIO ...]
"""

import os
import re
import shutil
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))

from preview_driver import Display, Skip, SKIP, need_tools, wait_for  # noqa: E402

WIN64 = os.environ.get("TOLVANE_WIN64", os.path.join(ROOT, "build", "win64"))
WINE_RUN = os.environ.get("TOLVANE_WINE_RUN", os.path.join(ROOT, "scripts", "wine-run"))
SCREENS = os.environ.get("TOLVANE_SCREENS", os.path.join(ROOT, "build", "screens"))
WORK = os.path.join(WIN64, "gui_install")
WINE_FONTS = "/usr/share/wine/fonts"  # Debian's fonts-wine

TOLVANE = os.path.join(WIN64, "app", "win", "Tolvane.exe")
UPRAISE = os.path.join(WIN64, "upraise", "Upraise.exe")
PROBE = os.path.join(WIN64, "tests", "bin", "win_probe.exe")
CMDLINE_PROBE = os.path.join(WIN64, "tests", "bin", "cmdline_probe.exe")
INSTALLER_TESTS = os.path.join(WIN64, "tests", "bin", "installer_tests.exe")

INSTALLER = "Installer"
MAIN = "Duke 3d w32 - Multiplay and Map Launcher"
INSTALL_DIR = r"C:\Program Files\Parvex\Tolvane"
DOWNLOADS = r"C:\users\{user}\Downloads"
PARVEX_KEY = r"Software\Parvex\Tolvane"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Parvex Tolvane"

# Control ids of the wizard (install/installer_ids.h).
IDS = {}
with open(os.path.join(ROOT, "install", "installer_ids.h")) as f:
    for line in f:
        m = re.match(r"#define\s+(\w+)\s+(\d+)", line)
        if m:
            IDS[m.group(1)] = int(m.group(2))

# What Wine itself changes in a prefix while programs run, left out of the comparisons. None so far: every
# difference is the program's doing.
WINE_KEYS = ()


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        m = re.search(r"project\(Tolvane VERSION (\d+)\.(\d+)\.(\d+)", f.read())
    return tuple(int(x) for x in m.groups()) + (0,)


def with_version(data, version, new_version):
    """The program file with its own file version replaced (the version resource's fixed part, found by its
    signature and the version it holds; Upraise inside it has a version of its own and is left alone)."""
    def pack(v):
        return ((v[0] << 16 | v[1]).to_bytes(4, "little") + (v[2] << 16 | v[3]).to_bytes(4, "little"))
    sig = b"\xbd\x04\xef\xfe"
    hits = [m.start() for m in re.finditer(re.escape(sig), data) if data[m.start() + 8:m.start() + 16] == pack(version)]
    assert len(hits) == 1, f"the program's version resource found {len(hits)} times"
    at = hits[0] + 8
    return data[:at] + pack(new_version) + data[at + 8:]


def carries(data, resource):
    """Whether the program file names a resource (resource names are stored in UTF-16)."""
    return resource.encode("utf-16-le") in data


# --- A fresh Wine prefix -------------------------------------------------------------------------------------------

class Prefix:
    def __init__(self, display, name, dpi=96):
        self.display = display
        self.dpi = dpi
        self.path = os.path.join(WORK, f"{name}-{dpi}")
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(WORK, exist_ok=True)
        subprocess.run(["cp", "-a", os.path.join(WIN64, "wineprefix"), self.path], check=True)
        users = os.path.join(self.path, "drive_c", "users")
        self.user = next(u for u in os.listdir(users) if u != "Public")
        # The user's folders are links to the real home in a new prefix: made real folders, so that what a program
        # writes to the desktop or the downloads stays in the prefix.
        home = os.path.join(users, self.user)
        for entry in os.listdir(home):
            p = os.path.join(home, entry)
            if os.path.islink(p):
                os.unlink(p)
                os.mkdir(p)
        # Wine's Marlett draws the caption buttons of the frames Wine draws itself. (Its Tahoma is left out: this
        # prefix would not find its bold face, and the fallback font, wider, makes the layout check the stricter.)
        fonts = os.path.join(self.path, "drive_c", "windows", "Fonts")
        marlett = os.path.join(WINE_FONTS, "marlett.ttf")
        if os.path.isfile(marlett) and os.path.isdir(fonts) and not os.path.exists(os.path.join(fonts, "marlett.ttf")):
            os.symlink(marlett, os.path.join(fonts, "marlett.ttf"))
        # No window manager runs: Wine draws the frames itself. The display's DPI for this prefix.
        self.set_user_values(r"Software\Wine\X11 Driver", {"Decorated": "N", "Managed": "N"})
        self.set_user_values(r"Control Panel\Desktop", {"LogPixels": dpi})
        self.procs = []
        self.log = open(os.path.join(self.path, "wine.log"), "ab")

    def set_user_values(self, key, values):
        path = os.path.join(self.path, "user.reg")
        with open(path, encoding="latin-1", newline="") as f:
            text = f.read()
        header = "[%s]" % key.replace("\\", "\\\\")
        lines = ['"%s"=%s' % (n, ("dword:%08x" % v) if isinstance(v, int) else '"%s"' % v) for n, v in values.items()]
        at = text.find(header + " ")
        if at < 0:
            text = text.rstrip("\n") + "\n\n%s 0\n%s\n" % (header, "\n".join(lines))
        else:
            end = text.find("\n\n", at)
            end = len(text) if end < 0 else end
            block = [l for l in text[at:end].split("\n") if not any(l.startswith('"%s"=' % n) for n in values)]
            text = text[:at] + "\n".join(block + lines) + text[end:]
        with open(path, "w", encoding="latin-1", newline="") as f:
            f.write(text)

    def env(self):
        e = dict(os.environ)
        e.update(WINEPREFIX=self.path, WINEDEBUG="-all", DISPLAY=self.display.name)
        e.pop("WINEDLLOVERRIDES", None)  # wine-run's own: no Mono, no Gecko, no menu entries in the home
        return e

    def unix(self, win):
        """The file in the prefix for a path on its drive C."""
        win = win.replace("{user}", self.user)
        assert win[:3].upper() == "C:\\", win
        return os.path.join(self.path, "drive_c", *win[3:].split("\\"))

    def win(self, win):
        return win.replace("{user}", self.user)

    def put(self, data, win):
        path = self.unix(win)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return self.win(win)

    def start(self, exe_win, *args, cwd_win=None):
        cwd = self.unix(cwd_win) if cwd_win else None
        p = subprocess.Popen([WINE_RUN, self.win(exe_win), *args], env=self.env(), cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=self.log, stderr=self.log, start_new_session=True)
        self.procs.append(p)
        return p

    def run_unix(self, exe, *args, timeout=120):
        return subprocess.run([WINE_RUN, exe, *args], env=self.env(), stdout=subprocess.PIPE, stderr=self.log,
                              timeout=timeout)

    # --- reading the windows ---

    def probe(self, *args):
        out = self.run_unix(PROBE, *args, timeout=60).stdout.decode("utf-8", "replace")
        import json
        try:
            return json.loads(out)
        except ValueError:
            return None

    def windows(self):
        r = self.probe("windows")
        return r["windows"] if r else []

    def has_window(self, title):
        return any(w["title"] == title for w in self.windows())

    def wait_window(self, title, timeout=60):
        return wait_for(lambda: self.has_window(title), timeout, f"window '{title}'", interval=0.3)

    def wait_gone(self, title, timeout=30):
        return wait_for(lambda: not self.has_window(title), timeout, f"window '{title}' gone", interval=0.3)

    def dump(self, title):
        d = self.probe("dump", title)
        assert d and d.get("title") == title, f"no window '{title}': {d and d.get('title')}"
        return d

    def control(self, title, ident, cls=None):
        for c in self.dump(title)["children"]:
            if c["id"] == ident and (cls is None or c["class"] == cls):
                return c
        raise AssertionError(f"no control {ident} on '{title}'")

    def box(self, title):
        """The text of a message box and its buttons."""
        d = self.dump(title)
        texts = [c["text"] for c in d["children"] if c["class"] == "Static" and c["text"]]
        buttons = [c["text"] for c in d["children"] if c["class"] == "Button" and c["visible"]]
        return (texts[0] if texts else ""), buttons

    # --- keyboard and screen ---

    def xid(self, title):
        out = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
        assert out, f"no X window '{title}'"
        return out[-1].decode()

    def key(self, title, *keys):
        """Keys to a window. xdotool may report a failure after sending (Xvfb without a window manager has no input
        focus to give back): the callers check what the keys did, not what xdotool says."""
        subprocess.run(["xdotool", "key", "--window", self.xid(title), "--delay", "120", *keys], env=self.env(),
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.4)

    def next(self):
        """Next, or Finished on the last page: whichever shows."""
        d = self.dump(INSTALLER)
        shown = [c for c in d["children"] if c["id"] in (IDS["IDC_B_NEXT"], IDS["IDC_B_FINISHED"]) and c["visible"]]
        assert len(shown) == 1, shown
        self.click(INSTALLER, shown[0]["id"])

    def click(self, title, ident, cls="Button"):
        """Clicks the middle of a control (win_probe's screen rectangles are the X screen's: no window manager)."""
        x, y, w, h = self.control(title, ident, cls)["rect"]
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], env=self.env(),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.4)

    def screenshot(self, title, name):
        d = self.dump(title)
        x, y, w, h = d["rect"]
        path = os.path.join(SCREENS, f"{name}_{self.dpi}.png")
        os.makedirs(SCREENS, exist_ok=True)
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.env(), check=False)
        time.sleep(0.8)
        subprocess.run(["import", "-display", self.display.name, "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                        "+repage", path], check=True)
        return path

    # --- the end of the programs, and what the prefix holds ---

    def wait_programs(self, timeout=60):
        """Waits until every Wine process of the prefix has ended and the registry is written out."""
        subprocess.run(["wineserver", "-w"], env=self.env(), timeout=timeout, check=False)
        for p in self.procs:
            p.wait(10)

    def stop(self):
        if os.path.isdir(getattr(self, "path", "")):
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.path), check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=self.path), check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self, keep=False):
        self.stop()
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        self.log.close()
        if not keep:
            shutil.rmtree(self.path, ignore_errors=True)

    def files(self):
        """Every file and folder of drive C (relative, lower case), with the size of files."""
        base = os.path.join(self.path, "drive_c")
        out = {}
        for dirpath, dirnames, filenames in os.walk(base):
            rel = os.path.relpath(dirpath, base)
            if rel != ".":
                out[rel.lower()] = None
            for n in filenames:
                p = os.path.join(dirpath, n)
                out[os.path.join(rel, n).lower() if rel != "." else n.lower()] = os.path.getsize(p)
        return out

    def registry(self):
        """Every key and value of the machine and the user hive: {"HKLM\\key": {name: data}}."""
        reg = {}
        for hive, name in (("HKLM", "system.reg"), ("HKCU", "user.reg")):
            with open(os.path.join(self.path, name), encoding="latin-1") as f:
                key = None
                for line in f:
                    line = line.rstrip("\n")
                    m = re.match(r"^\[(.*)\] \d+", line)
                    if m:
                        key = hive + "\\" + m.group(1).replace("\\\\", "\\")
                        reg.setdefault(key, {})
                        continue
                    m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
                    if key and m:
                        reg[key][m.group(2) if m.group(2) is not None else "@"] = m.group(3)
        return reg

    def snapshot(self):
        self.wait_programs()
        return {"files": self.files(), "registry": self.registry()}


def reg_items(reg):
    """Keys and values as a set; a key's parents count as present (Wine writes a key without values only when it
    has no key below it)."""
    items = set()
    for key, values in reg.items():
        if any(key.lower().startswith(k.lower()) for k in WINE_KEYS):
            continue
        parts = key.lower().split("\\")
        for i in range(2, len(parts) + 1):
            items.add("\\".join(parts[:i]))
        for v in values:
            items.add(key.lower() + " :: " + v.lower())
    return items


def changes(before, after):
    """(files created, files removed, registry items created, registry items removed), Wine's own left out."""
    bf, af = before["files"], after["files"]
    created = {p for p in af if p not in bf}
    removed = {p for p in bf if p not in af}
    br, ar = reg_items(before["registry"]), reg_items(after["registry"])
    return created, removed, ar - br, br - ar


def only_expected(kind, got, allowed):
    """Every item of got matches one of the allowed patterns (regular expressions on the lower-case item)."""
    extra = sorted(i for i in got if not any(re.fullmatch(a, i) for a in allowed))
    assert not extra, f"{kind} outside what the installation may touch: {extra}"


def lower_win(path):
    return path.replace("\\", "/").lower()


# --- Scenarios -----------------------------------------------------------------------------------------------------

SCENARIOS = []


def scenario(fn):
    SCENARIOS.append(fn)
    return fn


def walk_fresh_wizard(pf, shots, launch):
    """Drives the wizard of a fresh installation from its first page to Finished, checking each page."""
    pf.wait_window(INSTALLER)
    ver = "%d.%d.%d.%d" % project_version()
    assert pf.control(INSTALLER, IDS["IDC_L_WELCOME"])["text"] == f"Welcome to the Tolvane ver {ver}"
    assert pf.control(INSTALLER, IDS["IDC_L_PURPOSE"])["text"] == \
        f"Tolvane launches maps and multi player games for Duke3d w32.  Version {ver}"
    assert pf.control(INSTALLER, IDS["IDC_L_VISITLINK"])["text"] == "https://tolvane.org/"
    assert not pf.control(INSTALLER, IDS["IDC_B_BACK"])["visible"]
    shots.append(pf.screenshot(INSTALLER, "installer_1_welcome"))

    pf.next()
    wait_for(lambda: any(c["text"] == "Lumigrade" and c["visible"] for c in pf.dump(INSTALLER)["children"]), 20,
             "the Lumigrade advert on the Sponsor page")
    assert pf.control(INSTALLER, IDS["IDC_B_BACK"])["visible"]
    shots.append(pf.screenshot(INSTALLER, "installer_2_sponsor"))

    pf.next()
    wait_for(lambda: pf.control(INSTALLER, IDS["IDC_M_LICENSE"])["visible"], 20, "the License page")
    lic = pf.control(INSTALLER, IDS["IDC_M_LICENSE"])["text"]
    with open(os.path.join(ROOT, "install", "license_agreement.txt")) as f:
        assert lic == f.read().rstrip("\n").replace("\n", "\r\n"), "the agreement, line by line"
    shots.append(pf.screenshot(INSTALLER, "installer_3_license"))
    # Without the acceptance box Next says why and stays.
    pf.click(INSTALLER, IDS["IDC_B_NEXT"])
    pf.wait_window("Tolvane")
    text, buttons = pf.box("Tolvane")
    assert text == "You must consent to the terms of the license agreement by ticking the acceptance check box", text
    assert buttons == ["OK"], buttons
    pf.click("Tolvane", 1)  # OK
    pf.wait_gone("Tolvane")
    assert pf.control(INSTALLER, IDS["IDC_M_LICENSE"])["visible"]
    pf.click(INSTALLER, IDS["IDC_CB_ACCEPT"])
    wait_for(lambda: pf.control(INSTALLER, IDS["IDC_CB_ACCEPT"])["checked"] == 1, 10, "the acceptance box ticked")
    pf.next()

    wait_for(lambda: pf.control(INSTALLER, IDS["IDC_EB_FULLPATH"])["visible"], 20, "the Dest Folder page")
    assert pf.control(INSTALLER, IDS["IDC_EB_TOPFOLDER"])["text"] == r"C:\Program Files"
    assert pf.control(INSTALLER, IDS["IDC_EB_SUBFOLDER"])["text"] == r"Parvex\Tolvane"
    assert pf.control(INSTALLER, IDS["IDC_EB_FULLPATH"])["text"] == INSTALL_DIR
    assert pf.control(INSTALLER, IDS["IDC_L_FOLDERSTATUS"])["text"] == "Installation folder will be created"
    shots.append(pf.screenshot(INSTALLER, "installer_4_folder"))
    # The search button's folder chooser, titled as the installer asks; cancelled, it changes nothing.
    before = {w["hwnd"] for w in pf.windows()}
    pf.click(INSTALLER, IDS["IDC_B_SEARCHFOLDER"])
    chooser = wait_for(lambda: [w for w in pf.windows() if w["hwnd"] not in before], 30, "the folder chooser")[0]
    texts = [c["text"] for c in pf.dump(chooser["title"])["children"]]
    assert "Select folder to install application files under" in texts, texts
    pf.click(chooser["title"], 2)  # Cancel
    pf.wait_gone(chooser["title"])
    assert pf.control(INSTALLER, IDS["IDC_EB_TOPFOLDER"])["text"] == r"C:\Program Files"
    pf.next()

    wait_for(lambda: pf.control(INSTALLER, IDS["IDC_CB_SC_DESKTOP"])["visible"], 20, "the Shortcuts page")
    boxes = {n: pf.control(INSTALLER, IDS[n]) for n in ("IDC_CB_SC_DESKTOP", "IDC_CB_SC_STARTMENU",
                                                       "IDC_CB_SC_STARTUPGROUP", "IDC_CB_SC_ALLUSERS")}
    assert boxes["IDC_CB_SC_DESKTOP"]["checked"] == 1 and boxes["IDC_CB_SC_STARTMENU"]["checked"] == 1
    assert not boxes["IDC_CB_SC_STARTUPGROUP"]["visible"], "the launcher offers no start-up shortcut"
    assert boxes["IDC_CB_SC_ALLUSERS"]["visible"] and boxes["IDC_CB_SC_ALLUSERS"]["checked"] == 1, \
        "Wine's user is an administrator: all users offered and ticked"
    shots.append(pf.screenshot(INSTALLER, "installer_5_shortcuts"))
    pf.next()

    wait_for(lambda: pf.control(INSTALLER, IDS["IDC_B_FINISHED"])["visible"], 20, "the Ready page")
    assert not pf.control(INSTALLER, IDS["IDC_B_NEXT"])["visible"]
    assert INSTALL_DIR in pf.control(INSTALLER, IDS["IDC_L_READYINFO"])["text"]
    assert pf.control(INSTALLER, IDS["IDC_CB_LAUNCH"])["checked"] == 1
    shots.append(pf.screenshot(INSTALLER, "installer_6_ready"))
    if not launch:
        pf.click(INSTALLER, IDS["IDC_CB_LAUNCH"])
        wait_for(lambda: pf.control(INSTALLER, IDS["IDC_CB_LAUNCH"])["checked"] == 0, 10, "launch unticked")
    pf.next()
    pf.wait_gone(INSTALLER, 60)


def link_points_to(path, target):
    with open(path, "rb") as f:
        data = f.read().lower()
    t = target.lower()
    return t.encode("latin-1") in data or t.encode("utf-16-le") in data


@scenario
def fresh_installation_through_the_wizard(display, shots):
    pf = Prefix(display, "fresh")
    try:
        with open(TOLVANE, "rb") as f:
            program = f.read()
        source = pf.put(program, DOWNLOADS + r"\Tolvane.exe")
        before = pf.snapshot()
        pf.start(source, cwd_win=DOWNLOADS)
        walk_fresh_wizard(pf, shots, launch=True)
        # The installed copy starts from its folder and runs at once: the main window.
        pf.wait_window(MAIN, 60)
        pf.stop()
        after = pf.snapshot()

        exe = pf.unix(INSTALL_DIR + r"\Tolvane.exe")
        with open(exe, "rb") as f:
            assert f.read() == program, "the program file copied as it is"
        if carries(program, "TOLVANE_CHM"):
            assert os.path.isfile(pf.unix(INSTALL_DIR + r"\Tolvane.chm")), "the help file written at installation"
        machine = after["registry"]
        key = machine.get("HKLM\\" + PARVEX_KEY, {})
        assert key.get("InstallPath") == '"C:\\\\Program Files\\\\Parvex\\\\Tolvane\\\\"', key
        assert re.fullmatch(r"dword:[0-9a-f]{8}", key.get("Profile", "")), key
        day = int(key["Profile"][6:], 16)
        assert abs(day - (time.time() / 86400 + 25569)) < 2, f"the installation day {day}"
        entry = machine.get("HKLM\\" + UNINSTALL_KEY, {})
        assert entry.get("DisplayName") == '"Parvex Tolvane"', entry
        assert entry.get("UninstallString") == '"\\"C:\\\\Program Files\\\\Parvex\\\\Tolvane\\\\Tolvane.exe\\" /uninstall"', entry
        assert "HKCU\\" + PARVEX_KEY not in machine
        for link in (r"C:\users\Public\Desktop\Tolvane.lnk",
                     r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tolvane.lnk"):
            assert os.path.isfile(pf.unix(link)), f"no shortcut {link}"
            assert link_points_to(pf.unix(link), INSTALL_DIR + r"\Tolvane.exe"), link

        created, removed, reg_created, reg_removed = changes(before, after)
        only_expected("files created", created, [
            r"program files/parvex", r"program files/parvex/tolvane", r"program files/parvex/tolvane/tolvane\.(exe|chm)",
            r"users/public/desktop/tolvane\.lnk", r"programdata/microsoft/windows/start menu/programs/tolvane\.lnk",
            # The launched copy's own files: its data folder and its data.
            r"users/[^/]+/appdata/local/parvex(/tolvane\.dat)?"])
        assert not removed, f"files removed: {sorted(removed)}"
        only_expected("registry keys and values created", reg_created, [
            r"hklm\\software\\parvex", r"hklm\\software\\parvex\\tolvane( :: (installpath|profile))?",
            r"hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\parvex tolvane"
            r"( :: (displayname|uninstallstring))?"])
        assert not reg_removed, f"registry removed: {sorted(reg_removed)}"
    finally:
        pf.close()


def installed_prefix(display, name, installed_version, dpi=96):
    """A prefix with Tolvane installed for all users, as the installer leaves it, at the given version."""
    pf = Prefix(display, name, dpi)
    with open(TOLVANE, "rb") as f:
        program = f.read()
    old = with_version(program, project_version(), installed_version)
    pf.put(old, INSTALL_DIR + r"\Tolvane.exe")
    # Installed a day ago: a newer build is not taken for the same file by its time and size.
    stamp = time.time() - 86400
    os.utime(pf.unix(INSTALL_DIR + r"\Tolvane.exe"), (stamp, stamp))
    pf.put(b"help", INSTALL_DIR + r"\Tolvane.chm")
    for args in (["add", "HKLM\\" + PARVEX_KEY, "/v", "InstallPath", "/t", "REG_SZ", "/d", INSTALL_DIR + "\\", "/f"],
                 ["add", "HKLM\\" + PARVEX_KEY, "/v", "Profile", "/t", "REG_DWORD", "/d", "40000", "/f"],
                 ["add", "HKLM\\" + UNINSTALL_KEY, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Parvex Tolvane", "/f"],
                 ["add", "HKLM\\" + UNINSTALL_KEY, "/v", "UninstallString", "/t", "REG_SZ",
                  "/d", '"%s\\Tolvane.exe" /uninstall' % INSTALL_DIR, "/f"]):
        assert pf.run_unix("reg", *args).returncode == 0, args
    return pf, program, old


@scenario
def upgrade_by_a_newer_build_keeps_the_folder_and_the_registry(display, shots):
    pf, program, _ = installed_prefix(display, "upgrade", (0, 0, 1, 0))
    try:
        source = pf.put(program, DOWNLOADS + r"\Tolvane.exe")
        before = pf.snapshot()
        pf.start(source, cwd_win=DOWNLOADS)
        pf.wait_window(INSTALLER)
        assert pf.control(INSTALLER, IDS["IDC_P_PREVINSTALL"])["text"] == INSTALL_DIR
        assert pf.control(INSTALLER, IDS["IDC_L_WELCOME"])["visible"], "the welcome texts on the Upgrade page"
        shots.append(pf.screenshot(INSTALLER, "installer_0_upgrade"))
        pf.click(INSTALLER, IDS["IDC_B_NEXT"])  # Sponsor
        pf.click(INSTALLER, IDS["IDC_B_NEXT"])  # License
        wait_for(lambda: pf.control(INSTALLER, IDS["IDC_M_LICENSE"])["visible"], 20, "the License page")
        pf.click(INSTALLER, IDS["IDC_CB_ACCEPT"])
        pf.next()
        wait_for(lambda: pf.control(INSTALLER, IDS["IDC_CB_SC_DESKTOP"])["visible"], 20,
                 "the Shortcuts page, no folder page")
        assert pf.control(INSTALLER, IDS["IDC_CB_SC_DESKTOP"])["checked"] == 0, "as the shortcuts are: none"
        pf.next()
        wait_for(lambda: pf.control(INSTALLER, IDS["IDC_B_FINISHED"])["visible"], 20, "the Ready page")
        pf.click(INSTALLER, IDS["IDC_CB_LAUNCH"])
        pf.next()
        pf.wait_gone(INSTALLER, 60)
        after = pf.snapshot()

        with open(pf.unix(INSTALL_DIR + r"\Tolvane.exe"), "rb") as f:
            assert f.read() == program, "the newer program in the old folder"
        for key in ("HKLM\\" + PARVEX_KEY, "HKLM\\" + UNINSTALL_KEY):
            assert after["registry"][key] == before["registry"][key], f"{key} changed by the upgrade"
        created, removed, reg_created, reg_removed = changes(before, after)
        only_expected("files created", created, [r"program files/parvex/tolvane/tolvane\.chm"])
        assert not removed and not reg_created and not reg_removed, (removed, reg_created, reg_removed)
    finally:
        pf.close()


@scenario
def an_older_build_gets_version_mixup(display, shots):
    newer = tuple(v + 1 if i == 0 else v for i, v in enumerate(project_version()))
    pf, program, _ = installed_prefix(display, "mixup", newer)
    try:
        older = pf.put(program, DOWNLOADS + r"\Tolvane.exe")
        before = pf.snapshot()
        p = pf.start(older, cwd_win=DOWNLOADS)
        pf.wait_window("Version Mixup")
        text, buttons = pf.box("Version Mixup")
        assert text == ("A more recent version of Tolvane is installed.  \rYou must uninstall the newer version "
                        "before this version may be installed."), repr(text)
        assert buttons == ["OK"], buttons
        pf.click("Version Mixup", 1)  # OK
        wait_for(lambda: p.poll() is not None, 30, "the older copy to end")
        assert not pf.has_window(INSTALLER) and not pf.has_window(MAIN)
        created, removed, reg_created, reg_removed = changes(before, pf.snapshot())
        assert not (created or removed or reg_created or reg_removed), (created, removed, reg_created, reg_removed)
    finally:
        pf.close()


@scenario
def uninstall_removes_everything_and_the_script_the_folder(display, shots):
    pf = Prefix(display, "uninstall")
    try:
        # Another user of the machine, with a profile of their own.
        os.makedirs(pf.unix(r"C:\users\someone\AppData\Local"))
        # Windows always has the user's console settings; Wine writes them when a console window first opens, which
        # the uninstall script's does. Opened once here, they are part of the machine as it was.
        assert pf.run_unix("start", "/wait", "/min", "cmd", "/c", "exit").returncode == 0
        baseline = pf.snapshot()
        # Everything an installation and a player's use leave behind.
        with open(TOLVANE, "rb") as f:
            program = f.read()
        pf.put(program, INSTALL_DIR + r"\Tolvane.exe")
        for ext in (".chm", ".hlp", ".cnt", ".gid", ".dat", ".~da"):
            pf.put(b"x", INSTALL_DIR + r"\Tolvane" + ext)
        for link in (r"C:\users\Public\Desktop\Tolvane.lnk", r"C:\users\{user}\Desktop\Tolvane.lnk",
                     r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tolvane.lnk",
                     r"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Tolvane.lnk",
                     r"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Uninstall Tolvane.lnk",
                     r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp\Tolvane.lnk",
                     r"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\StartUp\Tolvane.lnk"):
            pf.put(b"L\0\0\0", link)
        for data in (r"C:\users\{user}\AppData\Local\Parvex\Tolvane.dat",
                     r"C:\users\{user}\AppData\Local\Parvex\Tolvane.~da",
                     r"C:\users\{user}\AppData\Local\Parvex\Tolvane\cache.bin",
                     r"C:\users\someone\AppData\Local\Parvex\Tolvane.dat",
                     r"C:\users\someone\AppData\Local\Parvex\Tolvane\cache.bin"):
            pf.put(b"x", data)
        for args in (["add", "HKLM\\" + PARVEX_KEY, "/v", "InstallPath", "/t", "REG_SZ", "/d", INSTALL_DIR + "\\", "/f"],
                     ["add", "HKLM\\" + UNINSTALL_KEY, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Parvex Tolvane",
                      "/f"],
                     ["add", "HKCU\\" + PARVEX_KEY, "/v", "InstallPath", "/t", "REG_SZ", "/d", INSTALL_DIR + "\\",
                      "/f"]):
            assert pf.run_unix("reg", *args).returncode == 0, args
        pf.wait_programs()

        p = pf.start(INSTALL_DIR + r"\Tolvane.exe", "/uninstall", cwd_win=INSTALL_DIR)
        pf.wait_window("Confirm Uninstall")
        text, buttons = pf.box("Confirm Uninstall")
        assert text == "About to uninstall Tolvane from " + INSTALL_DIR, text
        assert buttons == ["OK", "Cancel"], buttons
        pf.click("Confirm Uninstall", 1)  # OK
        wait_for(lambda: p.poll() is not None, 30, "the program to end")
        # The script deletes the program file once the program has ended, then the folders and itself.
        wait_for(lambda: not os.path.exists(pf.unix(r"C:\Program Files\Parvex")), 60, "the install folder to go")
        wait_for(lambda: not os.path.exists(pf.unix(r"C:\users\{user}\Temp\i_uninst.bat")), 30, "the script to go")
        after = pf.snapshot()
        created, removed, reg_created, reg_removed = changes(baseline, after)
        assert not (created or removed or reg_created or reg_removed), \
            f"left or lost: {sorted(created)} {sorted(removed)} {sorted(reg_created)} {sorted(reg_removed)}"
    finally:
        pf.close()


@scenario
def another_copy_running_refuses_install_and_uninstall(display, shots):
    pf, program, old = installed_prefix(display, "running", (0, 0, 1, 0))
    try:
        running = pf.start(INSTALL_DIR + r"\Tolvane.exe", cwd_win=INSTALL_DIR)
        # The installed copy runs at once; its main window exists from the start (hidden behind the splash).
        wait_for(lambda: any(w["title"] == MAIN for w in pf.windows()) or
                 pf.probe("dump", MAIN) is not None, 60, "the running copy's main window", interval=0.5)

        # A newer build would upgrade: the access check refuses while the other copy runs.
        newer = pf.put(program, DOWNLOADS + r"\Tolvane.exe")
        p = pf.start(newer, cwd_win=DOWNLOADS)
        pf.wait_window("Install failed")
        text, _ = pf.box("Install failed")
        assert text == "This version of Tolvane can only be opened when all other ones have been closed", text
        pf.click("Install failed", 1)  # OK
        wait_for(lambda: p.poll() is not None, 30, "the newer copy to end")
        assert not pf.has_window(INSTALLER)

        p = pf.start(INSTALL_DIR + r"\Tolvane.exe", "/uninstall", cwd_win=INSTALL_DIR)
        pf.wait_window("Uninstall failed")
        text, _ = pf.box("Uninstall failed")
        assert text == "All open Tolvane windows must be closed before this program can be uninstalled", text
        pf.click("Uninstall failed", 1)  # OK
        wait_for(lambda: p.poll() is not None, 30, "the uninstaller to end")
        assert running.poll() is None, "the first copy still runs"
        pf.stop()
        with open(pf.unix(INSTALL_DIR + r"\Tolvane.exe"), "rb") as f:
            assert f.read() == old, "nothing upgraded"
        assert "HKLM\\" + PARVEX_KEY in pf.registry(), "nothing uninstalled"
    finally:
        pf.close()


@scenario
def upraise_waits_and_starts_the_program_with_its_parameters(display, shots):
    pf = Prefix(display, "upraise")
    try:
        with open(UPRAISE, "rb") as f:
            upraise = pf.put(f.read(), r"C:\users\{user}\Temp\TolvaneTemp\Tolvane.exe")
        with open(CMDLINE_PROBE, "rb") as f:
            probe = pf.put(f.read(), r"C:\tools\cmdline_probe.exe")
        out = r"C:\tools\probe.txt"
        t0 = time.monotonic()
        p = pf.start(upraise)
        assert p.wait(60) == 0
        bare = time.monotonic() - t0
        t0 = time.monotonic()
        p = pf.start(upraise, probe, out + " /UNINSTALL")
        wait_for(lambda: os.path.exists(pf.unix(out)) and os.path.getsize(pf.unix(out)) > 0, 60, "the probe's record")
        started = time.monotonic() - t0
        assert p.wait(60) == 0
        with open(pf.unix(out), encoding="latin-1") as f:
            line = f.readline()
        assert line.rstrip("\r\n").endswith(out + " /UNINSTALL"), line
        # Upraise sleeps 1.5 s before it starts the program: the probe cannot run earlier. Without arguments it ends
        # without that sleep (the start of a Wine process varies by some tenths of a second: half a second allowed).
        assert started >= 1.5, f"the program started after {started:.2f} s"
        assert bare <= started - 0.5, f"without arguments {bare:.2f} s, the program after {started:.2f} s"
    finally:
        pf.close()


@scenario
def wizard_pages_at_144_dpi_and_their_layout(display, shots):
    pf = Prefix(display, "dpi", 144)
    try:
        with open(TOLVANE, "rb") as f:
            program = f.read()
        source = pf.put(program, DOWNLOADS + r"\Tolvane.exe")
        pf.start(source, cwd_win=DOWNLOADS)
        walk_fresh_wizard(pf, shots, launch=False)
        pf.wait_programs()
        pf.procs.clear()
        # The upgrade page at this DPI, with the program just installed as the older copy.
        pf2, program, _ = installed_prefix(display, "dpi-upgrade", (0, 0, 1, 0), 144)
        try:
            source = pf2.put(program, DOWNLOADS + r"\Tolvane.exe")
            pf2.start(source, cwd_win=DOWNLOADS)
            pf2.wait_window(INSTALLER)
            shots.append(pf2.screenshot(INSTALLER, "installer_0_upgrade"))
            # Cancelling asks whether to resume; No leaves without installing.
            pf2.click(INSTALLER, 2)  # Cancel
            pf2.wait_window("Tolvane")
            text, buttons = pf2.box("Tolvane")
            assert text == "Installation cancelled.\rResume the installation process?", repr(text)
            assert buttons == ["&Yes", "&No"], buttons
            pf2.click("Tolvane", 7)  # No
            pf2.wait_gone(INSTALLER, 30)
        finally:
            pf2.close()
        # The in-process layout check of every page, at 144 DPI.
        r = pf.run_unix(INSTALLER_TESTS, "--gtest_filter=Wizard.LayoutOfEveryPage", timeout=300)
        out = r.stdout.decode("utf-8", "replace")
        assert r.returncode == 0 and "[  PASSED  ] 1 test" in out, out[-3000:]
        assert "layout checked at 144 DPI" in out, out[-3000:]
    finally:
        pf.close()


def main():
    only = sys.argv[1:]
    try:
        for f in (TOLVANE, UPRAISE, PROBE, CMDLINE_PROBE, INSTALLER_TESTS):
            if not os.path.isfile(f):
                raise Skip(f"no {f}: build the Windows tree first (make win64)")
        if not os.path.isfile(os.path.join(WIN64, "wineprefix", "system.reg")):
            raise Skip("no Wine prefix in the Windows build tree")
        need_tools()
        display = Display()
    except Skip as e:
        print(f"SKIPPED: {e}", flush=True)
        return SKIP
    failed, shots = [], []
    try:
        for fn in SCENARIOS:
            if only and fn.__name__ not in only:
                continue
            print(f"--- {fn.__name__}", flush=True)
            t0 = time.monotonic()
            try:
                fn(display, shots)
                print(f"    passed ({time.monotonic() - t0:.0f} s)", flush=True)
            except Exception:
                failed.append(fn.__name__)
                traceback.print_exc()
                print("    FAILED", flush=True)
    finally:
        display.close()
    if shots:
        print("screenshots:")
        for s in shots:
            print("  " + s)
    print(f"{len(failed)} failed: {', '.join(failed)}" if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
