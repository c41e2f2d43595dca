/*
 * Finds the program's shortcut folders and reads, creates and removes the .lnk files in them
 * through the shell's link object. ShortCutFolders gives the user's and the common folder for each
 * kind of shortcut, or the set placed by SetShortCutFolders. ReadAppShortCuts looks in both
 * folders of each pair for a file named after the program. SetAppShortCuts compares an old and a
 * new record kind by kind, removing from both folders and creating in one. CreateShortCut and
 * ReadShortCut each hold their own TComScope for the call.
 */
#include "install/app_shortcuts.h"

#include "app/win/win_util.h"

#include "install/install_files.h"
#include "install/install_gate.h"
#include "install/install_rules.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

namespace rv {

using win::TComScope;

namespace {

// When set, ShortCutFolders returns a copy of this set instead of asking the system. Only the
// pointer is kept, so the set must outlive its use.
const T_ShortCutFolders* GFolderOverride = nullptr;


// Converts with the ANSI code page in two passes: the first call measures the wide length n, and
// the second fills a string of exactly n characters. No terminator is counted because the length
// is passed explicitly. A failed conversion gives n 0 and an empty result.
std::wstring Wide(const std::string& S) {
    if (S.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, S.c_str(), static_cast<int>(S.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, S.c_str(), static_cast<int>(S.size()), w.data(), n);
    return w;
}

// An empty AppData gives an empty folder. Every helper below treats an empty folder as none, so a
// missing special folder makes each test false and each removal do nothing.
std::string QuickLaunchUnder(const std::string& AppData) {
    return AppData.empty() ? std::string() : AppData + "\\Microsoft\\Internet Explorer\\Quick Launch";
}

bool Exists(const std::string& Folder, const std::string& Name) {
    return !Folder.empty() && GetFileAttributesA(ShortCutFile(Folder, Name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Remove(const std::string& Folder, const std::string& Name) {
    if (!Folder.empty()) DeleteFileA(ShortCutFile(Folder, Name).c_str());
}

// True only when the shortcut exists, can be read, and has arguments that mark a start to the
// tray. An unreadable link counts as not tray.
bool StartUpIsTray(const std::string& Folder, const std::string& Name) {
    std::string target, args;
    return Exists(Folder, Name) && ReadShortCut(ShortCutFile(Folder, Name), target, args) && IsStartUpTrayArgs(args);
}

} // namespace

T_ShortCutFolders ShortCutFolders() {
    if (GFolderOverride) return *GFolderOverride;
    T_ShortCutFolders f;
    f.Desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    f.CommonDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    f.Programs = SpecialFolder(CSIDL_PROGRAMS);
    f.CommonPrograms = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    f.StartUp = SpecialFolder(CSIDL_STARTUP);
    f.CommonStartUp = SpecialFolder(CSIDL_COMMON_STARTUP);
    f.QuickLaunch = QuickLaunchUnder(SpecialFolder(CSIDL_APPDATA));
    f.CommonQuickLaunch = QuickLaunchUnder(SpecialFolder(CSIDL_COMMON_APPDATA));
    return f;
}

void SetShortCutFolders(const T_ShortCutFolders* Folders) { GFolderOverride = Folders; }

// For example, Folder C:\Apps and AppName Game give C:\Apps\Game.lnk.
std::string ShortCutFile(const std::string& Folder, const std::string& AppName) {
    return IncludeTrailingBackslash(Folder) + AppName + ".lnk";
}

bool CreateShortCut(const std::string& LinkFile, const std::string& Target, const std::string& WorkingFolder,
                    const std::string& Arguments, const std::string& Description) {
    TComScope com;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    // The results of these set-up calls are ignored. Only creating the link object, getting
    // IPersistFile and saving decide the return value.
    link->SetPath(Target.c_str());
    link->SetWorkingDirectory(WorkingFolder.c_str());
    link->SetArguments(Arguments.c_str());
    link->SetDescription(Description.c_str());
    IPersistFile* file = nullptr;
    bool ok = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        ok = SUCCEEDED(file->Save(Wide(LinkFile).c_str(), TRUE));
        file->Release();
    }
    link->Release();
    return ok;
}

// Target and Arguments are cleared first, so a failure never hands back a caller's old values.
// True means the link loaded, even when reading the path or the arguments then failed; that field
// then stays empty.
bool ReadShortCut(const std::string& LinkFile, std::string& Target, std::string& Arguments) {
    TComScope com;
    Target.clear();
    Arguments.clear();
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    bool ok = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(Wide(LinkFile).c_str(), STGM_READ))) {
            char buf[MAX_PATH * 2] = {};
            // SLGP_RAWPATH asks for the path as stored in the link, without expanding environment
            // strings.
            if (SUCCEEDED(link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH))) Target = buf;
            buf[0] = 0;
            if (SUCCEEDED(link->GetArguments(buf, sizeof buf))) Arguments = buf;
            ok = true;
        }
        file->Release();
    }
    link->Release();
    return ok;
}

