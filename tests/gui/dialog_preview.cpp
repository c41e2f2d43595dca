// dialog_preview: opens one of the launcher's dialogs on a sample record, so that the gui tests can drive it from
// outside as a user would and check what it returned.
//
//   dialog_preview MODE RESULT.json [--state STATE.json] [options]
//
// MODE: prefs, netgroup, shortcuts, listeditor, leave. When the dialog closes, RESULT.json receives the outcome
// and the record's fields. While it runs, STATE.json is rewritten every 100 ms with every visible window of the
// program and its controls (id, class, text, visible, enabled, checked, screen rectangle, focus, tab selection):
// the tests poll it for what the screen shows.
//
// Options (each mode reads its own):
//   prefs:      --our-ip T --install-folder T --map-folder T --external-ip T (known before the dialog opens)
//               --external-ip-later T (reported 300 ms after it opened) --runs N (the dialog opened N times on
//               the same record, as the launcher reuses it)
//   netgroup:   --class C (the class name passed; default Launcher) --record-class C (the record's ClassId)
//               --method 0|1|2 --host-name T --host-ip A.B.C.D --member-id (offer the member name)
//   shortcuts:  --no-startup --no-tray (the choices not offered)
//   leave:      --ms N (how long the notice stays; default 3000)

#include "app/config_record.h"
#include "app/win/dialog_util.h"
#include "app/win/leave_window.h"
#include "app/win/list_editor.h"
#include "app/win/net_group_dialog.h"
#include "app/win/pref_dialog.h"
#include "app/win/shortcut_frame.h"
#include "foundation/foundation.h"
#include "foundation/message_pump.h"
#include "group/net_group.h"
#include "net/socket_primitives.h"
#include "tests/gui/dialog_preview_ids.h"

#include <commctrl.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Options from the command line, keyed by their full spelling; flags and a trailing option with no
// value map to an empty string.
std::map<std::string, std::string> GOptions;
// Empty unless --state was given, and then WriteState writes nothing.
std::string GStatePath;
// Kept for ExternalIpTimer, which fires after RunPrefs has moved on into the dialog.
std::string GExternalIpLater;

// Default applies only when the option is absent; an option given without a value yields "", not
// Default.
std::string Opt(const std::string& Name, const std::string& Default = "") {
    auto it = GOptions.find(Name);
    return it == GOptions.end() ? Default : it->second;
}
bool Has(const std::string& Name) { return GOptions.count(Name) != 0; }

// Writes a temporary file and renames it over Path, so a test polling Path finds a whole file
// instead of one still being written.
void WriteJson(const std::string& Path, const json& J) {
    const std::string tmp = Path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        // The replace handler swaps invalid UTF-8 in window texts for a replacement character
        // instead of letting dump throw.
        f << J.dump(2, ' ', false, json::error_handler_t::replace);
    }
    MoveFileExA(tmp.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// --- What the screen shows -----------------------------------------------------------------------------------

json RectJson(HWND W) {
    // Screen coordinates as left, top, right, bottom, the same frame for every window and control,
    // so tests can compare positions across windows.
    RECT r;
    GetWindowRect(W, &r);
    return json::array({r.left, r.top, r.right, r.bottom});
}

std::string ClassOf(HWND W) {
    // Class names longer than 63 characters are cut; the ones compared here are shorter.
    char buf[64] = {};
    GetClassNameA(W, buf, sizeof(buf));
    return buf;
}

// Whether the control's text fits it, measured in its own font: a label or check box that cuts its text says so.
// Edits and lists scroll, so only labels and buttons are measured.
bool TextFits(HWND C, const std::string& Cls) {
    const std::string text = rv::win::GetText(C);
    // Empty text, and controls other than labels and buttons, count as fitting.
    if (text.empty() || (Cls != "Static" && Cls != "Button")) return true;
    const LONG style = GetWindowLongA(C, GWL_STYLE);
    RECT client;
    GetClientRect(C, &client);
    HDC dc = GetDC(C);
    // The control's own font is selected so the measured width matches what the control draws.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(C, WM_GETFONT, 0, 0)));
    bool fits = true;
    if (Cls == "Static") {
        const LONG type = style & SS_TYPEMASK;
        // Only text labels are measured; other static types such as icons or frames count as
        // fitting.
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP) {
            // Width is fixed at the client width and DT_CALCRECT grows the height as the text
            // wraps; with DT_SINGLELINE the width grows instead.
            RECT r = {0, 0, client.right, 0};
            const UINT wrap = type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
            // Without SS_NOPREFIX an ampersand marks an accelerator and is not drawn, so the
            // measurement follows the same rule.
            DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | wrap | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
            // Fits when the measured box lies within the client area on both axes.
            fits = r.right <= client.right && r.bottom <= client.bottom;
        }
    } else {
        const LONG type = style & BS_TYPEMASK;
        // Button captions are measured as a single line, since only width and line height are
        // compared.
        RECT r = {0, 0, 0, 0};
        DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
        int need = r.right;
        const bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                         type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
        // Check and radio boxes add the check mark's width and a 4-pixel gap, group boxes 16
        // pixels for the frame around the caption, push buttons an edge and 2 pixels on each side:
        // a 60-pixel caption with a 2-pixel edge needs 60 + 2 * (2 + 2) = 68.
        if (box) need += GetSystemMetrics(SM_CXMENUCHECK) + 4;
        else if (type == BS_GROUPBOX) need += 16;
        else need += 2 * (GetSystemMetrics(SM_CXEDGE) + 2);
        // A group box's height is not checked, as its caption sits on the frame above the
        // contents.
        fits = need <= client.right && (type == BS_GROUPBOX || r.bottom <= client.bottom);
    }
    // The old font is put back before the device context is released.
    SelectObject(dc, old);
    ReleaseDC(C, dc);
    return fits;
}

