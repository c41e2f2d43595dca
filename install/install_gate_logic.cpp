/*
 * Turns the answers of a T_InstallGateHost into InstallationOK's decision. TGate serves a single
 * call: Decide gathers the command line, the rights and the registered install folder into its
 * fields, then branches on administrator or not and on whether an installation is registered.
 * SoftwareAlreadyInstalled compares this copy with the installed program file by version and file
 * time, and every text the user sees comes from the functions at the top.
 */
#include "install/install_gate_logic.h"

namespace rv {

std::string UninstallNeedsAdminText(const std::string& AppName) {
    return "You require Administrator rights to uninstall " + AppName;
}

std::string AdminInstallOnlyText(const std::string& AppName) {
    return AppName + " is not installed.  An Administrator is required to perform the install";
}

std::string SimpleInstallQuestion(const std::string& AppName) {
    return "Install error: Administrator rights is required for proper installation of " + AppName + "." + "\r" +
           "A simple install is possible but some application features, shortcuts or file associations may not work" +
           "\r" + "Select cancel to exit now, select ignore to continue with a simple installation.";
}

std::string VersionMixupText(const std::string& AppName) {
    return "A more recent version of " + AppName + " is installed.  " + "\r" +
           "You must uninstall the newer version before this version may be installed.";
}

std::string UpgradeNeedsAdminText(const std::string& AppName, const std::string& Installed, const std::string& Own) {
    return "Administrator rights is required to upgrade the older version of " + AppName + "(" + Installed +
           ") that is currently installed to ver " + Own;
}

namespace {

// Undecided means the registered folder has no program file, so the caller goes on as if nothing
// were installed.
enum class TDecision { Run, Stop, Undecided };

class TGate {
public:
    TGate(const std::string& AppName, uint8_t Options, T_InstallGateHost& Host)
        : FAppName(AppName), FOptions(Options), FHost(Host) {}

    bool Decide() {
        // A development build skips every check, including /NOINSTALL and /UNINSTALL, but only
        // when ioDeployedOnly is set.
        if ((FOptions & ioDeployedOnly) && FHost.IsDevelopmentBuild()) return true;
        FHost.RequestIncBasePriorityPrivilege();
        const std::string commandLine = FHost.CommandLine();
        const std::vector<std::string> params = CommandLineParams(commandLine);
        // /NOINSTALL anywhere on the command line runs this copy without any question.
        if (HasNoInstallSwitch(params)) return true;

        FIsAdmin = FHost.IsAdmin();
        FIsUninstall = IsUninstallCommand(params);
        FParams = CommandLineTail(commandLine);
        FRunningExe = FHost.RunningExePath();
        // true reads the all-users registration; the per-user one is read only on the
        // non-administrator path below.
        FInstallPath = FHost.RegReadInstallPath(true);

        if (FIsAdmin) {
            if (!FInstallPath.empty() && FIsUninstall) {
                FHost.Uninstall(FInstallPath);
                return false;
            }
            if (!FInstallPath.empty()) {
                TDecision d = SoftwareAlreadyInstalled(true);
                if (d != TDecision::Undecided) return d == TDecision::Run;
            }
            // Reached without a registration or with one whose program file is gone; for an
            // /uninstall command DoInstall does nothing and the program just ends.
            DoInstall("");
            return false;
        }

        if (!FInstallPath.empty()) {
            if (FIsUninstall) {
                FHost.ErrorBox(UninstallNeedsAdminText(FAppName));
                return false;
            }
            // Running from a CD-ROM against an all-users installation without rights is refused
            // outright.
            if (FHost.IsOnCdRom(ExtractFilePathW(FRunningExe))) {
                FHost.ErrorBox(C_CdRomNeedsAdminText);
                return false;
            }
            // An all-users installation whose program file is gone cannot be repaired without rights.
            return SoftwareAlreadyInstalled(true) == TDecision::Run;
        }

        if (FOptions & ioAdminInstallOnly) {
            FHost.ErrorBox(AdminInstallOnlyText(FAppName));
            return false;
        }
        FInstallPath = FHost.RegReadInstallPath(false);
        if (FInstallPath.empty()) {
            // Cancel ends the program; Ignore goes on to a simple per-user installation.
            if (!FHost.AskCancelIgnore(SimpleInstallQuestion(FAppName))) return false;
        } else if (FIsUninstall) {
            FHost.Uninstall(FInstallPath);
            return false;
        } else {
            TDecision d = SoftwareAlreadyInstalled(false);
            if (d != TDecision::Undecided) return d == TDecision::Run;
        }
        DoInstall("");
        return false;
    }

private:
    void DoInstall(const std::string& UpgradePath) {
        if (FIsUninstall) return;
        FHost.DoInstall(UpgradePath);
    }

    TDecision SoftwareAlreadyInstalled(bool AdminMode) {
        // FInstallPath ends with a backslash, so the installed file is that folder plus this
        // program's file name.
        const std::string installedExe = FInstallPath + ExtractFileNameW(FRunningExe);
        // Running from the install folder itself needs no comparison.
        if (SameFolder(ExtractFilePathW(FRunningExe), FInstallPath)) return TDecision::Run;
        if (!FHost.FileExists(installedExe)) return TDecision::Undecided;

        const std::string own = FHost.ExeVersion(FRunningExe);
        const std::string inst = FHost.ExeVersion(installedExe);
        const int order = CompareVersionTexts(inst, own);
        if (order > 0) {
            FHost.WarningBox(C_VersionMixupTitle, VersionMixupText(FAppName));
            return TDecision::Stop;
        }
        // At equal versions this copy counts as newer only when written more than 2.1 s after the
        // installed file; every other result, a size difference too, runs or hands over.
        if (order == 0 && FHost.FileCompareTimeAndSize(FRunningExe, installedExe) != fcANewer) {
            if (!FHost.IsOnCdRom(ExtractFilePathW(FRunningExe))) return TDecision::Run;
            // A copy on a CD-ROM hands over to the installed program with the same arguments
            // instead of running from the disc.
            FHost.StartInstalledCopy(installedExe, FParams);
            return TDecision::Stop;
        }

        // This copy is newer: by version, or by file time at the same version.
        if (!AdminMode || FHost.IsAdmin()) {
            // A call-back that refuses the upgrade stops the program without installing.
            if (!FHost.UpgradeCallBack(FInstallPath)) return TDecision::Stop;
            DoInstall(FInstallPath);
            return TDecision::Stop;
        }
        const std::string text = UpgradeNeedsAdminText(FAppName, inst, own);
        if (FOptions & ioAdminInstallOnly) {
            FHost.ErrorBox(text);
            return TDecision::Stop;
        }
        // Without rights and without ioAdminInstallOnly, Ignore runs the newer copy from where it
        // stands and leaves the installation as it is.
        return FHost.AskCancelIgnore(text + C_UpgradeIgnoreHint) ? TDecision::Run : TDecision::Stop;
    }

    const std::string FAppName;
    const uint8_t FOptions;
    T_InstallGateHost& FHost;
    bool FIsAdmin = false;
    bool FIsUninstall = false;
    std::string FParams;
    std::string FRunningExe;
    // Filled by Decide before SoftwareAlreadyInstalled or DoInstall reads it; on the
    // non-administrator path it is replaced by the per-user folder.
    std::string FInstallPath;
};

} // namespace

bool DecideInstallation(const std::string& AppName, uint8_t Options, T_InstallGateHost& Host) {
    // A fresh TGate per call, so no state of an earlier decision carries over.
    return TGate(AppName, Options, Host).Decide();
}

} // namespace rv
