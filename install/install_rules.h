#pragma once
// The installer's rules that need no window, registry or shell: version texts, the file comparison, the command
// line, the wizard's folders and page moves, shortcut arguments, the uninstall script, the user profiles of the
// application data, the access-denied texts and the elevation hand-over's parameters.
//
// Paths here are Windows paths (backslash separators, drive letters) on every platform: these are the rules of
// the Windows installer, compiled natively too so that they are tested there. Any thread.

#include "foundation/file_times.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {

// Option bits of InstallationOK (one byte). Bits 2 to 7 shape the wizard.
enum : uint8_t {
    ioAdminInstallOnly = 1,   // only an administrator may install; refusals are plain errors
    ioDeployedOnly = 2,       // a development build (a ".dpr" file beside the program) skips every check
    ioSubFolderParvex = 4,    // the default sub folder is the company folder alone
    ioDriveRootFolder = 8,    // the default folder is the drive root, the sub folder the program's name
    ioStartUpOption = 16,     // the start-up group box is offered
    ioStartUpTrayOption = 32, // the system-tray box is offered (and with it the start-up group box)
    ioNoLaunch = 64,          // the launch box is unticked and hidden
    ioNoShortCuts = 128,      // as ioNoLaunch; also no Shortcuts page and no shortcuts
};

// The maker's name: the company folder, the registry key and the shortcut descriptions.
inline constexpr const char* C_CompanyName = "Parvex";

// ---- Texts and paths

std::string UpperCaseAscii(const std::string& S);
// A non-empty text without a trailing backslash gets one; an empty text stays empty.
std::string IncludeTrailingBackslash(const std::string& Path);
// Every trailing backslash removed, except the one of a drive root ("C:\").
std::string ExcludeTrailingBackslash(const std::string& Path);
// The folder of a file name with a trailing backslash ("" when there is none).
std::string ExtractFilePathW(const std::string& FileName);
// The file name without its folder.
std::string ExtractFileNameW(const std::string& FileName);
// The file name without its extension (folder kept).
std::string ChangeFileExtW(const std::string& FileName, const std::string& Ext);
// The drive of a path: "C:" for "C:\...", "\\server\share" for a UNC path, "" otherwise.
std::string ExtractFileDriveW(const std::string& Path);
// Whether two folders are the same when compared in upper case, a trailing backslash or not.
bool SameFolder(const std::string& A, const std::string& B);

// ---- Versions

// The four parts of a file version (most significant first) joined by "."; with ZeroPad each part has at least
// two digits ("01.02.00.05").
std::string FormatExeVersion(const std::array<uint16_t, 4>& Parts, bool ZeroPad);
// Orders two version texts: negative when A is older, 0 when equal, positive when A is newer. Parts compare as
// numbers, so "01.02.100.00" is newer than "01.02.99.00" (as texts it would be older); for parts below 100 this is
// the same order as comparing the zero-padded texts character by character. An empty text (no version resource)
// is older than every real version.
int CompareVersionTexts(const std::string& A, const std::string& B);

// ---- Comparing two files by write time and size (FileCompareTimeAndSize)

enum : uint16_t {
    fcSame = 0,         // times within 2.1 s of each other and the same size
    fcACannotRead = 2,
    fcBCannotRead = 3,
    fcAOlder = 4,       // A was last written more than 2.1 s before B
    fcANewer = 5,       // A was last written more than 2.1 s after B
    fcASmaller = 8,     // times within 2.1 s, A smaller
    fcALarger = 9,      // times within 2.1 s, A larger
};
struct T_FileStamp {
    bool Readable = false;
    int64_t WriteTime = 0; // last-write time in 100 ns units (any fixed origin)
    int64_t Size = 0;
};
uint16_t CompareFileStamps(const T_FileStamp& A, const T_FileStamp& B);

// ---- The command line

// The parameters after the program's name, split by the rules of the Windows C runtime.
std::vector<std::string> CommandLineParams(const std::string& CommandLine);
// The command line after the program's name (its first argument), as typed.
std::string CommandLineTail(const std::string& CommandLine);
// The switch "/NoInstall", in any letter case, among the parameters.
bool HasNoInstallSwitch(const std::vector<std::string>& Params);
// Exactly one parameter, "/uninstall" in any letter case.
bool IsUninstallCommand(const std::vector<std::string>& Params);
// The program's own switches as handed on: its command line after the program's name, from the first "/" to the
// end, in upper case; empty when there is no "/". (The program's folder may itself hold a "/".)
std::string AppCmdLineSwitches(const std::string& CommandLine);

// ---- The wizard's folders

