// Tolvane.exe: the launcher's start-up and shut-down.
#include "app/config_record.h"
#include "app/start_up.h"
#include "app/win/leave_window.h"
#include "app/win/main_window.h"
#include "app/win/splash.h"
#include "foundation/foundation.h"
#include "foundation/main_loop.h"
#include "foundation/message_box.h"
#include "install/install_gate.h"
#include "net/multi_timer.h"
#include "net/socket_primitives.h"
#include "stream/app_files.h"

#include <commctrl.h>
#include <memory>
#include <ole2.h>
#include <windows.h>

namespace {

using namespace rv;

// The call-back the installation code calls; nothing of the launcher's needs doing there.
bool InstallCallBack(uint8_t Mode) {
    (void)Mode;
    return true;
}

// Another copy already runs: ask it to come forward. True when one was found.
bool RestorePreviousInstance() {
    HWND other = FindWindowA(win::TF_Tolvane::C_WindowClass, nullptr);
    if (!other) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(other, &pid);
    // Lets the running copy come to the foreground when it handles the request, which a window of
    // another process could not otherwise do.
    AllowSetForegroundWindow(pid);
    PostMessageA(other, win::TF_Tolvane::RestoreRequestMessage(), 0, 0);
    return true;
}

int RunLauncher() {
    InitCfgR();
    if (!InstallationOK("Tolvane", "Tolvane launches maps and multi player games for Duke3d w32", ioDeployedOnly,
                        InstallCallBack))
        return 0;

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    OleInitialize(nullptr);

    // One copy at a time: the start is serialised on a mutex, and a later copy hands over to the first one.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, SingleInstanceMutexName(ExeName()).c_str());
    // Anything but a time-out counts as owned, an abandoned mutex included; after a time-out this
    // copy goes on without owning it.
    const bool owned = mutex && WaitForSingleObject(mutex, C_SingleInstanceWaitMs) != WAIT_TIMEOUT;
    // The first copy holds the mutex until its main window exists (below), so a second copy that
    // waited here finds that window instead of starting a second launcher.
    if (RestorePreviousInstance()) {
        if (owned) ReleaseMutex(mutex);
        if (mutex) CloseHandle(mutex);
        OleUninitialize();
        return 0;
    }

    StartMultiTimer();
    win::InstallLeavingNetGroupNotice();
    int rc = 0;
    {
        win::TF_Splash splash;
        win::TF_Tolvane main;
        if (owned) ReleaseMutex(mutex);
        SetMessagePreFilter([&main](void* Msg) { return main.PreTranslate(*static_cast<MSG*>(Msg)); });
        // Closing the main window posts the splash's close, and the splash's destruction is what
        // ends the message loop.
        main.OnClosed = [&splash] { splash.PostClose(); };

        CfgR->sT.LaunchCount += 1;
        T_TimerID splashTimer = C_NullTimerID;
        // LaunchCount is raised first, so the very first start passes 1 to SplashShownForLaunch.
        if (!SplashShownForLaunch(CfgR->sT.LaunchCount)) {
            main.ShowAndActivate();
        } else {
            splash.Show();
            // The timer frees itself when it fires; FreeServiceTimer after the loop covers a loop
            // that ends before it fires.
            splashTimer = MultiTimer.load()->CreateOneShotTimer(C_SplashShowMs, [&] {
                FreeServiceTimer(splashTimer);
                splash.Hide();
                main.ShowAndActivate();
            });
        }
        rc = RunMessageLoop();
        FreeServiceTimer(splashTimer);
        // Cleared before main goes out of scope, because the filter holds main by reference.
        SetMessagePreFilter({});
    }
    FinishMultiTimer();
    WS_Finish();
    if (mutex) CloseHandle(mutex);
    OleUninitialize();
    return rc;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    TFoundationScope foundation;
    SetApplicationTitle("Tolvane");
    int rc = 0;
    try {
        rc = RunLauncher();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
        rc = 1;
    }
    FreeCfgR();
    return rc;
}
