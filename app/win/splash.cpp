/*
 * Draws the start-up picture in a top-most popup that is also the process's main window: its
 * WM_DESTROY calls ApplicationTerminate, whether it came from PostClose or from any other
 * WM_CLOSE. The constructor registers the class once per process, creates the window at its 96 DPI
 * size and then rescales it to the window's own DPI. The object pointer travels in the creation
 * parameters to GWLP_USERDATA, and that is how WndProc reaches Paint.
 */
#include "app/win/splash.h"

#include "app/win/main_ids.h"
#include "app/win/win_util.h"
#include "foundation/main_loop.h"

#include <stdexcept>

namespace rv::win {

namespace {
constexpr const char* C_SplashClass = "TF_Splash";
constexpr int C_Width = 420, C_Height = 200; // at 96 DPI
} // namespace

TF_Splash::TF_Splash() {
    // Registered only on the first construction; a failed registration stays 0, so every later
    // construction throws as well.
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = C_SplashClass;
        return RegisterClassA(&wc);
    }();
    if (!atom) throw std::runtime_error("Cannot register the splash window class");
    FWnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, C_SplashClass, "Tolvane", WS_POPUP | WS_BORDER, 0, 0,
                           C_Width, C_Height, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (!FWnd) throw std::runtime_error("Cannot create the splash window");
    const int dpi = WindowDpi(FWnd);
    // The DPI is known only once the window exists, hence a resize after creation: at 144 DPI, 420
    // x 200 becomes 630 x 300.
    SetWindowPos(FWnd, nullptr, 0, 0, Scale(C_Width, dpi), Scale(C_Height, dpi), SWP_NOMOVE | SWP_NOZORDER);
}

TF_Splash::~TF_Splash() {
    if (FWnd) DestroyWindow(FWnd);
}

void TF_Splash::Show() {
    CentreWindow(FWnd, nullptr);
    ShowWindow(FWnd, SW_SHOWNOACTIVATE);
    UpdateWindow(FWnd);
}

void TF_Splash::Hide() { ShowWindow(FWnd, SW_HIDE); }

void TF_Splash::PostClose() { PostMessageA(FWnd, WM_CLOSE, 0, 0); }

LRESULT CALLBACK TF_Splash::WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    // Null for the messages that arrive before WM_NCCREATE stores the pointer, hence the checks
    // below.
    auto* self = reinterpret_cast<TF_Splash*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    switch (Msg) {
    case WM_NCCREATE:
        SetWindowLongPtrA(Wnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams));
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Wnd, &ps);
        if (self) self->Paint(dc);
        EndPaint(Wnd, &ps);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(Wnd);
        return 0;
    case WM_DESTROY:
        // The application's main window: its end is the application's end.
        if (self) self->FWnd = nullptr;
        ApplicationTerminate(0);
        return 0;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

void TF_Splash::Paint(HDC Dc) {
    RECT r;
    GetClientRect(FWnd, &r);
    const int dpi = WindowDpi(FWnd);
    auto S = [&](int Px) { return Scale(Px, dpi); };
    HBRUSH back = CreateSolidBrush(RGB(16, 24, 48));
    FillRect(Dc, &r, back);
    DeleteObject(back);
    HICON icon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TOLVANE), IMAGE_ICON, S(64), S(64), 0));
    if (icon) {
        DrawIconEx(Dc, S(24), S(40), icon, S(64), S(64), 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    SetBkMode(Dc, TRANSPARENT);
    HFONT title = CreateUiFont(dpi, 24, true), text = CreateUiFont(dpi, 9);
    // The original font goes back into the DC before both fonts are deleted, so neither font is
    // still selected when it is deleted.
    HGDIOBJ old = SelectObject(Dc, title);
    SetTextColor(Dc, RGB(255, 255, 0));
    RECT t{S(108), S(36), r.right - S(16), S(84)};
    DrawTextA(Dc, "Tolvane", -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(Dc, text);
    SetTextColor(Dc, RGB(230, 230, 230));
    RECT l{S(108), S(88), r.right - S(16), S(130)};
    DrawTextA(Dc, "Multiplay and map launcher for Duke 3d w32", -1, &l, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    RECT v{S(108), r.bottom - S(36), r.right - S(16), r.bottom - S(16)};
    // The version macro is a string literal joined to the text at compile time.
    DrawTextA(Dc, "Version " TOLVANE_VERSION, -1, &v, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(Dc, old);
    DeleteObject(title);
    DeleteObject(text);
}

} // namespace rv::win