// EnumChildWindows callback: LParam is the JSON array being filled, and returning TRUE keeps the
// enumeration going, nested controls included.
BOOL CALLBACK AddControl(HWND C, LPARAM LParam) {
    json& list = *reinterpret_cast<json*>(LParam);
    const std::string cls = ClassOf(C);
    json c = {{"id", GetDlgCtrlID(C)},
              {"class", cls},
              {"text", rv::win::GetText(C)},
              {"visible", IsWindowVisible(C) != FALSE},
              {"enabled", IsWindowEnabled(C) != FALSE},
              {"rect", RectJson(C)},
              {"text_fits", TextFits(C, cls)}};
    // Every Button gets "checked", push buttons too, where it reads false.
    if (cls == "Button") c["checked"] = SendMessageA(C, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (cls == "SysTabControl32") c["selected"] = SendMessageA(C, TCM_GETCURSEL, 0, 0);
    if (cls == "ListBox") {
        json items = json::array();
        const LRESULT n = SendMessageA(C, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // One extra character leaves room for the terminating zero the list box writes.
            std::string s(static_cast<size_t>(SendMessageA(C, LB_GETTEXTLEN, i, 0)) + 1, '\0');
            // Trims the string to the length the list box reports having copied.
            s.resize(static_cast<size_t>(SendMessageA(C, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()))));
            items.push_back(s);
        }
        c["items"] = items;
        // LB_GETCURSEL gives -1 when nothing is selected, and that value is stored as it is.
        c["selected"] = SendMessageA(C, LB_GETCURSEL, 0, 0);
    }
    list.push_back(c);
    return TRUE;
}

// EnumThreadWindows callback; hidden top-level windows are skipped, so the state shows only what
// is on screen.
BOOL CALLBACK AddTopWindow(HWND W, LPARAM LParam) {
    if (!IsWindowVisible(W)) return TRUE;
    json& list = *reinterpret_cast<json*>(LParam);
    RECT client;
    // A client rectangle starts at 0,0, so its right and bottom are the width and height stored
    // below.
    GetClientRect(W, &client);
    json controls = json::array();
    EnumChildWindows(W, AddControl, reinterpret_cast<LPARAM>(&controls));
    list.push_back({{"title", rv::win::GetText(W)},
                    {"class", ClassOf(W)},
                    {"rect", RectJson(W)},
                    {"client", json::array({client.right, client.bottom})},
                    {"dpi", rv::win::WindowDpi(W)},
                    {"enabled", IsWindowEnabled(W) != FALSE},
                    {"controls", controls}});
    return TRUE;
}

