#pragma once
// TF_Pref: the "Duke 3D w32 Launch Preferences" dialog. Main thread.

#include "app/config_record.h"

#include <windows.h>

#include <string>

namespace rv::win {

// Edits a copy of Cfg modally over Owner (GetPreferences); on OK copies it back and returns true. The dialog is
// created on first use and kept for the run (released with Owner or by ReleasePreferences); every call starts
// from a fresh copy of Cfg, on the Game Configuration tab, with the external address panel showing ExternalIp.
bool EditPreferences(HWND Owner, T_ConfigRec& Cfg);
// The external address is known (or changed): the open or hidden dialog's panel shows Ip at once. The caller
// keeps ExternalIp itself.
void PrefShowExternalIp(const std::string& Ip);
// Releases the dialog (F_Pref); nothing when there is none.
void ReleasePreferences();

} // namespace rv::win
