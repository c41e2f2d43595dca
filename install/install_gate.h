#pragma once
// The gate every start of the launcher passes before any window is made: whether this copy runs, installs itself,
// upgrades the installed copy, hands over to it, uninstalls or stops. Windows only; main thread.

#include "install/install_rules.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

namespace rv {

class TF_InstallDialogs;

// What the installation code hands the program's call-back, by mode:
//   0 the wizard has just been built (Wizard);
//   1 a fresh installation, 5 an upgrade, just before the shortcuts are made: Path the install folder (the upgraded
//     folder for 5); FileName the shortcut target and CommandLine the program's arguments, which the call-back may
//     change;
//   2 before an uninstallation asks anything: Path the install folder, FileName the program file; false cancels;
//   3 after the uninstallation was confirmed: ExtraFiles, further files to delete, comma-separated;
//   4 before an upgrade: Path the installed folder; false ends the program without upgrading.
struct T_InstallCallBackArgs {
    std::string Path;
    std::string FileName;
    std::string CommandLine;
    std::string ExtraFiles;
    TF_InstallDialogs* Wizard = nullptr;
};
using T_InstallCallBack = std::function<bool(uint8_t Mode, T_InstallCallBackArgs& Args)>;

// True: run this copy; false: end the program now (the gate has told the user why).
bool InstallationOK(const std::string& AppName, const std::string& AppPurpose, uint8_t Options,
                    const T_InstallCallBack& InstallCallBack);

// The registered install folder under RootKey (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) with a trailing backslash,
// or "" when the key or its value InstallPath is missing.
std::string RegReadInstallPath(HKEY RootKey);

// The state InstallationOK keeps for the installer and the uninstaller.
const std::string& ApplicationName();
const std::string& ApplicationPurpose();
// Set by the wizard when the installed program is to be started once the installer has closed.
bool& LaunchApplication();
// Tests: the name and purpose as InstallationOK would store them.
void SetApplicationNames(const std::string& AppName, const std::string& AppPurpose);

// Calls the call-back when there is one (true otherwise); an exception it raises counts as false.
bool CallInstallCallBack(const T_InstallCallBack& CallBack, uint8_t Mode, T_InstallCallBackArgs& Args);

// The installer: the elevation hand-over on a limited token, else the access check, the wizard, and the first start
// of the installed copy. UpgradePath: the installed folder of an older copy, or "" for a fresh installation.
void DoInstall(const std::string& UpgradePath, uint8_t Options, const T_InstallCallBack& CallBack);

// The ".dpr" file named after the program in its folder that marks a development build.
bool IsDevelopmentBuild();

} // namespace rv
