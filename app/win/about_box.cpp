/*
 * Builds a modeless About window of its own class. CreateAboutBox registers the class once,
 * creates the window hidden, attaches a heap TAbout holding the texts, fonts, icon and DPI through
 * GWLP_USERDATA, and sizes the window for that DPI. AboutProc paints from that record and hides
 * the window on OK, Cancel or close instead of destroying it. On WM_NCDESTROY it frees the record
 * with its fonts and icon.
 */
#include "app/win/about_box.h"

#include "app/win/main_ids.h"
#include "app/win/win_util.h"

#include <algorithm>

namespace rv::win {

namespace {

constexpr const char* C_AboutClass = "TF_TolvaneAbout";
constexpr int C_OkId = IDOK;

struct TAbout {
    std::string Title, Line;
    HFONT Font = nullptr, TitleFont = nullptr;
    HICON Icon = nullptr;
    HWND Ok = nullptr;
    int Dpi = 96;
};

// The client area is 360 by 150 units scaled for the DPI, and AdjustWindowRectEx turns it into the
// outer size. The OK button sits 8 units from the right and bottom edges: left 360-8-80 = 272 and
// top 150-8-25 = 117, before scaling.
void Layout(HWND Wnd, TAbout& A) {
    auto S = [&](int Px) { return Scale(Px, A.Dpi); };
    RECT r{0, 0, S(360), S(150)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(Wnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(Wnd, GWL_EXSTYLE)));
    SetWindowPos(Wnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(A.Ok, nullptr, S(360 - 8 - 80), S(150 - 8 - 25), S(80), S(25), SWP_NOZORDER);
}

LRESULT CALLBACK AboutProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    // Null until CreateAboutBox attaches the record after CreateWindowExA returns, so earlier
    // messages skip drawing.
    auto* a = reinterpret_cast<TAbout*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    switch (Msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Wnd, &ps);
        if (a) {
            auto S = [&](int Px) { return Scale(Px, a->Dpi); };
            SetBkMode(dc, TRANSPARENT);
            DrawIconEx(dc, S(16), S(16), a->Icon, S(48), S(48), 0, nullptr, DI_NORMAL);
            HGDIOBJ old = SelectObject(dc, a->TitleFont);
            RECT t{S(80), S(16), S(352), S(40)};
            DrawTextA(dc, a->Title.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            SelectObject(dc, a->Font);
            RECT l{S(80), S(44), S(352), S(84)};
            DrawTextA(dc, a->Line.c_str(), -1, &l, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
            const std::string version = "Version " TOLVANE_VERSION;
            RECT v{S(80), S(88), S(352), S(106)};
            DrawTextA(dc, version.c_str(), -1, &v, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
        }
        EndPaint(Wnd, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(WParam) == IDOK || LOWORD(WParam) == IDCANCEL) ShowWindow(Wnd, SW_HIDE);
        return 0;
    // Handled here without DefWindowProc, which would destroy the window; hiding keeps it for the
    // next About.
    case WM_CLOSE:
        ShowWindow(Wnd, SW_HIDE);
        return 0;
    case WM_NCDESTROY:
        if (a) {
            DeleteObject(a->Font);
            DeleteObject(a->TitleFont);
            if (a->Icon) DestroyIcon(a->Icon);
            delete a;
        }
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
        // Falls through to DefWindowProc only after the record is freed and the pointer cleared,
        // so no later message reads it.
        break;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

} // namespace

HWND CreateAboutBox(HWND Owner, const std::string& Details) {
    // A function-local static registers the class once per process; a failed registration leaves
    // atom 0, and every call then returns null.
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = AboutProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = C_AboutClass;
        return RegisterClassA(&wc);
    }();
    if (!atom) return nullptr;
    // Created at a small size and not visible; Layout sets the real size and the caller shows it.
    HWND wnd = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, C_AboutClass, "About Tolvane",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 100, Owner, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!wnd) return nullptr;
    auto* a = new TAbout;
    // Split at the first tab; with no tab, the whole text becomes the title and the line stays
    // empty.
    const size_t tab = Details.find('\t');
    a->Title = Details.substr(0, tab);
    a->Line = tab == std::string::npos ? std::string() : Details.substr(tab + 1);
    a->Dpi = WindowDpi(wnd);
    a->Font = CreateUiFont(a->Dpi);
    a->TitleFont = CreateUiFont(a->Dpi, 12, true);
    a->Icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TOLVANE), IMAGE_ICON,
                                            Scale(48, a->Dpi), Scale(48, a->Dpi), 0));
    // Given the IDOK id, so a click arrives as WM_COMMAND IDOK and hides the window.
    a->Ok = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                            wnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(C_OkId)), GetModuleHandleA(nullptr),
                            nullptr);
    SendMessageA(a->Ok, WM_SETFONT, reinterpret_cast<WPARAM>(a->Font), FALSE);
    // Attached last, after the fonts, icon and button exist, so painting never sees a half-built
    // record.
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(a));
    Layout(wnd, *a);
    CentreWindow(wnd, Owner);
    return wnd;
}

} // namespace rv::win