void WriteState() {
    if (GStatePath.empty()) return;
    json windows = json::array();
    // Only this thread's top-level windows are listed, which is where the dialogs run.
    EnumThreadWindows(GetCurrentThreadId(), AddTopWindow, reinterpret_cast<LPARAM>(&windows));
    HWND focus = GetFocus();
    json state = {{"windows", windows},
                  {"focus", focus ? json{{"id", GetDlgCtrlID(focus)}, {"class", ClassOf(focus)},
                                         {"text", rv::win::GetText(focus)}}
                                  : json(nullptr)},
                  {"wait_cursor", GetCursor() == LoadCursor(nullptr, IDC_WAIT)},
                  {"tick", GetTickCount()}};
    // The tick lets a poller see that the snapshot is fresh; the wait cursor is found by comparing
    // the current cursor with the system's hourglass.
    WriteJson(GStatePath, state);
}

// A thread timer with no window: whichever message loop runs, the modal dialog's included,
// dispatches it, so snapshots keep coming while a dialog is open.
void CALLBACK StateTimer(HWND, UINT, UINT_PTR, DWORD) { WriteState(); }

void CALLBACK ExternalIpTimer(HWND, UINT, UINT_PTR Id, DWORD) {
    // Killed on its first call, so the later address arrives once.
    KillTimer(nullptr, Id);
    // Sets the shared value before pushing it into the open dialog, so both agree.
    rv::ExternalIp = GExternalIpLater;
    rv::win::PrefShowExternalIp(GExternalIpLater);
}

// --- Records -------------------------------------------------------------------------------------------------

json NetGroupJson(const rv::T_NetGroupCfg& C) {
    // TcpIpServices packs two service ports; the low and high words are reported apart.
    return {{"HostIP", rv::WS_IpToStr(C.sT.HostIP)},
            {"UdpPort", C.sT.UdpPort},
            {"InfoReplyPort", C.sT.InfoReplyPort},
            {"MsgTimeOut", C.sT.MsgTimeOut},
            {"Service1", rv::LoWord(C.sT.TcpIpServices)},
            {"Service2", rv::HiWord(C.sT.TcpIpServices)},
            {"NetGroupSearchMethod", static_cast<int>(C.sT.NetGroupSearchMethod)},
            {"HostName", C.HostName},
            {"GroupId", C.GroupId},
            {"ClassId", C.ClassId},
            {"UnitId", C.UnitId}};
}

json ConfigJson(const rv::T_ConfigRec& R) {
    return {{"RestoreSizePos", R.sT.RestoreSizePos},
            {"MinToSystemTray", R.sT.MinToSystemTray},
            {"FullScreen", R.sT.FullScreen},
            {"Duke3dInstallFolder", R.Duke3dInstallFolder},
            {"Duke3dMapFolder", R.Duke3dMapFolder},
            {"Duke3dMultiPlayMaps", R.Duke3dMultiPlayMaps},
            {"OurIpStr", R.OurIpStr},
            {"GamePortStr", R.GamePortStr},
            {"MsgTextList", R.MsgTextList},
            {"SpMapReOpenList", R.SpMapReOpenList},
            {"MpMapReOpenList", R.MpMapReOpenList},
            {"NetGroupCfgR", NetGroupJson(R.NetGroupCfgR)}};
}

json BoxJson(const rv::TCheckBoxState& B) {
    return {{"checked", B.Checked}, {"enabled", B.Enabled}, {"visible", B.Visible}};
}

json ShortCutsJson(const rv::T_AppShortCutsRec& R) {
    return {{"DesktopExists", R.DesktopExists},         {"StartMenuExists", R.StartMenuExists},
            {"StartUpExists", R.StartUpExists},         {"StartUpTrayExists", R.StartUpTrayExists},
            {"QuickLaunchExists", R.QuickLaunchExists}, {"StartUpEnabled", R.StartUpEnabled},
            {"StartUpTrayEnabled", R.StartUpTrayEnabled}, {"QuickLaunchEnabled", R.QuickLaunchEnabled}};
}

// --- Modes ---------------------------------------------------------------------------------------------------

