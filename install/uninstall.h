#pragma once
// Removing an installation: registry keys, shortcuts, help and data files, the data of every user, and, through a
// script that runs once the program has ended, the program file and its folder.
//
// Windows only. Main thread.

#include "install/install_gate.h"

#include <string>
#include <vector>

namespace rv {

// UninstallApplication for the installation in InstallPath (with a trailing backslash): the elevation hand-over
// on a limited token, else the access check, call-back mode 2, the confirmation, call-back mode 3, then everything
// removed. Nothing is removed when it is cancelled anywhere.
void UninstallApplication(const std::string& InstallPath, const T_InstallCallBack& CallBack);

// The registry keys of the installation, the uninstall entry, and the company key when nothing else is left in it.
void DeleteInstallRegistry(const std::string& AppName);
// Every shortcut an installation can make, for the current user and for all users.
void RemoveAllShortCuts(const std::string& AppName);
// The help and data files beside the program: InstallPath + ExeName + .chm .hlp .cnt .gid .dat .~da.
void DeleteInstallFiles(const std::string& InstallPath, const std::string& ExeName);
// The folder AppName in the company folder of every user profile, and the launcher's own data files there; then
// the company folder when it is empty.
void EraseApplicationDataAllUsers(const std::string& AppName);
// Writes "i_uninst.bat" into the temporary folder and starts it through the command interpreter in a 1 x 1 window.
// Returns the script's path, or "" when it could not be written (nothing is started then).
std::string StartUninstallScript(const std::string& InstallPath, const std::string& ExeFile,
                                 const std::vector<std::string>& ExtraFiles);

inline constexpr const char* C_ConfirmUninstallTitle = "Confirm Uninstall";

} // namespace rv
