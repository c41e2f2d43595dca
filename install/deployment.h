#pragma once
// What the wizard's Finished does once the choices are made: the program copied into its folder, its help and data
// files written from its resources, the installation registered, the call-back told, the shortcuts made.
//
// Windows only. Main thread.

#include "install/install_gate.h"

#include <string>

namespace rv {

// The wizard's choices, as PerformInstallation reads them.
struct T_DeployChoice {
    std::string FullPath;          // the install folder (FullInstallPath)
    std::string UpgradePath;       // the upgraded folder, "" for a fresh installation
    uint8_t Options = 0;           // InstallationOK's option byte
    bool IsAdmin = false;          // registry values under HKEY_LOCAL_MACHINE, the uninstall entry
    bool AllUsers = false;         // the all-users box, offered and ticked
    bool Desktop = false;
    bool StartMenu = false;
    bool StartUp = false;          // the start-up box, offered and ticked
    bool StartUpTray = false;      // the system-tray box, offered and ticked
    bool QuickLaunch = false;      // the quick-launch box, offered and ticked
    std::string CommandLine;       // InstallCommandLine
};

struct T_DeployResult {
    bool Installed = false;   // the program file is in place
    std::string Target;       // the installed program file (the shortcut target after the call-back)
    std::string CommandLine;  // InstallCommandLine after the call-back
    std::string Error;        // the copy's failure, as shown to the user
};

// Copies the running program (SourceExe) to FullPath unless it is already there, writes the resource files,
// the registry values of a fresh installation, calls the call-back (mode 1, or 5 for an upgrade) and makes the
// shortcuts. A copy failure stops everything and is shown as "Error <text>, installation aborted".
T_DeployResult Deploy(const T_DeployChoice& Choice, const std::string& SourceExe, const T_InstallCallBack& CallBack);

// The files written from the program's resources beside the installed program file Target, each dated like it:
// Base.dat (only when missing), Base.hlp then Base.cnt, Base.chm, from the RCDATA resources RES_DAT, RES_HLP, RES_CNT,
// RES_CHM where Base is Target without its extension and RES the program's name in upper case without blanks.
// Resources the program does not carry are skipped.
void ExtractResources(const std::string& Target, const std::string& AppName);

// The registry values of a fresh installation: InstallPath and Profile (the day), and for an administrator the
// uninstall entry. Keys that cannot be opened are skipped.
void WriteInstallRegistry(const std::string& AppName, const std::string& Target, bool IsAdmin);

} // namespace rv
