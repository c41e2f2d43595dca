/*
 * Finds the token's elevation, hands the program over to an elevated copy through Upraise, and
 * keeps copies of the program apart. Copies recognise each other by a top-level window whose class
 * and title SetInstanceWindow records, and CountPrevInstances enumerates the desktop's windows
 * against them, skipping this process's own. The hand-over writes Upraise into the temporary
 * folder, starts it through the shell and remembers that it did. The clean-up and the access check
 * first make sure no other copy runs, since a running copy may still use the temporary files or
 * hold the program file.
 */
#include "install/elevation.h"

#include "foundation/message_box.h"
#include "install/install_files.h"
#include "install/resource_files.h"
#include "install/install_gate.h"
#include "install/install_gate_logic.h"
#include "install/install_rules.h"
#include "stream/app_files.h"

#include <shellapi.h>
#include <vector>

namespace rv {

namespace {

// Set only through SetUserElevationStatusOverride; while it holds a value the token is never
// queried.
std::optional<T_UserElevationStatus> GElevationOverride;
// Empty until SetInstanceWindow runs; with an empty class CountPrevInstances(HWND&) reports no
// instances.
std::string GInstanceClass, GInstanceTitle;
bool GUacCallBackStarted = false;

// GetClassNameA returns 0 on failure, giving an empty class, which never equals a search class
// because empty search classes return before enumerating.
std::string WindowClassOf(HWND Wnd) {
    char buf[256];
    int n = GetClassNameA(Wnd, buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string WindowTitleOf(HWND Wnd) {
    char buf[512];
    int n = GetWindowTextA(Wnd, buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Carries the search into the EnumWindows callback; Class and Title point at the caller's strings,
// which live for the whole enumeration.
struct TInstanceSearch {
    const std::string* Class;
    const std::string* Title;
    DWORD OwnProcess;
    int Count = 0;
    HWND Found = nullptr;
};

// Returns TRUE every time so that EnumWindows visits all top-level windows; Found keeps the first
// match, Count counts all of them.
BOOL CALLBACK CountInstanceWindow(HWND Wnd, LPARAM Param) {
    auto* s = reinterpret_cast<TInstanceSearch*>(Param);
    DWORD pid = 0;
    GetWindowThreadProcessId(Wnd, &pid);
    if (pid != s->OwnProcess && WindowClassOf(Wnd) == *s->Class && WindowTitleOf(Wnd) == *s->Title) {
        ++s->Count;
        if (!s->Found) s->Found = Wnd;
    }
    return TRUE;
}

} // namespace

T_UserElevationStatus UserElevationStatus() {
    if (GElevationOverride) return *GElevationOverride;
    if (!IsNtPlatform()) return ueDefault;
    // The low byte of GetVersion's low word is the major version; 6 is the first that reports
    // token elevation types.
    const DWORD major = LOBYTE(LOWORD(GetVersion()));
    if (major < 6) return HasAdministratorPrivilege() ? ueFull : ueDefault;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return ueDefault;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD len = 0;
    // A token that is not split reports TokenElevationTypeDefault, which maps to ueDefault below.
    const bool ok = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &len) != 0;
    CloseHandle(token);
    if (!ok) return ueDefault;
    switch (type) {
    case TokenElevationTypeFull:
        return ueFull;
    case TokenElevationTypeLimited:
        return ueLimited;
    default:
        return ueDefault;
    }
}

void SetUserElevationStatusOverride(std::optional<T_UserElevationStatus> Status) { GElevationOverride = Status; }

void SetInstanceWindow(const std::string& WindowClass, const std::string& Title) {
    GInstanceClass = WindowClass;
    GInstanceTitle = Title;
}

int CountPrevInstances(const std::string& WindowClass, const std::string& Title, HWND& Wnd) {
    Wnd = nullptr;
    // Without a class no window could be identified, so nothing is enumerated.
    if (WindowClass.empty()) return 0;
    // Excluding this process keeps the program's own window from counting as another copy.
    TInstanceSearch s{&WindowClass, &Title, GetCurrentProcessId()};
    EnumWindows(CountInstanceWindow, reinterpret_cast<LPARAM>(&s));
    Wnd = s.Found;
    return s.Count;
}

int CountPrevInstances(HWND& Wnd) { return CountPrevInstances(GInstanceClass, GInstanceTitle, Wnd); }

std::string ApplicationTemporaryFilePath() { return rv::ApplicationTemporaryFilePath(TemporaryFolder(), ExeName()); }

bool SetUpUacCallBackFor(const std::string& ProgramPath, const std::string& Switches) {
    const std::string folder = ApplicationTemporaryFilePath();
    if (!ForceDirectories(folder)) return false;
    // Upraise goes under the launcher's own name, so that the consent prompt names the launcher.
    const std::string target = folder + "\\" + ExtractFileNameW(RunningExePath());
    if (!WriteResourceToFile(GetModuleHandleA(nullptr), "UPRAISE", "RT_CUSTOM", target, C_UpraiseFileDate))
        return false;
    const std::string params = UpraiseParameters(ProgramPath, Switches);
    // The consent prompt is the system's; a declined prompt is no error of ours to show.
    SHELLEXECUTEINFOA sei{};
    sei.cbSize = sizeof sei;
    // Keeps the shell from showing error dialogs of its own; the launcher does not wait for
    // Upraise.
    sei.fMask = SEE_MASK_FLAG_NO_UI;
    sei.lpFile = target.c_str();
    sei.lpParameters = params.c_str();
    sei.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&sei);
    // Read through UacCallBackStarted, so the caller can keep the Upraise file in place.
    GUacCallBackStarted = true;
    return true;
}

bool SetUp_UAC_CallBack() {
    // The elevated copy gets this program's path and only the switches of its command line, from
    // the first "/" on, in upper case.
    return SetUpUacCallBackFor(RunningExePath(), AppCmdLineSwitches(GetCommandLineA()));
}

void DoUacCallBack() {
    if (!SetUp_UAC_CallBack()) ShowMessageBox(ApplicationTitle(), C_ElevationFailedText, mbOK | mbIconError);
}

bool UacCallBackStarted() { return GUacCallBackStarted; }

void EraseTemporaryApplicationFiles() {
    HWND other = nullptr;
    // Another running copy may still use these files, so nothing is deleted then.
    if (CountPrevInstances(other) > 0) return;
    const std::string folder = ApplicationTemporaryFilePath() + "\\";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // Only files lying directly in the folder are deleted; subfolders and their contents stay.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

void RemoveTemporaryApplicationFilesFolder() {
    HWND other = nullptr;
    if (CountPrevInstances(other) > 0) return;
    EraseTemporaryApplicationFiles();
    // RemoveDirectoryA removes only an empty folder, so any subfolder left there keeps the folder
    // in place.
    RemoveDirectoryA(ApplicationTemporaryFilePath().c_str());
}

void Cleanup_UAC_CallBack() {
    EraseTemporaryApplicationFiles();
    RemoveTemporaryApplicationFilesFolder();
}

bool ExeAccessDenied(bool Installing, const std::string& InstallFolder) {
    HWND other = nullptr;
    // A running copy denies access by itself; the program file is tested for a lock only when none
    // runs.
    bool denied = CountPrevInstances(other) > 0;
    if (!denied && !InstallFolder.empty())
        denied = !CanExclusivelyLockFile(IncludeTrailingBackslash(InstallFolder) + ExtractFileNameW(RunningExePath()));
    if (!denied) return false;
    const T_MessageText m = AccessDeniedMessage(Installing, other != nullptr, ApplicationName());
    ShowMessageBox(m.Title, m.Text, mbOK | mbIconQuestion | mbSystemModal);
    // The other copy's window is brought up, and its last active popup too when that is a
    // different window, such as an open dialog.
    if (other) {
        ShowWindow(other, SW_SHOWNORMAL);
        HWND popup = GetLastActivePopup(other);
        if (popup && popup != other) ShowWindow(popup, SW_SHOWNORMAL);
    }
    return true;
}

} // namespace rv
