// Upraise.exe: the elevation launcher. Its manifest asks for administrator rights, so the system asks the user
// for consent as it starts; it then waits for the launcher that started it to end and starts the launcher again,
// elevated, with the launcher's switches.
//
//   Upraise.exe "PROGRAM" ["PARAMETERS"]
//
// Without arguments it ends at once. An empty PARAMETERS counts as none. It shows no window, does not wait for the
// program it starts and ends with exit code 0. It shares no code with the launcher.
#include <windows.h>
#include <shellapi.h>

namespace {

// The grace period for the launcher that started Upraise to end and release its files.
constexpr DWORD C_GraceMs = 1500;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        if (argv) LocalFree(argv);
        return 0;
    }
    Sleep(C_GraceMs);
    // The shell's open operation; a program that cannot be started fails silently (no error dialog).
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_FLAG_NO_UI;
    sei.lpFile = argv[1];
    sei.lpParameters = argc > 2 && argv[2][0] ? argv[2] : nullptr;
    sei.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&sei);
    LocalFree(argv);
    return 0;
}
