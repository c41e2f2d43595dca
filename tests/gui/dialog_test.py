#!/usr/bin/env python3
"""The gui tier for the launcher's dialogs: the preferences, the net group settings, the shortcut frame, the list
editor and the leaving notice, each opened by dialog_preview.exe under Wine on a virtual display and driven from
outside with the keyboard and the mouse. Each test checks what the dialog shows and what it hands back.

Also saves screenshots of every dialog, tab and notice at 96 and 144 DPI under build/screens/ and checks, at both,
that no control's text is cut, that no two controls overlap and that every control lies inside its window.

Environment (set by CTest): TOLVANE_DIALOG_PREVIEW, TOLVANE_WINE_PREFIX, TOLVANE_WINE_RUN, TOLVANE_SCREENS.
Exits 77 (skipped) when Xvfb, xdotool, ImageMagick, Wine or the Windows build is missing.
"""

import os
import re
import sys
import tempfile
import time
import traceback

from preview_driver import Display, Prefix, Preview, Skip, SKIP, need_tools, stays_false, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def load_ids():
    ids = {}
    for header in (os.path.join(ROOT, "app", "win", "dialog_ids.h"), os.path.join(HERE, "dialog_preview_ids.h")):
        with open(header) as f:
            for line in f:
                m = re.match(r"#define\s+(\w+)\s+(\d+)", line)
                if m:
                    ids[m.group(1)] = int(m.group(2))
    ids["IDOK"], ids["IDCANCEL"] = 1, 2
    return ids


ID = load_ids()
PREFS = "Duke 3D w32 Launch Preferences"
NETGROUP = "NET GROUP Connection Parameters"
SHORTCUTS = "Shortcut Icons"
CONFIRM = "Confirm"
ERROR = "Error"
LEAVING = "Leaving Net Group"
LOCAL_QUESTION = "About to set your IP address to the local IP address.  Confirm?"
EXTERNAL_QUESTION = "About to set your IP address to the external IP address.  Confirm?"
MODIFIED_QUESTION = "Data has been modified, save?"


class Context:
    def __init__(self):
        self.exe = os.environ.get("TOLVANE_DIALOG_PREVIEW", os.path.join(ROOT, "build/win64/tests/bin/dialog_preview.exe"))
        source = os.environ.get("TOLVANE_WINE_PREFIX", os.path.join(ROOT, "build/win64/wineprefix"))
        wine_run = os.environ.get("TOLVANE_WINE_RUN", os.path.join(ROOT, "scripts/wine-run"))
        self.screens = os.environ.get("TOLVANE_SCREENS", os.path.join(ROOT, "build/screens"))
        if not os.path.isfile(self.exe):
            raise Skip(f"no {self.exe}: build the Windows tree first (make win64)")
        need_tools()
        self.display = Display()
        gui = os.path.join(ROOT, "build", "gui")
        self.prefixes = {dpi: Prefix(source, gui, dpi, wine_run) for dpi in (96, 144)}
        self.work = tempfile.mkdtemp(prefix="tolvane-gui-")
        self.previews = []

    def open(self, mode, *options, dpi=96):
        p = Preview(self.exe, self.prefixes[dpi], self.display, mode, *options, work=self.work)
        self.previews.append(p)
        return p

    def close(self):
        for p in self.previews:
            p.close()
        for prefix in self.prefixes.values():
            prefix.shutdown()
        self.display.close()


def box_text(p, title=CONFIRM):
    """The message of the box of this title, and its visible buttons."""
    w = p.window(title)
    if not w:
        return None, []
    texts = [c["text"] for c in w["controls"] if c["class"] == "Static" and c["visible"] and c["text"]]
    buttons = [c["text"].replace("&", "") for c in w["controls"] if c["class"] == "Button" and c["visible"]]
    return (texts[0] if texts else ""), buttons


def visible(p, title, ident):
    c = p.control(title, ident)
    return bool(c and c["visible"])


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


# --- Preferences ---------------------------------------------------------------------------------------------------

