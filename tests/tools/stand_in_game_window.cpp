// The demo's game: a window in place of duke3d_w32.exe that shows how the launcher started it (the command line,
// the working folder and the network file mpNetCfg.txt found there), and writes the same stand_in_game.json record
// as the tests' stand-in. Closing the window ends it.
#include "tests/tools/stand_in_record.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// Title shown in the window's caption bar.
const char* const C_Title = "Duke3d w32 stand-in";
// The read-only edit control that fills the window; it is still null while the main window is
// being created, so WindowProc has to check it before resizing.
HWND GText = nullptr;
HFONT GFont = nullptr;

// The network file's lines indented, with the Windows line ends an edit control needs.
std::string Indented(const std::string& Text) {
    std::string out = "    ";
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\r\n";
            if (i + 1 < Text.size()) out += "    ";
        } else {
            out += c;
        }
    }
    return out;
}

// Arguments are numbered from 1. They come from argv without the program.
std::string Report(const TStandInStart& S, bool Recorded) {
    std::string r = "The launcher started this stand-in for duke3d_w32.exe.\r\n\r\n";
    r += "Command line:\r\n    " + S.CommandLine + "\r\n\r\n";
    r += "Arguments, as the game reads them:\r\n";
    if (S.Args.empty()) r += "    (none)\r\n";
    for (size_t i = 0; i < S.Args.size(); ++i) r += "    " + std::to_string(i + 1) + "  " + S.Args[i] + "\r\n";
    r += "\r\n";
    r += "Working folder:\r\n    " + S.Folder + "\r\n\r\n";
    r += "Network file mpNetCfg.txt in the working folder:\r\n";
    // HasNetCfg, not an empty NetCfg, tells an absent file from an empty one.
    r += S.HasNetCfg ? Indented(S.NetCfg) : std::string("    (none: not a multiplayer start)\r\n");
    r += Recorded ? "\r\nRecorded in stand_in_game.json in the working folder.\r\n"
                  : "\r\nstand_in_game.json could not be written in the working folder.\r\n";
    return r;
}

LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case WM_SIZE:
        // For WM_SIZE, LParam holds the new client width and height, so the edit always covers the
        // whole client area.
        if (GText) MoveWindow(GText, 0, 0, LOWORD(LParam), HIWORD(LParam), TRUE);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
    // Called before the screen DPI is read and any window is made, so the sizes below are real
    // pixels.
    SetProcessDPIAware();
    const TStandInStart start = ReadStandInStart(__argc, __argv);
    // The record is written before the window opens, so it exists while the window is still
    // showing.
    const bool recorded = WriteStandInRecord(start);

    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "TolvaneStandInGame";
    RegisterClassA(&wc);

    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Scales sizes given at 96 DPI. At 144 DPI, 760 becomes 1140.
    auto scaled = [dpi](int Pixels) { return MulDiv(Pixels, dpi, 96); };

    HWND wnd = CreateWindowExA(0, wc.lpszClassName, C_Title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               scaled(760), scaled(520), nullptr, nullptr, Instance, nullptr);
    if (!wnd) return 1;
    GText = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", Report(start, recorded).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                            0, 0, 0, 0, wnd, nullptr, Instance, nullptr);
    // A negative height asks for a character height rather than a cell height: 13 pixels at 96
    // DPI.
    GFont = CreateFontA(-scaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    SendMessageA(GText, WM_SETFONT, reinterpret_cast<WPARAM>(GFont), TRUE);
    RECT rc{};
    GetClientRect(wnd, &rc);
    // The WM_SIZE sent while the main window was created came while GText was still null, so the
    // edit is sized here.
    MoveWindow(GText, 0, 0, rc.right, rc.bottom, FALSE);
    ShowWindow(wnd, Show);
    UpdateWindow(wnd);

    MSG msg;
    // GetMessageA returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The window and the edit control using the font are already gone, so the font can be deleted.
    DeleteObject(GFont);
    return 0;
}
