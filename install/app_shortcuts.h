#pragma once
// The program's shortcuts (desktop, start menu, start-up folder, quick-launch tray): which exist, and creating or
// removing them to match a choice.
//
// The record is plain data and compiles everywhere: the preferences' window-free rules build it natively. The
// functions exist in the Windows library only; they make and read shell links (IShellLink, IPersistFile).
//
// Threads: main thread.

#include <string>

namespace rv {

// Eight booleans, in this order.
struct T_AppShortCutsRec {
    bool DesktopExists = false;
    bool StartMenuExists = false;
    bool StartUpExists = false;
    bool StartUpTrayExists = false; // a start-up shortcut whose arguments hold "/StartupTray"
    bool QuickLaunchExists = false;
    bool StartUpEnabled = false;     // the start-up choice is offered (as asked for)
    bool StartUpTrayEnabled = false; // the start-to-tray choice is offered (as asked for)
    bool QuickLaunchEnabled = false; // a quick-launch folder exists

    bool operator==(const T_AppShortCutsRec&) const = default;
};

#ifdef _WIN32

// Which of the program's shortcuts exist, for the current user or for all users. StartUpEnabled and
// StartUpTrayEnabled are handed back as given.
T_AppShortCutsRec ReadAppShortCuts(bool StartUpEnabled, bool StartUpTrayEnabled);
// Creates the shortcuts that New has and Old has not, and removes those that Old has and New has not (for the user
// and, where the rights allow, for all users). A start-up shortcut whose tray choice changed is made again. Flag:
// new shortcuts are made for all users. True when every change was made.
bool SetAppShortCuts(const T_AppShortCutsRec& Old, const T_AppShortCutsRec& New, bool Flag);

// The folders shortcuts go to, each without a trailing backslash ("" when the system has none).
struct T_ShortCutFolders {
    std::string Desktop, CommonDesktop;
    std::string Programs, CommonPrograms;
    std::string StartUp, CommonStartUp;
    std::string QuickLaunch, CommonQuickLaunch;
};
// The shell's folders of the current user and of all users.
T_ShortCutFolders ShortCutFolders();
// Tests: folders of their own instead of the shell's; null restores the shell's.
void SetShortCutFolders(const T_ShortCutFolders* Folders);

// Writes a shell link at LinkFile. False when it could not be saved.
bool CreateShortCut(const std::string& LinkFile, const std::string& Target, const std::string& WorkingFolder,
                    const std::string& Arguments, const std::string& Description);
// Reads a shell link's target and arguments; false when it is no readable link.
bool ReadShortCut(const std::string& LinkFile, std::string& Target, std::string& Arguments);

// The program's shortcut file name in a folder: Folder + "\" + AppName + ".lnk".
std::string ShortCutFile(const std::string& Folder, const std::string& AppName);

#endif

} // namespace rv