@test
def prefs_cancel_keeps_the_record_and_an_empty_address_shows_the_local_one(ctx):
    p = ctx.open("prefs")
    p.activate(PREFS)
    w = p.wait_window(PREFS)
    local = p.control(PREFS, ID["IDC_P_LOCALIP"])["text"]
    assert local and local != "0.0.0.0", f"local address panel shows {local!r}"
    assert p.control(PREFS, ID["IDC_EB_OURIP"])["text"] == local
    tabs = p.control(PREFS, ID["IDC_PREF_TABS"])
    assert tabs["selected"] == 1, "the Game Configuration tab opens first"
    assert w["enabled"]
    p.key("Escape")
    r = p.result()
    run = r["runs"][0]
    assert run["accepted"] is False
    assert run["record"]["OurIpStr"] == ""
    assert run["record"]["Duke3dMapFolder"] == ""
    assert r["local_ip"] == local


@test
def prefs_ok_stores_the_local_address_and_the_install_folder_as_map_folder(ctx):
    p = ctx.open("prefs", "--install-folder", "C:\\Games\\Duke3d")
    p.activate(PREFS)
    # The mnemonic of a box on the hidden Application tab does nothing here.
    p.key("alt+m")
    p.key("Return")
    run = p.result()["runs"][0]
    assert run["record"]["MinToSystemTray"] is False
    assert run["accepted"] is True
    assert run["record"]["Duke3dMapFolder"] == "C:\\Games\\Duke3d"
    assert run["record"]["OurIpStr"] == p.result()["local_ip"]


@test
def prefs_a_typed_map_folder_is_kept_and_edits_reach_the_record(ctx):
    p = ctx.open("prefs", "--our-ip", "10.1.2.3")
    p.activate(PREFS)
    p.click_control(PREFS, ID["IDC_EB_MAPFOLDER"])
    p.type("D:\\Maps")
    p.click_control(PREFS, ID["IDC_EB_GAMEPORT"])
    p.key("ctrl+a")
    p.type("8600")
    p.click_control(PREFS, "Play duke3d full screen")
    p.click_control(PREFS, "&OK")
    rec = p.result()["runs"][0]["record"]
    assert rec["Duke3dMapFolder"] == "D:\\Maps", rec["Duke3dMapFolder"]
    assert rec["GamePortStr"] == "8600"
    assert rec["FullScreen"] is False
    assert rec["OurIpStr"] == "10.1.2.3"


@test
def prefs_address_panels_ask_only_when_they_would_change_the_address(ctx):
    p = ctx.open("prefs", "--our-ip", "10.1.2.3", "--external-ip-later", "203.0.113.9")
    p.activate(PREFS)
    # The external address arrives while the dialog is open: its panel shows it at once.
    wait_for(lambda: (p.control(PREFS, ID["IDC_P_EXTERNALIP"]) or {}).get("text") == "203.0.113.9", 10,
             "the external address panel")
    local = p.control(PREFS, ID["IDC_P_LOCALIP"])["text"]

    p.click_control(PREFS, ID["IDC_P_LOCALIP"])
    p.wait_window(CONFIRM)
    text, buttons = box_text(p)
    assert text == LOCAL_QUESTION, text
    assert buttons == ["Yes", "Cancel"], buttons
    p.key("Escape")
    p.wait_gone(CONFIRM)
    assert p.control(PREFS, ID["IDC_EB_OURIP"])["text"] == "10.1.2.3"

    p.click_control(PREFS, ID["IDC_P_LOCALIP"])
    p.wait_window(CONFIRM)
    p.key("Return")  # Yes is the default
    p.wait_gone(CONFIRM)
    wait_for(lambda: p.control(PREFS, ID["IDC_EB_OURIP"])["text"] == local, 5, "the address to take the local one")

    # Now the same: no question.
    p.click_control(PREFS, ID["IDC_P_LOCALIP"])
    assert stays_false(lambda: p.window(CONFIRM)), "a question although the address is unchanged"

    p.click_control(PREFS, ID["IDC_P_EXTERNALIP"])
    p.wait_window(CONFIRM)
    assert box_text(p)[0] == EXTERNAL_QUESTION
    p.key("Return")
    p.wait_gone(CONFIRM)
    p.activate(PREFS)
    p.key("Return")
    assert p.result()["runs"][0]["record"]["OurIpStr"] == "203.0.113.9"


