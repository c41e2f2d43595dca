#pragma once
// The decision of InstallationOK, over what the system tells and what the user answers: run this copy, install,
// upgrade, hand over to the installed copy, uninstall or stop. The Windows side (install_gate.cpp) answers the
// questions from the registry, the files, the token and message boxes; the tests answer them from a table.
//
// Main thread.

#include "install/install_rules.h"

#include <string>
#include <vector>

namespace rv {

class T_InstallGateHost {
public:
    virtual ~T_InstallGateHost() = default;

    // --- What the system tells
    // A ".dpr" file named after the program lies in the program's folder.
    virtual bool IsDevelopmentBuild() = 0;
    // Asks for the privilege to raise base priorities; a failure is of no interest.
    virtual void RequestIncBasePriorityPrivilege() = 0;
    // The program's command line, whole (program name first).
    virtual std::string CommandLine() = 0;
    virtual bool IsAdmin() = 0;
    // The registered install folder with a trailing backslash, or "" (RegReadInstallPath).
    virtual std::string RegReadInstallPath(bool AllUsers) = 0;
    // The running program file's full path.
    virtual std::string RunningExePath() = 0;
    virtual bool IsOnCdRom(const std::string& Folder) = 0;
    virtual bool FileExists(const std::string& FileName) = 0;
    // ReadExeVersion(FileName, ZeroPad = true): "" when the file has no version resource.
    virtual std::string ExeVersion(const std::string& FileName) = 0;
    // FileCompareTimeAndSize(A, B).
    virtual uint16_t FileCompareTimeAndSize(const std::string& A, const std::string& B) = 0;

    // --- What the user sees and answers
    virtual void ErrorBox(const std::string& Text) = 0;
    virtual void WarningBox(const std::string& Title, const std::string& Text) = 0;
    // A confirmation with the buttons Cancel and Ignore: true for Ignore.
    virtual bool AskCancelIgnore(const std::string& Text) = 0;

    // --- What the gate hands on to
    // The call-back with mode 4 before an upgrade (true when there is no call-back).
    virtual bool UpgradeCallBack(const std::string& InstalledFolder) = 0;
    // UninstallApplication for the installation in InstallPath.
    virtual void Uninstall(const std::string& InstallPath) = 0;
    // The installer (elevation hand-over, access check, wizard, first start); UpgradePath empty for a fresh one.
    virtual void DoInstall(const std::string& UpgradePath) = 0;
    // Starts the installed program with these parameters in its own folder (a copy run from a CD-ROM).
    virtual void StartInstalledCopy(const std::string& ExePath, const std::string& Params) = 0;
};

// InstallationOK's decision: true runs this copy, false ends the program (the host has shown why).
bool DecideInstallation(const std::string& AppName, uint8_t Options, T_InstallGateHost& Host);

// The texts the gate shows.
std::string UninstallNeedsAdminText(const std::string& AppName);
inline constexpr const char* C_CdRomNeedsAdminText = "Administrator rights required";
std::string AdminInstallOnlyText(const std::string& AppName);
std::string SimpleInstallQuestion(const std::string& AppName);
inline constexpr const char* C_VersionMixupTitle = "Version Mixup";
std::string VersionMixupText(const std::string& AppName);
std::string UpgradeNeedsAdminText(const std::string& AppName, const std::string& Installed, const std::string& Own);
inline constexpr const char* C_UpgradeIgnoreHint =
    "\rSelect cancel to exit now.  Select Ignore to run this new version from the current folder.";
inline constexpr const char* C_ElevationFailedText =
    "Unable to invoke priviledge elevation request.  Run installer with elevated priviledge.";

} // namespace rv
