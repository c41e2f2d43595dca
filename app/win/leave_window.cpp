/*
 * Shows a topmost, non-activating black popup with "Leaving Net Group" in bold yellow text.
 * DisplayLeavingNetGroup registers the class once, creates the window owned by the active window,
 * builds a font and size for that window's DPI and centres it on its monitor. CloseLeavingNetGroup
 * destroys the window and frees the font. F_LeaveNetGroup and GFont are shared with the window
 * procedure, which clears the handle if the window dies with its owner;
 * InstallLeavingNetGroupNotice hands these functions and the hourglass to the net group code.
 */
#include "app/win/leave_window.h"

#include "app/win/dialog_util.h"
#include "group/net_group.h"

namespace rv::win {

namespace {

constexpr const char* kClassName = "TF_LeaveNetGroup";
constexpr const char* kText = "Leaving Net Group";
// At 96 DPI; scaled with the monitor's DPI.
constexpr int kClientWidth = 597;
constexpr int kClientHeight = 154;
constexpr int kCharHeight = 23;

// The one notice window; null while none exists.
HWND F_LeaveNetGroup = nullptr;
HFONT GFont = nullptr;

LRESULT CALLBACK LeaveWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Wnd, &ps);
        RECT r;
        GetClientRect(Wnd, &r);
        HGDIOBJ old = SelectObject(dc, GFont);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 0));
        DrawTextA(dc, kText, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(Wnd, &ps);
        return 0;
    }
    case WM_NCHITTEST:
        // A notice, not a control: clicks fall through to nothing and it cannot be dragged.
        return HTCLIENT;
    case WM_MOUSEACTIVATE:
        // Clicks do not activate it, so the window the user was in keeps the focus.
        return MA_NOACTIVATE;
    case WM_NCDESTROY:
        // Gone with its owner before the leave ended: the next notice makes a new one.
        if (Wnd == F_LeaveNetGroup) F_LeaveNetGroup = nullptr;
        return DefWindowProcA(Wnd, Msg, WParam, LParam);
    default:
        return DefWindowProcA(Wnd, Msg, WParam, LParam);
    }
}

void RegisterOnce() {
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = LeaveWndProc;
        wc.hInstance = ModuleInstance();
        // The class cursor is the wait cursor, shown over the notice.
        wc.hCursor = LoadCursor(nullptr, IDC_WAIT);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc);
    }();
    (void)atom;
}

} // namespace

void DisplayLeavingNetGroup() {
    if (F_LeaveNetGroup) return;
    RegisterOnce();
    HWND active = GetActiveWindow();
    // Borderless, no caption, so no title bar icons; a tool window keeps it off the task bar.
    F_LeaveNetGroup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, kText, WS_POPUP, 0, 0, 0, 0,
                                      active, nullptr, ModuleInstance(), nullptr);
    if (!F_LeaveNetGroup) return;
    // The DPI of the active window when there is one, so the notice matches the window it covers.
    const int dpi = WindowDpi(active ? active : F_LeaveNetGroup);
    LOGFONTA lf{};
    // Negative: a character height, not a cell height. Example: at 144 DPI it is -MulDiv(23, 144,
    // 96) = -35, and the client becomes 896 by 231.
    lf.lfHeight = -MulDiv(kCharHeight, dpi, 96);
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynA(lf.lfFaceName, "Arial", LF_FACESIZE);
    // A font left by an earlier notice whose window died with its owner is freed first.
    if (GFont) DeleteObject(GFont);
    GFont = CreateFontIndirectA(&lf);
    const int w = MulDiv(kClientWidth, dpi, 96);
    const int h = MulDiv(kClientHeight, dpi, 96);
    // Created at zero size and sized here, once the DPI is known.
    SetWindowPos(F_LeaveNetGroup, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoA(MonitorFromWindow(active ? active : F_LeaveNetGroup, MONITOR_DEFAULTTOPRIMARY), &mi);
    // Centred on the whole monitor; CentreOnRect still keeps it inside that monitor's work area.
    CentreOnRect(F_LeaveNetGroup, mi.rcMonitor);
    ShowWindow(F_LeaveNetGroup, SW_SHOWNA);
    // Paints at once instead of waiting for the message loop to deliver WM_PAINT.
    UpdateWindow(F_LeaveNetGroup);
}

void CloseLeavingNetGroup() {
    if (!F_LeaveNetGroup) return;
    HWND w = F_LeaveNetGroup;
    // Cleared before DestroyWindow, so the WM_NCDESTROY branch finds nothing to clear.
    F_LeaveNetGroup = nullptr;
    DestroyWindow(w);
    if (GFont) {
        DeleteObject(GFont);
        GFont = nullptr;
    }
}

HWND LeavingNetGroupWindow() { return F_LeaveNetGroup; }

void InstallLeavingNetGroupNotice() {
    // The entries, in order, are the show function, the close function and THourGlass::Show.
    LeavingNetGroupNotice() = {DisplayLeavingNetGroup, CloseLeavingNetGroup, &THourGlass::Show};
}

} // namespace rv::win