@test
def prefs_lists_cleared_in_a_cancelled_visit_come_back_and_the_editor_changes_them(ctx):
    p = ctx.open("prefs", "--runs", "2")
    p.activate(PREFS)
    p.key("alt+a")
    wait_for(lambda: p.control(PREFS, ID["IDC_PREF_TABS"])["selected"] == 0, 5, "the Application tab")
    p.key("alt+h")  # Clear Message History
    p.click_control(PREFS, "Clear single player map list")
    p.key("Escape")
    # The second visit: the same window, a fresh copy of the record, on the Game Configuration tab again.
    wait_for(lambda: p.window(PREFS) and p.control(PREFS, ID["IDC_PREF_TABS"])["selected"] == 1, 10,
             "the second visit")
    p.activate(PREFS)
    p.key("alt+a")
    p.key("alt+e")  # Edit Message History
    editor = p.wait_window("Edit Message History")
    lst = next(c for c in editor["controls"] if c["class"] == "ListBox")
    assert lst["items"] == ["gg", "ready?"], lst["items"]
    p.activate("Edit Message History")
    p.click_control("Edit Message History", ID["IDC_LE_ENTRY"])
    p.key("ctrl+a")
    p.type("see you at 9")
    p.click_control("Edit Message History", "&Add")
    p.key("Return")  # OK
    p.wait_gone("Edit Message History")
    p.activate(PREFS)
    p.key("Return")
    r = p.result()
    first, second = r["runs"]
    assert first["accepted"] is False
    assert first["record"]["MsgTextList"] == ["gg", "ready?"]
    assert first["record"]["SpMapReOpenList"] == ["C:\\Games\\Duke3d\\Maps\\alone.map"]
    assert second["accepted"] is True
    assert second["record"]["MsgTextList"] == ["gg", "see you at 9", "ready?"], second["record"]["MsgTextList"]


def window_showing(p, text):
    """The title of the window that has a control with this text."""
    s = p.state()
    for w in (s or {}).get("windows", []):
        if any(c["text"] == text and c["visible"] for c in w["controls"]):
            return w["title"]
    return None


@test
def prefs_folder_browser_hands_back_the_folder_or_keeps_the_field(ctx):
    p = ctx.open("prefs", "--install-folder", "C:\\windows\\system32")
    p.activate(PREFS)
    install_button = min((c for c in p.window(PREFS)["controls"] if c["text"] == "..." and c["visible"]),
                         key=lambda c: c["rect"][1])
    # Cancelled: the field keeps its text.
    p.click(install_button["rect"])
    title = wait_for(lambda: window_showing(p, "Select Duke3d folder where "), 30, "the folder browser")
    assert title != PREFS
    assert not p.window(PREFS)["enabled"], "the browser is owned by the preferences"
    p.activate(title)
    p.key("Escape")
    p.wait_gone(title)
    assert p.control(PREFS, ID["IDC_EB_DUKEFOLDER"])["text"] == "C:\\windows\\system32"
    # The browser opens on the field's folder; its parent picked with the keyboard comes back into the field.
    p.activate(PREFS)
    p.click(install_button["rect"])
    title = wait_for(lambda: window_showing(p, "Select Duke3d folder where "), 30, "the folder browser")
    p.activate(title)
    p.key("Left")
    p.key("Return")
    p.wait_gone(title)
    picked = p.control(PREFS, ID["IDC_EB_DUKEFOLDER"])["text"]
    assert picked.lower() == "c:\\windows", picked
    p.activate(PREFS)
    p.key("Return")
    assert p.result()["runs"][0]["record"]["Duke3dInstallFolder"].lower() == "c:\\windows"


@test
def prefs_opens_the_net_group_settings_without_the_member_name(ctx):
    p = ctx.open("prefs")
    p.activate(PREFS)
    p.key("alt+a")
    p.click_control(PREFS, "NET GROUP Settings")
    p.wait_window(NETGROUP)
    assert not visible(p, NETGROUP, ID["IDC_EB_UNITID"])
    assert not p.window(PREFS)["enabled"], "the preferences stay disabled under the net group settings"
    p.activate(NETGROUP)
    p.key("alt+h")
    wait_for(lambda: (p.focus() or {}).get("id") == ID["IDC_EB_HOSTNAME"], 5, "focus on the host name")
    p.type("peer.lan")
    p.key("Return")
    p.wait_gone(NETGROUP)
    p.activate(PREFS)
    p.key("Return")
    ng = p.result()["runs"][0]["record"]["NetGroupCfgR"]
    assert ng["HostName"] == "peer.lan"
    assert ng["NetGroupSearchMethod"] == 1
    assert ng["ClassId"] == "Launcher"
    assert ng["UnitId"] == "Alice"