json RunPrefs() {
    // A sample record with both message lists and map lists filled, so every page of the dialog
    // has content.
    rv::TRV_Constructed<rv::T_ConfigRec> cfg;
    cfg.Duke3dInstallFolder = Opt("--install-folder", "C:\\Games\\Duke3d");
    cfg.Duke3dMapFolder = Opt("--map-folder");
    cfg.OurIpStr = Opt("--our-ip");
    cfg.MsgTextList = {"gg", "ready?"};
    cfg.SpMapReOpenList = {"C:\\Games\\Duke3d\\Maps\\alone.map"};
    cfg.MpMapReOpenList = {"C:\\Games\\Duke3d\\Maps\\arena.map", "C:\\Games\\Duke3d\\Maps\\"};
    cfg.NetGroupCfgR.UnitId = "Alice";
    rv::ExternalIp = Opt("--external-ip");
    GExternalIpLater = Opt("--external-ip-later");
    json runs = json::array();
    // The same cfg goes to every run, so what one run accepted is what the next one opens with.
    const int n = std::stoi(Opt("--runs", "1"));
    for (int i = 0; i < n; ++i) {
        // The late address is armed only for the first run; a zero id with no window makes
        // SetTimer choose one.
        if (!GExternalIpLater.empty() && i == 0) SetTimer(nullptr, 0, 300, ExternalIpTimer);
        const bool accepted = rv::win::EditPreferences(nullptr, cfg);
        runs.push_back({{"accepted", accepted}, {"record", ConfigJson(cfg)}});
    }
    // A zero address from WS_LocalIP is reported as an empty string.
    const rv::T_NumericIpAddress local = rv::WS_LocalIP();
    return {{"runs", runs}, {"local_ip", local ? rv::WS_IpToStr(local) : ""}};
}

json RunNetGroup() {
    rv::TRV_Constructed<rv::T_NetGroupCfg> cfg;
    cfg.sT.UdpPort = rv::C_LauncherUdpPort;
    cfg.sT.InfoReplyPort = rv::C_LauncherInfoReplyPort;
    cfg.sT.TcpIpServices = rv::MakeServices(rv::C_LauncherServicePort, 0);
    // The search method number is cast straight to the enumeration.
    cfg.sT.NetGroupSearchMethod = static_cast<rv::T_NetGroupSearchMethod>(std::stoi(Opt("--method", "0")));
    cfg.GroupId = "GameDuke3d";
    // The record's ClassId and the class name passed to the dialog are set apart, so tests can
    // make them differ.
    cfg.ClassId = Opt("--record-class", "Launcher");
    cfg.UnitId = "Alice";
    cfg.HostName = Opt("--host-name");
    // HostIP stays as constructed unless --host-ip is given.
    if (Has("--host-ip")) rv::WS_StrToIp(Opt("--host-ip"), cfg.sT.HostIP);
    const bool accepted = rv::win::EditNetGroupConfig(Opt("--class", "Launcher"), nullptr, cfg, Has("--member-id"));
    return {{"accepted", accepted}, {"record", NetGroupJson(cfg)}};
}

// Hosts the shortcut frame in the preview dialog template, since the frame is not a dialog of its
// own.
class TShortCutHost : public rv::win::TDialog {
public:
    // Must succeed before RunModal; it creates the dialog, places the frame at 7,7 inside it and
    // configures which choices are offered.
    bool Init(bool StartUp, bool Tray) {
        if (!Create(IDD_PREVIEW_SHORTCUTS, nullptr)) return false;
        Frame.Create(*this, Handle(), 7, 7);
        Frame.ConfigureAppShortCutFrame(StartUp, Tray);
        rv::win::CentreWindow(Handle(), nullptr);
        return true;
    }
    rv::win::TF_ShortCutIcons Frame;
    // Stays false on cancel; on OK it takes the result of AssignAppShortCuts.
    bool Applied = false;

protected:
    // Every command goes to the frame, which handles its own check boxes.
    void OnCommand(int Id, int Code) override { Frame.OnCommand(Id, Code); }
    void OnClose(bool Ok) override {
        // Shortcuts are assigned only on OK.
        if (Ok) Applied = Frame.AssignAppShortCuts(false);
        EndModal(Ok ? IDOK : IDCANCEL);
    }
};

