/*
 * Carries out an uninstall on the main thread. UninstallApplication first passes the elevation and
 * access checks, the call-back and the user's confirmation. It then deletes the registry keys, the
 * shortcuts, the help and data files beside the program and each profile's data. Last, it writes a
 * batch script and starts it through the command interpreter, so that the program file and its
 * folder go once this process has ended. The script is started only after every other removal, and
 * the current folder is moved off the install folder before it starts.
 */
#include "install/uninstall.h"

#include "foundation/launch.h"
#include "foundation/message_box.h"
#include "install/app_shortcuts.h"
#include "install/elevation.h"
#include "install/install_files.h"
#include "stream/app_files.h"

#include <fstream>
#include <shlwapi.h>

namespace rv {

namespace {

// Deletes the files matching Pattern in Folder (with a trailing backslash).
void DeleteMatching(const std::string& Folder, const std::string& Pattern) {
    // Only files are deleted; subfolders are skipped. Folder is joined to the pattern without a
    // separator, so it must end in a backslash. When nothing matches, the function returns at
    // once.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((Folder + Pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((Folder + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// The company key goes too once nothing of any program is left in it.
void DeleteCompanyKeyWhenEmpty(HKEY Root) {
    const std::string company = std::string("Software\\") + C_CompanyName;
    HKEY key = nullptr;
    if (RegOpenKeyExA(Root, company.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Both counts start at 1, so a failed query never looks empty. The key is deleted only when
    // the query succeeded and it holds no subkeys and no values.
    DWORD subKeys = 1, values = 1;
    const bool known = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (known && subKeys == 0 && values == 0) RegDeleteKeyA(Root, company.c_str());
}

std::string CurrentUserName() {
    char buf[257] = {};
    DWORD n = sizeof buf;
    return GetUserNameA(buf, &n) ? std::string(buf) : std::string();
}

std::string CommandInterpreter() {
    char buf[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableA("ComSpec", buf, sizeof buf);
    // When the buffer is too small, the call returns the size it would need, and 0 when the
    // variable is absent. Only a value that fits whole is used.
    if (n > 0 && n < sizeof buf) return buf;
    // No ComSpec in the environment: the system's own interpreter.
    n = GetSystemDirectoryA(buf, MAX_PATH);
    // When even the system folder is unknown, the bare name is left to the search path.
    return n > 0 ? IncludeTrailingBackslash(buf) + "cmd.exe" : std::string("cmd.exe");
}

} // namespace

void DeleteInstallRegistry(const std::string& AppName) {
    // SHDeleteKeyA removes whole subtrees. The company keys are checked only after the program's
    // own keys are gone, so they can be empty by then.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, InstallRegistryKey(AppName).c_str());
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallRegistryKey(AppName).c_str());
    SHDeleteKeyA(HKEY_CURRENT_USER, InstallRegistryKey(AppName).c_str());
    DeleteCompanyKeyWhenEmpty(HKEY_LOCAL_MACHINE);
    DeleteCompanyKeyWhenEmpty(HKEY_CURRENT_USER);
}

void RemoveAllShortCuts(const std::string& AppName) {
    const T_ShortCutFolders f = ShortCutFolders();
    auto remove = [](const std::string& Folder, const std::string& Name) {
        if (!Folder.empty()) DeleteFileA((IncludeTrailingBackslash(Folder) + Name + ".lnk").c_str());
    };
    remove(f.CommonDesktop, AppName);
    remove(f.Desktop, AppName);
    remove(f.CommonPrograms, AppName);
    remove(f.Programs, AppName);
    // Only the per-user Programs folder gets the Uninstall shortcut.
    remove(f.Programs, "Uninstall " + AppName);
    remove(f.CommonStartUp, AppName);
    remove(f.StartUp, AppName);
    remove(f.CommonQuickLaunch, AppName);
    remove(f.QuickLaunch, AppName);
}

void DeleteInstallFiles(const std::string& InstallPath, const std::string& ExeName) {
    for (const char* ext : {".chm", ".hlp", ".cnt", ".gid", ".dat", ".~da"})
        DeleteFileA((IncludeTrailingBackslash(InstallPath) + ExeName + ext).c_str());
}

void EraseApplicationDataAllUsers(const std::string& AppName) {
    std::string root, relative;
    // When the data path cannot be split around the current user's profile, no profile's data is
    // touched.
    if (!SplitProfilePath(ApplicationUserDataPath(), CurrentUserName(), root, relative)) return;
    const std::string profiles = IncludeTrailingBackslash(root);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((profiles + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string profile = fd.cFileName;
        // Plain files and the . and .. entries are not profiles.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || profile == "." || profile == "..") continue;
        // relative is "\AppData\Local\Parvex\": the company folder of this profile.
        const std::string company = profiles + profile + relative;
        const std::string folder = company + AppName;
        if (FolderExists(folder)) {
            DeleteMatching(folder + "\\", "*.*");
            // RemoveDirectoryA removes only an empty folder. DeleteMatching leaves subfolders in
            // place, so a folder that still holds one stays.
            RemoveDirectoryA(folder.c_str());
        }
        // The launcher keeps its data file in the company folder itself, under its own name.
        if (FolderExists(company)) {
            for (const std::string& pattern : ApplicationDataFilePatterns(AppName)) DeleteMatching(company, pattern);
            // The company folder goes only if this left it empty; a failure is ignored.
            RemoveDirectoryA(ExcludeTrailingBackslash(company).c_str());
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::string StartUninstallScript(const std::string& InstallPath, const std::string& ExeFile,
                                 const std::vector<std::string>& ExtraFiles) {
    const std::string script = TemporaryFolder() + "i_uninst.bat";
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << UninstallScript(InstallPath, ExeFile, ExtraFiles, script);
        out.close();
        // The stream is checked after close, so a failed final write also counts as unwritten.
        if (!out) return {};
    }
    // The interpreter starts in this program's current folder, which may be the install folder (the Uninstall
    // shortcut's working folder): a folder that is a process's current folder cannot be removed. Both move to the
    // temporary folder; this program ends next anyway.
    SetCurrentDirectoryA(TemporaryFolder().c_str());
    // /c makes the interpreter end once the script is done; the quotes keep a path with spaces as
    // one argument.
    TRV_LaunchExecutable::Create(CommandInterpreter(), "", false, false, 2, TRect{0, 0, 1, 1},
                                 "/c \"" + script + "\"");
    return script;
}

void UninstallApplication(const std::string& InstallPath, const T_InstallCallBack& CallBack) {
    // On a limited token the work is handed to the elevation path, and nothing is removed here.
    if (UserElevationStatus() == ueLimited) {
        DoUacCallBack();
        return;
    }
    Cleanup_UAC_CallBack();
    if (ExeAccessDenied(false, "")) return;

    const std::string& name = ApplicationName();
    const std::string exeFile = ExtractFileNameW(RunningExePath());
    T_InstallCallBackArgs args;
    args.Path = InstallPath;
    args.FileName = InstallPath + exeFile;
    // Mode 2 may cancel the uninstall. The result of mode 3 below is not checked; only the extra
    // files it fills in are used.
    if (!CallInstallCallBack(CallBack, 2, args)) return;
    if (ShowMessageBox(C_ConfirmUninstallTitle,
                       "About to uninstall " + name + " from " + ExcludeTrailingBackslash(InstallPath),
                       mbOKCancel | mbIconQuestion) != idOK)
        return;

    T_InstallCallBackArgs extra;
    extra.Path = InstallPath;
    extra.FileName = args.FileName;
    CallInstallCallBack(CallBack, 3, extra);
    const std::vector<std::string> extraFiles = SplitExtraFiles(extra.ExtraFiles);

    DeleteInstallRegistry(name);
    RemoveAllShortCuts(name);
    // The files and data folders are named after ExeName, while the registry keys and shortcuts
    // are named after ApplicationName.
    DeleteInstallFiles(InstallPath, ExeName());
    EraseApplicationDataAllUsers(ExeName());
    StartUninstallScript(InstallPath, exeFile, extraFiles);
}

} // namespace rv
