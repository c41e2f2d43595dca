/*
 * Installs the program: copies the running executable into the chosen folder, unpacks its resource
 * files beside it, records the install in the registry, runs the install callback and makes the
 * chosen shortcuts. Deploy drives these steps in that order. The callback may change the file name
 * and command line that the shortcuts then use. On an upgrade the registry is not written, and
 * shortcuts that already exist are kept.
 */
#include "install/deployment.h"

#include "foundation/message_box.h"
#include "install/app_shortcuts.h"
#include "install/install_files.h"
#include "install/resource_files.h"
#include "stream/app_files.h"

namespace rv {

namespace {

// Takes the system's text for Code, or "error N" when there is none, and frees the buffer the
// system allocated. It then trims trailing blanks, line ends and full stops so the text fits
// inside a sentence; "Access is denied.\r\n" becomes "Access is denied".
std::string SystemErrorText(DWORD Code) {
    char* buf = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, Code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
    std::string text = n ? std::string(buf, n) : "error " + std::to_string(Code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

// The size counts the terminating zero, which REG_SZ data includes.
void SetString(HKEY Key, const char* Name, const std::string& Value) {
    RegSetValueExA(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                   static_cast<DWORD>(Value.size() + 1));
}

TLocalTime Today() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// Resource names start with the program name in upper case without spaces. For example, "My Game"
// gives MYGAME, so its data resource is MYGAME_DAT.
std::string ResourcePrefix(const std::string& AppName) {
    std::string res;
    for (char c : UpperCaseAscii(AppName))
        if (c != ' ') res += c;
    return res;
}

} // namespace

// Does nothing when the target's date cannot be read; otherwise each file is written with that
// date. An existing .dat file is kept. The .cnt file is written only when the .hlp resource was
// written, and .chm is tried every time.
void ExtractResources(const std::string& Target, const std::string& AppName) {
    TLocalTime date;
    if (!FileLocalDate(Target, date)) return;
    HMODULE self = GetModuleHandleA(nullptr);
    const std::string res = ResourcePrefix(AppName);
    auto write = [&](const std::string& Suffix, const std::string& Ext) {
        return WriteResourceToFile(self, (res + Suffix).c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */,
                                   ChangeFileExtW(Target, Ext), date);
    };
    if (!FileExists(ChangeFileExtW(Target, ".dat"))) write("_DAT", ".dat");
    if (write("_HLP", ".hlp")) write("_CNT", ".cnt");
    write("_CHM", ".chm");
}

// Writes the install folder and today's day number under the user's key, or under the machine's
// key for an admin. Only an admin install also gets an uninstall entry. A key that cannot be
// created is skipped without a report.
void WriteInstallRegistry(const std::string& AppName, const std::string& Target, bool IsAdmin) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(IsAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, InstallRegistryKey(AppName).c_str(), 0,
                        nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        SetString(key, "InstallPath", ExtractFilePathW(Target));
        const DWORD day = static_cast<DWORD>(DayNumber(Today()));
        RegSetValueExA(key, "Profile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&day), sizeof day);
        RegCloseKey(key);
    }
    if (!IsAdmin) return;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallRegistryKey(AppName).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        SetString(key, "DisplayName", std::string(C_CompanyName) + " " + AppName);
        SetString(key, "UninstallString", UninstallString(Target));
        RegCloseKey(key);
    }
}

// Returns with Installed false and Error set only when the copy fails. The copy is skipped when
// source and target are in the same folder, or when they already match in time and size.
T_DeployResult Deploy(const T_DeployChoice& Choice, const std::string& SourceExe, const T_InstallCallBack& CallBack) {
    const std::string& name = ApplicationName();
    const bool upgrade = !Choice.UpgradePath.empty();
    T_DeployResult r;
    r.Target = IncludeTrailingBackslash(Choice.FullPath) + ExtractFileNameW(SourceExe);
    r.CommandLine = Choice.CommandLine;

    if (!SameFolder(ExtractFilePathW(SourceExe), ExtractFilePathW(r.Target))) {
        ForceDirectories(ExcludeTrailingBackslash(Choice.FullPath));
        if (FileCompareTimeAndSize(SourceExe, r.Target) != fcSame &&
            !CopyFileA(SourceExe.c_str(), r.Target.c_str(), FALSE)) {
            r.Error = "Error " + SystemErrorText(GetLastError()) + ", installation aborted";
            ShowMessageBox(name, r.Error, mbOK | mbIconError);
            return r;
        }
    }
    r.Installed = true;
    ExtractResources(r.Target, name);
    if (!upgrade) WriteInstallRegistry(name, r.Target, Choice.IsAdmin);

    T_InstallCallBackArgs args;
    args.Path = upgrade ? Choice.UpgradePath : Choice.FullPath;
    args.FileName = r.Target;
    args.CommandLine = r.CommandLine;
    // The callback gets 5 on an upgrade and 1 otherwise, and may rewrite FileName and CommandLine.
    // The shortcuts and the returned Target use what it hands back.
    CallInstallCallBack(CallBack, upgrade ? 5 : 1, args);
    r.CommandLine = args.CommandLine;
    const std::string target = args.FileName;
    // With ioNoShortCuts, Target stays the copied file rather than the callback's file name.
    if (Choice.Options & ioNoShortCuts) return r;

    const T_ShortCutFolders f = ShortCutFolders();
    const std::string workFolder = ExcludeTrailingBackslash(ExtractFilePathW(target));
    const std::string description = std::string(C_CompanyName) + " " + name;
    // On an upgrade the shortcuts the user already has stay as they are.
    auto make = [&](const std::string& Folder, const std::string& LinkName, const std::string& Args,
                    const std::string& Description) {
        if (Folder.empty()) return;
        const std::string link = IncludeTrailingBackslash(Folder) + LinkName;
        if (upgrade && GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES) return;
        CreateShortCut(link, target, workFolder, Args, Description);
    };
    const std::string lnk = name + ".lnk";
    // Each chosen kind goes to the common folder for all users, otherwise to the user's folder.
    // Every link takes the command line as its arguments, except the start-up link, which gets
    // StartUpShortCutArgs' form with the tray choice.
    if (Choice.Desktop) make(Choice.AllUsers ? f.CommonDesktop : f.Desktop, lnk, r.CommandLine, description);
    if (Choice.StartMenu) make(Choice.AllUsers ? f.CommonPrograms : f.Programs, lnk, r.CommandLine, description);
    if (Choice.StartUp)
        make(Choice.AllUsers ? f.CommonStartUp : f.StartUp, lnk, StartUpShortCutArgs(r.CommandLine, Choice.StartUpTray),
             description);
    if (Choice.QuickLaunch)
        make(Choice.AllUsers ? f.CommonQuickLaunch : f.QuickLaunch, lnk, r.CommandLine, description);
    // A non-admin install, which gets no uninstall registry entry, gets an "Uninstall" link in the
    // user's program menu. The link runs the target with /uninstall.
    if (!Choice.IsAdmin)
        make(f.Programs, "Uninstall " + lnk, " /uninstall", "Uninstall " + description);
    r.Target = target;
    return r;
}

} // namespace rv
