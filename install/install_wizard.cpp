/*
 * Shows the installer: a top-level window with a painted header band (logo, company text and
 * program title) above the wizard dialog, whose nine page dialogs share one page area and are
 * shown one at a time. The order of calls is: construct TF_Install, call CreateInstallDialogs (it
 * builds the wizard, runs the call-back with code 0, loads the licence and shows the first visible
 * page), then call RunUntilClosed, which pumps messages until the installer window is gone.
 * Finished runs PerformInstallation, which deploys what the wizard's boxes and folders chose and
 * closes the wizard. The wizard's destruction posts WM_WIZARDGONE, which destroys the installer
 * window and so ends the loop. AskCancelIgnore is a separate modal question whose size fits its
 * text.
 */
#include "install/install_wizard.h"

#include "app/win/win_util.h"

#include "foundation/message_box.h"
#include "install/app_shortcuts.h"
#include "install/install_files.h"
#include "install/installer_ids.h"
#include "stream/app_files.h"
#include "stream/zlib_framing.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace rv {

using win::GetText;
using win::Scale;
using win::TComScope;
using win::WindowDpi;

namespace {

// Posted by the wizard when its window has gone: the installer window closes too.
constexpr UINT WM_WIZARDGONE = WM_APP + 1;
// Drawn in the header band with two blanks appended where its label is made.
constexpr const char* C_CompanyText = "Parvex Technologies";
// The licence is a compressed list of lines. The logo bitmap is optional: without it no logo label
// exists and the header texts start further left.
constexpr const char* C_LicenseResource = "LICENSEAGREEMENT";
constexpr const char* C_LogoResource = "INSTALL_COMPANY_LOGO";
// Web links: a plain blue that reads on every theme (COLOR_HOTLIGHT is pale on some).
constexpr COLORREF C_LinkColour = RGB(0x00, 0x5A, 0xB4);
// The top panel, at 96 DPI.
constexpr int C_TopHeight = 68;

// Set by SetInstallerHomePage. A wizard copies it once when constructed, so it must be set before
// CreateInstallDialogs. An empty value hides the visit panel and its link.
std::string GInstallerHomePage;

// The dialog font of Wnd, made bold and Percent of its size. The caller deletes it.
HFONT DerivedFont(HWND Wnd, int Percent, bool Bold) {
    HFONT base = reinterpret_cast<HFONT>(SendMessageA(Wnd, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    if (!base || !GetObjectA(base, sizeof lf, &lf)) return nullptr;
    lf.lfHeight = MulDiv(lf.lfHeight, Percent, 100);
    lf.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    return CreateFontIndirectA(&lf);
}


// The top-to-bottom order LayoutShortcutBoxes stacks the offered boxes in. The all-users box is
// left out of this list and placed apart below them.
const int C_ShortcutBoxes[] = {IDC_CB_SC_DESKTOP, IDC_CB_SC_STARTMENU, IDC_CB_SC_STARTUPGROUP, IDC_CB_SC_STARTUPSYSTEMTRAY,
                               IDC_CB_SC_QUICKLAUNCH};
// Indexed by the page constants tsWelcome to tsReady, so its order must match theirs.
const int C_PageTemplates[C_PageCount] = {IDD_TS_WELCOME,    IDD_TS_UPGRADE,    IDD_TS_SPONSOR,
                                          IDD_TS_LICENSE,    IDD_TS_APPOPTIONS, IDD_TS_DESTFOLDER,
                                          IDD_TS_SHORTCUTS,  IDD_TS_FILEEXTENSIONS, IDD_TS_READY};

} // namespace

void SetInstallerHomePage(const std::string& Url) { GInstallerHomePage = Url; }

// ---------------------------------------------------------------------------------------------- TF_Install

TF_Install::TF_Install(const T_InstallCallBack& CallBack, const std::string& UpgradePath_, uint8_t Options)
    : InstallCallBack(CallBack), UpgradePath(UpgradePath_), InstallOptions(Options) {
    // The installer runs before the launcher has set up anything of its own.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    // Needed here because Build creates a tooltip window, which is a common-controls class.
    InitCommonControlsEx(&icc);
    // The class is registered once per process, on the first construction. If registering fails,
    // the atom stays 0 for every later construction as well, no window is made, and
    // CreateInstallDialogs returns false.
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hIcon = LoadIcon(GetModuleHandleA(nullptr), MAKEINTRESOURCE(1));
        // The system-colour convention: a colour index plus one stands for that colour's brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = C_WindowClass;
        return RegisterClassA(&wc);
    }();
    if (!atom) return;
    // The last argument hands this object to StaticWndProc. The 400 x 300 size is only
    // provisional, because Layout resizes the frame around the wizard and the header band.
    FWnd = CreateWindowExA(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, C_WindowClass, C_Caption,
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (!FWnd) return;
    // Read once. Every Scale call and both header fonts use this value.
    FDpi = WindowDpi(FWnd);
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // Owner-drawn statics: their parent gets WM_DRAWITEM and DrawItem paints them. Layout replaces
    // the 10 x 10 size.
    auto label = [&](int Id, const std::string& Text) {
        return CreateWindowExA(0, "STATIC", Text.c_str(), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0, 10, 10, FWnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), inst, nullptr);
    };
    FLogoBitmap = static_cast<HBITMAP>(LoadImageA(inst, C_LogoResource, IMAGE_BITMAP, 0, 0, 0));
    if (FLogoBitmap) FLogo = label(IDC_IM_COMPANYIMAGE, "");
    FCompanyText = label(IDC_L_COMPANYTEXT, std::string(C_CompanyText) + "  ");
    FProgDesc = label(IDC_L_PROGDESC, ApplicationName());
    // A negative height asks for character height in pixels: 18 pt at 96 DPI is 18*96/72 = 24 px,
    // and at 144 DPI it is 36 px. The 9 pt text font gives 12 px at 96 DPI.
    FTitleFont = CreateFontA(-MulDiv(18, FDpi, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                             "MS Shell Dlg 2");
    FTextFont = CreateFontA(-MulDiv(9, FDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                            "MS Shell Dlg 2");
}

// The windows go before the fonts and the bitmap, so nothing is painted with a deleted GDI object.
TF_Install::~TF_Install() {
    if (FWnd) DestroyWindow(FWnd);
    FWizard.reset();
    if (FTitleFont) DeleteObject(FTitleFont);
    if (FTextFont) DeleteObject(FTextFont);
    if (FLogoBitmap) DeleteObject(FLogoBitmap);
}

// Returns false when there is no installer window, when the wizard dialog could not be made (the
// installer window is then destroyed), or when the licence cannot be read (a message is shown and
// the wizard is closed). Returns true once the window is shown.
bool TF_Install::CreateInstallDialogs() {
    if (!FWnd) return false;
    FWizard = std::make_unique<TF_InstallDialogs>(*this);
    if (!FWizard->Handle()) {
        // Destroying the window posts the WM_NULL wake-up, so RunUntilClosed ends at once.
        DestroyWindow(FWnd);
        return false;
    }
    // Finish calls this once the user confirms on the Ready page.
    FWizard->PerformInstallation = [this] { PerformInstallation(); };
    // Layout must run after the wizard exists, because it sizes the installer window around the
    // wizard.
    Layout();

    T_InstallCallBackArgs args;
    args.Wizard = FWizard.get();
    // Call-back code 0 runs before the first page is chosen below. Any page visibility it changes
    // on the wizard therefore counts for that choice.
    CallInstallCallBack(InstallCallBack, 0, args);

    TStrings lines;
    // A missing resource and an empty text both count as failure.
    if (!AssignCompressedTStringsResource(C_LicenseResource, lines) || lines.empty()) {
        // Besides ending the installer, this flag makes Close skip its "Resume?" question.
        LicAgreementFailed = true;
        // Ending without a word would look like a crash: say why nothing was installed.
        ShowMessageBox(ApplicationName(),
                       "The license agreement of " + ApplicationName() + " could not be read; nothing was installed.",
                       mbOK | mbIconError);
        // With no question asked, the wizard's destruction posts WM_WIZARDGONE and the installer
        // window follows.
        FWizard->Close(false);
        return false;
    }
    std::string text;
    // The lines are joined with CR LF and no trailing break, so {"a","b"} becomes "a\r\nb". An
    // edit control breaks lines only at CR LF.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    SetWindowTextA(FWizard->Control(IDC_M_LICENSE), text.c_str());

    // On an upgrade Welcome is hidden, so the first page shown is Upgrade.
    FWizard->GoToPage(FirstVisiblePage(FWizard->FVisible));
    // Centred on the monitor's work area.
    RECT r, work;
    GetWindowRect(FWnd, &r);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoA(MonitorFromWindow(FWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    work = mi.rcWork;
    // Centred in integer pixels: in a work area from 0 to 1920 wide, a 500 px window gets left =
    // (1920 - 500) / 2 = 710.
    SetWindowPos(FWnd, nullptr, work.left + ((work.right - work.left) - (r.right - r.left)) / 2,
                 work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(FWnd, SW_SHOWNORMAL);
    SetForegroundWindow(FWnd);
    SetFocus(FWizard->Control(FWizard->DefaultButton()));
    return true;
}

// The wizard keeps its own size and sits below the band. The frame is then made so its client area
// is exactly the wizard's width by the band's height plus the wizard's height. At 96 DPI the band
// is 68 px, the logo 48 x 48 at (14, 10), and the texts start at x = 74, or at 14 without a logo.
void TF_Install::Layout() {
    RECT wr;
    GetWindowRect(FWizard->Handle(), &wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    const int top = Scale(C_TopHeight, FDpi);
    SetWindowPos(FWizard->Handle(), nullptr, 0, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(FWizard->Handle(), SW_SHOW);

    int x = Scale(14, FDpi);
    if (FLogo) {
        SetWindowPos(FLogo, nullptr, x, Scale(10, FDpi), Scale(48, FDpi), Scale(48, FDpi), SWP_NOZORDER);
        x += Scale(60, FDpi);
    }
    // The texts fill the width up to the same 14 px margin on the right.
    const int textW = w - x - Scale(14, FDpi);
    SetWindowPos(FCompanyText, nullptr, x, Scale(8, FDpi), textW, Scale(18, FDpi), SWP_NOZORDER);
    SetWindowPos(FProgDesc, nullptr, x, Scale(26, FDpi), textW, Scale(36, FDpi), SWP_NOZORDER);

    // Turns the wanted client size into the outer window size for this window's styles; the window
    // has no menu.
    RECT frame{0, 0, w, top + h};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_EXSTYLE)));
    SetWindowPos(FWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every owner-drawn label gets the window-colour background that WM_PAINT gives the band, so
// labels and band look as one. The logo is stretched into the label's rectangle whatever the
// bitmap's own shape. Texts are single lines ending in an ellipsis when too long.
void TF_Install::DrawItem(const DRAWITEMSTRUCT& Item) {
    HDC dc = Item.hDC;
    RECT r = Item.rcItem;
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    if (Item.hwndItem == FLogo && FLogoBitmap) {
        BITMAP bm{};
        // The bitmap's own width and height give the source rectangle for the stretch.
        GetObjectA(FLogoBitmap, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, FLogoBitmap);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    const std::string text = GetText(Item.hwndItem);
    const UINT fmt = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (Item.hwndItem == FProgDesc) {
        // The DC's previous font is restored afterwards, because the DC belongs to the control.
        HGDIOBJ old = SelectObject(dc, FTitleFont);
        // The title over its own shadow, offset down and to the right.
        RECT shadow = r;
        OffsetRect(&shadow, Scale(2, FDpi), Scale(2, FDpi));
        SetTextColor(dc, RGB(0xC0, 0xC0, 0xC8));
        // The shadow is drawn first so that the title covers it, leaving a grey edge 2 scaled
        // pixels down and right.
        DrawTextA(dc, text.c_str(), -1, &shadow, fmt);
        SetTextColor(dc, RGB(0x1A, 0x3A, 0x6E));
        DrawTextA(dc, text.c_str(), -1, &r, fmt);
        SelectObject(dc, old);
    } else {
        HGDIOBJ old = SelectObject(dc, FTextFont);
        SetTextColor(dc, RGB(0x50, 0x50, 0x58));
        DrawTextA(dc, text.c_str(), -1, &r, fmt);
        SelectObject(dc, old);
    }
}

// This object's pointer is stored at WM_NCCREATE from the CreateWindowEx parameter. Messages
// before that find no pointer and get default handling. The pointer is cleared at WM_NCDESTROY,
// the last message a window gets.
LRESULT CALLBACK TF_Install::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TF_Install*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    if (Msg == WM_NCDESTROY) SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    // FWnd is still null while CreateWindowExA has not returned, and null again after WM_DESTROY.
    // Messages in either span get default handling instead of reaching WndProc.
    if (!self || !self->FWnd) return DefWindowProcA(Wnd, Msg, WParam, LParam);
    return self->WndProc(Msg, WParam, LParam);
}

LRESULT TF_Install::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
    // The handle is kept at entry because handling WM_DESTROY clears FWnd.
    const HWND wnd = FWnd;
    switch (Msg) {
    // Paints only the header band, as tall as the offset Layout gives the wizard, with an etched
    // line along its bottom.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(FWnd, &ps);
        RECT band;
        GetClientRect(FWnd, &band);
        band.bottom = Scale(C_TopHeight, FDpi);
        FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
        DrawEdge(dc, &band, EDGE_ETCHED, BF_BOTTOM);
        EndPaint(FWnd, &ps);
        return 0;
    }
    case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(LParam));
        return TRUE;
    // The installer window is not a dialog, but IsDialogMessage in RunUntilClosed still asks it
    // for a default button. DC_HASDEFID in the high word marks the answer as valid.
    case DM_GETDEFID:
        // Enter in the installer presses Next, or Finished on the last page.
        if (FWizard && FWizard->Handle()) return MAKELRESULT(FWizard->DefaultButton(), DC_HASDEFID);
        return 0;
    case WM_COMMAND:
        // Enter and Esc (and the buttons pressed from the keyboard) arrive here through the dialog manager.
        if (FWizard && FWizard->Handle()) {
            int id = LOWORD(WParam);
            // Enter arrives as IDOK and is turned into the button the current page shows: Next, or
            // Finished on Ready.
            if (id == IDOK) id = FWizard->DefaultButton();
            FWizard->OnCommand(id, HIWORD(WParam));
        }
        return 0;
    // The close box goes through the wizard's Close(true), so the user can still choose to resume.
    // Without a wizard, the window closes at once.
    case WM_CLOSE:
        if (FWizard && FWizard->Handle())
            FWizard->Close(true);
        else
            DestroyWindow(FWnd);
        return 0;
    // Posted rather than sent, so the installer window is destroyed only after the wizard's own
    // destruction has finished.
    case WM_WIZARDGONE:
        DestroyWindow(FWnd);
        return 0;
    case WM_DESTROY:
        // A null FWnd ends RunUntilClosed and stops StaticWndProc forwarding any later messages
        // here.
        FWnd = nullptr;
        // Wakes RunUntilClosed, which sees the window gone.
        PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
        return 0;
    }
    return DefWindowProcA(wnd, Msg, WParam, LParam);
}

// Ends when the window is gone, or when GetMessage returns 0 (WM_QUIT) or -1. IsDialogMessage on
// the installer window gives Tab, Enter and Esc handling to all its descendants, the wizard's
// controls included, because of WS_EX_CONTROLPARENT.
void TF_Install::RunUntilClosed() {
    MSG msg;
    while (FWnd && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (FWnd && IsDialogMessageA(FWnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The launch choice is stored before deploying. The result stays in FResult. Closing without a
// question then ends the installer through WM_WIZARDGONE.
void TF_Install::PerformInstallation() {
    // LaunchBox is false whenever the launch box is not offered, even if it is ticked.
    LaunchApplication() = FWizard->LaunchBox();
    FResult = Deploy(FWizard->Choice(), RunningExePath(), InstallCallBack);
    FWizard->InstallCommandLine = FResult.CommandLine;
    FWizard->Close(false);
}

// ---------------------------------------------------------------------------------------------- TF_InstallDialogs

TF_InstallDialogs::TF_InstallDialogs(TF_Install& Owner) : FOwner(Owner), FHomePage(GInstallerHomePage) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    FWnd = CreateDialogParamA(inst, MAKEINTRESOURCEA(IDD_INSTALLDIALOGS), Owner.Handle(), WizardProc,
                              reinterpret_cast<LPARAM>(this));
    if (!FWnd) return;
    Build();
}

// The pages are child dialogs of the wizard and go with it. The bold font is deleted only after
// the controls using it are gone.
TF_InstallDialogs::~TF_InstallDialogs() {
    if (FWnd) DestroyWindow(FWnd);
    if (FBoldFont) DeleteObject(FBoldFont);
}

// Searches the wizard first, then each page in order, and the first match wins, so control ids
// must be unique across the pages. Controls moved onto another page are still found, because every
// page is searched. Returns null once the wizard is destroyed.
HWND TF_InstallDialogs::Control(int Id) const {
    if (!FWnd) return nullptr;
    if (HWND c = GetDlgItem(FWnd, Id)) return c;
    for (HWND page : FPages)
        if (page)
            if (HWND c = GetDlgItem(page, Id)) return c;
    return nullptr;
}

// Builds all nine pages, fills the fixed texts, decides which boxes are offered, and sets the
// folders and ticks for either an upgrade or a fresh install. It leaves every page hidden.
void TF_InstallDialogs::Build() {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    const std::string& name = ApplicationName();
    const bool upgrade = !FOwner.UpgradePath.empty();
    const uint8_t options = FOwner.InstallOptions;

    // The pages, over the page area, first in the tab order.
    HWND area = GetDlgItem(FWnd, IDC_PAGEAREA);
    RECT ar;
    GetWindowRect(area, &ar);
    // Screen coordinates are turned into wizard-client coordinates by treating the RECT as two
    // POINTs.
    MapWindowPoints(nullptr, FWnd, reinterpret_cast<POINT*>(&ar), 2);
    // The page area only gives the pages their position and size; it stays hidden.
    ShowWindow(area, SW_HIDE);
    // The line above the buttons spans the whole wizard, whatever the rounding of dialog units.
    HWND line = GetDlgItem(FWnd, IDC_BUTTONLINE);
    RECT lr, client;
    GetWindowRect(line, &lr);
    MapWindowPoints(nullptr, FWnd, reinterpret_cast<POINT*>(&lr), 2);
    GetClientRect(FWnd, &client);
    SetWindowPos(line, nullptr, 0, lr.top, client.right, lr.bottom - lr.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Created from last to first, each placed on top of the z-order, so Welcome ends on top. The
    // pages thus come before the buttons in the tab order, which follows the z-order.
    for (int i = C_PageCount - 1; i >= 0; --i) {
        HWND page = CreateDialogParamA(inst, MAKEINTRESOURCEA(C_PageTemplates[i]), FWnd, PageProc,
                                       reinterpret_cast<LPARAM>(this));
        FPages[static_cast<size_t>(i)] = page;
        SetWindowPos(page, HWND_TOP, ar.left, ar.top, ar.right - ar.left, ar.bottom - ar.top, SWP_NOACTIVATE);
    }
    // 125 % and bold for the two headings. The wizard owns this font and deletes it in its
    // destructor.
    FBoldFont = DerivedFont(FWnd, 125, true);
    for (int id : {IDC_L_WELCOME, IDC_L_READY})
        SendMessageA(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont), FALSE);

    // Texts.
    const std::string version = ReadExeVersion({}, false);
    SetWindowTextA(Control(IDC_L_WELCOME), ("Welcome to the " + name + " ver " + version).c_str());
    SetWindowTextA(Control(IDC_L_PURPOSE), (ApplicationPurpose() + ".  Version " + version).c_str());
    SetWindowTextA(Control(IDC_L_WELCOMEINFO),
                   ("This wizard installs " + name + " on this computer.\r\n\r\nClick Next to continue, or Cancel to "
                    "leave without installing.").c_str());
    // The previous installation's folder, without a trailing backslash; empty on a fresh install.
    SetWindowTextA(Control(IDC_P_PREVINSTALL), ExcludeTrailingBackslash(FOwner.UpgradePath).c_str());
    SetWindowTextA(Control(IDC_L_VISITLINK), FHomePage.c_str());
    if (FHomePage.empty()) {
        ShowWindow(Control(IDC_P_VISIT), SW_HIDE);
        ShowWindow(Control(IDC_L_VISITLINK), SW_HIDE);
    }

    // Hints for the two small buttons of the folder page.
    HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                                0, 0, FWnd, nullptr, inst, nullptr);
    for (const auto& [id, text] : {std::pair<int, const char*>{IDC_B_SEARCHFOLDER, "Choose the main folder"},
                                   {IDC_B_SAME, "Install in the folder this program runs from"}}) {
        TTTOOLINFOA ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = FPages[tsDestFolder];
        ti.uId = reinterpret_cast<UINT_PTR>(Control(id));
        ti.lpszText = const_cast<char*>(text);
        SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }

    // Which boxes are offered.
    const bool admin = HasAdministratorPrivilege();
    const bool noShortCuts = (options & ioNoShortCuts) != 0;
    Offer(IDC_CB_SC_DESKTOP, true);
    Offer(IDC_CB_SC_STARTMENU, true);
    Offer(IDC_CB_SC_STARTUPGROUP, (options & (ioStartUpOption | ioStartUpTrayOption)) != 0);
    Offer(IDC_CB_SC_STARTUPSYSTEMTRAY, (options & ioStartUpTrayOption) != 0);
    Offer(IDC_CB_SC_QUICKLAUNCH, FolderExists(ShortCutFolders().QuickLaunch));
    Offer(IDC_CB_SC_ALLUSERS, admin && IsNtPlatform());
    Offer(IDC_CB_LAUNCH, !(options & (ioNoLaunch | ioNoShortCuts)));
    // Launch and All users start ticked exactly when offered. Offer has already unticked every
    // hidden box.
    SetChecked(IDC_CB_LAUNCH, Offered(IDC_CB_LAUNCH));
    SetChecked(IDC_CB_SC_ALLUSERS, Offered(IDC_CB_SC_ALLUSERS));
    if (noShortCuts) FVisible[tsShortcuts] = false;

    // An upgrade shows Upgrade instead of Welcome and hides the folder page: the folder is the
    // existing one.
    if (upgrade) {
        FVisible[tsWelcome] = false;
        FVisible[tsUpgrade] = true;
        FVisible[tsDestFolder] = false;
        // The welcome texts and the visit panel move onto the Upgrade page, where the same places are free.
        for (int id : {IDC_L_WELCOME, IDC_L_PURPOSE, IDC_P_VISIT, IDC_L_VISITLINK}) {
            HWND c = GetDlgItem(FPages[tsWelcome], id);
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, FPages[tsWelcome], reinterpret_cast<POINT*>(&r), 2);
            SetParent(c, FPages[tsUpgrade]);
            SetWindowPos(c, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // FSettingFolders stops the EN_CHANGE these calls raise from recomposing the full path.
        // Here the full path is written directly as the upgrade folder.
        FSettingFolders = true;
        SetSubFolderPath(FOwner.UpgradePath);
        SetMainFolderPath("");
        FSettingFolders = false;
        SetWindowTextA(Control(IDC_EB_FULLPATH), FOwner.UpgradePath.c_str());
        // Ticks follow the shortcuts that exist now, so an upgrade keeps the earlier choice. The
        // start-up box is ticked when either start-up shortcut exists.
        const T_AppShortCutsRec existing =
            ReadAppShortCuts(Offered(IDC_CB_SC_STARTUPGROUP), Offered(IDC_CB_SC_STARTUPSYSTEMTRAY));
        SetChecked(IDC_CB_SC_DESKTOP, existing.DesktopExists);
        SetChecked(IDC_CB_SC_STARTMENU, existing.StartMenuExists);
        SetChecked(IDC_CB_SC_STARTUPGROUP, existing.StartUpExists || existing.StartUpTrayExists);
        SetChecked(IDC_CB_SC_STARTUPSYSTEMTRAY, existing.StartUpTrayExists);
        SetChecked(IDC_CB_SC_QUICKLAUNCH, existing.QuickLaunchExists);
    } else {
        // Both folders are set with recomposing held off. FoldersChanged then composes the full
        // path and the status text once, from both values.
        const T_InstallFolders f = DefaultInstallFolders(options, SpecialFolder(CSIDL_PROGRAM_FILES), admin, name,
                                                         [](const std::string& F) { return FolderExists(F); });
        FSettingFolders = true;
        SetMainFolderPath(f.Main);
        SetSubFolderPath(f.Sub);
        FSettingFolders = false;
        FoldersChanged();
        SetChecked(IDC_CB_SC_DESKTOP, true);
        SetChecked(IDC_CB_SC_STARTMENU, true);
    }
    // Ties the tray box to the start-up box's state.
    StartUpGroupChanged();
    LayoutShortcutBoxes();
    // Index -1 hides every page and shows Next without Back. CreateInstallDialogs later picks the
    // first visible page.
    GoToPage(-1);
}

// The offer is remembered in FOffered. SW_SHOWNA shows a box without activating it. A box that is
// not offered is also unticked, so it can never count as chosen.
void TF_InstallDialogs::Offer(int Id, bool On) {
    FOffered[Id] = On;
    ShowWindow(Control(Id), On ? SW_SHOWNA : SW_HIDE);
    if (!On) SetChecked(Id, false);
}

// An id that was never offered counts as not offered.
bool TF_InstallDialogs::Offered(int Id) const {
    auto it = FOffered.find(Id);
    return it != FOffered.end() && it->second;
}

bool TF_InstallDialogs::Checked(int Id) const {
    return SendMessageA(Control(Id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TF_InstallDialogs::SetChecked(int Id, bool On) {
    SendMessageA(Control(Id), BM_SETCHECK, On ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The rectangles convert dialog units to pixels: the start y is 18 units, the row pitch 14, the
// indent 8 (20 for the tray box). The all-users box sits one pitch after the last offered box,
// plus half of 12 horizontal units. With three boxes offered it is at 18 + 3 × 14 units plus that
// half. The row height is the desktop box's current height.
void TF_InstallDialogs::LayoutShortcutBoxes() {
    // The offered boxes one below the other, the tray box indented under the start-up box; all users apart.
    HWND page = FPages[tsShortcuts];
    RECT unit{0, 18, 12, 14};
    MapDialogRect(page, &unit);
    int y = unit.top;
    RECT box;
    GetWindowRect(Control(IDC_CB_SC_DESKTOP), &box);
    const int h = box.bottom - box.top;
    RECT pageRect;
    GetClientRect(page, &pageRect);
    RECT left{8, 0, 20, 0};
    MapDialogRect(page, &left);
    for (int id : C_ShortcutBoxes) {
        if (!Offered(id)) continue;
        const int x = id == IDC_CB_SC_STARTUPSYSTEMTRAY ? left.right : left.left;
        SetWindowPos(Control(id), nullptr, x, y, pageRect.right - x, h, SWP_NOZORDER | SWP_NOACTIVATE);
        y += unit.bottom;
    }
    SetWindowPos(Control(IDC_CB_SC_ALLUSERS), nullptr, left.left, y + unit.right / 2, pageRect.right - left.left, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The given frame window is moved onto the Sponsor page, fills its client area, is shown, and the
// page becomes visible.
void TF_InstallDialogs::ConfigureSponsorAdd(HWND Frame) {
    HWND page = FPages[tsSponsor];
    SetParent(Frame, page);
    RECT r;
    GetClientRect(page, &r);
    SetWindowPos(Frame, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    FVisible[tsSponsor] = true;
}

// Once shown, Finish refuses to install until the consent box is ticked.
void TF_InstallDialogs::ShowConsentPanel(const std::string& Text) {
    SetWindowTextA(Control(IDC_L_CONSENT), Text.c_str());
    for (int id : {IDC_P_CONSENT, IDC_L_CONSENT, IDC_CB_CONSENT}) ShowWindow(Control(id), SW_SHOWNA);
    FConsentShown = true;
}

// Finished is the default only on the Ready page; on every other page it is Next.
int TF_InstallDialogs::DefaultButton() const { return FinishedButtonShown(InstallIndex) ? IDC_B_FINISHED : IDC_B_NEXT; }

// Shows only page Index; -1 hides them all. The Ready text is rebuilt on each arrival, so it shows
// the current folder. Back stays hidden on Welcome and Upgrade. Focus moves only when the wizard
// is visible, which is not the case during Build.
void TF_InstallDialogs::GoToPage(int Index) {
    for (int i = 0; i < C_PageCount; ++i)
        ShowWindow(FPages[static_cast<size_t>(i)], i == Index ? SW_SHOWNA : SW_HIDE);
    InstallIndex = Index;
    if (Index == tsReady) FillReadyPage();
    const bool finished = FinishedButtonShown(Index);
    ShowWindow(Control(IDC_B_BACK), BackButtonShown(Index) ? SW_SHOWNA : SW_HIDE);
    ShowWindow(Control(IDC_B_NEXT), finished ? SW_HIDE : SW_SHOWNA);
    ShowWindow(Control(IDC_B_FINISHED), finished ? SW_SHOWNA : SW_HIDE);
    if (Index >= 0 && IsWindowVisible(FWnd)) SetFocus(Control(DefaultButton()));
}

// The licence page needs its box ticked, and the folder page needs a path with a drive.
// "Programs\App" is refused. "C:\Programs\App" has the drive "C:", and "\\server\share\App" has
// the UNC drive "\\server\share". With no later visible page, the page stays as it is.
void TF_InstallDialogs::NextPage() {
    if (InstallIndex == tsLicense && !Checked(IDC_CB_ACCEPT)) {
        ShowMessageBox(ApplicationName(),
                       "You must consent to the terms of the license agreement by ticking the acceptance check box",
                       mbOK | mbIconQuestion);
        return;
    }
    // An installation needs a whole folder path: one without a drive would land wherever the program was started.
    if (InstallIndex == tsDestFolder && ExtractFileDriveW(FullInstallPath()).empty()) {
        ShowMessageBox(ApplicationName(), "Please choose a whole folder path, with its drive, to install in",
                       mbOK | mbIconWarning);
        return;
    }
    GoToPage(NextVisiblePage(FVisible, InstallIndex));
}

void TF_InstallDialogs::PrevPage() { GoToPage(PrevVisiblePage(FVisible, InstallIndex)); }

// The wait cursor shows only while the installation runs. If PerformInstallation is unset, nothing
// is installed.
void TF_InstallDialogs::Finish() {
    if (FConsentShown && !Checked(IDC_CB_CONSENT)) {
        ShowMessageBox(ApplicationName(), "Please read and agree to the displayed conditions", mbOK | mbIconQuestion);
        return;
    }
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (PerformInstallation) PerformInstallation();
    SetCursor(old);
}

// FClosing makes a second call, for example a WM_CLOSE during destruction, do nothing. Answering
// Yes to "Resume?" keeps the wizard open. After a licence failure no question is asked.
void TF_InstallDialogs::Close(bool Ask) {
    if (FClosing || !FWnd) return;
    if (Ask && !FOwner.LicAgreementFailed &&
        ShowMessageBox(ApplicationName(), "Installation cancelled.\rResume the installation process?",
                       mbYesNo | mbIconQuestion) == idYes)
        return;
    FClosing = true;
    DestroyWindow(FWnd);
}

// The folders live only in the edit controls; these read and write them directly.
std::string TF_InstallDialogs::MainFolderPath() const { return GetText(Control(IDC_EB_TOPFOLDER)); }
void TF_InstallDialogs::SetMainFolderPath(const std::string& Path) {
    SetWindowTextA(Control(IDC_EB_TOPFOLDER), Path.c_str());
}
std::string TF_InstallDialogs::SubFolderPath() const { return GetText(Control(IDC_EB_SUBFOLDER)); }
void TF_InstallDialogs::SetSubFolderPath(const std::string& Path) {
    SetWindowTextA(Control(IDC_EB_SUBFOLDER), Path.c_str());
}
std::string TF_InstallDialogs::FullInstallPath() const { return GetText(Control(IDC_EB_FULLPATH)); }

// Called on each edit of either folder, but skipped while several folder fields are set together.
// Shows the composed path and whether that folder exists now.
void TF_InstallDialogs::FoldersChanged() {
    if (FSettingFolders) return;
    const std::string full = rv::FullInstallPath(MainFolderPath(), SubFolderPath());
    SetWindowTextA(Control(IDC_EB_FULLPATH), full.c_str());
    SetWindowTextA(Control(IDC_L_FOLDERSTATUS), FolderExists(full) ? "Installation folder already exists"
                                                                   : "Installation folder will be created");
}

void TF_InstallDialogs::StartUpGroupChanged() {
    // No start-up shortcut, no start into the tray.
    const bool on = Checked(IDC_CB_SC_STARTUPGROUP);
    if (!on) SetChecked(IDC_CB_SC_STARTUPSYSTEMTRAY, false);
    EnableWindow(Control(IDC_CB_SC_STARTUPSYSTEMTRAY), on);
}

// COM stays set up for the shell's folder dialog. Only file-system folders are accepted. The
// choice replaces the main folder alone, and the edit's EN_CHANGE then recomposes the full path.
// Cancelling leaves everything unchanged.
void TF_InstallDialogs::BrowseForFolder() {
    TComScope com;
    char display[MAX_PATH] = {};
    BROWSEINFOA bi{};
    bi.hwndOwner = FOwner.Handle();
    bi.pszDisplayName = display;
    bi.lpszTitle = "Select folder to install application files under";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (!pidl) return;
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(pidl, path)) SetMainFolderPath(path);
    CoTaskMemFree(pidl);
}

// The folder is shown without a trailing backslash. An upgrade gets its own wording.
void TF_InstallDialogs::FillReadyPage() {
    const std::string& name = ApplicationName();
    const std::string where = ExcludeTrailingBackslash(FullInstallPath());
    const std::string text =
        FOwner.UpgradePath.empty()
            ? name + " will be installed in:\r\n" + where + "\r\n\r\nClick Finished to install it."
            : name + " in " + where + " will be upgraded.\r\n\r\nClick Finished to upgrade it.";
    SetWindowTextA(Control(IDC_L_READYINFO), text.c_str());
}

bool TF_InstallDialogs::LaunchBox() const { return Offered(IDC_CB_LAUNCH) && Checked(IDC_CB_LAUNCH); }

// A snapshot of the choices: each box counts only when offered and ticked. Administrator rights
// are checked again here.
T_DeployChoice TF_InstallDialogs::Choice() const {
    T_DeployChoice c;
    c.FullPath = FullInstallPath();
    c.UpgradePath = FOwner.UpgradePath;
    c.Options = FOwner.InstallOptions;
    c.IsAdmin = HasAdministratorPrivilege();
    auto chosen = [this](int Id) { return Offered(Id) && Checked(Id); };
    c.AllUsers = chosen(IDC_CB_SC_ALLUSERS);
    c.Desktop = chosen(IDC_CB_SC_DESKTOP);
    c.StartMenu = chosen(IDC_CB_SC_STARTMENU);
    c.StartUp = chosen(IDC_CB_SC_STARTUPGROUP);
    c.StartUpTray = chosen(IDC_CB_SC_STARTUPSYSTEMTRAY);
    c.QuickLaunch = chosen(IDC_CB_SC_QUICKLAUNCH);
    c.CommandLine = InstallCommandLine;
    return c;
}

// Commands come from the wizard, from any page through CommonMessage, and from the installer
// window's dialog-key handling. Notification codes filter out the box and edit messages that are
// not clicks or changes.
void TF_InstallDialogs::OnCommand(int Id, int Code) {
    switch (Id) {
    case IDC_B_NEXT:
        NextPage();
        break;
    case IDC_B_BACK:
        PrevPage();
        break;
    case IDC_B_FINISHED:
        Finish();
        break;
    case IDCANCEL:
        Close(true);
        break;
    case IDC_CB_SC_STARTUPGROUP:
        if (Code == BN_CLICKED) StartUpGroupChanged();
        break;
    case IDC_EB_TOPFOLDER:
    case IDC_EB_SUBFOLDER:
        if (Code == EN_CHANGE) FoldersChanged();
        break;
    // The running program's folder, e.g. "D:\Tools\app.exe", becomes the main folder "D:\Tools"
    // with an empty sub folder, so the full path is "D:\Tools".
    case IDC_B_SAME:
        FSettingFolders = true;
        SetMainFolderPath(ExcludeTrailingBackslash(ExtractFilePathW(RunningExePath())));
        SetSubFolderPath("");
        FSettingFolders = false;
        FoldersChanged();
        break;
    case IDC_B_SEARCHFOLDER:
        BrowseForFolder();
        break;
    case IDC_L_VISITLINK:
        if (Code == STN_CLICKED && !FHomePage.empty())
            ShellExecuteA(FOwner.Handle(), "open", FHomePage.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    }
}

// Shared by the wizard and every page. WM_COMMAND is always reported as handled. The link is drawn
// in link colour on the button face, and the returned brush tells the dialog manager what to fill
// with. FALSE leaves a message to default dialog handling.
INT_PTR TF_InstallDialogs::CommonMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_COMMAND:
        OnCommand(LOWORD(WParam), HIWORD(WParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(LParam)) == IDC_L_VISITLINK) {
            HDC dc = reinterpret_cast<HDC>(WParam);
            SetTextColor(dc, C_LinkColour);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_SETCURSOR:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(WParam)) == IDC_L_VISITLINK) {
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Messages before WM_INITDIALOG find no pointer and return FALSE. At WM_DESTROY the handles are
// cleared, so Control returns null from then on, and the installer is told to close.
INT_PTR CALLBACK TF_InstallDialogs::WizardProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_INITDIALOG) {
        SetWindowLongPtrA(Wnd, DWLP_USER, LParam);
        return FALSE;
    }
    auto* self = reinterpret_cast<TF_InstallDialogs*>(GetWindowLongPtrA(Wnd, DWLP_USER));
    if (!self) return FALSE;
    if (Msg == WM_DESTROY) {
        self->FWnd = nullptr;
        self->FPages.fill(nullptr);
        // The wizard's end closes the installer.
        if (self->FOwner.Handle()) PostMessageA(self->FOwner.Handle(), WM_WIZARDGONE, 0, 0);
        return FALSE;
    }
    return self->CommonMessage(Msg, WParam, LParam);
}

// Each page stores the same wizard pointer, so its controls' commands reach OnCommand.
INT_PTR CALLBACK TF_InstallDialogs::PageProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_INITDIALOG) {
        SetWindowLongPtrA(Wnd, DWLP_USER, LParam);
        return FALSE;
    }
    auto* self = reinterpret_cast<TF_InstallDialogs*>(GetWindowLongPtrA(Wnd, DWLP_USER));
    return self ? self->CommonMessage(Msg, WParam, LParam) : FALSE;
}

// ---------------------------------------------------------------------------------------------- Cancel / Ignore

namespace {

// Lives on AskCancelIgnore's stack and reaches the dialog through the init parameter; the modal
// call keeps it alive throughout.
struct TCancelIgnore {
    std::string Title, Text;
};

// The text is wrapped at 300 dialog units and is at least 20 units tall. The client is wide enough
// for the text after its 40-unit indent, or for two buttons and three gaps. Ignore sits at the
// right with Cancel half a gap to its left: with a gap of 15 px, buttons of 78 px and a client of
// 500 px, Ignore is at 407 and Cancel spans 321 to 399. The dialog is centred on its monitor's
// work area.
INT_PTR CALLBACK CancelIgnoreProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_INITDIALOG: {
        auto* ci = reinterpret_cast<TCancelIgnore*>(LParam);
        SetWindowTextA(Wnd, ci->Title.c_str());
        HWND text = GetDlgItem(Wnd, IDC_CI_TEXT);
        SetWindowTextA(text, ci->Text.c_str());
        SendDlgItemMessageA(Wnd, IDC_CI_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_QUESTION)), 0);
        // Sized to the text: at most 300 dialog units wide, as tall as the text needs.
        RECT lim{0, 0, 300, 0}, gap{0, 0, 10, 10}, button{0, 0, 52, 14}, textOrigin{40, 10, 0, 0};
        MapDialogRect(Wnd, &lim);
        MapDialogRect(Wnd, &gap);
        MapDialogRect(Wnd, &button);
        MapDialogRect(Wnd, &textOrigin);
        HDC dc = GetDC(text);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Wnd, WM_GETFONT, 0, 0)));
        RECT need{0, 0, lim.right, 0};
        // DT_CALCRECT measures without drawing, keeping the width limit and returning the height
        // that word-wrapped text needs.
        DrawTextA(dc, ci->Text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(text, dc);
        const int textW = need.right, textH = std::max<int>(need.bottom, gap.bottom * 2);
        SetWindowPos(text, nullptr, textOrigin.left, textOrigin.top, textW, textH, SWP_NOZORDER);
        const int clientW = std::max<int>(textOrigin.left + textW + gap.right, 2 * button.right + 3 * gap.right);
        const int buttonsY = textOrigin.top + textH + gap.bottom;
        SetWindowPos(GetDlgItem(Wnd, IDIGNORE), nullptr, clientW - gap.right - button.right, buttonsY, button.right,
                     button.bottom, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(Wnd, IDCANCEL), nullptr, clientW - 2 * (gap.right + button.right) + gap.right / 2,
                     buttonsY, button.right, button.bottom, SWP_NOZORDER);
        RECT frame{0, 0, clientW, buttonsY + button.bottom + gap.bottom};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(Wnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrA(Wnd, GWL_EXSTYLE)));
        const int w = frame.right - frame.left, h = frame.bottom - frame.top;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoA(MonitorFromWindow(Wnd, MONITOR_DEFAULTTOPRIMARY), &mi);
        SetWindowPos(Wnd, HWND_TOP, (mi.rcWork.left + mi.rcWork.right - w) / 2, (mi.rcWork.top + mi.rcWork.bottom - h) / 2,
                     w, h, 0);
        return TRUE;
    }
    case WM_COMMAND:
        // Both buttons end the dialog with their own id; Esc and the close box arrive as IDCANCEL.
        if (LOWORD(WParam) == IDCANCEL || LOWORD(WParam) == IDIGNORE) EndDialog(Wnd, LOWORD(WParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

// True only when Ignore is chosen. Cancel, Esc, and a dialog that cannot be created all give
// false. The dialog has no owner window.
bool AskCancelIgnore(const std::string& Title, const std::string& Text) {
    TCancelIgnore ci{Title, Text};
    const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CANCELIGNORE), nullptr,
                                      CancelIgnoreProc, reinterpret_cast<LPARAM>(&ci));
    return r == IDIGNORE;
}

} // namespace rv
