/*
 * Builds a hidden child window of its own class holding three static labels, with their handles
 * and fonts kept in a TAdvert in GWLP_USERDATA. CreateLumigradeAdvert makes the window first, then
 * the fonts and labels, and stores the TAdvert last. Until then AdvertProc sees null and skips
 * layout and the hand cursor. Layout stacks the labels at offsets designed for 96 DPI, scaled to
 * the window's DPI, and runs again on every WM_SIZE. WM_NCDESTROY frees both fonts and the TAdvert
 * with the window.
 */
#include "app/win/sponsor_frame.h"

#include "app/win/main_window.h"
#include "app/win/win_util.h"

namespace rv::win {

namespace {

constexpr const char* C_AdvertClass = "TFr_LumigradeAdvert";
constexpr int C_TitleId = 1;
constexpr int C_LineId = 2;
constexpr int C_LinkId = 3;

struct TAdvert {
    HWND Title = nullptr, Line = nullptr, Link = nullptr;
    HFONT TitleFont = nullptr, Font = nullptr;
    // The DPI read once at creation; nothing here updates it, so the fonts and offsets keep it.
    int Dpi = 96;
};

void Layout(HWND Wnd, TAdvert& A) {
    RECT r;
    GetClientRect(Wnd, &r);
    // At 96 DPI in a window 300 pixels wide: pad 12 and width 276, with the title at 12, the line
    // at 54 and the address at 124.
    const int pad = Scale(12, A.Dpi), w = r.right - 2 * pad;
    SetWindowPos(A.Title, nullptr, pad, pad, w, Scale(34, A.Dpi), SWP_NOZORDER);
    SetWindowPos(A.Line, nullptr, pad, pad + Scale(42, A.Dpi), w, Scale(64, A.Dpi), SWP_NOZORDER);
    SetWindowPos(A.Link, nullptr, pad, pad + Scale(112, A.Dpi), w, Scale(18, A.Dpi), SWP_NOZORDER);
}

LRESULT CALLBACK AdvertProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    auto* a = reinterpret_cast<TAdvert*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    switch (Msg) {
    case WM_SIZE:
        if (a) Layout(Wnd, *a);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(Wnd, &r);
        FillRect(reinterpret_cast<HDC>(WParam), &r, GetSysColorBrush(COLOR_WINDOW));
        DrawEdge(reinterpret_cast<HDC>(WParam), &r, EDGE_ETCHED, BF_RECT);
        // Returning 1 marks the background as erased, so the default handler does not paint over
        // the etched border.
        return 1;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(WParam);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(LParam));
        // The title and the address get their own colours and the line gets the system's; the
        // window brush returned gives the labels the same background as the erased window.
        SetTextColor(dc, id == C_TitleId ? RGB(0xB0, 0x40, 0x10) : id == C_LinkId ? RGB(0x00, 0x5A, 0xB4)
                                                                                  : GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_SETCURSOR:
        // The hand is shown only over the address label; anywhere else the default handler shows
        // the class's arrow.
        if (a && reinterpret_cast<HWND>(WParam) == a->Link) {
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_COMMAND:
        // STN_CLICKED arrives only because the address label was made with SS_NOTIFY.
        if (LOWORD(WParam) == C_LinkId && HIWORD(WParam) == STN_CLICKED)
            OpenWithShell(Wnd, TF_Tolvane::C_MakerHomePageUrl);
        return 0;
    case WM_NCDESTROY:
        if (a) {
            DeleteObject(a->TitleFont);
            DeleteObject(a->Font);
            delete a;
        }
        // Cleared so that any later message to this window finds null instead of the deleted
        // TAdvert.
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

} // namespace

HWND CreateLumigradeAdvert(HWND Parent) {
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = AdvertProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = C_AdvertClass;
        return RegisterClassA(&wc);
    }();
    // A failed registration stays cached, so every later call also returns null.
    if (!atom) return nullptr;
    HWND wnd = CreateWindowExA(WS_EX_CONTROLPARENT, C_AdvertClass, "", WS_CHILD, 0, 0, 10, 10, Parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!wnd) return nullptr;
    auto* a = new TAdvert;
    a->Dpi = WindowDpi(wnd);
    a->TitleFont = CreateUiFont(a->Dpi, 20, true);
    a->Font = CreateUiFont(a->Dpi, 9);
    auto label = [&](int Id, const char* Text, DWORD Style) {
        HWND c = CreateWindowExA(0, "STATIC", Text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | Style, 0, 0, 10, 10, wnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleA(nullptr), nullptr);
        // FALSE means no redraw now: the window is still hidden.
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(Id == C_TitleId ? a->TitleFont : a->Font), FALSE);
        return c;
    };
    a->Title = label(C_TitleId, "Lumigrade", SS_LEFT);
    a->Line = label(C_LineId,
                    "From the makers of Tolvane: Lumigrade grades the colours of your photos and game screenshots in "
                    "a few clicks, and shows every step before and after.",
                    SS_LEFT);
    a->Link = label(C_LinkId, TF_Tolvane::C_MakerHomePageUrl, SS_LEFT | SS_NOTIFY);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(a));
    // Laid out for the 10 x 10 creation size; any later resize lays the labels out again through
    // WM_SIZE.
    Layout(wnd, *a);
    return wnd;
}

} // namespace rv::win
