/*
 * Implements the shared window helpers with plain Win32 calls. Placement rests on two internal
 * helpers: WorkArea finds the monitor nearest a window, and PlaceInside clamps a top-left corner
 * so the whole window lies in that work area. CentreWindow and KeepOnMonitor only choose that
 * corner. Hints share one tooltip window per owner, to which each control is added as a tool.
 */
#include "app/win/win_util.h"

#include <commctrl.h>
#include <shellapi.h>
#include <vector>

namespace rv::win {

int WindowDpi(HWND Wnd) {
    // GetDpiForWindow exists from Windows 10 1607 on (and in Wine): look it up rather than require it.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once per process; it is null where user32 lacks the function, and the screen's DPI
    // is used then.
    static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && Wnd)
        if (UINT dpi = getDpiForWindow(Wnd)) return static_cast<int>(dpi);
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    // 96 when no screen DC can be had or it reports no DPI.
    return dpi > 0 ? dpi : 96;
}

std::string GetText(HWND Wnd) {
    const int n = GetWindowTextLengthA(Wnd);
    if (n <= 0) return std::string();
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    const int got = GetWindowTextA(Wnd, buf.data(), n + 1);
    // Only the characters actually copied are kept, in case got is less than the reported length.
    return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

void SetText(HWND Wnd, const std::string& Text) {
    // Setting the same text again would only flicker.
    if (GetText(Wnd) != Text) SetWindowTextA(Wnd, Text.c_str());
}

HFONT CreateUiFont(int Dpi, int PointSize, bool Bold) {
    // A negative height asks for the character height in pixels: 9 points at 144 DPI gives -18.
    return CreateFontA(-MulDiv(PointSize, Dpi, 72), 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg 2");
}

namespace {
BOOL CALLBACK SetChildFont(HWND Child, LPARAM Font) {
    SendMessageA(Child, WM_SETFONT, static_cast<WPARAM>(Font), TRUE);
    return TRUE;
}
} // namespace

void SetFontOnTree(HWND Wnd, HFONT Font) {
    // EnumChildWindows reaches every descendant, not just direct children; the children repaint at
    // once through TRUE in SetChildFont.
    SendMessageA(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    EnumChildWindows(Wnd, SetChildFont, reinterpret_cast<LPARAM>(Font));
}

namespace {

RECT WorkArea(HWND Wnd) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoA(MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

void PlaceInside(HWND Wnd, int Left, int Top) {
    RECT r, work = WorkArea(Wnd);
    GetWindowRect(Wnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Right and bottom are clamped before left and top, so a window larger than the work area
    // keeps its top-left corner on screen; a window 500 wide at 900 in a 0 to 1024 area moves to
    // 524.
    if (Left + w > work.right) Left = work.right - w;
    if (Top + h > work.bottom) Top = work.bottom - h;
    if (Left < work.left) Left = work.left;
    if (Top < work.top) Top = work.top;
    SetWindowPos(Wnd, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void CentreWindow(HWND Wnd, HWND On) {
    RECT r, on;
    GetWindowRect(Wnd, &r);
    // A hidden or minimised window has no useful rectangle, so the monitor's work area is used
    // instead.
    if (On && IsWindowVisible(On) && !IsIconic(On))
        GetWindowRect(On, &on);
    else
        on = WorkArea(Wnd);
    // For example, a 400 x 200 window on a 1000 x 800 rectangle at 0, 0 lands at 300, 300.
    PlaceInside(Wnd, on.left + ((on.right - on.left) - (r.right - r.left)) / 2,
                on.top + ((on.bottom - on.top) - (r.bottom - r.top)) / 2);
}

void KeepOnMonitor(HWND Wnd) {
    RECT r;
    GetWindowRect(Wnd, &r);
    PlaceInside(Wnd, r.left, r.top);
}

HWND CreateHintWindow(HWND Owner) {
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Owner, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    // Setting a maximum width makes the tooltip wrap long hints onto several lines.
    SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 400);
    return tip;
}

void AddHint(HWND Hints, HWND Control, const char* Text) {
    TTTOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = GetParent(Control);
    ti.uId = reinterpret_cast<UINT_PTR>(Control);
    ti.lpszText = const_cast<char*>(Text);
    SendMessageA(Hints, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

void OpenWithShell(HWND Owner, const std::string& Target) {
    ShellExecuteA(Owner, "open", Target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace rv::win
