#pragma once
// Command and control identifiers of the main window (1000-1999; the dialogs use 2000-3999).

// Menu commands.
#define IDM_EDITPREFERENCES 1001
#define IDM_INTERNETPLAY 1002
#define IDM_LANPLAY 1003
#define IDM_LAUNCHGAME 1004
#define IDM_PLAYSINGLEMAP 1005
#define IDM_HELPCONTENTS 1006
#define IDM_ABOUT 1007
#define IDM_HOMEPAGE 1008
#define IDM_UPDATES 1009
#define IDM_MAKERHOMEPAGE 1010
#define IDM_EXIT 1011
#define IDM_TRAYRESTORE 1012

// Controls, in tab order.
#define IDC_LABEL1 1100
#define IDC_EB_MEMBERNAME 1101
#define IDC_B_CHANGENAME 1102
#define IDC_LABEL2 1103
#define IDC_P_STATUS 1104
#define IDC_SG_MEMBERS 1105
#define IDC_LABEL3 1106
#define IDC_P_MAPFILENAME 1107
#define IDC_SB_CHOOSEMAP 1108
#define IDC_SB_MPREOPEN 1109
#define IDC_B_NOTIFYMAP 1110
#define IDC_B_LETSROCK 1111
#define IDC_B_SINGLEPLAYAMAP 1112
#define IDC_SB_SPREOPEN 1113
#define IDC_SB_LAUNCHDUKE3D 1114
#define IDC_M_RXMESSAGES 1115
#define IDC_RB_GLOBAL 1116
#define IDC_RB_PRIVATE 1117
#define IDC_SB_CLEARMESSAGES 1118
#define IDC_CB_MSGTOSEND 1119
#define IDC_SB_SEND 1120

// The recent-map menus: the item's tag is added to the base.
#define IDM_MPREOPEN_BASE 1500
#define IDM_SPREOPEN_BASE 1700
#define IDM_REOPEN_SPAN 100

// The program's icon.
#define IDI_TOLVANE 1