struct T_InstallFolders {
    std::string Main; // Eb_TopFolder
    std::string Sub;  // Eb_SubFolder
};
// The folders a fresh installation proposes. ProgramFiles: the program-files folder; a user without administrator
// rights is offered only its drive ("c:\" when there is none). FolderExists tells whether a folder exists (for the
// company folder already there).
T_InstallFolders DefaultInstallFolders(uint8_t Options, const std::string& ProgramFiles, bool IsAdmin,
                                       const std::string& AppName,
                                       const std::function<bool(const std::string&)>& FolderExists);
// The main folder with a trailing backslash followed by the sub folder without its leading separators; the main
// folder alone when the sub folder is empty.
std::string FullInstallPath(const std::string& Main, const std::string& Sub);

// ---- The wizard's pages

enum : int {
    tsWelcome = 0,
    tsUpgrade = 1,
    tsSponsor = 2,
    tsLicense = 3,
    tsAppOptions = 4,
    tsDestFolder = 5,
    tsShortcuts = 6,
    tsFileExtensions = 7,
    tsReady = 8,
    C_PageCount = 9,
};
using T_PageVisibility = std::array<bool, C_PageCount>;
// The pages that start visible (those of tag 1 start hidden).
T_PageVisibility InitialPageVisibility();
// The first visible page (-1 when none is).
int FirstVisiblePage(const T_PageVisibility& Visible);
// The next visible page after From (From itself when there is none).
int NextVisiblePage(const T_PageVisibility& Visible, int From);
// The visible page before From (From itself when there is none: Back on the first page does nothing).
int PrevVisiblePage(const T_PageVisibility& Visible, int From);
// Back shows from page 2 on; on the Ready page Finished replaces Next.
inline bool BackButtonShown(int Page) { return Page >= tsSponsor; }
inline bool FinishedButtonShown(int Page) { return Page == tsReady; }

// ---- Shortcuts

// The start-up shortcut's arguments: the program's command line and " /Startup", or " /StartupTray".
std::string StartUpShortCutArgs(const std::string& CommandLine, bool Tray);
// Whether a start-up shortcut's arguments start the program into the tray.
bool IsStartUpTrayArgs(const std::string& Args);

// ---- Registry

// "Software\Parvex\" + AppName (relative to HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER).
std::string InstallRegistryKey(const std::string& AppName);
// "Software\Microsoft\Windows\CurrentVersion\Uninstall\Parvex " + AppName.
std::string UninstallRegistryKey(const std::string& AppName);
// The uninstall entry's command: the program file in quotes, then " /uninstall".
std::string UninstallString(const std::string& ExePath);
// A date as a whole day number (days since 30 December 1899).
int32_t DayNumber(const TLocalTime& Date);

// ---- Uninstallation

// The call-back's comma-separated list of further files; blanks around names are dropped, empty entries skipped.
std::vector<std::string> SplitExtraFiles(const std::string& List);
// How many times the uninstall script tries to delete the program file, about a second apart, before it gives up.
inline constexpr int C_UninstallScriptTries = 60;
// The uninstall script "i_uninst.bat", lines ending in CR LF. InstallPath has a trailing backslash; ExeFile is the
// program's file name; ScriptPath the script's own path. It deletes the program file once the program has ended
// (trying for about a minute), the extra files, the install folder and the company folder above it when it is
// named "Parvex" (both only when empty), then itself.
std::string UninstallScript(const std::string& InstallPath, const std::string& ExeFile,
                            const std::vector<std::string>& ExtraFiles, const std::string& ScriptPath);
// Splits the current user's data folder at "\" + UserName + "\" (letter case ignored) into the profiles root
// ("C:\Users") and the path within a profile ("\AppData\Local\Parvex\"). False when the user name is not in it.
bool SplitProfilePath(const std::string& DataPath, const std::string& UserName, std::string& Root,
                      std::string& Relative);
// The files the launcher keeps in the company folder of a profile under its own name: its data file, the data
// file's backup, and the data file kept aside when it was found damaged (a pattern with "*").
std::vector<std::string> ApplicationDataFilePatterns(const std::string& AppName);

// ---- Elevation and the access check

struct T_MessageText {
    std::string Title;
    std::string Text;
};
// The refusal of ExeAccessDenied: "Install failed" or "Uninstall failed", and the text for a known other copy's
// window or for files that are locked.
T_MessageText AccessDeniedMessage(bool Installing, bool OtherWindowKnown, const std::string& AppName);
// The temporary folder of the elevation hand-over: TempFolder + ExeName + "Temp" (no trailing backslash).
std::string ApplicationTemporaryFilePath(const std::string& TempFolder, const std::string& ExeName);
// Upraise's command line: the launcher's path and its switches, each in double quotes.
std::string UpraiseParameters(const std::string& ExePath, const std::string& Switches);
// The date-time the Upraise file is given (20 November 2008, 04:19:24).
inline constexpr TLocalTime C_UpraiseFileDate{2008, 11, 20, 4, 19, 24};

} // namespace rv
