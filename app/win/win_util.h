#pragma once
// Small helpers the launcher's and the installer's windows share: DPI scaling, control text, fonts, placement,
// hints, COM. Main thread only.

#include <string>
#include <windows.h>
#include <objbase.h>

namespace rv::win {

// The window's DPI (96 when the system cannot tell).
int WindowDpi(HWND Wnd);
// Pixels at Dpi for a length designed at 96 DPI.
inline int Scale(int Px96, int Dpi) { return MulDiv(Px96, Dpi, 96); }

std::string GetText(HWND Wnd);
void SetText(HWND Wnd, const std::string& Text);

// The dialog font ("MS Shell Dlg 2") at PointSize for Dpi. The caller deletes it.
HFONT CreateUiFont(int Dpi, int PointSize = 8, bool Bold = false);
// Sets Font on Wnd and every child window.
void SetFontOnTree(HWND Wnd, HFONT Font);

// Centres Wnd on the window On, or on the work area of Wnd's monitor when On is null; kept inside that work area.
void CentreWindow(HWND Wnd, HWND On);
// Moves Wnd so that it lies inside the work area of the monitor nearest to it.
void KeepOnMonitor(HWND Wnd);

// A tooltip window for Owner's controls; add controls with AddHint.
HWND CreateHintWindow(HWND Owner);
void AddHint(HWND Hints, HWND Control, const char* Text);

// Opens a web address or a file through the shell's default handler.
void OpenWithShell(HWND Owner, const std::string& Target);

// COM on this thread for as long as the caller needs it (the shell's link objects, the folder browser); uninitialised
// at the end only when this scope started it.
class TComScope {
public:
    TComScope() : FOwn(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~TComScope() {
        if (FOwn) CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool FOwn;
};

} // namespace rv::win
