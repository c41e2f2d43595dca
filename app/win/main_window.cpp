/*
 * Builds and runs the launcher's main window. It registers the class, creates the menu bar and
 * every child control by hand, and lays them out on a grid designed at 96 DPI and scaled to the
 * window's DPI. Messages and commands go to the launcher object FLauncher or to the window's own
 * handlers; FLauncher gets a reference to this window, and the T_LauncherView methods present what
 * they are given. Start-up is deferred: the constructor posts WM_APP_START, whose handler runs
 * E_OnStart once the message loop turns, and a show after that posts WM_APP_SHOWN. WM_CLOSE runs
 * E_Close, and WM_DESTROY saves the placement and settings and releases the launcher.
 */
#include "app/win/main_window.h"

#include "app/config_record.h"
#include "app/start_up.h"
#include "app/win/about_box.h"
#include "app/win/glyphs.h"
#include "app/win/help_file.h"
#include "app/win/main_ids.h"
#include "app/win/net_group_dialog.h"
#include "app/win/pref_dialog.h"
#include "app/win/win_util.h"
#include "foundation/message_box.h"
#include "foundation/message_pump.h"
#include "foundation/tick_count.h"
#include "install/resource_files.h"
#include "net/socket_primitives.h"
#include "stream/app_files.h"

#include <algorithm>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <stdexcept>
#include <vector>

