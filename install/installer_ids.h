#pragma once
// Dialog and control identifiers of the installer (5000-5999). Shared by installer.rc and the code.

// The wizard TF_InstallDialogs: the pages' place and the buttons.
#define IDD_INSTALLDIALOGS 5000
#define IDC_PAGEAREA 5001
#define IDC_B_BACK 5002
#define IDC_B_NEXT 5003
#define IDC_B_FINISHED 5004
#define IDC_BUTTONLINE 5005

// The confirmation with the buttons Cancel and Ignore.
#define IDD_CANCELIGNORE 5010
#define IDC_CI_ICON 5011
#define IDC_CI_TEXT 5012

// TF_Install's top panel.
#define IDC_IM_COMPANYIMAGE 5020
#define IDC_L_COMPANYTEXT 5021
#define IDC_L_PROGDESC 5022

// Page 0 Ts_Welcome (its welcome texts and visit panel move to the Upgrade page on an upgrade).
#define IDD_TS_WELCOME 5100
#define IDC_L_WELCOME 5101
#define IDC_L_PURPOSE 5102
#define IDC_L_WELCOMEINFO 5103
#define IDC_P_VISIT 5104
#define IDC_L_VISITLINK 5105

// Page 1 Ts_Upgrade.
#define IDD_TS_UPGRADE 5200
#define IDC_L_PREVINSTALL 5201
#define IDC_P_PREVINSTALL 5202
#define IDC_L_UPGRADEINFO 5203

// Page 2 Ts_Sponsor: the call-back's frame is placed on it.
#define IDD_TS_SPONSOR 5300

// Page 3 Ts_License.
#define IDD_TS_LICENSE 5400
#define IDC_L_LICENSE 5401
#define IDC_M_LICENSE 5402
#define IDC_CB_ACCEPT 5403

// Page 4 Ts_AppOptions (never shown).
#define IDD_TS_APPOPTIONS 5500
#define IDC_L_APPOPTIONS 5501

// Page 5 Ts_DestFolder.
#define IDD_TS_DESTFOLDER 5600
#define IDC_L_DESTINFO 5601
#define IDC_L_TOPFOLDER 5602
#define IDC_EB_TOPFOLDER 5603
#define IDC_B_SEARCHFOLDER 5604
#define IDC_B_SAME 5605
#define IDC_L_SUBFOLDER 5606
#define IDC_EB_SUBFOLDER 5607
#define IDC_L_FULLPATH 5608
#define IDC_EB_FULLPATH 5609
#define IDC_L_FOLDERSTATUS 5610

// Page 6 Ts_Shortcuts.
#define IDD_TS_SHORTCUTS 5700
#define IDC_L_SHORTCUTSINFO 5701
#define IDC_CB_SC_DESKTOP 5702
#define IDC_CB_SC_STARTMENU 5703
#define IDC_CB_SC_STARTUPGROUP 5704
#define IDC_CB_SC_STARTUPSYSTEMTRAY 5705
#define IDC_CB_SC_QUICKLAUNCH 5706
#define IDC_CB_SC_ALLUSERS 5707

// Page 7 Ts_FileExtensions (never shown).
#define IDD_TS_FILEEXTENSIONS 5800
#define IDC_L_FILEEXTENSIONS 5801

// Page 8 Ts_Ready.
#define IDD_TS_READY 5900
#define IDC_L_READY 5901
#define IDC_L_READYINFO 5902
#define IDC_CB_LAUNCH 5903
#define IDC_P_CONSENT 5904
#define IDC_L_CONSENT 5905
#define IDC_CB_CONSENT 5906
