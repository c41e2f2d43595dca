// T_Launcher: the player's name, the player list, chat, map notices and requests, the received map, and the
// choice between LAN and Internet play.
#include "app/launcher.h"

#include "app/config_record.h"
#include "app/file_find.h"
#include "app/map_store.h"
#include "foundation/thread_contract.h"
#include "foundation/tick_count.h"
#include "net/socket_primitives.h"
#include "stream/app_files.h"

namespace rv {

namespace {

// Status text shown after a join without a name clash, and again once a requested map answer
// arrives.
const char* const C_OnLineText = "On-Line";

// Gives "" when there is no session, so the view's notices never dereference a null session.
std::string SenderOf(const T_NgSession* Session) { return Session ? Session->UnitId : std::string(); }

} // namespace

// Fills in C_NewPlayerName only when the name field was left empty. The record is not written
// here.
void T_Launcher::E_NameExit() {
    RV_ASSERT_MAIN_THREAD();
    if (!CfgR->NetGroupCfgR.UnitId.empty()) return;
    CfgR->NetGroupCfgR.UnitId = C_NewPlayerName;
    FView.ShowPlayerName(CfgR->NetGroupCfgR.UnitId);
}

// The name goes into the record before Configure, so the group is configured with it. If Configure
// throws, the old name is restored and the exception passes on, and the record is neither written
// nor applied. With no Lg_Comms the name is kept unchecked.
void T_Launcher::E_ChangeName(const std::string& Name) {
    RV_ASSERT_MAIN_THREAD();
    const std::string previous = CfgR->NetGroupCfgR.UnitId;
    CfgR->NetGroupCfgR.UnitId = Name;
    try {
        if (Lg_Comms) Lg_Comms->Configure(CfgR->NetGroupCfgR);
    } catch (...) {
        // A name the group refuses (too long for a broadcast) is not kept: the record says what the group uses.
        CfgR->NetGroupCfgR.UnitId = previous;
        throw;
    }
    WriteCfgR();
    ApplyCfgR();
}

// Rows follow the member list's order, so grid row n (after the header) is member n-1, which
// E_SendMessage relies on.
void T_Launcher::E_RefreshMemberList() {
    RV_ASSERT_MAIN_THREAD();
    if (!Lg_Comms) return;
    std::vector<T_PlayerRow> rows;
    const T_NetGroupMemberList& members = Lg_Comms->Members();
    for (int i = 0; i < members.Count(); ++i) {
        const T_NetGroupMember* m = members.Item(i);
        // Appended: operator+ on a literal trips a false -Wrestrict of mingw's g++ 12.
        T_PlayerRow row{std::string(1, ' '), std::string(1, ' ')};
        row.Name += m->UnitId;
        row.Ip += WS_IpToStr(static_cast<T_NumericIpAddress>(m->sT.MemberIpAddress));
        rows.push_back(std::move(row));
    }
    FView.ShowPlayers(rows);
}

// IdentityClash picks the status text; without Lg_Comms the plain on-line text shows.
void T_Launcher::E_OnJoin() {
    RV_ASSERT_MAIN_THREAD();
    FView.ShowStatus(Lg_Comms && Lg_Comms->IdentityClash() ? "On-Line: duplicate name" : C_OnLineText);
    FView.GroupJoined();
}

void T_Launcher::E_OnLeave() {
    RV_ASSERT_MAIN_THREAD();
    FView.ShowPlayers({});
    FView.GroupLeft();
}

// For a private message, a row number of 1 means member 0 and a row number of 0 is the header, so
// it is refused. Own lines are echoed only after SendMsg returns, so a send that throws shows
// nothing.
void T_Launcher::E_SendMessage(const std::string& Text, bool Private, int SelectedRow) {
    RV_ASSERT_MAIN_THREAD();
    if (!Lg_Comms) return;
    if (Private) {
        const int index = SelectedRow - 1; // the header row
        if (index < 0 || index >= Lg_Comms->Members().Count())
            return FView.ShowErrorBox("A player must be selected");
        Lg_Comms->SendMsg(Text, *Lg_Comms->Members().Item(index));
    } else {
        Lg_Comms->SendMsg(Text);
    }
    FView.AddChatLine(CfgR->NetGroupCfgR.UnitId, Text, true);
}

// Only the first line of a received message reaches the chat.
void T_Launcher::E_OnMessage(const std::string& SenderName, const TStrings& MsgText) {
    RV_ASSERT_MAIN_THREAD();
    if (!MsgText.empty()) FView.AddChatLine(SenderName, MsgText.front(), false);
}

void T_Launcher::E_ClearMessages() {
    RV_ASSERT_MAIN_THREAD();
    FView.ClearChat();
}

// A notice goes out only for a current map that still exists on disk.
void T_Launcher::B_NotifyMapClick() {
    RV_ASSERT_MAIN_THREAD();
    if (Lg_Comms && !CfgR->CurrentMapFileName.empty() && FileIsThere(CfgR->CurrentMapFileName))
        Lg_Comms->NotifyPlayersOfMap(CfgR->CurrentMapFileName);
}

// Progress counts only while a map request is pending and comes from the member asked. A final
// packet (Received at or above Total) is left to ReceiveMap.
void T_Launcher::E_OnRxProgress(int64_t FromIp, uint32_t Received, uint32_t Total) {
    RV_ASSERT_MAIN_THREAD();
    if (!FRetrievingMapInProgress || Total == 0 || Received >= Total ||
        !MemberIpIs(FRequestedFromIp, static_cast<T_NumericIpAddress>(FromIp)))
        return;
    // The product is taken in 64 bits, because Received near 50,000,000 times 100 would pass 32
    // bits. For example, 3 of 8 gives 300 / 8 = 37.
    const int percent = static_cast<int>(uint64_t{Received} * 100 / Total);
    // The status is redrawn only when the whole percent changes.
    if (percent == FShownPercent) return;
    FShownPercent = percent;
    FView.ShowStatus("Downloading map " + std::to_string(percent) + "%");
}

// ccSelectMap is a peer's notice of its current map, ccSendMap is a peer asking this copy for a
// map, and crSendMap is the reply that carries a file.
void T_Launcher::E_OnFile(T_NgSession* Session, uint8_t PacketType, T_CommFileUpdateCmd& Cmd) {
    RV_ASSERT_MAIN_THREAD();
    switch (PacketType) {
    case ccSelectMap: {
        FView.MapNoticeReceived(SenderOf(Session), Cmd.MapName, Cmd.sT.MapFileSize);
        // Only a name that could be stored is worth asking for; and without a session there is nobody to ask.
        if (!IsPlainMapFileName(Cmd.MapName)) return;
        // The map is already here: it becomes current and nothing is requested.
        if (SetCurrentMap(Cmd.MapName, Cmd.sT.MapFileSize)) return;
        // A request older than C_MapRequestWaitMs counts as lost, so a new notice may ask again.
        if (FRetrievingMapInProgress && TickCount32() - FRetrievingMapTime > C_MapRequestWaitMs)
            FRetrievingMapInProgress = false;
        // A request needs none pending, a session to ask, comms, an existing map folder, and a
        // non-empty Duke3dMultiPlayMaps setting.
        if (FRetrievingMapInProgress || !Session || !Lg_Comms || !DirectoryExists(CfgR->Duke3dMapFolder) ||
            CfgR->Duke3dMultiPlayMaps.empty())
            return;
        FView.ShowStatus("Downloading map");
        // Set to -1 so that even 0% is shown on the first progress call.
        FShownPercent = -1;
        FRetrievingMapInProgress = true;
        FRetrievingMapTime = TickCount32();
        // Name, unit id and address are kept so that ReceiveMap and E_OnRxProgress accept only
        // this member's answer for this map.
        FRequestedMap = Cmd.MapName;
        FRequestedFromUnitId = Session->UnitId;
        FRequestedFromIp = Session->MemberIpAddress;
        // StoreReceivedMap refuses a missing folder, so it is created before the reply can arrive.
        ForceDirectories(CfgR->MpSharedMapFolder());
        Lg_Comms->RequestMap(Session, Cmd.MapName);
        return;
    }
    // A request for the current map (name compared case-blind) is served from its stored path; any
    // other map is searched for with any size.
    case ccSendMap: {
        std::string path;
        if (!Lg_Comms || !Session || !IsPlainMapFileName(Cmd.MapName)) {
            // Only maps are served: a peer cannot fetch other files by naming them.
        } else if (UpperCaseAscii(Cmd.MapName) == UpperCaseAscii(ExtractFileName(CfgR->CurrentMapFileName))) {
            path = CfgR->CurrentMapFileName;
        } else {
            LocateMapFileName(Cmd.MapName, path, 0);
        }
        if (!path.empty()) {
            try {
                Lg_Comms->TransferMap(Session, path);
            } catch (const std::exception&) {
                // A transfer that throws is reported to the view as nothing sent.
                path.clear();
            }
        }
        FView.MapRequested(SenderOf(Session), Cmd.MapName, path);
        return;
    }
    case crSendMap:
        return ReceiveMap(Session, Cmd);
    default:
        return;
    }
}

// Checks that the reply matches the pending request, checks its size, stores it, and makes it the
// current map.
void T_Launcher::ReceiveMap(T_NgSession* Session, T_CommFileUpdateCmd& Cmd) {
    const std::string from = SenderOf(Session);
    // Only the answer to this copy's own request, from the member it asked, for the map it asked for.
    const bool asked = FRetrievingMapInProgress && Session && Session->UnitId == FRequestedFromUnitId &&
                       Session->MemberIpAddress == FRequestedFromIp &&
                       UpperCaseAscii(Cmd.MapName) == UpperCaseAscii(FRequestedMap);
    // A stray or unasked file is refused and leaves a pending request alone.
    if (!asked) return FView.MapRefused(from, Cmd.MapName, "not requested");
    // The request ends with any matching answer, even a damaged one, so the next notice may ask
    // again.
    FRetrievingMapInProgress = false;
    FView.ShowStatus(C_OnLineText);
    const int64_t size = Cmd.MapFileImage.GetSize();
    // A declared size of 0 skips the check. For example, declared 1000 with 900 received is
    // refused as "damaged: 900 bytes of 1000".
    if (Cmd.sT.MapFileSize > 0 && Cmd.sT.MapFileSize != size)
        return FView.MapRefused(from, Cmd.MapName, "damaged: " + std::to_string(size) + " bytes of " +
                                                       std::to_string(Cmd.sT.MapFileSize));
    std::string error;
    const std::string target = StoreReceivedMap(CfgR->MpSharedMapFolder(), Cmd.MapName, Cmd.MapFileImage.Memory(),
                                                size, Cmd.sT.MapDateTime, &error);
    if (target.empty()) return FView.MapRefused(from, Cmd.MapName, error);
    // The stored path may carry a numbered name such as "_001", not the name asked for.
    CfgR->CurrentMapFileName = target;
    WriteCfgR();
    DisplayMapFileName();
    FView.MapStored(target, size);
}

// Callers check Lg_Comms first. The record is written, the group left (waiting up to
// C_PlayModeLeaveWaitMs), reconfigured and rejoined, in that order, so the new search method takes
// effect.
void T_Launcher::LeaveAndRejoin() {
    WriteCfgR();
    Lg_Comms->LeaveGroup(C_PlayModeLeaveWaitMs);
    Lg_Comms->Configure(CfgR->NetGroupCfgR);
    Lg_Comms->JoinGroup();
}

// A copy preset to member-address search is edited. Declining either box leaves the record, the
// menu marks and the group untouched.
void T_Launcher::M_InternetPlayClick() {
    RV_ASSERT_MAIN_THREAD();
    if (!Lg_Comms) return;
    if (!FView.ConfirmBox("Enter the IP address of another player")) return;
    TRV_Constructed<T_NetGroupCfg> newCfg;
    newCfg.Assign(&CfgR->NetGroupCfgR);
    newCfg.sT.NetGroupSearchMethod = ngsMemberIp;
    if (!FView.EditNetGroupConfig(newCfg)) return;
    CfgR->NetGroupCfgR.Assign(&newCfg);
    FView.ShowPlayMode(true);
    LeaveAndRejoin();
}

// The LAN mark is shown even when LAN is already in use; the group is rejoined only when the
// method actually changes.
void T_Launcher::M_LanPlayClick() {
    RV_ASSERT_MAIN_THREAD();
    if (!Lg_Comms) return;
    FView.ShowPlayMode(false);
    if (CfgR->NetGroupCfgR.sT.NetGroupSearchMethod == ngsUdp) return;
    CfgR->NetGroupCfgR.sT.NetGroupSearchMethod = ngsUdp;
    LeaveAndRejoin();
}

} // namespace rv
