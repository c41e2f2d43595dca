// A stand-in for another running copy of a program: a hidden top-level window of the class and title given, kept
// until it is closed (or for 60 s at most).
//
//   instance_window CLASS TITLE
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_CLOSE) {
        DestroyWindow(Wnd);
        return 0;
    }
    if (Msg == WM_DESTROY || (Msg == WM_TIMER && WParam == 1)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = argv[1];
    if (!RegisterClassA(&wc)) return 3;
    HWND wnd = CreateWindowExA(0, argv[1], argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!wnd) return 4;
    SetTimer(wnd, 1, 60000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
