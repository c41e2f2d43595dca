#pragma once
// T_Launcher: the main window's logic without the window. It works on CfgR, owns the communicating net group
// (Lg_Comms) and speaks to the user only through its T_LauncherView, so the Win32 window and tolvane-cli drive the
// same rules.
//
// Threads: every operation on the main thread only; CfgR must exist (InitCfgR) while they run.

#include "app/launcher_view.h"
#include "group/comms_net_group.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rv {

inline constexpr int C_MapReOpenMaxFolders = 5;
inline constexpr int C_MapReOpenMaxFiles = 10;
// A map request unanswered for longer than this no longer stops a new one.
inline constexpr uint32_t C_MapRequestWaitMs = 12000;
inline constexpr uint32_t C_PlayModeLeaveWaitMs = 8000;
inline constexpr uint32_t C_CloseLeaveWaitMs = 5000;

inline const std::string C_NewPlayerName = "New player";

class T_Launcher {
public:
    explicit T_Launcher(T_LauncherView& View) : FView(View) {}
    ~T_Launcher();
    T_Launcher(const T_Launcher&) = delete;
    T_Launcher& operator=(const T_Launcher&) = delete;

    // --- life (launcher.cpp) ---

    // Applies CfgR: without a name asks for one; creates and joins the group on the first call with a name,
    // reconfigures it on later ones. Raises what creating or configuring the group raises.
    void ApplyCfgR();
    // Closing: every connection closed, the group left (at most C_CloseLeaveWaitMs).
    void E_CloseQuery();
    T_CommsNetGroup* Comms() const { return Lg_Comms.get(); }

    // --- players and chat (launcher_players.cpp) ---

    // The name field lost its focus: an empty name becomes "New player".
    void E_NameExit();
    // Commits Name as the player's name, reconfigures the group, saves and applies CfgR.
    void E_ChangeName(const std::string& Name);
    void E_RefreshMemberList();
    void E_OnJoin();
    void E_OnLeave();
    // Sends Text to every member, or with Private to the member of grid row SelectedRow (-1: none selected), and
    // echoes it.
    void E_SendMessage(const std::string& Text, bool Private, int SelectedRow);
    void E_OnMessage(const std::string& SenderName, const TStrings& MsgText);
    void E_ClearMessages();
    // Announces the current map when it exists.
    void B_NotifyMapClick();
    void E_OnFile(T_NgSession* Session, uint8_t PacketType, T_CommFileUpdateCmd& Cmd);
    // Part of a large packet from FromIp has arrived: while the map asked of that copy comes, the status panel
    // shows "Downloading map" and the percent received.
    void E_OnRxProgress(int64_t FromIp, uint32_t Received, uint32_t Total);
    void M_InternetPlayClick();
    void M_LanPlayClick();
    bool RetrievingMapInProgress() const { return FRetrievingMapInProgress; }

    // --- the game (game_launch.cpp) ---

    // Starts the game: a plain launch (empty map, not MultiPlayer), a map alone, or the map with the group.
    void LaunchMap(const std::string& MapFileName, bool MultiPlayer);
    // Lets Rock: tells the group, then launches the current map with the group (alone when nobody is on-line).
    void E_PlayMapClick();
    // Picks a map (WithDialog: through the map dialog, else the file placed by PlaceMapFileInDialog) and plays it
    // alone.
    void E_SinglePlayMap(bool WithDialog);
    void Eb_LaunchDuke3d() { LaunchMap(std::string(), false); }

    // --- maps (launcher_maps.cpp) ---

    // Found := the full path of the first file named MapFileName (any case) under CfgR's map folder, walking the
    // folder's files by name before each sub-folder in name order; MapFileSize 0 matches any size. Empty when
    // none is found (also for a missing or empty map folder). Blocks until the walk ends.
    void LocateMapFileName(const std::string& MapFileName, std::string& Found, int64_t MapFileSize);
    // Locates the map; when found it becomes the current multiplayer map, is saved and shown. Whether found.
    bool SetCurrentMap(const std::string& MapFn, int64_t MapFileSize);
    // Shows one space and the current map's file name.
    void DisplayMapFileName();
    // Chooses the current multiplayer map. WithDialog: through the map dialog (a cancel ends it); otherwise the
    // file placed by PlaceMapFileInDialog is taken as chosen.
    void E_OpenMap(bool WithDialog);
    // The name the map dialog holds, taken by E_OpenMap(false) and E_SinglePlayMap(false).
    void PlaceMapFileInDialog(const std::string& FileName) { FOpenMapFileName = FileName; }
    // A recent-menu item (its tag) was chosen: a folder opens the dialog there, a file is taken without it (the
    // current map, or played alone). Missing ones are reported and stay in the list; a tag outside the list does
    // nothing.
    void E_MpMapReOpen(int32_t Tag);
    void E_SpMapReOpen(int32_t Tag);
    // Add to a recent list (5 folders, 10 files), save CfgR and rebuild the menus.
    void MpAddMapFileToReOpenMenu(const std::string& FileName);
    void SpAddMapFileToReOpenMenu(const std::string& FileName);
    // Rebuilds both recent menus from CfgR's lists.
    void SetReOpenMenu();

private:
    void MapReOpen(const TStrings& List, int32_t Tag, std::string& CurrentPath, void (T_Launcher::*Open)(bool));
    void ReceiveMap(T_NgSession* Session, T_CommFileUpdateCmd& Cmd);
    void LeaveAndRejoin();

    T_LauncherView& FView;
    std::string FOpenMapFileName; // the map dialog's file name
    std::unique_ptr<T_CommsNetGroup> Lg_Comms;
    bool FRetrievingMapInProgress = false;
    uint32_t FRetrievingMapTime = 0;
    // The outstanding request: which map, asked of whom. Only its answer is stored.
    std::string FRequestedMap;
    std::string FRequestedFromUnitId;
    int64_t FRequestedFromIp = 0;
    int FShownPercent = -1; // the percent the status panel shows, -1 for none
};

} // namespace rv