namespace rv::win {

namespace {

// Private messages of the window.
constexpr UINT WM_APP_START = WM_APP + 1;    // the message loop runs: the start event follows
constexpr UINT WM_APP_SHOWN = WM_APP + 2;    // the window became visible: E_Show after the painting
constexpr UINT WM_APP_TRAY = WM_APP + 3;     // the tray icon's mouse messages
constexpr UINT WM_APP_EXIP_DONE = WM_APP + 4; // the address look-up has reported: release it
constexpr UINT C_TrayIconId = 1;

// The chat log: yellow on a dark background.
constexpr COLORREF C_ChatText = RGB(255, 255, 0);
constexpr COLORREF C_ChatBack = RGB(16, 24, 48);

// The grid's columns and rows at 96 DPI.
constexpr int C_NameColumnWidth = 307;
constexpr int C_IpColumnWidth = 104;
constexpr int C_GridRowHeight = 18;
// The smallest client area, and the one a first start gets, at 96 DPI.
constexpr int C_MinClientWidth = 476;
constexpr int C_MinClientHeight = 440;
constexpr int C_FirstClientWidth = 520;
constexpr int C_FirstClientHeight = 500;

constexpr int C_ChatHistoryVisibleRows = 20;

// StaticWndProc reads this while CreateWindowExA runs to tie the window to its object. The
// destructor clears it.
TF_Tolvane* GWindow = nullptr; // the one instance, for the window procedure during creation

// The argument is taken by value and the changed copy returned. Bytes 0x00 to 0x1F become spaces,
// so one message never spans lines in the log. Bytes above 0x7F are kept, because the unsigned
// cast makes them 128 to 255.
std::string TrimmedLine(std::string Text) {
    // One chat line: the log shows line breaks and other control characters as spaces.
    for (char& c : Text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return Text;
}

} // namespace

UINT TF_Tolvane::RestoreRequestMessage() {
    // The value is registered on the first call and cached. Any process registering the same name
    // gets the same value, so another process can post it to this window.
    static const UINT msg = RegisterWindowMessageA("Tolvane.RestoreRequest");
    return msg;
}

// --- creation --------------------------------------------------------------------------------------------------

TF_Tolvane::TF_Tolvane() {
    // The class is registered on the first construction only; later ones reuse the cached atom. A
    // failed registration leaves the atom 0, so every construction throws.
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = C_WindowClass;
        wc.hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TOLVANE),
                                                 IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
        return RegisterClassExA(&wc);
    }();
    if (!atom) throw std::runtime_error("Cannot register the main window class");
    // This must be set before CreateWindowExA, because WM_NCCREATE arrives inside that call.
    GWindow = this;
    // The launcher exists before the window, so handlers reached while the window and controls are
    // created can find it.
    FLauncher = std::make_unique<T_Launcher>(*this);
    FWnd = CreateWindowExA(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, C_WindowClass, C_Caption,
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                           C_MinClientWidth, C_MinClientHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!FWnd) throw std::runtime_error("Cannot create the main window");
    // The DPI is read from the window once it exists, so it follows the monitor the window is on.
    FDpi = WindowDpi(FWnd);
    CreateMenuBar();
    CreateControls();
    // The first size is the design client area, scaled. AdjustWindowRectEx turns it into an outer
    // size, counting the menu bar because of TRUE.
    RECT first{0, 0, Scale(C_FirstClientWidth, FDpi), Scale(C_FirstClientHeight, FDpi)};
    AdjustWindowRectEx(&first, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW);
    SetWindowPos(FWnd, nullptr, 0, 0, first.right - first.left, first.bottom - first.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // ApplyDpi makes the fonts and glyphs and ends with Layout, which gives the controls their
    // first real positions.
    ApplyDpi();

    // E_Create, in order: the help file, hints, bound controls, placement, recent menus, the notice button.
    // The help file beside the program, written from the program's resource unless this program's own copy (known
    // by its stamp) is there already. A failure leaves no file; opening the help then says so. The resource is named
    // after the program; a renamed program file ("Tolvane (1).exe" from a second download) still finds its own.
    FHelpFileName = ExeFolderPath() + ExeName() + ".chm";
    // The fixed resource name is tried only when no resource is named after the program. Any other
    // result, a failed write included, is not retried.
    if (RefreshResourceToFile(ExeName() + "_CHM", FHelpFileName, C_ResourceFileStamp) == TRefreshResult::NoResource)
        RefreshResourceToFile("TOLVANE_CHM", FHelpFileName, C_ResourceFileStamp);
    FHints = CreateHintWindow(FWnd);
    AddHint(FHints, M_RxMessages, "Messages from other players");
    AddHint(FHints, Sg_Members, "List of players who are on-line");
    AddHint(FHints, Sb_ChooseMap, "Choose a map to play");
    AddHint(FHints, Sb_MpReOpen, "Recent maps");
    AddHint(FHints, Sb_SpReOpen, "Recent maps");
    AddHint(FHints, Sb_LaunchDuke3d, "Normal launch of Duke 3d w32");
    AddHint(FHints, Sb_ClearMessages, "Clear message window");
    AddHint(FHints, Sb_Send, "Send the message");
    // The name field shows the stored name before E_OnStart runs.
    SetText(Eb_MemberName, CfgR->NetGroupCfgR.UnitId);
    FillMessageHistory();

    const T_ltwhRect& r = CfgR->sT.Mainltwh;
    // A stored size smaller than the least outer size, which comes from the minimum client area
    // and the frame, is raised to it. KeepOnMonitor is then called for a stored position.
    if (UseStoredPlacement(CfgR->sT)) {
        // Never below the smallest size, whatever was stored.
        RECT least{0, 0, Scale(C_MinClientWidth, FDpi), Scale(C_MinClientHeight, FDpi)};
        AdjustWindowRectEx(&least, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW);
        SetWindowPos(FWnd, nullptr, r.Left, r.Top, std::max<int>(r.Width, least.right - least.left),
                     std::max<int>(r.Height, least.bottom - least.top), SWP_NOZORDER | SWP_NOACTIVATE);
        KeepOnMonitor(FWnd);
    } else {
        CentreWindow(FWnd, nullptr);
    }
    FLauncher->SetReOpenMenu();
    // The notify button is enabled only for a current map file that exists. An empty name skips
    // the file check.
    EnableWindow(B_NotifyMap, !CfgR->CurrentMapFileName.empty() && FileExists(CfgR->CurrentMapFileName));

    // F1 sends IDM_HELPCONTENTS through TranslateAcceleratorA in PreTranslate.
    ACCEL keys[] = {{FVIRTKEY, VK_F1, IDM_HELPCONTENTS}};
    FAccelerators = CreateAcceleratorTableA(keys, 1);
    // The start is posted, not called, so E_OnStart runs only once the caller's message loop is
    // running.
    PostMessageA(FWnd, WM_APP_START, 0, 0);
}

TF_Tolvane::~TF_Tolvane() {
    // If the window still exists, DestroyWindow sends WM_DESTROY, which runs E_Destroy. After
    // WM_NCDESTROY FWnd is null and this step is skipped.
    if (FWnd) DestroyWindow(FWnd);
    if (FAbout) DestroyWindow(FAbout);
    if (FAccelerators) DestroyAcceleratorTable(FAccelerators);
    // The recent-map popups are never attached to the menu bar, so they are not destroyed with the
    // window and are freed here.
    if (puMpReopen) DestroyMenu(puMpReopen);
    if (puSpReopen) DestroyMenu(puSpReopen);
    for (HFONT f : {FFont, FChatFont})
        if (f) DeleteObject(f);
    if (FChatBrush) DeleteObject(FChatBrush);
    GWindow = nullptr;
}

void TF_Tolvane::CreateMenuBar() {
    // The submenus attached with MF_POPUP belong to the menu bar and are destroyed with it along
    // with the window.
    FMenu = CreateMenu();
    FOptionsMenu = CreatePopupMenu();
    AppendMenuA(FOptionsMenu, MF_STRING, IDM_EDITPREFERENCES, "&Edit Preferences...");
    AppendMenuA(FOptionsMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(FOptionsMenu, MF_STRING, IDM_LANPLAY, "&LAN play");
    AppendMenuA(FOptionsMenu, MF_STRING, IDM_INTERNETPLAY, "&Internet play...");
    AppendMenuA(FOptionsMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(FOptionsMenu, MF_STRING, IDM_EXIT, "E&xit");
    AppendMenuA(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(FOptionsMenu), "&Options");

    HMENU duke = CreatePopupMenu();
    AppendMenuA(duke, MF_STRING, IDM_LAUNCHGAME, "&Launch game");
    AppendMenuA(duke, MF_STRING, IDM_PLAYSINGLEMAP, "&Play a third party map in single player mode");
    AppendMenuA(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(duke), "&Duke3d");

    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, IDM_HELPCONTENTS, "&Contents\tF1");
    AppendMenuA(help, MF_SEPARATOR, 0, nullptr); // N3
    HMENU online = CreatePopupMenu();
    AppendMenuA(online, MF_STRING, IDM_HOMEPAGE, "Tolvane &home page");
    AppendMenuA(online, MF_STRING, IDM_UPDATES, "&Updates");
    AppendMenuA(online, MF_SEPARATOR, 0, nullptr); // N2
    AppendMenuA(online, MF_STRING, IDM_MAKERHOMEPAGE, "&Lumigrade home page");
    AppendMenuA(help, MF_POPUP, reinterpret_cast<UINT_PTR>(online), "&Online");
    AppendMenuA(help, MF_SEPARATOR, 0, nullptr); // N1
    AppendMenuA(help, MF_STRING, IDM_ABOUT, "&About...");
    AppendMenuA(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    SetMenu(FWnd, FMenu);

    puMpReopen = CreatePopupMenu();
    puSpReopen = CreatePopupMenu();
}

void TF_Tolvane::CreateControls() {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // Each control is created visible, as a child of FWnd, with a placeholder 10x10 size that
    // Layout replaces. The ID passed in the HMENU slot is what WM_COMMAND reports to OnCommand. A
    // failure throws out of the constructor.
    auto make = [&](DWORD ExStyle, const char* Class, const char* Text, DWORD Style, int Id) {
        HWND w = CreateWindowExA(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 10, 10, FWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), inst, nullptr);
        if (!w) throw std::runtime_error(std::string("Cannot create the control ") + Class);
        return w;
    };
    constexpr DWORD label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
    constexpr DWORD panel = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS;
    constexpr DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD speed = WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP;

    // P_Top
    Label1 = make(0, "STATIC", "Your name", label, IDC_LABEL1);
    Eb_MemberName = make(WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, IDC_EB_MEMBERNAME);
    SendMessageA(Eb_MemberName, EM_SETLIMITTEXT, 64, 0);
    B_ChangeName = make(0, "BUTTON", "Ch&ange", button, IDC_B_CHANGENAME);
    Label2 = make(0, "STATIC", "Status", label, IDC_LABEL2);
    P_Status = make(WS_EX_STATICEDGE, "STATIC", "", panel, IDC_P_STATUS);

    Sg_Members = make(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                      WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                      IDC_SG_MEMBERS);
    ListView_SetExtendedListViewStyle(Sg_Members, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // LVM_INSERTCOLUMNA only reads the text, so the const_cast does not lead to a write.
    col.pszText = const_cast<char*>(" Other players who are on-line");
    col.cx = C_NameColumnWidth;
    SendMessageA(Sg_Members, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    col.pszText = const_cast<char*>(" IP Address");
    col.cx = C_IpColumnWidth;
    SendMessageA(Sg_Members, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&col));

    // The map area.
    Label3 = make(0, "STATIC", "LAN game map", label, IDC_LABEL3);
    P_MapFileName = make(WS_EX_STATICEDGE, "STATIC", "", panel, IDC_P_MAPFILENAME);
    Sb_ChooseMap = make(0, "BUTTON", "Choose map", speed, IDC_SB_CHOOSEMAP);
    Sb_MpReOpen = make(0, "BUTTON", "Recent maps", speed, IDC_SB_MPREOPEN);
    B_NotifyMap = make(0, "BUTTON", "&Notify players of map selection", button, IDC_B_NOTIFYMAP);
    B_LetsRock = make(0, "BUTTON", "     Lets &Rock", button, IDC_B_LETSROCK);
    B_SinglePlayaMap = make(0, "BUTTON", "&Single play map", button, IDC_B_SINGLEPLAYAMAP);
    Sb_SpReOpen = make(0, "BUTTON", "Recent maps", speed, IDC_SB_SPREOPEN);
    Sb_LaunchDuke3d = make(0, "BUTTON", "Launch game", speed, IDC_SB_LAUNCHDUKE3D);

    // The chat.
    M_RxMessages = make(WS_EX_CLIENTEDGE, "EDIT", "",
                        WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, IDC_M_RXMESSAGES);
    // A limit of 0 sets the edit control's largest limit, so the chat log can grow past the
    // default.
    SendMessageA(M_RxMessages, EM_SETLIMITTEXT, 0, 0);
    // P_Bottom
    Rb_Global = make(0, "BUTTON", "&Global message", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, IDC_RB_GLOBAL);
    Rb_Private =
        make(0, "BUTTON", "Pri&vate message to highlighted member", BS_AUTORADIOBUTTON, IDC_RB_PRIVATE);
    Sb_ClearMessages = make(0, "BUTTON", "Clear messages", WS_GROUP | speed, IDC_SB_CLEARMESSAGES);
    Cb_MsgToSend = make(0, WC_COMBOBOXA, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                        IDC_CB_MSGTOSEND);
    SendMessageA(Cb_MsgToSend, CB_SETMINVISIBLE, C_ChatHistoryVisibleRows, 0);
    SendMessageA(Cb_MsgToSend, CB_LIMITTEXT, 1000, 0);
    Sb_Send = make(0, "BUTTON", "Send", speed, IDC_SB_SEND);
    SendMessageA(Rb_Global, BM_SETCHECK, BST_CHECKED, 0);
    // An empty list gives the grid its single empty row from the start.
    ShowPlayers({});
}

void TF_Tolvane::ApplyDpi() {
    // ApplyDpi runs at construction and on each WM_DPICHANGED. Each font, button bitmap and image
    // list is released when it is replaced. The chat brush does not depend on DPI and is made only
    // once.
    for (HFONT f : {FFont, FChatFont})
        if (f) DeleteObject(f);
    FFont = CreateUiFont(FDpi);
    FChatFont = CreateUiFont(FDpi, 9);
    SetFontOnTree(FWnd, FFont);
    SendMessageA(M_RxMessages, WM_SETFONT, reinterpret_cast<WPARAM>(FChatFont), TRUE);
    if (!FChatBrush) FChatBrush = CreateSolidBrush(C_ChatBack);

    // The pictures of the small buttons, drawn for this DPI.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto glyph = [&](HWND Button, TGlyph G, int Size) {
        HBITMAP bmp = DrawGlyph(G, FDpi, face, Size);
        HBITMAP old = reinterpret_cast<HBITMAP>(
            SendMessageA(Button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
        // BM_SETIMAGE returns the previous bitmap, which the button has let go; it is deleted
        // unless it is the bitmap just set.
        if (old && old != bmp) DeleteObject(old);
    };
    glyph(Sb_ChooseMap, TGlyph::OpenFolder, 16);
    glyph(Sb_MpReOpen, TGlyph::DropDown, 12);
    glyph(Sb_SpReOpen, TGlyph::DropDown, 12);
    glyph(Sb_LaunchDuke3d, TGlyph::Launch, 16);
    glyph(Sb_ClearMessages, TGlyph::ClearMessages, 16);
    glyph(Sb_Send, FSendsPrivate ? TGlyph::SingleMail : TGlyph::MultipleMail, 16);

    // The grid: its columns and its row height (set through a small image list of that height).
    ListView_SetColumnWidth(Sg_Members, 0, Scale(C_NameColumnWidth, FDpi));
    ListView_SetColumnWidth(Sg_Members, 1, Scale(C_IpColumnWidth, FDpi));
    // A 1-pixel-wide image list with the scaled row height makes the list view's rows that tall.
    // The list it replaces is destroyed here.
    HIMAGELIST rows = ImageList_Create(1, Scale(C_GridRowHeight, FDpi), ILC_COLOR, 1, 0);
    HIMAGELIST old = ListView_SetImageList(Sg_Members, rows, LVSIL_SMALL);
    if (old) ImageList_Destroy(old);

    // The combo box's own height follows its font; its list shows at most 20 rows.
    SendMessageA(Cb_MsgToSend, CB_SETMINVISIBLE, C_ChatHistoryVisibleRows, 0);
    Layout();
}

// Everything is placed on a grid designed at 96 DPI and scaled; the member grid and the chat log share the height
// that the fixed rows leave.
void TF_Tolvane::Layout() {
    // Nothing is placed once WM_NCDESTROY has cleared FWnd.
    if (!FWnd) return;
    RECT client;
    GetClientRect(FWnd, &client);
    const int W = client.right, H = client.bottom;
    auto S = [&](int Px) { return Scale(Px, FDpi); };
    auto place = [](HWND Wnd, int X, int Y, int Width, int Height) {
        // Sizes are kept at 1 pixel or more, so a window shrunk below the fixed rows never passes
        // a zero or negative size.
        SetWindowPos(Wnd, nullptr, X, Y, std::max(Width, 1), std::max(Height, 1), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const int m = S(8), gap = S(6), rowH = S(23), btnH = S(25), speedW = S(26), dropW = S(18);

    // Measure the labels with the window's font so that they never clip.
    HDC dc = GetDC(FWnd);
    HGDIOBJ oldFont = SelectObject(dc, FFont);
    auto textW = [&](HWND Wnd) {
        const std::string t = GetText(Wnd);
        SIZE sz{};
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
        return static_cast<int>(sz.cx);
    };
    // Each label is as wide as its text in FFont, plus a little padding.
    const int label1W = textW(Label1) + S(4), label2W = textW(Label2) + S(4), label3W = textW(Label3) + S(4);
    const int changeW = std::max(S(64), textW(B_ChangeName) + S(20));
    const int notifyW = textW(B_NotifyMap) + S(24);
    const int rockW = std::max(S(110), textW(B_LetsRock) + S(24));
    const int singleW = textW(B_SinglePlayaMap) + S(24);
    const int radioGlobalW = textW(Rb_Global) + S(24);
    const int radioPrivateW = textW(Rb_Private) + S(24);
    SelectObject(dc, oldFont);
    ReleaseDC(FWnd, dc);

    // Row: name and status.
    int y = m;
    int x = m;
    place(Label1, x, y, label1W, rowH);
    x += label1W + S(4);
    // The name field takes a third of the inner width, kept between 100 and 180 scaled pixels. At
    // 96 DPI with W = 520 and m = 8, (520 - 16) / 3 = 168 is used as it is.
    const int nameW = std::max(S(100), std::min(S(180), (W - 2 * m) / 3));
    place(Eb_MemberName, x, y + (rowH - S(21)) / 2, nameW, S(21));
    x += nameW + S(4);
    place(B_ChangeName, x, y - 1, changeW, rowH + 2);
    x += changeW + S(12);
    place(Label2, x, y, label2W, rowH);
    x += label2W + S(4);
    // The status panel fills the rest of the row, but is never narrower than 60 scaled pixels.
    place(P_Status, x, y, std::max(S(60), W - m - x), rowH);
    y += rowH + gap;

    // Fixed rows below the grid: the map panel, two rows of buttons, then the chat's two rows below the log.
    const int mapBlock = rowH + gap + btnH + gap + btnH + gap;
    const int bottomBlock = gap + rowH + gap + rowH + m;
    // At 96 DPI with a 500-high client: y = 8 + 23 + 6 = 37, mapBlock = 91 and bottomBlock = 66,
    // so flexible = 500 - 37 - 91 - 66 = 306. The grid gets 306 * 45 / 100 = 137 and the chat 169.
    // Below 120 the fixed rows run past the bottom edge.
    const int flexible = std::max(S(120), H - y - mapBlock - bottomBlock);
    const int gridH = flexible * 45 / 100;
    const int chatH = flexible - gridH;

    place(Sg_Members, m, y, W - 2 * m, gridH);
    y += gridH + gap;

    // The map: label, panel, choose and recent buttons.
    x = m;
    place(Label3, x, y, label3W, rowH);
    x += label3W + S(4);
    // mapRight leaves room at the right edge for the choose button and the narrow recent-maps
    // button.
    const int mapRight = W - m - speedW - dropW - S(2);
    place(P_MapFileName, x, y, mapRight - x - S(4), rowH);
    place(Sb_ChooseMap, mapRight, y, speedW, rowH);
    place(Sb_MpReOpen, mapRight + speedW + S(2), y, dropW, rowH);
    y += rowH + gap;
    place(B_NotifyMap, m, y, notifyW, btnH);
    place(B_LetsRock, W - m - rockW, y, rockW, btnH);
    y += btnH + gap;
    place(B_SinglePlayaMap, m, y, singleW, btnH);
    place(Sb_SpReOpen, m + singleW + S(2), y, dropW, btnH);
    place(Sb_LaunchDuke3d, W - m - speedW, y, speedW, btnH);
    y += btnH + gap;

    place(M_RxMessages, m, y, W - 2 * m, chatH);
    y += chatH + gap;
    x = m;
    place(Rb_Global, x, y, radioGlobalW, rowH);
    x += radioGlobalW + S(8);
    // The private radio button is cut short so it never overlaps the clear button.
    place(Rb_Private, x, y, std::min(radioPrivateW, W - m - speedW - S(8) - x), rowH);
    place(Sb_ClearMessages, W - m - speedW, y, speedW, rowH);
    y += rowH + gap;
    // A drop-down combo box sets its own height from its font; its width and the list's height are ours.
    place(Cb_MsgToSend, m, y, W - 2 * m - speedW - S(4), S(24) * 12);
    RECT combo;
    GetWindowRect(Cb_MsgToSend, &combo);
    place(Sb_Send, W - m - speedW, y, speedW, std::max<int>(rowH, combo.bottom - combo.top));
    InvalidateRect(FWnd, nullptr, TRUE);
}

// --- the window procedure --------------------------------------------------------------------------------------

LRESULT CALLBACK TF_Tolvane::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    // The object pointer lives in GWLP_USERDATA. Messages sent before WM_NCCREATE, such as the
    // first WM_GETMINMAXINFO, go to DefWindowProcA.
    auto* self = reinterpret_cast<TF_Tolvane*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    if (!self && Msg == WM_NCCREATE && GWindow) {
        self = GWindow;
        // FWnd is set here, before CreateWindowExA returns, so handlers during creation already
        // have the handle.
        self->FWnd = Wnd;
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return DefWindowProcA(Wnd, Msg, WParam, LParam);
    return self->WndProc(Msg, WParam, LParam);
}

LRESULT TF_Tolvane::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
    // A registered message has no constant value, so it is tested before the switch.
    if (Msg == RestoreRequestMessage()) {
        // A second copy started: bring this one forward.
        RestoreFromTray();
        if (IsIconic(FWnd)) ShowWindow(FWnd, SW_RESTORE);
        if (IsWindowVisible(FWnd)) SetForegroundWindow(FWnd);
        return 0;
    }
    switch (Msg) {
    case WM_APP_START: {
        // Let what waits go first (painting, the splash), at most C_StartPumpMs, then the start event.
        const uint32_t start = TickCount32();
        MSG m;
        // PM_NOREMOVE only peeks. Pumping goes on while messages wait, and stops when the queue is
        // empty or C_StartPumpMs has passed. The unsigned subtraction gives the right elapsed time
        // across a tick-count wrap. A waiting WM_QUIT skips the start event.
        while (TickCount32() - start < C_StartPumpMs && PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            if (m.message == WM_QUIT) return 0;
            ProcessApplicationMessages(100, pmoNone);
        }
        E_OnStart();
        return 0;
    }
    case WM_APP_SHOWN:
        E_Show();
        return 0;
    case WM_APP_EXIP_DONE:
        ExIp.reset();
        return 0;
    case WM_SHOWWINDOW:
        // This happens only after the start event; before it, E_OnStart posts WM_APP_SHOWN itself
        // for a window that is already visible.
        if (WParam && FStarted) PostMessageA(FWnd, WM_APP_SHOWN, 0, 0);
        break;
    case WM_APP_TRAY:
        if (LParam == WM_LBUTTONUP || LParam == WM_LBUTTONDBLCLK) {
            RestoreFromTray();
        } else if (LParam == WM_RBUTTONUP) {
            HMENU m = CreatePopupMenu();
            AppendMenuA(m, MF_STRING, IDM_TRAYRESTORE, "&Restore");
            AppendMenuA(m, MF_STRING, IDM_EXIT, "E&xit");
            POINT p;
            GetCursorPos(&p);
            // The window is made foreground first so that the tray menu closes when the user
            // clicks elsewhere.
            SetForegroundWindow(FWnd);
            TrackPopupMenu(m, TPM_RIGHTBUTTON, p.x, p.y, 0, FWnd, nullptr);
            DestroyMenu(m);
        }
        return 0;
    case WM_SIZE:
        // Minimising with the tray option hides the window behind a tray icon and skips Layout. If
        // the icon cannot be added, the window simply stays minimised. The icon handle is freed
        // because the shell keeps its own copy.
        if (WParam == SIZE_MINIMIZED && FMinToSystemTray && !FInTray) {
            NOTIFYICONDATAA nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = FWnd;
            nid.uID = C_TrayIconId;
            nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
            nid.uCallbackMessage = WM_APP_TRAY;
            nid.hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TOLVANE),
                                                      IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
            lstrcpynA(nid.szTip, "Tolvane", sizeof nid.szTip);
            if (Shell_NotifyIconA(NIM_ADD, &nid)) {
                FInTray = true;
                ShowWindow(FWnd, SW_HIDE);
            }
            if (nid.hIcon) DestroyIcon(nid.hIcon);
            return 0;
        }
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(LParam);
        // The minimum client area, scaled, is turned into an outer size with the window's current
        // styles and its menu.
        RECT r{0, 0, Scale(C_MinClientWidth, FDpi), Scale(C_MinClientHeight, FDpi)};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_STYLE)), TRUE,
                           static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_EXSTYLE)));
        mm->ptMinTrackSize.x = r.right - r.left;
        mm->ptMinTrackSize.y = r.bottom - r.top;
        return 0;
    }
    case WM_DPICHANGED: {
        // The high word of WPARAM carries the new DPI. The suggested rectangle is applied first,
        // so ApplyDpi lays out for the new size.
        FDpi = HIWORD(WParam);
        const RECT* r = reinterpret_cast<const RECT*>(LParam);
        SetWindowPos(FWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyDpi();
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // A read-only edit control asks for its colours through WM_CTLCOLORSTATIC. Only the chat
        // log is recoloured; every other control goes to DefWindowProcA.
        if (reinterpret_cast<HWND>(LParam) == M_RxMessages) {
            HDC dc = reinterpret_cast<HDC>(WParam);
            SetTextColor(dc, C_ChatText);
            SetBkColor(dc, C_ChatBack);
            return reinterpret_cast<LRESULT>(FChatBrush);
        }
        break;
    case WM_COMMAND:
        OnCommand(LOWORD(WParam), HIWORD(WParam), reinterpret_cast<HWND>(LParam));
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(LParam));
    case WM_CLOSE:
        E_Close();
        return 0;
    case WM_DESTROY:
        E_Destroy();
        return 0;
    case WM_NCDESTROY:
        // Clearing the pointer sends any later message to DefWindowProcA, and a null FWnd stops
        // the destructor from destroying the window again.
        SetWindowLongPtrA(FWnd, GWLP_USERDATA, 0);
        FWnd = nullptr;
        break;
    }
    return DefWindowProcA(FWnd, Msg, WParam, LParam);
}

