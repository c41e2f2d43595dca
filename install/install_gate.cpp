#include "install/install_gate.h"

#include "foundation/message_box.h"
#include "install/elevation.h"
#include "install/install_files.h"
#include "install/install_gate_logic.h"
#include "install/install_wizard.h"
#include "install/uninstall.h"
#include "stream/app_files.h"

#include <shellapi.h>
#include <vector>

namespace rv {

namespace {

std::string GApplicationName, GApplicationPurpose;
bool GLaunchApplication = false;

void RequestPrivilege(const char* Name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, Name, &tp.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr);
    CloseHandle(token);
}

// Starts FileName with Params in Folder through the shell, the process's own folder kept.
void ShellStart(const std::string& FileName, const std::string& Params, const std::string& Folder) {
    const std::string before = CurrentDirectoryPath();
    SetCurrentDirectoryA(Folder.c_str());
    ShellExecuteA(nullptr, "open", FileName.c_str(), Params.empty() ? nullptr : Params.c_str(), Folder.c_str(),
                  SW_SHOWNORMAL);
    if (!before.empty()) SetCurrentDirectoryA(before.c_str());
}

class TWinGateHost : public T_InstallGateHost {
public:
    TWinGateHost(uint8_t Options, const T_InstallCallBack& CallBack) : FOptions(Options), FCallBack(CallBack) {}

    bool IsDevelopmentBuild() override { return rv::IsDevelopmentBuild(); }
    void RequestIncBasePriorityPrivilege() override { RequestPrivilege(SE_INC_BASE_PRIORITY_NAME); }
    std::string CommandLine() override { return GetCommandLineA(); }
    bool IsAdmin() override { return HasAdministratorPrivilege(); }
    std::string RegReadInstallPath(bool AllUsers) override {
        return rv::RegReadInstallPath(AllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
    }
    std::string RunningExePath() override { return rv::RunningExePath(); }
    bool IsOnCdRom(const std::string& Folder) override { return rv::IsOnCdRom(Folder); }
    bool FileExists(const std::string& FileName) override { return rv::FileExists(FileName); }
    std::string ExeVersion(const std::string& FileName) override { return ReadExeVersion(FileName, true); }
    uint16_t FileCompareTimeAndSize(const std::string& A, const std::string& B) override {
        return rv::FileCompareTimeAndSize(A, B);
    }
    void ErrorBox(const std::string& Text) override { ShowMessageBox(ApplicationName(), Text, mbOK | mbIconError); }
    void WarningBox(const std::string& Title, const std::string& Text) override {
        ShowMessageBox(Title, Text, mbOK | mbIconWarning);
    }
    bool AskCancelIgnore(const std::string& Text) override { return rv::AskCancelIgnore("Confirm", Text); }
    bool UpgradeCallBack(const std::string& InstalledFolder) override {
        T_InstallCallBackArgs args;
        args.Path = InstalledFolder;
        return CallInstallCallBack(FCallBack, 4, args);
    }
    void Uninstall(const std::string& InstallPath) override { UninstallApplication(InstallPath, FCallBack); }
    void DoInstall(const std::string& UpgradePath) override { rv::DoInstall(UpgradePath, FOptions, FCallBack); }
    void StartInstalledCopy(const std::string& ExePath, const std::string& Params) override {
        ShellStart(ExePath, Params, ExtractFilePathW(ExePath));
    }

private:
    const uint8_t FOptions;
    const T_InstallCallBack& FCallBack;
};

} // namespace

const std::string& ApplicationName() { return GApplicationName; }
const std::string& ApplicationPurpose() { return GApplicationPurpose; }
bool& LaunchApplication() { return GLaunchApplication; }

void SetApplicationNames(const std::string& AppName, const std::string& AppPurpose) {
    GApplicationName = AppName;
    GApplicationPurpose = AppPurpose;
}

bool CallInstallCallBack(const T_InstallCallBack& CallBack, uint8_t Mode, T_InstallCallBackArgs& Args) {
    if (!CallBack) return true;
    try {
        return CallBack(Mode, Args);
    } catch (const std::exception&) {
        return false;
    }
}

std::string RegReadInstallPath(HKEY RootKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(RootKey, InstallRegistryKey(ApplicationName()).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string value;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, "InstallPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<char> buf(size + 1, 0);
        if (RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
            ERROR_SUCCESS)
            value = buf.data();
    }
    RegCloseKey(key);
    return IncludeTrailingBackslash(value);
}

bool IsDevelopmentBuild() { return FileExists(ExeFolderPath() + ExeName() + ".dpr"); }

void DoInstall(const std::string& UpgradePath, uint8_t Options, const T_InstallCallBack& CallBack) {
    if (UserElevationStatus() == ueLimited) {
        DoUacCallBack();
        return;
    }
    Cleanup_UAC_CallBack();
    if (ExeAccessDenied(true, UpgradePath)) return;

    T_DeployResult result;
    std::string commandLine;
    {
        TF_Install install(CallBack, UpgradePath, Options);
        install.CreateInstallDialogs();
        install.RunUntilClosed();
        result = install.Result();
    }
    // The installed copy starts only when it really was installed.
    if (!LaunchApplication() || (Options & ioNoShortCuts) || !result.Installed) return;
    const std::string folder = ExtractFilePathW(result.Target);
    ShellStart(result.Target, "\"" + result.CommandLine + "\"", folder);
}

bool InstallationOK(const std::string& AppName, const std::string& AppPurpose, uint8_t Options,
                    const T_InstallCallBack& InstallCallBack) {
    // The names are kept before anything else: a development build skips the checks but its preferences still
    // read the shortcuts under the program's name.
    SetApplicationNames(AppName, AppPurpose);
    TWinGateHost host(Options, InstallCallBack);
    return DecideInstallation(AppName, Options, host);
}

} // namespace rv