# --- Net group settings --------------------------------------------------------------------------------------------

@test
def netgroup_each_method_shows_its_host_panel(ctx):
    p = ctx.open("netgroup", "--member-id")
    p.activate(NETGROUP)
    name, ip = ID["IDC_EB_HOSTNAME"], ID["IDC_EB_HOSTIP"]
    assert visible(p, NETGROUP, ID["IDC_EB_UNITID"]), "member name offered"
    assert not visible(p, NETGROUP, name) and not visible(p, NETGROUP, ip)
    assert p.focus()["id"] == ID["IDC_EB_GROUPID"]
    cases = [("alt+h", True, False, name), ("alt+i", False, True, ip), ("alt+a", False, False, None)]
    for key, show_name, show_ip, focused in cases:
        p.key(key)
        wait_for(lambda: visible(p, NETGROUP, name) == show_name and visible(p, NETGROUP, ip) == show_ip, 5,
                 f"panels after {key}")
        if focused:
            wait_for(lambda: (p.focus() or {}).get("id") == focused, 5, f"focus after {key}")
    # And with the mouse.
    p.click_control(NETGROUP, "3 - Specify &IP address of another member")
    wait_for(lambda: visible(p, NETGROUP, ip) and not visible(p, NETGROUP, name), 5, "IP panel after a click")
    p.type("192.168.7.20")
    p.key("Return")
    rec = p.result()["record"]
    assert rec["NetGroupSearchMethod"] == 2 and rec["HostIP"] == "192.168.7.20", rec


@test
def netgroup_opens_with_the_focus_on_the_visible_host_field(ctx):
    for method, field in ((1, "IDC_EB_HOSTNAME"), (2, "IDC_EB_HOSTIP")):
        p = ctx.open("netgroup", "--method", method, "--host-name", "peer.lan", "--host-ip", "10.0.0.5")
        p.wait_window(NETGROUP)
        wait_for(lambda: (p.focus() or {}).get("id") == ID[field], 5, f"focus on {field}")
        assert p.control(NETGROUP, ID["IDC_EB_HOSTIP"])["text"] == "10.0.0.5"
        p.activate(NETGROUP)
        p.key("Escape")
        assert p.result()["accepted"] is False


@test
def netgroup_closing_unchanged_asks_nothing(ctx):
    for key in ("Escape", "alt+F4"):
        p = ctx.open("netgroup")
        p.activate(NETGROUP)
        p.key(key)
        r = p.result()
        assert r["accepted"] is False
        assert r["record"]["GroupId"] == "GameDuke3d"


@test
def netgroup_a_change_asks_and_yes_no_cancel_decide(ctx):
    def changed():
        p = ctx.open("netgroup")
        p.activate(NETGROUP)
        p.key("ctrl+a")
        p.type("LanParty")
        return p

    # Cancel stays; then No discards.
    p = changed()
    p.key("Escape")
    p.wait_window(CONFIRM)
    text, buttons = box_text(p)
    assert text == MODIFIED_QUESTION and buttons == ["Yes", "No", "Cancel"], (text, buttons)
    p.key("Escape")  # Cancel
    p.wait_gone(CONFIRM)
    assert p.window(NETGROUP), "Cancel keeps the dialog open"
    assert p.control(NETGROUP, ID["IDC_EB_GROUPID"])["text"] == "LanParty"
    p.activate(NETGROUP)
    p.click_control(NETGROUP, "Cancel")
    p.wait_window(CONFIRM)
    p.key("n")
    r = p.result()
    assert r["accepted"] is False and r["record"]["GroupId"] == "GameDuke3d", r

    # The close box's way (Alt+F4), then Yes keeps the change.
    p = changed()
    p.key("alt+F4")
    p.wait_window(CONFIRM)
    p.key("y")
    r = p.result()
    assert r["accepted"] is True and r["record"]["GroupId"] == "LanParty", r


