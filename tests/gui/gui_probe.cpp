// A small Win32 window for the gui tier's own test: what is typed into it shows in its title (so a test reads it
// back through X, as a user would see it), and F1 or its Help button writes the help file it carries beside the
// path given and opens it at the first-start page, as the launcher does.
//
//     gui_probe.exe [HELP_FILE]      (default: Tolvane.chm in the current folder)
#include "app/win/help_file.h"
#include "foundation/foundation.h"
#include "install/resource_files.h"

#include <windows.h>

#include <string>

namespace {

constexpr int IDC_TEXT = 100;
const char* const C_Title = "Tolvane GUI probe";
std::string GHelpFile = "Tolvane.chm";

void OpenHelp(HWND Dlg) {
    const rv::TRefreshResult written = rv::RefreshResourceToFile("TOLVANE_CHM", GHelpFile);
    if (written != rv::TRefreshResult::Written && written != rv::TRefreshResult::Kept) {
        MessageBoxA(Dlg, (std::string("The help file could not be written: ") + rv::RefreshResultText(written)).c_str(),
                    C_Title, MB_OK | MB_ICONERROR);
        return;
    }
    if (!rv::OpenHelpContext(Dlg, GHelpFile, rv::C_HelpContextFirstStart))
        MessageBoxA(Dlg, "The help could not be opened.", C_Title, MB_OK | MB_ICONERROR);
}

INT_PTR CALLBACK ProbeProc(HWND Dlg, UINT Msg, WPARAM WParam, LPARAM) {
    switch (Msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (LOWORD(WParam) == IDC_TEXT && HIWORD(WParam) == EN_CHANGE) {
            char text[256] = {};
            GetDlgItemTextA(Dlg, IDC_TEXT, text, sizeof text);
            SetWindowTextA(Dlg, text[0] ? (std::string(C_Title) + " - " + text).c_str() : C_Title);
        } else if (LOWORD(WParam) == IDHELP) {
            OpenHelp(Dlg);
        } else if (LOWORD(WParam) == IDCANCEL) {
            DestroyWindow(Dlg);
        }
        return TRUE;
    case WM_CLOSE: DestroyWindow(Dlg); return TRUE;
    case WM_DESTROY:
        rv::CloseAllHelp();
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR CmdLine, int) {
    rv::TFoundationScope foundation;
    SetProcessDPIAware();
    std::string arg = CmdLine ? CmdLine : "";
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
    if (!arg.empty()) GHelpFile = arg;
    HWND dlg = CreateDialogParamA(Instance, "GUI_PROBE", nullptr, ProbeProc, 0);
    if (!dlg) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1) {
            OpenHelp(dlg);
            continue;
        }
        if (!IsDialogMessageA(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return 0;
}