bool TF_Tolvane::PreTranslate(MSG& Msg) {
    // The about box is modeless, so its keyboard navigation is handled first. Messages for windows
    // outside FWnd return false and are dispatched by the caller.
    if (FAbout && IsWindow(FAbout) && IsDialogMessageA(FAbout, &Msg)) return true;
    if (!FWnd || (Msg.hwnd != FWnd && !IsChild(FWnd, Msg.hwnd))) return false;
    if (FAccelerators && TranslateAcceleratorA(FWnd, FAccelerators, &Msg)) return true;
    // IsDialogMessageA gives Tab navigation and turns Enter and Esc into IDOK and IDCANCEL, which
    // OnCommand handles.
    return IsDialogMessageA(FWnd, &Msg) != 0;
}

void TF_Tolvane::OnCommand(int Id, int Code, HWND Control) {
    // Id 1503 is tag 3 of the multiplayer menu and 1703 is tag 3 of the single-player one.
    // ShowReOpenMenu creates ids only inside these ranges.
    if (Id >= IDM_MPREOPEN_BASE && Id < IDM_MPREOPEN_BASE + IDM_REOPEN_SPAN)
        return FLauncher->E_MpMapReOpen(Id - IDM_MPREOPEN_BASE);
    if (Id >= IDM_SPREOPEN_BASE && Id < IDM_SPREOPEN_BASE + IDM_REOPEN_SPAN)
        return FLauncher->E_SpMapReOpen(Id - IDM_SPREOPEN_BASE);
    switch (Id) {
    case IDOK: {
        // Enter: in the name field it changes the name, in the chat line it sends.
        HWND focus = GetFocus();
        if (focus == Eb_MemberName) {
            E_ChangeName();
        } else if (focus == Cb_MsgToSend || GetParent(focus) == Cb_MsgToSend) {
            E_SendMessage();
        }
        return;
    }
    case IDCANCEL:
        return; // Esc does not close the launcher
    case IDM_EDITPREFERENCES:
        return EditPreferences1Click();
    case IDM_INTERNETPLAY:
        return FLauncher->M_InternetPlayClick();
    case IDM_LANPLAY:
        return FLauncher->M_LanPlayClick();
    case IDM_LAUNCHGAME:
    case IDC_SB_LAUNCHDUKE3D:
        return FLauncher->Eb_LaunchDuke3d();
    case IDM_PLAYSINGLEMAP:
    case IDC_B_SINGLEPLAYAMAP:
        return FLauncher->E_SinglePlayMap(true);
    case IDM_HELPCONTENTS:
        return E_HelpContents();
    case IDM_ABOUT:
        return About1Click();
    case IDM_HOMEPAGE:
        return OpenWithShell(FWnd, C_HomePageUrl);
    case IDM_UPDATES:
        return OpenWithShell(FWnd, C_UpdatesUrl);
    case IDM_MAKERHOMEPAGE:
        return OpenWithShell(FWnd, C_MakerHomePageUrl);
    case IDM_TRAYRESTORE:
        return RestoreFromTray();
    case IDM_EXIT:
        PostMessageA(FWnd, WM_CLOSE, 0, 0);
        return;
    case IDC_EB_MEMBERNAME:
        // After E_Close has started, losing focus writes nothing back and does not reach the
        // launcher.
        if (Code == EN_KILLFOCUS && !FClosing) {
            // The bound field writes back when it is left; an empty name becomes "New player".
            CfgR->NetGroupCfgR.UnitId = GetText(Eb_MemberName);
            FLauncher->E_NameExit();
        }
        return;
    case IDC_B_CHANGENAME:
        return E_ChangeName();
    case IDC_SB_CHOOSEMAP:
        return FLauncher->E_OpenMap(true);
    case IDC_SB_MPREOPEN:
        return PopUpReOpenMenu(T_ReOpenKind::MultiPlayer);
    case IDC_SB_SPREOPEN:
        return PopUpReOpenMenu(T_ReOpenKind::SinglePlayer);
    case IDC_B_NOTIFYMAP:
        return FLauncher->B_NotifyMapClick();
    case IDC_B_LETSROCK:
        return FLauncher->E_PlayMapClick();
    case IDC_RB_GLOBAL:
    case IDC_RB_PRIVATE:
        if (Code == BN_CLICKED) Rb_GlobalOrPrivateClick();
        return;
    case IDC_SB_CLEARMESSAGES:
        return FLauncher->E_ClearMessages();
    case IDC_SB_SEND:
        return E_SendMessage();
    default:
        (void)Control;
        return;
    }
}