@test
def netgroup_ports_show_na_for_zero_and_refuse_what_is_not_a_port(ctx):
    p = ctx.open("netgroup")
    p.activate(NETGROUP)
    p.key("ctrl+Tab")
    wait_for(lambda: p.control(NETGROUP, ID["IDC_NETGROUP_TABS"])["selected"] == 1, 5, "the Advanced tab")
    assert p.control(NETGROUP, ID["IDC_EB_SERVICE2"])["text"] == "N/A"
    assert p.control(NETGROUP, ID["IDC_EB_SERVICE1"])["text"] == "53797"
    p.click_control(NETGROUP, ID["IDC_EB_UDPPORT"])
    p.key("ctrl+a")
    p.type("70000")
    p.key("Return")
    # Refused: the stored port is shown again and the dialog stays.
    wait_for(lambda: p.control(NETGROUP, ID["IDC_EB_UDPPORT"])["text"] == "53795", 5, "the port put back")
    assert p.window(NETGROUP)
    p.key("ctrl+a")
    p.type("54000")
    p.click_control(NETGROUP, ID["IDC_EB_SERVICE2"])
    p.key("ctrl+a")
    p.type("2001")
    p.click_control(NETGROUP, ID["IDC_EB_SERVICE1"])
    p.key("ctrl+a")
    p.type("n/a")
    p.click_control(NETGROUP, ID["IDC_SE_TIMEOUT"])
    p.key("ctrl+a")
    p.type("200")
    p.key("Tab")
    wait_for(lambda: p.control(NETGROUP, ID["IDC_SE_TIMEOUT"])["text"] == "80", 5, "the time-out kept at 80")
    p.key("Return")
    r = p.result()
    rec = r["record"]
    assert r["accepted"] is True
    assert (rec["UdpPort"], rec["Service1"], rec["Service2"], rec["MsgTimeOut"]) == (54000, 0, 2001, 80), rec


@test
def netgroup_time_out_arrows_stay_in_range(ctx):
    p = ctx.open("netgroup")
    p.activate(NETGROUP)
    p.key("ctrl+Tab")
    p.click_control(NETGROUP, ID["IDC_SE_TIMEOUT"])
    p.key("ctrl+a")
    p.type("5")
    p.key("Down", "Down", "Down")
    wait_for(lambda: p.control(NETGROUP, ID["IDC_SE_TIMEOUT"])["text"] == "4", 5, "the time-out at 4")
    p.key("Return")
    assert p.result()["record"]["MsgTimeOut"] == 4


@test
def netgroup_host_name_check(ctx):
    p = ctx.open("netgroup", "--method", "1")
    p.activate(NETGROUP)
    p.type("localhost")
    p.key("alt+k")
    p.wait_window(CONFIRM)
    text, buttons = box_text(p)
    assert text == "The host name resolved O.K. to 127.0.0.1", text
    assert buttons == ["OK"]
    p.key("Return")
    p.wait_gone(CONFIRM)
    p.activate(NETGROUP)
    p.click_control(NETGROUP, ID["IDC_EB_HOSTNAME"])
    p.key("ctrl+a")
    p.type("no-such-host.invalid")
    p.key("alt+k")
    p.wait_window(ERROR, timeout=60)
    text, buttons = box_text(p, ERROR)
    assert text == "The host name does not exist" and buttons == ["OK"], (text, buttons)
    p.key("Return")
    p.wait_gone(ERROR)
    p.activate(NETGROUP)
    p.key("Escape")
    p.wait_window(CONFIRM)  # the host name did change
    p.key("n")
    r = p.result()
    assert r["record"]["HostName"] == ""


# --- Shortcut frame ------------------------------------------------------------------------------------------------

