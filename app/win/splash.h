#pragma once
// TF_Splash: the start-up picture, and the application's main window: when it closes, the application ends.
// Main thread.

#include <windows.h>

namespace rv::win {

class TF_Splash {
public:
    TF_Splash();
    ~TF_Splash();
    TF_Splash(const TF_Splash&) = delete;
    TF_Splash& operator=(const TF_Splash&) = delete;

    HWND Handle() const { return FWnd; }
    // Centred on its monitor, in front.
    void Show();
    void Hide();
    // The close request: the window goes and the application ends.
    void PostClose();

private:
    static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
    void Paint(HDC Dc);
    HWND FWnd = nullptr;
};

} // namespace rv::win
