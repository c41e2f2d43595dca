#pragma once
// T_CommsNetGroup: the net group the players' copies talk in. On top of the membership of T_NetGroup it keeps one
// outgoing TCP session to every member (on the member's service port 1), accepts the members' own sessions on this
// copy's service port 1, and carries the player packets (group/player_messages.h) over them: chat, the notice of the
// chosen map, the request for a map file and the map file itself. Packets may arrive on either connection of a pair;
// the events always name the outgoing session, so that the owner answers on it.
//
// A member whose connected session ends, and whose session cannot be opened again (refused or timed out), is taken
// as gone: it leaves the member list as if it had sent its leave notice, so a copy that crashed is not counted.
//
// Map files: a crSendMap packet is compressed at level 9 on a worker thread, never on the main thread. The packet
// of the announced map is prepared as soon as it is announced and every request for it is served from those bytes
// (prepared again only when the file changes); a request for another map is compressed on a worker and sent when
// ready, if the session still exists.
//
// Threads: every operation and every event on the main thread.

#include "group/net_group.h"
#include "group/player_messages.h"
#include "net/server_session.h"
#include "net/tcp_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rv {

// An outgoing session to one member.
class T_NgSession : public TWS_TcpIpSession {
public:
    // No-delay on, keep-alive off, as every session of the group. Main thread.
    T_NgSession();

    int64_t MemberIpAddress = 0;
    std::string UnitId;
};

class T_NgSessionList : public TRV_ObjectList<T_NgSession> {
public:
    T_NgSession* Item(int Index) const { return Items(Index); }
};

// The two packet records: LgCommsSend is reused for every packet sent, LgCommsRx receives every packet.
class T_CommsCustomNetGroup : public T_NetGroup {
public:
    explicit T_CommsCustomNetGroup(const T_NetGroupCfg& Cfg, T_OnNetGroupJoinFailed OnNetGroupJoinFailed = {});
    ~T_CommsCustomNetGroup() override;

protected:
    std::unique_ptr<T_LgCommStream> LgCommsSend;
    std::unique_ptr<T_LgCommStream> LgCommsRx;
};

class T_CommsNetGroup;
using T_OnCommsEvent = std::function<void(T_CommsNetGroup* Sender)>;
using T_OnCommsCommand = std::function<void(T_NgSession* Session, int32_t Param)>;
using T_OnCommsFile = std::function<void(T_NgSession* Session, uint8_t PacketType, T_CommFileUpdateCmd& Cmd)>;
using T_OnCommsMessage =
    std::function<void(T_NgSession* Session, const std::string& SenderName, const TStrings& MsgText)>;

class T_CommsNetGroup : public T_CommsCustomNetGroup {
public:
    // The net group (not joined: call JoinGroup) and, when the configuration's service port 1 is not 0, the server
    // for the members' sessions on it (a port in use is not reported; the copy then has only its outgoing sessions).
    // OnNetGroupJoinFailed: as the net group's; the launcher's window gives none, a headless front end reports it.
    explicit T_CommsNetGroup(const T_NetGroupCfg& Cfg, T_OnNetGroupJoinFailed OnNetGroupJoinFailed = {});
    // Not inside one of its own events.
    ~T_CommsNetGroup() override;

    // Chat to every member with a session; nothing when there is none.
    void SendMsg(const std::string& Text);
    // Chat to the member's session; nothing when it has none.
    void SendMsg(const std::string& Text, const T_NetGroupMember& Member);
    // Announces the map (name, date and size) to every member with a session, and prepares its crSendMap packet in
    // the background. Nothing when MapPath is empty or the file is missing.
    void NotifyPlayersOfMap(const std::string& MapPath);
    // Asks the member of Session for a map file.
    void RequestMap(T_NgSession* Session, const std::string& MapName);
    // Sends a map file to the member of Session: at once when its packet is prepared and the file unchanged, else
    // when a worker has compressed it. Nothing when MapPath is empty or Session is null. Raises an error when the
    // file cannot be opened.
    void TransferMap(T_NgSession* Session, const std::string& MapPath);
    // Closes the server's client sessions and every outgoing session.
    void CloseAllConnections();

    // The outgoing session that belongs to Member (same UnitId, case-sensitive, and address), or nullptr.
    T_NgSession* SessionOfMember(const T_NetGroupMember& Member) const;
    const T_NgSessionList& Sessions() const { return NgSessionList; }

    T_OnCommsEvent OnJoinCommsLg;
    T_OnCommsEvent OnMemberListChanged;
    T_OnCommsEvent OnListChange; // a session ended
    T_OnCommsCommand OnCommand;
    // The item belongs to the group and is valid only during the event. A map (crSendMap) whose image is not the
    // size it announces (damaged, or past the 64 MiB bound on inflation) is not passed on.
    T_OnCommsFile OnFile;
    T_OnCommsMessage OnMessage; // SenderName empty when the sending session is unknown
    // A large packet is arriving from the copy at FromIp (MemberIpAddress form): Received of Total bytes so far.
    std::function<void(int64_t FromIp, uint32_t Received, uint32_t Total)> OnRxProgress;

protected:
    void DoMemberInfoChanged(T_NetGroupMember* Member) override;
    void DoMemberJoined(T_NetGroupMember* Member) override;
    void DoMemberLeft(T_NetGroupMember* Member) override;
    void DoJoin() override;

private:
    friend struct TCommsNetGroupSeam; // feeds received packets to the dispatch (tests, fuzzing)
    struct TImpl;

    // Sessions for the members that have none (Connect), then OnMemberListChanged.
    void UpdateMemberList(bool Connect);
    // A new outgoing session to Member on its service port 1, or nullptr (no port, no address, no start).
    T_NgSession* ConnectToMember(const T_NetGroupMember& Member);
    // The index of Member's session, searched from the last to the first; -1 when none.
    int NgSessionListIndexOfMember(const T_NetGroupMember& Member) const;
    void E_OnConnect(TWS_TcpIpSession* Session);
    void E_OnDisConnect(TWS_TcpIpSession* Session, bool& AndFree);
    bool E_OnDataRx(TWS_TcpIpSession* Session, TStream& Stream);
    // Every session of the group receives through these two.
    void HookReceive(TWS_TcpIpSession* Session);
    void E_OnClientConnect(TWS_ServerSession* Sender, TWS_TcpIpSession* Session);

    // Freed explicitly in the destructor: the server, the sessions, then this.
    std::unique_ptr<TImpl> FImpl;
    std::unique_ptr<TWS_ServerSession> ServerSession;
    T_NgSessionList NgSessionList;
};

} // namespace rv