// The two enabled flags pass through untouched. Each Exists field is true when either the user's
// or the common folder has the file. Quick launch counts only when the user's quick-launch folder
// exists, so without it QuickLaunchExists is false even if the common folder holds a shortcut.
T_AppShortCutsRec ReadAppShortCuts(bool StartUpEnabled, bool StartUpTrayEnabled) {
    const T_ShortCutFolders f = ShortCutFolders();
    const std::string& name = ApplicationName();
    T_AppShortCutsRec r;
    r.StartUpEnabled = StartUpEnabled;
    r.StartUpTrayEnabled = StartUpTrayEnabled;
    if (name.empty()) return r; // no program name, no shortcuts of it
    r.DesktopExists = Exists(f.Desktop, name) || Exists(f.CommonDesktop, name);
    r.StartMenuExists = Exists(f.Programs, name) || Exists(f.CommonPrograms, name);
    r.StartUpExists = Exists(f.StartUp, name) || Exists(f.CommonStartUp, name);
    r.StartUpTrayExists = StartUpIsTray(f.StartUp, name) || StartUpIsTray(f.CommonStartUp, name);
    r.QuickLaunchEnabled = FolderExists(f.QuickLaunch);
    r.QuickLaunchExists = r.QuickLaunchEnabled && (Exists(f.QuickLaunch, name) || Exists(f.CommonQuickLaunch, name));
    return r;
}

// Returns false, with nothing changed, when the program has no name. Otherwise it applies each
// kind in turn and returns true only if every removal left no file and every needed creation
// succeeded. Shortcuts point at the running executable, with its folder as the working folder.
bool SetAppShortCuts(const T_AppShortCutsRec& Old, const T_AppShortCutsRec& New, bool Flag) {
    const T_ShortCutFolders f = ShortCutFolders();
    const std::string& name = ApplicationName();
    if (name.empty()) return false; // a shortcut without the program's name would be ".lnk"
    const std::string target = RunningExePath();
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePathW(target));
    const std::string description = std::string(C_CompanyName) + " " + name;
    bool ok = true;

    // One kind of shortcut: made in the user's or the common folder, removed from both.
    auto apply = [&](bool Had, bool Has, bool Remake, const std::string& Mine, const std::string& Common,
                     const std::string& Args) {
        // Removal, when the kind is dropped or must be remade. Both the user's and the common copy
        // are deleted, whichever one made it, and ok turns false if either file is still there.
        if (Had && (!Has || Remake)) {
            Remove(Mine, name);
            Remove(Common, name);
            ok = ok && !Exists(Mine, name) && !Exists(Common, name);
        }
        // Creation, when the kind is new or remade, goes to the common folder when Flag is set. An
        // empty folder counts as a failure. ok is tested last, so an earlier failure does not stop
        // this creation.
        if (Has && (!Had || Remake)) {
            const std::string& where = Flag ? Common : Mine;
            ok = !where.empty() && CreateShortCut(ShortCutFile(where, name), target, folder, Args, description) && ok;
        }
    };
    apply(Old.DesktopExists, New.DesktopExists, false, f.Desktop, f.CommonDesktop, "");
    apply(Old.StartMenuExists, New.StartMenuExists, false, f.Programs, f.CommonPrograms, "");
    // A start-up shortcut that stays but switches between normal and tray start must get new
    // arguments. For example, Old with start-up and tray, and New with start-up but no tray, gives
    // trayChanged true, so apply removes the shortcut and creates it again.
    const bool trayChanged = Old.StartUpExists && New.StartUpExists && Old.StartUpTrayExists != New.StartUpTrayExists;
    apply(Old.StartUpExists, New.StartUpExists, trayChanged, f.StartUp, f.CommonStartUp,
          StartUpShortCutArgs("", New.StartUpTrayExists));
    // Quick launch is touched only when the new record has its folder or an old shortcut needs
    // removing.
    if (New.QuickLaunchEnabled || Old.QuickLaunchExists)
        apply(Old.QuickLaunchExists, New.QuickLaunchExists, false, f.QuickLaunch, f.CommonQuickLaunch, "");
    return ok;
}

} // namespace rv