@test
def shortcuts_unticking_start_up_unticks_and_disables_the_tray_box(ctx):
    p = ctx.open("shortcuts")
    p.activate(SHORTCUTS)
    tray, startup = ID["IDC_CB_SYSTEMTRAY"], ID["IDC_CB_STARTUP"]
    c = p.control(SHORTCUTS, tray)
    assert c["visible"] and not c["enabled"] and not c["checked"]
    p.key("alt+u")
    wait_for(lambda: p.control(SHORTCUTS, tray)["enabled"], 5, "the tray box enabled")
    p.key("alt+y")
    wait_for(lambda: p.control(SHORTCUTS, tray)["checked"], 5, "the tray box ticked")
    p.click_control(SHORTCUTS, "Start &up")
    wait_for(lambda: not p.control(SHORTCUTS, startup)["checked"], 5, "start-up unticked")
    c = wait_for(lambda: (lambda c: c if not c["enabled"] else None)(p.control(SHORTCUTS, tray)), 5,
                 "the tray box disabled")
    assert not c["checked"]
    p.key("alt+d")
    p.key("Return")
    r = p.result()
    assert r["accepted"] and r["applied"]
    assert r["record"]["DesktopExists"] is True
    assert r["record"]["StartUpExists"] is False and r["record"]["StartUpTrayExists"] is False


@test
def shortcuts_without_the_choices_offered(ctx):
    p = ctx.open("shortcuts", "--no-startup", "--no-tray")
    p.wait_window(SHORTCUTS)
    assert not p.control(SHORTCUTS, ID["IDC_CB_STARTUP"])["enabled"]
    assert not p.control(SHORTCUTS, ID["IDC_CB_SYSTEMTRAY"])["visible"]
    assert not p.control(SHORTCUTS, ID["IDC_CB_QUICKLAUNCH"])["enabled"], "no quick-launch folder yet"
    p.activate(SHORTCUTS)
    p.key("Escape")
    assert p.result()["accepted"] is False


# --- Leaving notice ------------------------------------------------------------------------------------------------

@test
def leaving_notice_shows_once_at_its_size(ctx):
    for dpi in (96, 144):
        p = ctx.open("leave", "--ms", "2500", dpi=dpi)
        w = p.wait_window(LEAVING)
        scale = dpi / 96
        assert w["client"] == [round(597 * scale), round(154 * scale)], (dpi, w["client"])
        assert w["rect"][2] - w["rect"][0] == w["client"][0], "no border"
        assert p.state()["wait_cursor"], "the hourglass while leaving"
        r = p.result()
        assert r["displayed"] and r["second_display_same_window"] and r["closed"], r


# --- Screenshots and layout at 96 and 144 DPI ----------------------------------------------------------------------

def check_layout(p, title, where):
    """Every visible control inside its window, no text cut, no two controls on top of each other (group boxes,
    pages and tab controls hold others and are left out of the overlap check)."""
    w = p.wait_window(title)
    left, top, right, bottom = w["rect"]
    holders = (ID["IDC_GB_HOSTADDR"], ID["IDC_GB_SHORTCUTICONS"])
    problems = []
    leaves = []
    for c in w["controls"]:
        if not c["visible"]:
            continue
        l, t, r, b = c["rect"]
        label = f"{c['class']} {c['id']} {c['text']!r}"
        if l < left or t < top or r > right or b > bottom:
            problems.append(f"{label} outside the window")
        if not c.get("text_fits", True):
            problems.append(f"{label} cuts its text")
        if c["class"] not in ("#32770", "SysTabControl32") and c["id"] not in holders:
            leaves.append(c)
    # An up-down control sits on its field's border, as everywhere in Windows.
    pairs = {frozenset((ID["IDC_SE_TIMEOUT"], ID["IDC_UD_TIMEOUT"]))}
    for i, a in enumerate(leaves):
        for b in leaves[i + 1:]:
            if frozenset((a["id"], b["id"])) in pairs:
                continue
            al, at, ar, ab = a["rect"]
            bl, bt, br, bb = b["rect"]
            if al < br and bl < ar and at < bb and bt < ab:
                problems.append(f"{a['class']} {a['id']} {a['text']!r} overlaps {b['class']} {b['id']} {b['text']!r}")
    assert not problems, f"{where}: " + "; ".join(problems)


def shoot(ctx, p, title, name, dpi):
    path = os.path.join(ctx.screens, f"{name}_{dpi}.png")
    # Let the window paint after the last change.
    wait_for(lambda: p.window(title), 10, title)
    # The pointer out of the way (no hint over the window), and time to paint after the last change.
    p.xdo("mousemove", "0", "0")
    time.sleep(0.8)
    p.screenshot(title, path)
    check_layout(p, title, f"{name} at {dpi} DPI")
    return path


