#pragma once
// What the launcher's logic needs from a front end: the Win32 main window and tolvane-cli each implement it.
// Every call comes on the main thread.

#include "app/reopen_menu.h"
#include "group/net_group_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

enum class T_ReOpenKind { MultiPlayer, SinglePlayer };

// One data row of the player grid, as its two cells show it.
struct T_PlayerRow {
    std::string Name; // a space, then the player's name
    std::string Ip;   // a space, then the dotted address
};

class T_LauncherView {
public:
    virtual ~T_LauncherView() = default;

    // The map panel's text (P_MapFileName).
    virtual void ShowMapFileName(const std::string& Text) = 0;
    // An error box with one OK button; returns once the user has answered.
    virtual void ShowErrorBox(const std::string& Text) = 0;
    // A confirmation box with OK and Cancel; true for OK.
    virtual bool ConfirmBox(const std::string& Text) = 0;
    // The map dialog (D_OpenMap), opened in InitialFolder with its first filter selected. True with FileName set
    // to the chosen file's full path; false when cancelled.
    virtual bool ChooseMapFile(const std::string& InitialFolder, std::string& FileName) = 0;
    // A recent-map menu was rebuilt; the view shows Menu from now on.
    virtual void ShowReOpenMenu(T_ReOpenKind Kind, const T_ReOpenMenu& Menu) = 0;
    // The map-notice button (B_NotifyMap) may be used from now on.
    virtual void EnableNotifyMap() = 0;

    // The name field shows the player's name again.
    virtual void ShowPlayerName(const std::string& Name) = 0;
    // The status panel (P_Status).
    virtual void ShowStatus(const std::string& Text) = 0;
    // The player grid's data rows under its header row (an empty list: one empty row); the selection is cleared.
    virtual void ShowPlayers(const std::vector<T_PlayerRow>& Rows) = 0;
    // A chat line: From, ": ", Text. Own: this player's own line echoed.
    virtual void AddChatLine(const std::string& From, const std::string& Text, bool Own) = 0;
    virtual void ClearChat() = 0;
    // The Options menu's check marks: Internet play or LAN play.
    virtual void ShowPlayMode(bool Internet) = 0;
    // The net group settings dialog for Internet play (member-name panel hidden). True when accepted, with Cfg
    // edited.
    virtual bool EditNetGroupConfig(T_NetGroupCfg& Cfg) = 0;

    // What happened without a control of its own; a window shows nothing more, a headless front end reports it.
    virtual void GroupJoined() {}
    // Joining failed: "Joining Net Group <group> failed: <reason>". The window shows nothing.
    virtual void JoinFailed(const std::string& Text) { (void)Text; }
    virtual void GroupLeft() {}
    virtual void CurrentMapShown(const std::string& Path) { (void)Path; }
    virtual void MapNoticeReceived(const std::string& From, const std::string& Map, int64_t Size) {
        (void)From, (void)Map, (void)Size;
    }
    // Path: the file sent, or empty when none was.
    virtual void MapRequested(const std::string& From, const std::string& Map, const std::string& Path) {
        (void)From, (void)Map, (void)Path;
    }
    virtual void MapStored(const std::string& Path, int64_t Size) { (void)Path, (void)Size; }
    // A map file that was not stored (not asked for, a bad name, damaged, or the write failed).
    virtual void MapRefused(const std::string& From, const std::string& Map, const std::string& Reason) {
        (void)From, (void)Map, (void)Reason;
    }
    virtual void GameLaunched(const std::string& CommandLine, const std::string& Folder) {
        (void)CommandLine, (void)Folder;
    }
};

} // namespace rv
