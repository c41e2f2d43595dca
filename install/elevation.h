#pragma once
// Administrator rights the Windows way: the token's elevation, the hand-over to an elevated copy through Upraise
// (carried as the resource "UPRAISE" of type "RT_CUSTOM" and written under the launcher's own file name into its
// temporary folder), and the check that no other copy of the program runs or holds its files.
//
// Windows only. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <windows.h>

namespace rv {

enum T_UserElevationStatus : uint8_t { ueDefault = 0, ueFull = 1, ueLimited = 2 };

// Before version 6: ueFull for an administrator, else ueDefault. From version 6 on: the token's elevation type
// (ueDefault when it cannot be queried). ueDefault on platforms outside the NT family.
T_UserElevationStatus UserElevationStatus();
// Tests: a status that UserElevationStatus returns instead of the token's; nullopt restores the token.
void SetUserElevationStatusOverride(std::optional<T_UserElevationStatus> Status);

// The window by which copies of this program know each other: its class and title (the launcher's main window).
void SetInstanceWindow(const std::string& WindowClass, const std::string& Title);
// The number of top-level windows of other processes with the instance window's class and title, and one of them.
int CountPrevInstances(HWND& Wnd);
int CountPrevInstances(const std::string& WindowClass, const std::string& Title, HWND& Wnd);

// The temporary folder of the hand-over: the platform's temporary folder + the program's name + "Temp".
std::string ApplicationTemporaryFilePath();

// Writes Upraise into the temporary folder under the launcher's file name and starts it through the shell with the
// launcher's path and switches; the launcher does not wait. True when Upraise was written and started.
bool SetUp_UAC_CallBack();
// The same for another program to start elevated with the given switches (the tests' probe).
bool SetUpUacCallBackFor(const std::string& ProgramPath, const std::string& Switches);
// SetUp_UAC_CallBack, or the error "Unable to invoke priviledge elevation request..." when it fails.
void DoUacCallBack();
// Whether this run handed over to an elevated copy (its Upraise file must then stay until Upraise has run).
bool UacCallBackStarted();

// When no other copy runs: every file of the temporary folder deleted, and the folder itself removed.
void EraseTemporaryApplicationFiles();
void RemoveTemporaryApplicationFilesFolder();
void Cleanup_UAC_CallBack();

// True, after telling the user, when another copy of the program runs (its window is then shown) or, with none
// running and InstallFolder given, when the program file in InstallFolder cannot be locked exclusively.
bool ExeAccessDenied(bool Installing, const std::string& InstallFolder);

} // namespace rv
