#pragma once
// What the launcher's logic needs from a front end: the Win32 main window and tolvane-cli each implement it.
// Every call comes on the main thread.

#include "app/reopen_menu.h"

#include <string>

namespace rv {

enum class T_ReOpenKind { MultiPlayer, SinglePlayer };

class T_LauncherView {
public:
    virtual ~T_LauncherView() = default;

    // The map panel's text (P_MapFileName).
    virtual void ShowMapFileName(const std::string& Text) = 0;
    // An error box with one OK button; returns once the user has answered.
    virtual void ShowErrorBox(const std::string& Text) = 0;
    // The map dialog (D_OpenMap), opened in InitialFolder with its first filter selected. True with FileName set
    // to the chosen file's full path; false when cancelled.
    virtual bool ChooseMapFile(const std::string& InitialFolder, std::string& FileName) = 0;
    // A recent-map menu was rebuilt; the view shows Menu from now on.
    virtual void ShowReOpenMenu(T_ReOpenKind Kind, const T_ReOpenMenu& Menu) = 0;
    // The map-notice button (B_NotifyMap) may be used from now on.
    virtual void EnableNotifyMap() = 0;
};

} // namespace rv
