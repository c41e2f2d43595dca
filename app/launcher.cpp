// T_Launcher: the communicating net group's life and the handlers the launcher gives it.
#include "app/launcher.h"

#include "app/config_record.h"
#include "foundation/thread_contract.h"

namespace rv {

T_Launcher::~T_Launcher() = default;

void T_Launcher::ApplyCfgR() {
    RV_ASSERT_MAIN_THREAD();
    // Without a name, no group is created or reconfigured; a later call with a name goes on from
    // here.
    if (CfgR->NetGroupCfgR.UnitId.empty()) {
        FView.ShowStatus("Enter your name");
        return;
    }
    if (Lg_Comms) {
        Lg_Comms->Configure(CfgR->NetGroupCfgR);
        return;
    }
    FView.ShowStatus("Searching");
    // The group is created only on the first call with a name. A join failure reaches the view
    // through the constructor's callback.
    Lg_Comms = std::make_unique<T_CommsNetGroup>(
        CfgR->NetGroupCfgR, [this](T_NetGroup*, const std::string& Text) { FView.JoinFailed(Text); });
    Lg_Comms->OnMessage = [this](T_NgSession*, const std::string& SenderName, const TStrings& MsgText) {
        E_OnMessage(SenderName, MsgText);
    };
    Lg_Comms->OnFile = [this](T_NgSession* Session, uint8_t PacketType, T_CommFileUpdateCmd& Cmd) {
        E_OnFile(Session, PacketType, Cmd);
    };
    Lg_Comms->OnJoinCommsLg = [this](T_CommsNetGroup*) { E_OnJoin(); };
    Lg_Comms->OnLeave = [this](T_NetGroup*) { E_OnLeave(); };
    Lg_Comms->OnMemberListChanged = [this](T_CommsNetGroup*) { E_RefreshMemberList(); };
    Lg_Comms->OnRxProgress = [this](int64_t FromIp, uint32_t Received, uint32_t Total) {
        E_OnRxProgress(FromIp, Received, Total);
    };
    // JoinGroup is called only after every handler has been set on the new group.
    Lg_Comms->JoinGroup();
}

void T_Launcher::E_CloseQuery() {
    RV_ASSERT_MAIN_THREAD();
    if (!Lg_Comms) return;
    // Connections are closed before the group is left.
    Lg_Comms->CloseAllConnections();
    Lg_Comms->LeaveGroup(C_CloseLeaveWaitMs);
}

} // namespace rv