LRESULT TF_Tolvane::OnNotify(NMHDR* Header) {
    (void)Header;
    return 0;
}

// --- life cycle ------------------------------------------------------------------------------------------------

void TF_Tolvane::ShowAndActivate() {
    ShowWindow(FWnd, SW_SHOW);
    SetForegroundWindow(FWnd);
    BringWindowToTop(FWnd);
}

void TF_Tolvane::E_OnStart() {
    // This guard lets the start run only once.
    if (FStarted) return;
    FStarted = true;
    // The look-up reports through E_OnExIp and is reset later from the posted WM_APP_EXIP_DONE.
    ExIp = std::make_unique<T_ExternalIp>([this](T_ExternalIp* Sender) { E_OnExIp(Sender); });
    // The LAN item is checked when the search method is ngsUdp; any other method checks Internet.
    ShowPlayMode(CfgR->NetGroupCfgR.sT.NetGroupSearchMethod != ngsUdp);
    FLauncher->E_NameExit();
    FLauncher->DisplayMapFileName();
    // Item -1 means all items, so no grid row starts selected or focused, and SetFocus(nullptr)
    // leaves no control focused.
    ListView_SetItemState(Sg_Members, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(nullptr);
    ApplyCfgR();
    // A window made visible before the start event (no splash) is shown now.
    if (IsWindowVisible(FWnd)) PostMessageA(FWnd, WM_APP_SHOWN, 0, 0);
}

void TF_Tolvane::ApplyCfgR() {
    FMinToSystemTray = CfgR->sT.MinToSystemTray;
    // An error from the launcher is shown in a box and does not leave the message handler.
    try {
        FLauncher->ApplyCfgR();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void TF_Tolvane::E_Show() {
    // When the configured game executable is missing, the preferences open right after the
    // message.
    if (!FileExists(CfgR->Duke3dExeFileName())) {
        MessageBoxA(FWnd, "Options must be configured to locate the Duke 3d install folder",
                    ApplicationTitle().c_str(), MB_OK | MB_ICONQUESTION);
        EditPreferences1Click();
    }
    if (CfgR->sT.ShowFirstTimeHelp) {
        // The flag is cleared before the help opens, so the help shows once; it is stored with the
        // settings E_Destroy writes.
        CfgR->sT.ShowFirstTimeHelp = false;
        E_HelpContents();
    }
}

void TF_Tolvane::EditPreferences1Click() {
    // Cancel changes nothing. After OK the settings are applied even when writing them failed.
    if (!EditPreferences(FWnd, *CfgR)) return;
    std::string why;
    if (!WriteCfgR(&why)) ShowErrorBox("The settings could not be saved: " + why);
    ApplyCfgR();
}

void TF_Tolvane::E_OnExIp(T_ExternalIp* Sender) {
    ExternalIp = WS_IpToStr(Sender->ExternalIp());
    PrefShowExternalIp(ExternalIp);
    // The look-up is released once this, its own event, has returned.
    PostMessageA(FWnd, WM_APP_EXIP_DONE, 0, 0);
}

void TF_Tolvane::E_HelpContents() {
    // The help opens at C_HelpContextFirstStart, and a failure reports the full path.
    if (!OpenHelpContext(FWnd, FHelpFileName, C_HelpContextFirstStart))
        ShowErrorBox("The help file " + FHelpFileName + " could not be opened");
}

void TF_Tolvane::About1Click() {
    // The about box is created once and reused; FAbout keeps the handle after the box is hidden.
    if (!FAbout) FAbout = CreateAboutBox(FWnd, "Tolvane Launcher\tLaunch maps and multi player games for Duke3d w32");
    if (FAbout) {
        ShowWindow(FAbout, SW_SHOW);
        SetForegroundWindow(FAbout);
    }
}

void TF_Tolvane::RemoveTrayIcon() {
    // This does nothing unless the icon was added in WM_SIZE.
    if (!FInTray) return;
    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = FWnd;
    nid.uID = C_TrayIconId;
    Shell_NotifyIconA(NIM_DELETE, &nid);
    FInTray = false;
}

void TF_Tolvane::RestoreFromTray() {
    if (!FInTray) return;
    RemoveTrayIcon();
    ShowWindow(FWnd, SW_RESTORE);
    SetForegroundWindow(FWnd);
}

void TF_Tolvane::E_Close() {
    // A second WM_CLOSE, for example from the tray menu, returns at once.
    if (FClosing) return;
    FClosing = true;
    // E_CloseQuery: every connection closed and the group left, at most 5000 ms; closing is always allowed.
    FLauncher->E_CloseQuery();
    RemoveTrayIcon();
    DestroyWindow(FWnd);
}

void TF_Tolvane::E_Destroy() {
    // rcNormalPosition is the restored rectangle, so a maximised or minimised window still stores
    // its normal place and size. The window still exists during WM_DESTROY.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (GetWindowPlacement(FWnd, &wp)) {
        const RECT& r = wp.rcNormalPosition;
        CfgR->sT.Mainltwh = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    std::string why;
    if (!WriteCfgR(&why)) ShowErrorMessage("The settings could not be saved: " + why);
    CloseAllHelp();
    // The launcher goes first, then the address look-up; OnClosed runs last.
    FLauncher.reset();
    ExIp.reset();
    if (OnClosed) OnClosed();
}

// --- players, chat and maps ------------------------------------------------------------------------------------

void TF_Tolvane::E_ChangeName() {
    FLauncher->E_ChangeName(GetText(Eb_MemberName));
}

int TF_Tolvane::SelectedGridRow() const {
    const int item = ListView_GetNextItem(Sg_Members, -1, LVNI_SELECTED);
    // Row numbers given to the launcher count the header as row 0, so the first player is row 1,
    // and no selection gives -1.
    return item < 0 ? -1 : item + 1; // row 0 is the header
}

void TF_Tolvane::E_SendMessage() {
    const std::string text = GetText(Cb_MsgToSend);
    // Comms is checked before sending, so the line is remembered only when a Comms object existed
    // at send time.
    const bool echoed = FLauncher->Comms() != nullptr;
    FLauncher->E_SendMessage(text, FSendsPrivate, SelectedGridRow());
    if (echoed && !text.empty()) RememberSentLine(text);
    // The line stays, selected, so that typing replaces it.
    SendMessageA(Cb_MsgToSend, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    SetFocus(Cb_MsgToSend);
}

void TF_Tolvane::RememberSentLine(const std::string& Text) {
    // The history holds each line once, newest first.
    TStrings& list = CfgR->MsgTextList;
    // For example, history [b, a, c] and sending a gives [a, b, c].
    list.erase(std::remove(list.begin(), list.end(), Text), list.end());
    list.insert(list.begin(), Text);
    FillMessageHistory();
    SetText(Cb_MsgToSend, Text);
}

void TF_Tolvane::FillMessageHistory() {
    // CB_RESETCONTENT clears the edit text as well, so the text is saved and put back.
    const std::string text = GetText(Cb_MsgToSend);
    SendMessageA(Cb_MsgToSend, CB_RESETCONTENT, 0, 0);
    for (const std::string& line : CfgR->MsgTextList)
        SendMessageA(Cb_MsgToSend, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SetText(Cb_MsgToSend, text);
}

void TF_Tolvane::Rb_GlobalOrPrivateClick() {
    // The private flag follows the radio button and picks the Send button's picture.
    FSendsPrivate = SendMessageA(Rb_Private, BM_GETCHECK, 0, 0) == BST_CHECKED;
    HBITMAP bmp =
        DrawGlyph(FSendsPrivate ? TGlyph::SingleMail : TGlyph::MultipleMail, FDpi, GetSysColor(COLOR_BTNFACE));
    HBITMAP old =
        reinterpret_cast<HBITMAP>(SendMessageA(Sb_Send, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    if (old && old != bmp) DeleteObject(old);
}

void TF_Tolvane::PopUpReOpenMenu(T_ReOpenKind Kind) {
    HMENU menu = Kind == T_ReOpenKind::MultiPlayer ? puMpReopen : puSpReopen;
    HWND button = Kind == T_ReOpenKind::MultiPlayer ? Sb_MpReOpen : Sb_SpReOpen;
    // The pushed look is released before the menu opens. An empty menu does not open at all.
    SendMessageA(button, BM_SETSTATE, FALSE, 0);
    if (GetMenuItemCount(menu) < 1) return;
    RECT r;
    GetWindowRect(button, &r);
    // The menu opens under the button's left edge. Without TPM_RETURNCMD the chosen item arrives
    // as WM_COMMAND with its id, which reaches the ranges in OnCommand.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, r.left + 2, r.bottom, 0, FWnd, nullptr);
}

// --- T_LauncherView --------------------------------------------------------------------------------------------

void TF_Tolvane::ShowMapFileName(const std::string& Text) { SetText(P_MapFileName, Text); }

void TF_Tolvane::ShowErrorBox(const std::string& Text) {
    MessageBoxA(FWnd, Text.c_str(), ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

bool TF_Tolvane::ConfirmBox(const std::string& Text) {
    return MessageBoxA(FWnd, Text.c_str(), ApplicationTitle().c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

bool TF_Tolvane::ChooseMapFile(const std::string& InitialFolder, std::string& FileName) {
    char file[MAX_PATH * 4] = "";
    // The current name becomes the initial file name; lstrcpynA cuts it to fit the buffer.
    lstrcpynA(file, FileName.c_str(), sizeof file);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = FWnd;
    // The literal's own terminating zero supplies the second zero that ends the filter list.
    ofn.lpstrFilter = "duke 3d map file (*.map)\0*.map\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = InitialFolder.empty() ? nullptr : InitialFolder.c_str();
    ofn.lpstrDefExt = "MAP";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetOpenFileNameA(&ofn)) return false;
    FileName = file;
    return true;
}

void TF_Tolvane::ShowReOpenMenu(T_ReOpenKind Kind, const T_ReOpenMenu& Menu) {
    HMENU menu = Kind == T_ReOpenKind::MultiPlayer ? puMpReopen : puSpReopen;
    const int base = Kind == T_ReOpenKind::MultiPlayer ? IDM_MPREOPEN_BASE : IDM_SPREOPEN_BASE;
    while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    for (const T_ReOpenMenuItem& item : Menu) {
        if (item.IsSeparator()) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else if (item.Tag >= 0 && item.Tag < IDM_REOPEN_SPAN) {
            // An ampersand in a path is shown, not taken as a mnemonic.
            std::string caption;
            // For example, "R&B" becomes "R&&B". Tags outside 0 to 99 are dropped, so the ids stay
            // inside the ranges OnCommand checks.
            for (char c : item.Caption) caption += c == '&' ? std::string("&&") : std::string(1, c);
            AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(base + item.Tag), caption.c_str());
        }
    }
}

void TF_Tolvane::EnableNotifyMap() { EnableWindow(B_NotifyMap, TRUE); }

void TF_Tolvane::ShowPlayerName(const std::string& Name) { SetText(Eb_MemberName, Name); }

void TF_Tolvane::ShowStatus(const std::string& Text) { SetText(P_Status, " " + Text); }

void TF_Tolvane::ShowPlayers(const std::vector<T_PlayerRow>& Rows) {
    SendMessageA(Sg_Members, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(Sg_Members);
    // With nobody on-line the grid keeps one empty row.
    const std::vector<T_PlayerRow> empty(1);
    const std::vector<T_PlayerRow>& rows = Rows.empty() ? empty : Rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(rows[i].Name.c_str());
        SendMessageA(Sg_Members, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<char*>(rows[i].Ip.c_str());
        // LVM_SETITEMTEXTA takes the row index in WPARAM and the column from iSubItem.
        SendMessageA(Sg_Members, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    }
    // After a refill no row is selected, so SelectedGridRow returns -1 until the user picks one.
    ListView_SetItemState(Sg_Members, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageA(Sg_Members, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Sg_Members, nullptr, TRUE);
}

void TF_Tolvane::AddChatLine(const std::string& From, const std::string& Text, bool Own) {
    (void)Own;
    const int length = GetWindowTextLengthA(M_RxMessages);
    // From "ann" and Text "hi\nall" append "ann: hi all", preceded by CR LF unless the log is
    // empty.
    const std::string line = (length > 0 ? "\r\n" : "") + TrimmedLine(From) + ": " + TrimmedLine(Text);
    // The caret is put at the end, so EM_REPLACESEL appends without resetting the text;
    // EM_SCROLLCARET then brings the new line into view.
    SendMessageA(M_RxMessages, EM_SETSEL, length, length);
    SendMessageA(M_RxMessages, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageA(M_RxMessages, EM_SCROLLCARET, 0, 0);
}

void TF_Tolvane::ClearChat() { SetWindowTextA(M_RxMessages, ""); }

void TF_Tolvane::ShowPlayMode(bool Internet) {
    // The two items are checked as opposites, so exactly one shows a mark.
    CheckMenuItem(FOptionsMenu, IDM_INTERNETPLAY, MF_BYCOMMAND | (Internet ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(FOptionsMenu, IDM_LANPLAY, MF_BYCOMMAND | (Internet ? MF_UNCHECKED : MF_CHECKED));
}

bool TF_Tolvane::EditNetGroupConfig(T_NetGroupCfg& Cfg) {
    return win::EditNetGroupConfig("Launcher", FWnd, Cfg, false);
}

} // namespace rv::win
