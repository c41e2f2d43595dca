/*
 * Identifiers laid out in blocks of 100, one block per dialog: the dialog at the block's start,
 * its tab pages right after it, the tab control at +10 and the controls from +20 on, grouped by
 * page. Each value must stay unique within its dialog, and the resource script and the code must
 * see the same numbers.
 */
#pragma once
// Resource and control identifiers of the dialogs (2000-3999; the main window uses 1000-1999).
// Shared by dialogs.rc and the C++ code, so only preprocessor definitions here.

// --- Preferences -------------------------------------------------------------------------------------------------
#define IDD_PREF 2000
// One page dialog for each of the three preferences tabs, numbered right after the main dialog.
#define IDD_PREF_APP 2001
#define IDD_PREF_GAME 2002
#define IDD_PREF_SHORTCUTS 2003

// Tab control of the preferences dialog, at its block's +10.
#define IDC_PREF_TABS 2010

// Application tab
#define IDC_CB_SIZEPOS 2020
#define IDC_CB_MINTOSYSTEMTRAY 2021
#define IDC_B_EDITNETGROUPCFG 2022
#define IDC_B_EDITMSGHISTORY 2023
#define IDC_B_CLEARMSGHISTORY 2024
#define IDC_B_EDITSPLIST 2025
#define IDC_B_CLEARSPLIST 2026
#define IDC_B_EDITMPLIST 2027
#define IDC_B_CLEARMPLIST 2028

// Game Configuration tab
#define IDC_L_DUKEFOLDER 2040
// The game page's controls run 2040 to 2056 without gaps, so a new control takes 2057 to avoid a
// repeat.
#define IDC_EB_DUKEFOLDER 2041
#define IDC_B_DUKEFOLDER 2042
#define IDC_L_MAPFOLDER 2043
#define IDC_EB_MAPFOLDER 2044
#define IDC_B_MAPFOLDER 2045
#define IDC_L_MULTIPLAYMAPFOLDER 2046
#define IDC_EB_MULTIPLAYMAPFOLDER 2047
#define IDC_L_OURIP 2048
#define IDC_EB_OURIP 2049
#define IDC_L_GAMEPORT 2050
#define IDC_EB_GAMEPORT 2051
#define IDC_CB_FULLSCREEN 2052
#define IDC_L_LOCALIP 2053
#define IDC_P_LOCALIP 2054
#define IDC_L_EXTERNALIP 2055
#define IDC_P_EXTERNALIP 2056

// Shortcuts tab: the frame is a child dialog of its own.
#define IDD_SHORTCUT_FRAME 2080
// These follow the frame dialog's 2080 within the preferences block, so they must not clash with
// the other pages.
#define IDC_GB_SHORTCUTICONS 2081
#define IDC_CB_DESKTOP 2082
#define IDC_CB_STARTUP 2083
#define IDC_CB_STARTMENU 2084
#define IDC_CB_QUICKLAUNCH 2085
#define IDC_CB_SYSTEMTRAY 2086

// --- Net group settings ------------------------------------------------------------------------------------------
#define IDD_NETGROUP 2100
// The net group dialog's two pages, numbered after the dialog as in the preferences block.
#define IDD_NETGROUP_STANDARD 2101
#define IDD_NETGROUP_ADVANCED 2102

// Tab control of the net group dialog, at +10 of its block as well.
#define IDC_NETGROUP_TABS 2110

// Standard tab
#define IDC_GB_HOSTADDR 2120
// The standard page's controls run 2120 to 2135.
#define IDC_RB_UDP 2121
#define IDC_RB_HOSTNAME 2122
#define IDC_RB_HOSTIP 2123
#define IDC_L_HOSTIP 2124
#define IDC_EB_HOSTIP 2125
#define IDC_L_HOSTNAME 2126
#define IDC_EB_HOSTNAME 2127
#define IDC_SB_RESOLVEHOST 2128
#define IDC_L_GROUPID 2129
#define IDC_EB_GROUPID 2130
#define IDC_L_UNITID 2131
#define IDC_EB_UNITID 2132
#define IDC_L_INTERNET1 2133
#define IDC_L_INTERNET2 2134
#define IDC_L_INTERNET3 2135

// Advanced tab
#define IDC_L_UDPPORT 2150
// The advanced page's controls run 2150 to 2162, away from the standard page's range.
#define IDC_EB_UDPPORT 2151
#define IDC_L_TCPIPPORT 2152
#define IDC_EB_TCPIPPORT 2153
#define IDC_L_SERVICE1 2154
#define IDC_EB_SERVICE1 2155
#define IDC_L_SERVICE2 2156
#define IDC_EB_SERVICE2 2157
#define IDC_L_TIMEOUT 2158
#define IDC_SE_TIMEOUT 2159
#define IDC_UD_TIMEOUT 2160
#define IDC_L_ADVANCED1 2161
#define IDC_L_ADVANCED2 2162

// --- List editor -------------------------------------------------------------------------------------------------
#define IDD_LIST_EDITOR 2200
// The list editor has no pages, so its controls start right after the dialog's number.
#define IDC_LE_LIST 2201
#define IDC_LE_ENTRY 2202
#define IDC_LE_ADD 2203
#define IDC_LE_CHANGE 2204
#define IDC_LE_DELETE 2205
#define IDC_LE_UP 2206
#define IDC_LE_DOWN 2207
// The last list editor id; the list editor block ends here at 2208.
#define IDC_LE_L_ENTRY 2208
