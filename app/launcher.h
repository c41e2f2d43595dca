#pragma once
// T_Launcher: the main window's logic without the window. It works on CfgR and speaks to the user only through
// its T_LauncherView, so the Win32 window and tolvane-cli drive the same rules.
//
// Threads: every operation on the main thread only; CfgR must exist (InitCfgR) while they run.

#include "app/launcher_view.h"

#include <cstdint>
#include <string>

namespace rv {

inline constexpr int C_MapReOpenMaxFolders = 5;
inline constexpr int C_MapReOpenMaxFiles = 10;

class T_Launcher {
public:
    explicit T_Launcher(T_LauncherView& View) : FView(View) {}
    T_Launcher(const T_Launcher&) = delete;
    T_Launcher& operator=(const T_Launcher&) = delete;

    // --- maps (launcher_maps.cpp) ---

    // Found := the full path of the first file named MapFileName (any case) under CfgR's map folder, walking the
    // folder's files by name before each sub-folder in name order; MapFileSize 0 matches any size. Empty when
    // none is found (also for a missing map folder). Blocks until the walk ends.
    void LocateMapFileName(const std::string& MapFileName, std::string& Found, int64_t MapFileSize);
    // Locates the map; when found it becomes the current multiplayer map, is saved and shown. Whether found.
    bool SetCurrentMap(const std::string& MapFn, int64_t MapFileSize);
    // Shows one space and the current map's file name.
    void DisplayMapFileName();
    // Chooses the current multiplayer map. WithDialog: through the map dialog (a cancel ends it); otherwise the
    // file placed by PlaceMapFileInDialog is taken as chosen.
    void E_OpenMap(bool WithDialog);
    // The name the map dialog holds, taken by E_OpenMap(false).
    void PlaceMapFileInDialog(const std::string& FileName) { FOpenMapFileName = FileName; }
    // A multiplayer recent-menu item (its tag) was chosen: a folder opens the dialog there, a file becomes the
    // current map. Missing ones are reported and stay in the list; a tag outside the list does nothing.
    void E_MpMapReOpen(int32_t Tag);
    // Add to a recent list (5 folders, 10 files), save CfgR and rebuild the menus.
    void MpAddMapFileToReOpenMenu(const std::string& FileName);
    void SpAddMapFileToReOpenMenu(const std::string& FileName);
    // Rebuilds both recent menus from CfgR's lists.
    void SetReOpenMenu();

private:
    T_LauncherView& FView;
    std::string FOpenMapFileName; // the map dialog's file name
};

} // namespace rv