@test
def screenshots_and_layout_at_96_and_144_dpi(ctx):
    saved = []
    for dpi in (96, 144):
        scale = dpi / 96
        p = ctx.open("prefs", "--our-ip", "10.1.2.3", "--external-ip", "203.0.113.9", dpi=dpi)
        p.activate(PREFS)
        saved.append(shoot(ctx, p, PREFS, "prefs_game_configuration", dpi))
        p.key("alt+a")
        wait_for(lambda: p.control(PREFS, ID["IDC_PREF_TABS"])["selected"] == 0, 5, "Application tab")
        saved.append(shoot(ctx, p, PREFS, "prefs_application", dpi))
        p.key("alt+s")
        wait_for(lambda: p.control(PREFS, ID["IDC_PREF_TABS"])["selected"] == 2, 5, "Shortcuts tab")
        saved.append(shoot(ctx, p, PREFS, "prefs_shortcuts", dpi))
        p.key("alt+g")
        p.click_control(PREFS, ID["IDC_P_LOCALIP"])
        p.wait_window(CONFIRM)
        saved.append(shoot(ctx, p, CONFIRM, "prefs_confirm_local_ip", dpi))
        p.key("Escape")
        p.wait_gone(CONFIRM)
        p.activate(PREFS)
        p.key("alt+a")
        p.key("alt+e")
        p.wait_window("Edit Message History")
        saved.append(shoot(ctx, p, "Edit Message History", "list_editor", dpi))
        p.key("Escape")
        p.wait_gone("Edit Message History")
        p.activate(PREFS)
        p.key("Escape")
        p.result()

        for method, name in ((0, "netgroup_standard_lan"), (1, "netgroup_standard_host_name"),
                             (2, "netgroup_standard_host_ip")):
            p = ctx.open("netgroup", "--method", method, "--member-id", "--host-name", "peer.lan",
                         "--host-ip", "192.168.1.20", dpi=dpi)
            w = p.wait_window(NETGROUP)
            cw, ch = w["client"]
            assert cw >= 492 * scale - 1 and ch >= 422 * scale - 1, f"client area {cw}x{ch} at {dpi} DPI"
            saved.append(shoot(ctx, p, NETGROUP, name, dpi))
            if method == 0:
                p.activate(NETGROUP)
                p.key("ctrl+Tab")
                wait_for(lambda: p.control(NETGROUP, ID["IDC_NETGROUP_TABS"])["selected"] == 1, 5, "Advanced")
                saved.append(shoot(ctx, p, NETGROUP, "netgroup_advanced", dpi))
                p.key("ctrl+Tab")
                p.click_control(NETGROUP, ID["IDC_EB_GROUPID"])
                p.type("x")
                p.key("Escape")
                p.wait_window(CONFIRM)
                saved.append(shoot(ctx, p, CONFIRM, "netgroup_modified_question", dpi))
                p.key("n")
            else:
                p.activate(NETGROUP)
                p.key("Escape")
            p.result()

        p = ctx.open("shortcuts", dpi=dpi)
        p.activate(SHORTCUTS)
        p.key("alt+u")
        saved.append(shoot(ctx, p, SHORTCUTS, "shortcut_frame", dpi))
        p.key("Escape")
        p.result()

        p = ctx.open("leave", "--ms", "4000", dpi=dpi)
        p.wait_window(LEAVING)
        saved.append(shoot(ctx, p, LEAVING, "leaving_notice", dpi))
        p.result()
    print("screenshots:")
    for s in saved:
        print("  " + s)


def main():
    only = sys.argv[1:]
    try:
        ctx = Context()
    except Skip as e:
        print(f"SKIPPED: {e}", flush=True)
        return SKIP
    failed = []
    try:
        for fn in TESTS:
            if only and fn.__name__ not in only:
                continue
            print(f"--- {fn.__name__}", flush=True)
            try:
                fn(ctx)
                print("    passed", flush=True)
            except Exception:
                failed.append(fn.__name__)
                traceback.print_exc()
                print("    FAILED", flush=True)
            finally:
                for p in ctx.previews:
                    p.close()
                ctx.previews.clear()
    finally:
        ctx.close()
    print(f"{len(failed)} failed: {', '.join(failed)}" if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
