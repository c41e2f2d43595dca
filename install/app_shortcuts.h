#pragma once
// The program's shortcuts (desktop, start menu, start-up folder, quick-launch tray): which exist, and creating or
// removing them to match a choice.
//
// The record is plain data and compiles everywhere: the preferences' window-free rules build it natively. The two
// functions exist in the Windows library `installer` only.
//
// NOT DONE YET: ReadAppShortCuts and SetAppShortCuts are placeholders until the installer creates shortcuts. Read
// reports that no shortcut and no quick-launch folder exists; Set changes nothing on disk and reports success.
//
// Threads: main thread.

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

// Which of the program's shortcuts exist, for the current user or for all users. StartUpEnabled and
// StartUpTrayEnabled are handed back as given. Placeholder: nothing exists yet.
T_AppShortCutsRec ReadAppShortCuts(bool StartUpEnabled, bool StartUpTrayEnabled);
// Creates the shortcuts that New has and Old has not, and removes those that Old has and New has not. Flag: for
// all users. Placeholder: changes nothing and returns true.
bool SetAppShortCuts(const T_AppShortCutsRec& Old, const T_AppShortCutsRec& New, bool Flag);

} // namespace rv
