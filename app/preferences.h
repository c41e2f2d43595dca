#pragma once
// The rules behind the preferences, net group settings and shortcut dialogs, without windows: the Win32 dialogs
// (app/win/) show these working copies and ask the user what these classes tell them to ask.
//
// Every dialog edits a copy. Nothing reaches the caller's record unless the dialog is accepted (End(..., true)).
//
// Threads: main thread, like the dialogs.

#include "app/config_record.h"
#include "group/net_group_records.h"
#include "install/app_shortcuts.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rv {

// --- Preferences -------------------------------------------------------------------------------------------------

inline const std::string C_ConfirmLocalIpText = "About to set your IP address to the local IP address.  Confirm?";
inline const std::string C_ConfirmExternalIpText = "About to set your IP address to the external IP address.  Confirm?";
inline const std::string C_SelectFolderTitle = "Select Duke3d folder where ";

enum class TAddressPanel { Local, External };
enum class TPrefList { MsgHistory, SpMaps, MpMaps };

// The preferences' working record and the two address panels.
class T_PrefEdit {
public:
    T_PrefEdit();

    // The working record (NewCfgR): the dialog's controls show and edit it.
    T_ConfigRec& NewCfgR() { return FNewCfgR; }
    // What the two address panels show: this machine's address and the external one (empty until known).
    std::string LocalIp;
    std::string ExternalIp;

    // Starts an edit: the working record := a copy of Cfg; an empty address takes the local one.
    void Begin(T_ConfigRec& Cfg);
    // The question a click on Panel asks, or "" when the click changes nothing: the panel already shows the
    // working address, or shows nothing at all (an external address not known yet must not blank the address).
    std::string AddressQuestion(TAddressPanel Panel) const;
    // The user confirmed: the working address := the panel's text.
    void TakeAddress(TAddressPanel Panel);
    TStrings& List(TPrefList Which);
    // The folder browser's answer for a folder field: the picked folder, or the field's text when cancelled.
    static std::string PickedFolder(const std::string& FieldText, const std::string& Picked);
    // OK: an empty map folder becomes the install folder.
    void Accept();
    // Ends the edit: when Accepted, Cfg := a copy of the working record. Returns Accepted.
    bool End(T_ConfigRec& Cfg, bool Accepted);

private:
    const std::string& PanelText(TAddressPanel Panel) const;
    TRV_Constructed<T_ConfigRec> FNewCfgR;
};

// --- Net group settings ------------------------------------------------------------------------------------------

inline const std::string C_DataModifiedText = "Data has been modified, save?";
inline const std::string C_HostResolvedText = "The host name resolved O.K. to ";
inline const std::string C_HostUnknownText = "The host name does not exist";
inline const std::string C_PortNotApplicable = "N/A";
// The message time-out, in seconds: more than 3, at most 80.
inline constexpr uint16_t C_MinMsgTimeOut = 4;
inline constexpr uint16_t C_MaxMsgTimeOut = 80;

// Which host panel shows (they share one place on the tab; at most one is visible).
struct THostPanels {
    bool HostName = false;
    bool HostIp = false;
    bool operator==(const THostPanels&) const = default;
};
THostPanels HostPanelsFor(T_NetGroupSearchMethod Method);

// Where the focus goes when the dialog shows.
enum class TNetGroupFocus { HostIp, HostName, GroupId };
TNetGroupFocus ShowModalFocus(THostPanels Panels);

// How a close request ends.
enum class TCloseOutcome { Accepted, Cancelled, Stay };
// Accepted closes as accepted; an unchanged copy closes as asked without a question; otherwise Ask (returning an
// idYes/idNo/idCancel button of foundation/message_box.h) decides: Yes accepts, No cancels, anything else stays.
TCloseOutcome NetGroupCloseQuery(bool Accepted, bool Unchanged, const std::function<int(const std::string&)>& Ask);

// Port fields: "N/A" for 0. Parsing takes "N/A" (any case), an empty text or 0 as 0, and 1 to 65535 as digits
// (blanks around them allowed); false, Port untouched, for anything else.
std::string PortText(uint16_t Port);
bool ParsePortText(const std::string& Text, uint16_t& Port);
// The host address field: dotted, empty for 0. Parsing takes an empty text as 0; false for a malformed address.
std::string HostIpText(T_NumericIpAddress Ip);
bool ParseHostIpText(const std::string& Text, T_NumericIpAddress& Ip);
// The time-out field. A number below 4 (a negative one too) is taken as 4 and one above 80 as 80: the field then
// shows what was taken. False, TimeOut untouched, for a text that is not a number (the field shows the stored
// value again).
bool ParseTimeOutText(const std::string& Text, uint16_t& TimeOut);

// The net group dialog's two copies.
class T_NetGroupEdit {
public:
    T_NetGroupEdit();

    // The working copy (LgCfgR), bound to the controls, and the reference copy (OrigCfg).
    T_NetGroupCfg& LgCfgR() { return FLgCfgR; }
    T_NetGroupCfg& OrigCfg() { return FOrigCfg; }

    // Both copies := Cfg; a non-empty ClassName then goes into the working copy only, so a dialog that would
    // change the class counts as modified.
    void Begin(T_NetGroupCfg& Cfg, const std::string& ClassName);
    void SetSearchMethod(T_NetGroupSearchMethod Method) { FLgCfgR.sT.NetGroupSearchMethod = Method; }
    THostPanels Panels() const { return HostPanelsFor(FLgCfgR.sT.NetGroupSearchMethod); }
    // The working copy writes the same bytes as the reference copy.
    bool Unchanged();
    // Ends the edit: when Accepted, Cfg := a copy of the working copy. Returns Accepted.
    bool End(T_NetGroupCfg& Cfg, bool Accepted);

private:
    TRV_Constructed<T_NetGroupCfg> FLgCfgR;
    TRV_Constructed<T_NetGroupCfg> FOrigCfg;
};

// --- Shortcut frame ----------------------------------------------------------------------------------------------

struct TCheckBoxState {
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
    bool operator==(const TCheckBoxState&) const = default;
};

struct TShortCutBoxes {
    TCheckBoxState Desktop, StartUp, StartMenu, QuickLaunch, SystemTray;
    bool operator==(const TShortCutBoxes&) const = default;
};

// The boxes as the frame shows a record: start-up enabled only when offered, system tray visible only when
// offered (a ticked tray ticks start-up), quick launch enabled and shown only when its folder exists; then
// StartUpChanged.
TShortCutBoxes ShortCutBoxesFor(const T_AppShortCutsRec& R);
// "Start up" clicked: the system tray box is enabled exactly when start-up is ticked, and unticked with it.
void StartUpChanged(TShortCutBoxes& Boxes);
// The record that applying the boxes asks for: Old with the four shortcuts taken from their boxes and the tray
// start-up from its box when visible (false when hidden).
T_AppShortCutsRec AssignedShortCuts(const T_AppShortCutsRec& Old, const TShortCutBoxes& Boxes);

} // namespace rv