json RunShortCuts() {
    TShortCutHost host;
    if (!host.Init(!Has("--no-startup"), !Has("--no-tray"))) return {{"error", "no dialog"}};
    const bool accepted = host.RunModal(nullptr) == IDOK;
    // Box states are read after the dialog closed, so they show what the user left set.
    const rv::TShortCutBoxes b = host.Frame.Boxes();
    return {{"accepted", accepted},
            {"applied", host.Applied},
            {"boxes",
             {{"Desktop", BoxJson(b.Desktop)},
              {"StartUp", BoxJson(b.StartUp)},
              {"StartMenu", BoxJson(b.StartMenu)},
              {"QuickLaunch", BoxJson(b.QuickLaunch)},
              {"SystemTray", BoxJson(b.SystemTray)}}},
            {"record", ShortCutsJson(host.Frame.AppShortCutsR)}};
}

json RunListEditor() {
    // The long path checks how the editor copes with an entry wider than its list.
    rv::TStrings list = {"gg", "ready?", "C:\\Games\\Duke3d\\Maps\\a very long folder name for a map\\arena.map"};
    RECT box;
    // The work area is passed as the box the editor is placed in.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &box, 0);
    const bool accepted = rv::win::EditStringList(nullptr, box, "Edit Message History", list);
    return {{"accepted", accepted}, {"list", list}};
}

json RunLeave() {
    rv::win::InstallLeavingNetGroupNotice();
    rv::TLeavingNetGroupNotice& n = rv::LeavingNetGroupNotice();
    n.HourGlass(true);
    n.Display();
    HWND first = rv::win::LeavingNetGroupWindow();
    n.Display(); // a second call shows nothing more
    const bool same = rv::win::LeavingNetGroupWindow() == first;
    // The deadline is compared as a signed difference, so it still works when GetTickCount wraps:
    // until 0x10 against a tick of 0xFFFFFFF0 gives 32, still ahead.
    const DWORD until = GetTickCount() + static_cast<DWORD>(std::stoul(Opt("--ms", "3000")));
    while (static_cast<int32_t>(until - GetTickCount()) > 0) {
        // Messages are pumped while waiting so the notice paints and the state timer keeps firing.
        rv::WaitForMessages(50);
        rv::ProcessApplicationMessages(100, rv::pmoNone);
    }
    // The client size is taken before Close, while the window still exists.
    RECT client{};
    if (first) GetClientRect(first, &client);
    n.HourGlass(false);
    n.Close();
    // "closed" needs both the handle cleared and the first window destroyed.
    return {{"displayed", first != nullptr},
            {"second_display_same_window", same},
            {"client", json::array({client.right, client.bottom})},
            {"closed", rv::win::LeavingNetGroupWindow() == nullptr && !IsWindow(first)}};
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.push_back(__argv[i]);
    // With fewer than MODE and RESULT.json there is nothing to run: a usage box, then exit code 2.
    if (args.size() < 2) {
        MessageBoxA(nullptr, "dialog_preview MODE RESULT.json [--state STATE.json] [options]", "dialog_preview",
                    MB_OK);
        return 2;
    }
    const std::string mode = args[0], resultPath = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool flag = a == "--member-id" || a == "--no-startup" || a == "--no-tray";
        // The three flags take no value, and an option in last place gets "": "--runs 3
        // --member-id" gives "--runs" = "3" and "--member-id" = "".
        if (flag || i + 1 >= args.size()) {
            GOptions[a] = "";
        } else {
            GOptions[a] = args[i + 1];
            ++i;
        }
    }
    GStatePath = Opt("--state");

    // The foundation scope lives until WinMain returns, around every dialog.
    rv::TFoundationScope foundation;
    rv::WS_Start();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // The state timer is set before any dialog opens, so the first snapshots show it appearing.
    SetTimer(nullptr, 0, 100, StateTimer);

    json result;
    if (mode == "prefs") result = RunPrefs();
    else if (mode == "netgroup") result = RunNetGroup();
    else if (mode == "shortcuts") result = RunShortCuts();
    else if (mode == "listeditor") result = RunListEditor();
    else if (mode == "leave") result = RunLeave();
    else result = {{"error", "unknown mode " + mode}};
    result["mode"] = mode;
    // A last snapshot after the dialog closed, written before the result, so a test that sees the
    // result also finds the final state.
    WriteState();
    WriteJson(resultPath, result);
    rv::win::ReleasePreferences();
    rv::WS_Finish();
    // Exit code 1 for an unknown mode or a dialog that failed to open, else 0.
    return result.contains("error") ? 1 : 0;
}
