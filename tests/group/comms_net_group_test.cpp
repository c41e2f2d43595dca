// T_CommsNetGroup over real loopback sockets. The group under test is this host; its members are played by the
// test from 127.0.0.2 and up: each has a service port (a server of the test that keeps what arrives and can answer
// on the connection it accepted) and sends its own packets from its address. Two real groups talk to each other
// once this host's list of addresses leaves out 127.0.0.1, which then stands for the other copy.

#include "group/comms_net_group.h"

#include "foundation/errors.h"
#include "foundation/file_times.h"
#include "group/comms_net_group_internal.h"
#include "net/packet_framing.h"
#include "net/socket_primitives_internal.h"
#include "stream/zlib_framing.h"
#include "tests/group/group_test_support.h"
#include "tests/group/synthetic_map.h"
#include "tests/net/net_test_support.h"
#include "tests/test_support.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using group_testing::Lo;
using group_testing::TInfoSink;
using group_testing::TRawUdp;
using testing_support::PumpUntil;

namespace {

// Copies the stream's whole content, Size bytes from its memory, whatever its position.
std::string Bytes(rv::TMemoryStream& M) {
    return std::string(reinterpret_cast<const char*>(M.Memory()), static_cast<size_t>(M.Size()));
}

// Makes any type word carry a chat item when its low byte says ccMessage: a receiver that dispatched on the low
// byte alone would take such a packet as chat.
class TAnyTypeStream : public rv::T_LgCommStream {
protected:
    // Only the low byte is tested, so a type word such as 0x0102 also gets a chat item. Every
    // other type falls back to the base stream.
    std::unique_ptr<rv::TRV_SmartStream> CreateMultiStreamItem(uint16_t V) override {
        if ((V & 0xFF) == rv::ccMessage) return std::make_unique<rv::T_LgCommMessage>();
        return rv::T_LgCommStream::CreateMultiStreamItem(V);
    }
};

// When Type yields no chat item, the text is dropped and the packet carries only its type.
std::string ChatPacket(const std::string& Text, uint16_t Type = rv::ccMessage) {
    rv::TRV_Constructed<TAnyTypeStream> p;
    p.SetStreamItemType(Type);
    if (auto* m = p.ItemAs<rv::T_LgCommMessage>()) m->MsgText = {Text};
    rv::TMemoryStream out;
    p.SaveToStream(out);
    return Bytes(out);
}

// Type must make a T_CommFileUpdateCmd: the item is used without a null check.
std::string FilePacket(uint8_t Type, const std::string& Name, const std::vector<uint8_t>& Image = {}) {
    rv::TRV_Constructed<rv::T_LgCommStream> p;
    p.SetStreamItemType(Type);
    auto* c = p.ItemAs<rv::T_CommFileUpdateCmd>();
    c->MapName = Name;
    c->MapFileImage.WriteBuffer(Image.data(), static_cast<int64_t>(Image.size()));
    c->MapFileImage.SetPosition(0);
    rv::TMemoryStream out;
    p.SaveToStream(out);
    return Bytes(out);
}

// Param is set only when the type's item has one, so a bare ccCmd is logged as "cmd 0".
std::string CommandPacket(uint8_t Type, int32_t Param = 0) {
    rv::TRV_Constructed<rv::T_LgCommStream> p;
    p.SetStreamItemType(Type);
    if (auto* c = p.ItemAs<rv::T_LgCommCmdWithParam>()) c->Param = Param;
    rv::TMemoryStream out;
    p.SaveToStream(out);
    return Bytes(out);
}

// A received packet, read back.
struct TGot {
    // Keeps its initial value when the bytes do not read as a packet, as with the "not a record"
    // case.
    uint16_t Type = 0xFFFF;
    std::string Text;     // chat
    std::string MapName;  // map packets
    std::string Image;
    double MapDateTime = 0;
    int64_t MapFileSize = 0;
    std::string Raw;
};

// Fills only the fields whose item type the packet carries. The raw bytes are kept so tests can
// compare two serialisations.
TGot Decode(const std::string& Raw) {
    TGot g;
    g.Raw = Raw;
    rv::TRV_Constructed<rv::T_LgCommStream> p;
    rv::TRV_BlockMemoryStream in(Raw.data(), static_cast<int64_t>(Raw.size()));
    if (!p.ReadFromStream(in)) return g;
    g.Type = p.StreamItemType();
    if (auto* m = p.ItemAs<rv::T_LgCommMessage>(); m && !m->MsgText.empty()) g.Text = m->MsgText[0];
    if (auto* c = p.ItemAs<rv::T_CommFileUpdateCmd>()) {
        g.MapName = c->MapName;
        g.Image = Bytes(c->MapFileImage);
        g.MapDateTime = c->sT.MapDateTime;
        g.MapFileSize = c->sT.MapFileSize;
    }
    return g;
}

// The service port of a member played by the test: keeps every packet that arrives and the sessions it
// accepted, on which it can answer.
struct TPeerService {
    // Listens on port 0 and reads the chosen port back through Port(). It throws when listening
    // fails, so a test never runs without its peer.
    TPeerService() {
        Server.OnClientConnect = [this](rv::TWS_ServerSession*, rv::TWS_TcpIpSession* S) {
            Accepted.push_back(S);
            ++AcceptCount;
            S->OnData = [this](rv::TWS_TcpIpSession*, const uint8_t* Data, uint32_t Len) {
                Packets.push_back(Decode(std::string(reinterpret_cast<const char*>(Data), Len)));
                return true;
            };
        };
        // Removes an ended session, so Answer never sends on a connection that is gone.
        Server.OnClientDisConnect = [this](rv::TWS_ServerSession*, rv::TWS_TcpIpSession* S) { std::erase(Accepted, S); };
        if (!Server.StartServerSession(0)) throw std::runtime_error("the peer does not listen");
    }
    uint16_t Port() const { return Server.ServerPort(); }
    int Count(uint16_t Type) const {
        int n = 0;
        for (const TGot& g : Packets) n += g.Type == Type;
        return n;
    }
    // Sends on the connection the group opened to this service.
    bool Answer(const std::string& Payload) {
        // Answers on the most recently accepted connection. It returns false while the group has
        // none open.
        return !Accepted.empty() && Accepted.back()->SessionSend(Payload.data(), static_cast<uint32_t>(Payload.size()));
    }
    rv::TWS_ServerSession Server{true, false};
    std::vector<rv::TWS_TcpIpSession*> Accepted;
    int AcceptCount = 0;
    std::vector<TGot> Packets;
};

// One group under test and its events in order.
struct TRig {
    TRig(const std::string& Unit = "Me") {
        Cfg.GroupId = "G";
        Cfg.ClassId = "Launcher";
        Cfg.UnitId = Unit;
        Cfg.sT.UdpPort = net_testing::FreeUdpPort();
        Cfg.sT.InfoReplyPort = net_testing::FreeTcpPort();
        Cfg.sT.MsgTimeOut = 1; // a reconnection has 1 s
        Cfg.sT.TcpIpServices = rv::MakeServices(net_testing::FreeTcpPort(), 0);
        G = std::make_unique<rv::T_CommsNetGroup>(Cfg);
        G->UdpLink->SetBroadcastAddr(rv::WS_MakeSockAddr(Lo(1), Searches.Port()));
        G->OnMemberLeave = [this](rv::T_NetGroup*, rv::T_NetGroupMember* M) { Log.push_back("-" + M->UnitId); };
        G->OnMemberListChanged = [this](rv::T_CommsNetGroup*) { Log.push_back("list"); };
        G->OnListChange = [this](rv::T_CommsNetGroup*) { Log.push_back("ended"); };
        G->OnJoinCommsLg = [this](rv::T_CommsNetGroup*) { Log.push_back("joined"); };
        G->OnMessage = [this](rv::T_NgSession* S, const std::string& Name, const rv::TStrings& Text) {
            Log.push_back("msg " + Name + ":" + (Text.empty() ? "" : Text[0]));
            Senders.push_back(S);
        };
        G->OnCommand = [this](rv::T_NgSession* S, int32_t Param) {
            Log.push_back("cmd " + std::to_string(Param));
            Senders.push_back(S);
        };
        G->OnFile = [this](rv::T_NgSession* S, uint8_t Type, rv::T_CommFileUpdateCmd& C) {
            Log.push_back("file " + std::to_string(Type) + " " + C.MapName);
            Senders.push_back(S);
        };
        G->JoinGroup();
    }
    // The service port is the low word of TcpIpServices, the first value given to MakeServices.
    uint16_t ServicePort() const { return rv::LoWord(Cfg.sT.TcpIpServices); }
    // Member Unit at 127.0.0.<Last> joins, with its service port; returns once its session is up.
    void AddMember(uint8_t Last, const std::string& Unit, uint16_t ServicePort, bool WaitConnected = true) {
        // Sends a join reply from 127.0.0.<Last> to the group's info-reply port, naming Answers'
        // port and the member's service port. The member is expected to be listed as soon as the
        // send returns. A service port of 0 gives no session, so such callers pass false to skip
        // the wait.
        ASSERT_TRUE(group_testing::SendPacketFrom(
            Lo(Last), G->InfoReplyPort(),
            group_testing::GroupMessage(rv::ngmtJoinReply, "Launcher", Unit, Answers.Port(), ServicePort)));
        ASSERT_TRUE(Member(Lo(Last)));
        if (!WaitConnected) return;
        ASSERT_TRUE(PumpUntil([&] {
            rv::T_NgSession* s = G->SessionOfMember(*Member(Lo(Last)));
            return s && s->Status() == rv::ssConnected;
        }));
    }
    // Returns nullptr when no member has that address.
    rv::T_NetGroupMember* Member(rv::T_NumericIpAddress A) const {
        const int i = G->Members().IndexOfIp(A);
        return i < 0 ? nullptr : G->Members().Item(i);
    }
    rv::T_NgSession* SessionAt(uint8_t Last) const {
        rv::T_NetGroupMember* m = Member(Lo(Last));
        return m ? G->SessionOfMember(*m) : nullptr;
    }
    // Counts log entries equal to Entry exactly.
    size_t Logged(const std::string& Entry) const { return static_cast<size_t>(std::count(Log.begin(), Log.end(), Entry)); }

    rv::TRV_Constructed<rv::T_NetGroupCfg> Cfg;
    // Receives the group's broadcasts on 127.0.0.1.
    TRawUdp Searches{Lo(1)};
    TInfoSink Answers;
    std::unique_ptr<rv::T_CommsNetGroup> G;
    std::vector<std::string> Log;
    std::vector<rv::T_NgSession*> Senders;
};

// A file of the test with map-like content.
std::string MakeMap(const std::string& Dir, const std::string& Name, size_t Size, uint32_t Seed = 1) {
    // Different seeds give different content at the same size, which the change test needs.
    const std::vector<uint8_t> image = synthetic_map::MapImage(Size, Seed);
    const std::string path = Dir + Name;
    testing_support::WriteFile(path, std::string(image.begin(), image.end()));
    return path;
}

// Holds every map worker at its start until released. The state is shared with the hook, which each worker
// copies: a worker that leaves the hook after the gate is gone still finds it.
class TWorkerGate {
public:
    // Each worker that reaches the hook counts itself in Entered, then waits on Changed until Open
    // is set.
    TWorkerGate() {
        rv::detail::SetMapWorkerTestHook([state = FState] {
            std::unique_lock<std::mutex> lock(state->Lock);
            ++state->Entered;
            state->Changed.wait(lock, [&] { return state->Open; });
        });
    }
    // Clears the hook first so no new worker is held, then opens the gate to release any worker
    // already waiting.
    ~TWorkerGate() {
        rv::detail::SetMapWorkerTestHook({});
        Open();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Open = true;
        FState->Changed.notify_all();
    }
    int Entered() {
        std::lock_guard<std::mutex> lock(FState->Lock);
        return FState->Entered;
    }

private:
    struct TState {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Open = false;
        int Entered = 0;
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// Waits up to 20 s, pumping the main loop, until no map worker is alive.
bool WorkersDone() {
    return PumpUntil([] { return rv::detail::LiveMapWorkers().load() == 0; }, 20000);
}

// 127.0.0.1 is not one of this host's addresses for the object's life: it stands for the other copy.
class TLoopbackIsAnotherHost {
public:
    TLoopbackIsAnotherHost() {
        std::vector<rv::T_NumericIpAddress> others = rv::WS_LocalAddresses();
        std::erase(others, Lo(1));
        if (others.empty()) others.push_back(rv::WS_IpAddress(10, 255, 255, 254));
        rv::detail::SetLocalAddresses(others);
    }
    ~TLoopbackIsAnotherHost() { rv::WS_RefreshLocalAddresses(); }
};

} // namespace

// --- Sessions --------------------------------------------------------------------------------------------------------

TEST(CommsNetGroupSessions, TwoCopiesHoldTwoConnectionsAndAnswerOnTheirOutgoingOne) {
    // Each rig is told of the other by a join reply sent from 127.0.0.1. Since that address is no
    // longer local, each group takes it as the other member's address and opens its session there.
    TLoopbackIsAnotherHost narrowed;
    TRig a("Alice"), b("Bob");
    // Each learns of the other from a message of the other's address.
    ASSERT_TRUE(group_testing::SendPacketFrom(
        Lo(1), a.G->InfoReplyPort(),
        group_testing::GroupMessage(rv::ngmtJoinReply, "Launcher", "Bob", b.G->InfoReplyPort(), b.ServicePort())));
    ASSERT_TRUE(group_testing::SendPacketFrom(
        Lo(1), b.G->InfoReplyPort(),
        group_testing::GroupMessage(rv::ngmtJoinReply, "Launcher", "Alice", a.G->InfoReplyPort(), a.ServicePort())));
    ASSERT_TRUE(PumpUntil([&] {
        return a.SessionAt(1) && a.SessionAt(1)->Status() == rv::ssConnected && b.SessionAt(1) &&
               b.SessionAt(1)->Status() == rv::ssConnected;
    }));
    // Each group counts one session, its outgoing one. The connection it accepted from the other
    // copy does not add to Sessions.
    EXPECT_EQ(a.G->Sessions().Count(), 1);
    EXPECT_EQ(b.G->Sessions().Count(), 1);

    // Bob answers every chat on the session the event names; Alice's copy arrives on Bob's accepted connection.
    b.G->OnMessage = [&](rv::T_NgSession* S, const std::string& Name, const rv::TStrings& Text) {
        b.Log.push_back("msg " + Name + ":" + Text.at(0));
        b.Senders.push_back(S);
        if (Text.at(0) == "hi") b.G->SendMsg("hello " + Name, *b.Member(Lo(1)));
    };
    a.G->SendMsg("hi");
    ASSERT_TRUE(PumpUntil([&] { return a.Logged("msg Bob:hello Alice") == 1; }));
    EXPECT_EQ(b.Log.back(), "msg Alice:hi");
    EXPECT_EQ(b.Senders.back(), b.SessionAt(1)) << "the event names Bob's own outgoing session";
    EXPECT_EQ(a.Senders.back(), a.SessionAt(1)) << "Bob's answer came on Alice's accepted connection";
    EXPECT_EQ(a.G->Sessions().Count(), 1);
    EXPECT_EQ(b.G->Sessions().Count(), 1);
}

TEST(CommsNetGroupSessions, APacketFromANonMemberHasNoSessionAndNoName) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    struct TCase {
        uint8_t From;
        const char* Expected;
        bool Session;
    };
    const TCase cases[] = {{7, "msg :stranger", false}, {2, "msg Peer:member", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        rig.Senders.clear();
        const std::string text = c.Session ? "member" : "stranger";
        // The log is read right after the send returns, with no pumping in between.
        ASSERT_TRUE(group_testing::SendPacketFrom(Lo(c.From), rig.ServicePort(), ChatPacket(text)));
        ASSERT_FALSE(rig.Log.empty());
        EXPECT_EQ(rig.Log.back(), c.Expected);
        ASSERT_EQ(rig.Senders.size(), 1u);
        EXPECT_EQ(rig.Senders[0], c.Session ? rig.SessionAt(2) : nullptr);
    }
}

// A leaving message removes the member but keeps its session. The join that follows reuses that
// same session, so the peer never accepts a second connection.
TEST(CommsNetGroupSessions, AMemberThatLeavesAndJoinsAgainKeepsItsConnectedSession) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    rv::T_NgSession* first = rig.SessionAt(2);
    ASSERT_TRUE(group_testing::SendPacketFrom(
        Lo(2), rig.G->InfoReplyPort(), group_testing::GroupMessage(rv::ngmtLeaving, "Launcher", "Peer", 0)));
    EXPECT_EQ(rig.Member(Lo(2)), nullptr);
    EXPECT_EQ(rig.G->Sessions().Count(), 1) << "leaving closes nothing";
    rig.AddMember(2, "Peer", peer.Port());
    EXPECT_EQ(rig.G->Sessions().Count(), 1);
    EXPECT_EQ(rig.SessionAt(2), first);
    net_testing::PumpFor(net_testing::kQuietMs);
    EXPECT_EQ(peer.AcceptCount, 1);
    EXPECT_GE(rig.Logged("list"), 3u) << "joined, left, joined";
    EXPECT_EQ(rig.Logged("-Peer"), 1u);
}

// Service port 0 gives no session even after the reconnection time-out. Sending to everyone, or to
// that member alone, finds nothing to send on and raises nothing.
TEST(CommsNetGroupSessions, MembersWithoutAServicePortGetNoSessionButStayMembers) {
    TRig rig;
    rig.AddMember(2, "NoPort", 0, false);
    net_testing::PumpFor(1500); // past a reconnection's time-out
    EXPECT_EQ(rig.G->Sessions().Count(), 0);
    ASSERT_NE(rig.Member(Lo(2)), nullptr);
    rig.G->SendMsg("nobody"); // nothing to send on, nothing raised
    rig.G->SendMsg("nobody", *rig.Member(Lo(2)));
}

// --- Sending -----------------------------------------------------------------------------------------------------

TEST(CommsNetGroupSending, ChatGoesToEveryMemberOrToTheOneNamed) {
    // Chat to everyone reaches each member once, with identical bytes. Chat to one named member
    // reaches only that member, and the quiet pump confirms the other gets nothing later.
    TRig rig;
    TPeerService p2, p3;
    rig.AddMember(2, "Two", p2.Port());
    rig.AddMember(3, "Three", p3.Port());
    rig.G->SendMsg("to all");
    ASSERT_TRUE(PumpUntil([&] { return p2.Packets.size() == 1 && p3.Packets.size() == 1; }));
    EXPECT_EQ(p2.Packets[0].Text, "to all");
    EXPECT_EQ(p2.Packets[0].Type, rv::ccMessage);
    EXPECT_EQ(p2.Packets[0].Raw, p3.Packets[0].Raw) << "one serialisation for every session";

    rig.G->SendMsg("to three", *rig.Member(Lo(3)));
    ASSERT_TRUE(PumpUntil([&] { return p3.Packets.size() == 2; }));
    EXPECT_EQ(p3.Packets[1].Text, "to three");
    net_testing::PumpFor(net_testing::kQuietMs);
    EXPECT_EQ(p2.Packets.size(), 1u);
}

// The full exchange between two real groups. The notice (ccSelectMap) gives the player the name,
// size and date with no image. The player's handler then calls RequestMap, the chooser receives a
// ccSendMap, and its handler's TransferMap delivers crSendMap with the whole file.
TEST(CommsNetGroupSending, NoticeRequestAndTransferCarryTheMapBetweenTwoCopies) {
    TLoopbackIsAnotherHost narrowed;
    const std::string dir = testing_support::MakeTempDir();
    const std::string path = MakeMap(dir, "E1L1.MAP", 300000);
    TRig chooser("Chooser"), player("Player");
    ASSERT_TRUE(group_testing::SendPacketFrom(
        Lo(1), chooser.G->InfoReplyPort(),
        group_testing::GroupMessage(rv::ngmtJoinReply, "Launcher", "Player", player.G->InfoReplyPort(),
                                    player.ServicePort())));
    ASSERT_TRUE(group_testing::SendPacketFrom(
        Lo(1), player.G->InfoReplyPort(),
        group_testing::GroupMessage(rv::ngmtJoinReply, "Launcher", "Chooser", chooser.G->InfoReplyPort(),
                                    chooser.ServicePort())));
    ASSERT_TRUE(PumpUntil([&] {
        return chooser.SessionAt(1) && chooser.SessionAt(1)->Status() == rv::ssConnected && player.SessionAt(1) &&
               player.SessionAt(1)->Status() == rv::ssConnected;
    }));

    std::vector<TGot> got; // what the player's handler saw, in order
    player.G->OnFile = [&](rv::T_NgSession* S, uint8_t Type, rv::T_CommFileUpdateCmd& C) {
        TGot g;
        g.Type = Type;
        g.MapName = C.MapName;
        g.MapDateTime = C.sT.MapDateTime;
        g.MapFileSize = C.sT.MapFileSize;
        g.Image = Bytes(C.MapFileImage);
        got.push_back(g);
        if (Type == rv::ccSelectMap) player.G->RequestMap(S, C.MapName);
    };
    chooser.G->OnFile = [&](rv::T_NgSession* S, uint8_t Type, rv::T_CommFileUpdateCmd& C) {
        chooser.Log.push_back("file " + std::to_string(Type) + " " + C.MapName);
        if (Type == rv::ccSendMap) chooser.G->TransferMap(S, dir + C.MapName);
    };
    chooser.G->NotifyPlayersOfMap(path);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }, 20000));
    EXPECT_EQ(chooser.Log.back(), "file 4 E1L1.MAP");
    const std::string image = testing_support::ReadFile(path);
    // The notice's date has to match the value read here from the same file.
    double dateTime = 0; // the file's date as the launcher compares it
    int64_t size = 0;
    ASSERT_TRUE(rv::GetFileDateTimeAndSize(path, dateTime, size));
    EXPECT_EQ(got[0].Type, rv::ccSelectMap);
    EXPECT_EQ(got[0].MapName, "E1L1.MAP");
    EXPECT_EQ(got[0].MapFileSize, 300000);
    EXPECT_NE(got[0].MapDateTime, 0);
    EXPECT_EQ(got[0].MapDateTime, dateTime);
    EXPECT_TRUE(got[0].Image.empty()) << "a notice carries no image";
    EXPECT_EQ(got[1].Type, rv::crSendMap);
    EXPECT_EQ(got[1].MapName, "E1L1.MAP");
    EXPECT_EQ(got[1].MapFileSize, 300000);
    EXPECT_EQ(got[1].MapDateTime, got[0].MapDateTime);
    EXPECT_EQ(got[1].Image, image);
}

// A missing file throws EFOpenError from TransferMap itself. An empty name or a null session
// returns quietly. Notices for a missing or empty name send nothing and leave no worker running.
TEST(CommsNetGroupSending, ARequestForAFileThatCannotBeOpenedRaisesAndAnEmptyOneDoesNothing) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    const std::string dir = testing_support::MakeTempDir();
    EXPECT_THROW(rig.G->TransferMap(rig.SessionAt(2), dir + "missing.map"), rv::EFOpenError);
    EXPECT_NO_THROW(rig.G->TransferMap(rig.SessionAt(2), ""));
    EXPECT_NO_THROW(rig.G->TransferMap(nullptr, dir + "missing.map"));
    rig.G->NotifyPlayersOfMap(dir + "missing.map");
    rig.G->NotifyPlayersOfMap("");
    EXPECT_TRUE(WorkersDone());
    net_testing::PumpFor(net_testing::kQuietMs);
    EXPECT_TRUE(peer.Packets.empty());
}

// Two ways a map fails to become a packet: the file is too large, or it is removed while the
// worker is held at the gate. In both, nothing arrives, and a later chat still reaches the peer on
// the same connection.
TEST(CommsNetGroupSending, AMapThatCannotBeMadeIntoAPacketSendsNothing) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    const std::string dir = testing_support::MakeTempDir();
    struct TCase {
        const char* Name;
        std::function<std::string()> Make;        // the file asked for
        std::function<void(const std::string&)> WhileHeld; // done while the worker waits to read it
    };
    const TCase cases[] = {
        {"too large for one packet",
         [&] {
             // Pseudo-random bytes, each the top byte of a linear congruential step, so
             // compression cannot bring the file back under C_MaxPacketSize.
             std::string noise(rv::C_MaxPacketSize + 100000, '\0');
             uint32_t x = 7;
             for (char& c : noise) {
                 x = x * 1103515245u + 12345u;
                 c = static_cast<char>(x >> 24);
             }
             testing_support::WriteFile(dir + "NOISE.MAP", noise);
             return dir + "NOISE.MAP";
         },
         [](const std::string&) {}},
        {"gone before the worker reads it", [&] { return MakeMap(dir, "GONE.MAP", 50000); },
         [](const std::string& Path) { std::filesystem::remove(Path); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = c.Make();
        {
            // The gate closes at the end of this block, which releases the held worker before
            // WorkersDone waits for it.
            TWorkerGate gate;
            rig.G->TransferMap(rig.SessionAt(2), path);
            ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
            c.WhileHeld(path);
        }
        ASSERT_TRUE(WorkersDone());
        rig.G->SendMsg("after");
        ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::ccMessage) == 1; }));
        EXPECT_EQ(peer.Count(rv::crSendMap), 0);
        peer.Packets.clear();
    }
}

// All seven sessions lead to the same peer service. Seven requests for one unchanged file together
// compress it once, and the eighth request reuses the same bytes, so its raw packet equals the
// first one.
TEST(CommsNetGroupSending, SevenRequestsAtOnceCostOneCompressionAndTheNextOnesNone) {
    TRig rig;
    TPeerService peer; // every member's service port: the connections are told apart by nothing else
    for (uint8_t last = 2; last <= 8; ++last) {
        std::string unit = "P";
        unit += std::to_string(last); // appended: mingw's g++ 12 warns falsely about "P" + string
        rig.AddMember(last, unit, peer.Port());
    }
    ASSERT_EQ(rig.G->Sessions().Count(), 7);
    const std::string dir = testing_support::MakeTempDir();
    const std::string path = MakeMap(dir, "BIG.MAP", 1000000);
    const std::string image = testing_support::ReadFile(path);

    const uint32_t before = rv::detail::MapPacketCompressions().load();
    for (int i = 0; i < rig.G->Sessions().Count(); ++i) rig.G->TransferMap(rig.G->Sessions().Item(i), path);
    ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::crSendMap) == 7; }, 30000));
    EXPECT_EQ(rv::detail::MapPacketCompressions().load() - before, 1u);
    for (const TGot& g : peer.Packets) {
        EXPECT_EQ(g.MapName, "BIG.MAP");
        EXPECT_EQ(g.Image, image);
    }
    // Unchanged: served from the prepared bytes.
    rig.G->TransferMap(rig.G->Sessions().Item(0), path);
    ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::crSendMap) == 8; }));
    EXPECT_EQ(rv::detail::MapPacketCompressions().load() - before, 1u);
    EXPECT_EQ(peer.Packets.back().Raw, peer.Packets.front().Raw);
    EXPECT_TRUE(WorkersDone());
}

// The notice compresses the map once, and a repeated notice and a request leave the count at one.
// Each change to the file then costs exactly one more compression, and the sent image matches the
// file as it is on disk.
TEST(CommsNetGroupSending, TheAnnouncedMapIsPreparedOnceAndAgainOnlyWhenTheFileChanges) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    const std::string dir = testing_support::MakeTempDir();
    const std::string path = MakeMap(dir, "CHANGE.MAP", 200000, 1);

    const uint32_t before = rv::detail::MapPacketCompressions().load();
    rig.G->NotifyPlayersOfMap(path);
    ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::ccSelectMap) == 1; }));
    ASSERT_TRUE(WorkersDone());
    EXPECT_EQ(rv::detail::MapPacketCompressions().load() - before, 1u) << "prepared on the notice";
    rig.G->NotifyPlayersOfMap(path);
    rig.G->TransferMap(rig.SessionAt(2), path);
    ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::crSendMap) == 1; }));
    EXPECT_EQ(rv::detail::MapPacketCompressions().load() - before, 1u) << "neither a new notice nor the request";

    struct TChange {
        const char* Name;
        std::function<void()> Apply;
    };
    const TChange changes[] = {
        {"new size", [&] { MakeMap(dir, "CHANGE.MAP", 150000, 2); }},
        {"same size, new content and time",
         [&] {
             // Same size as the previous case, with new content and a write time moved 10 s
             // forward.
             MakeMap(dir, "CHANGE.MAP", 150000, 3);
             const auto t = std::filesystem::last_write_time(path);
             std::filesystem::last_write_time(path, t + std::chrono::seconds(10));
         }},
    };
    uint32_t expected = 1;
    for (const TChange& c : changes) {
        SCOPED_TRACE(c.Name);
        c.Apply();
        const size_t sent = static_cast<size_t>(peer.Count(rv::crSendMap));
        rig.G->TransferMap(rig.SessionAt(2), path);
        ASSERT_TRUE(PumpUntil([&] { return static_cast<size_t>(peer.Count(rv::crSendMap)) == sent + 1; }));
        EXPECT_EQ(rv::detail::MapPacketCompressions().load() - before, ++expected);
        EXPECT_EQ(peer.Packets.back().Image, testing_support::ReadFile(path));
    }
}

// Two requests are made but only one worker has entered. The leaving peer's server drops its
// connections and stops listening, so its member goes away while the job waits. Once the gate
// opens, only the staying member receives the map.
TEST(CommsNetGroupSending, ASessionThatEndsWhileItsMapIsPreparedGetsNothingAndTheOthersTheirs) {
    TRig rig;
    TPeerService leaving, staying;
    rig.AddMember(2, "Leaving", leaving.Port());
    rig.AddMember(3, "Staying", staying.Port());
    const std::string dir = testing_support::MakeTempDir();
    const std::string path = MakeMap(dir, "WAIT.MAP", 100000);
    {
        TWorkerGate gate;
        rig.G->TransferMap(rig.SessionAt(2), path);
        rig.G->TransferMap(rig.SessionAt(3), path);
        ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
        // The leaving member's copy goes away altogether: its session ends, and so does the member.
        leaving.Server.CloseAllConnections(true);
        ASSERT_TRUE(PumpUntil([&] { return rig.Member(Lo(2)) == nullptr; }));
        gate.Open();
        ASSERT_TRUE(PumpUntil([&] { return staying.Count(rv::crSendMap) == 1; }));
    }
    EXPECT_TRUE(WorkersDone());
    EXPECT_EQ(leaving.Count(rv::crSendMap), 0);
}

// The rig is destroyed while the worker is held at the gate. After the gate's destructor releases
// it, the worker ends and nothing reaches the peer.
TEST(CommsNetGroupSending, DestroyingTheGroupWhileAWorkerRunsIsSafe) {
    const std::string dir = testing_support::MakeTempDir();
    const std::string path = MakeMap(dir, "GONE.MAP", 500000);
    TPeerService peer;
    {
        TWorkerGate gate;
        auto rig = std::make_unique<TRig>();
        rig->AddMember(2, "Peer", peer.Port());
        rig->G->NotifyPlayersOfMap(path);
        rig->G->TransferMap(rig->SessionAt(2), path);
        ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
        rig.reset(); // the worker still holds its job
    }
    EXPECT_TRUE(WorkersDone());
    net_testing::PumpFor(net_testing::kQuietMs);
    EXPECT_EQ(peer.Count(rv::crSendMap), 0);
}

// --- Receiving ---------------------------------------------------------------------------------------------------

TEST(CommsNetGroupReceiving, PacketsAreDispatchedByTypeAndUnknownOnesIgnored) {
    // Each case is followed on the same connection by the chat "after". Once that chat is logged,
    // the case's packet has been handled, so its log entry, or its absence, can be checked.
    // Reserved types 7 and 39, type 41, a type word above 40 whose low byte matches chat, and
    // bytes that are not a record are all ignored.
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return !peer.Accepted.empty(); }));
    struct TCase {
        const char* Name;
        std::string Packet;
        const char* Logged; // nullptr: ignored
    };
    const TCase cases[] = {
        {"bare command", CommandPacket(rv::ccCmd), "cmd 0"},
        {"command with parameter", CommandPacket(rv::ccCmdWithParam, -77), "cmd -77"},
        {"chat", ChatPacket("hello"), "msg Peer:hello"},
        {"notice", FilePacket(rv::ccSelectMap, "A.MAP"), "file 3 A.MAP"},
        {"request", FilePacket(rv::ccSendMap, "B.MAP"), "file 4 B.MAP"},
        {"map", FilePacket(rv::crSendMap, "C.MAP", {1, 2, 3}), "file 40 C.MAP"},
        {"reserved type 7", CommandPacket(7), nullptr},
        {"reserved type 39", CommandPacket(39), nullptr},
        {"type 41", ChatPacket("41", 41), nullptr},
        {"chat's low byte in a type word above 40", ChatPacket("0x102", 0x0102), nullptr},
        {"not a record", std::string("\x01\x02\x03", 3), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        rig.Log.clear();
        rig.Senders.clear();
        ASSERT_TRUE(peer.Answer(c.Packet));
        ASSERT_TRUE(peer.Answer(ChatPacket("after")));
        ASSERT_TRUE(PumpUntil([&] { return rig.Logged("msg Peer:after") == 1; }));
        std::vector<std::string> expected;
        if (c.Logged) expected.push_back(c.Logged);
        expected.push_back("msg Peer:after");
        EXPECT_EQ(rig.Log, expected);
        for (rv::T_NgSession* s : rig.Senders) EXPECT_EQ(s, rig.SessionAt(2));
    }
}

// A handler that throws loses only its own packet. The next chat is still raised, and the session
// stays the same, stays connected, and is never reported as ended.
TEST(CommsNetGroupReceiving, AHandlerThatThrowsCostsOnlyItsPacket) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return !peer.Accepted.empty(); }));
    std::vector<std::string> seen;
    rig.G->OnMessage = [&](rv::T_NgSession*, const std::string&, const rv::TStrings& Text) {
        seen.push_back(Text.at(0));
        if (Text.at(0) == "throw") throw std::runtime_error("handler failed");
    };
    rv::T_NgSession* session = rig.SessionAt(2);
    ASSERT_TRUE(peer.Answer(ChatPacket("throw")));
    ASSERT_TRUE(peer.Answer(ChatPacket("next")));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], "next");
    EXPECT_EQ(rig.SessionAt(2), session);
    EXPECT_EQ(session->Status(), rv::ssConnected);
    EXPECT_EQ(rig.Logged("ended"), 0u);
}

// Each case is followed by a SENTINEL request, and seeing it means the case's packet has been
// handled. An announced size above C_MaxDecompressedSize drops the packet, and so does an image
// shorter than announced. An announced size of 0 passes the packet on with an empty image, and an
// exact 1 MiB passes in full.
TEST(CommsNetGroupReceiving, AMapImageInflatesNoFurtherThanTheBound) {
    TRig rig;
    TPeerService peer;
    rig.AddMember(2, "Peer", peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return !peer.Accepted.empty(); }));
    std::vector<std::string> seen;
    rig.G->OnFile = [&](rv::T_NgSession*, uint8_t, rv::T_CommFileUpdateCmd& C) {
        seen.push_back(C.MapName + " " + std::to_string(C.MapFileImage.Size()));
    };
    // Zeros compress about a thousand to one: a packet of some 64 KiB would inflate one byte past the bound.
    const size_t bombSize = static_cast<size_t>(rv::C_MaxDecompressedSize) + 1;
    const size_t fine = size_t{1} << 20;
    struct TCase {
        const char* Name;
        size_t ImageSize;
        int64_t Announced; // MapFileSize
        const char* Seen;  // nullptr: not passed on
    };
    const TCase cases[] = {
        {"BOMB.MAP", bombSize, static_cast<int64_t>(bombSize), nullptr},
        {"QUIET.MAP", bombSize, 0, "QUIET.MAP 0"}, // size unknown: passed on, with nothing inflated
        {"FINE.MAP", fine, static_cast<int64_t>(fine), "FINE.MAP 1048576"},
        {"SHORT.MAP", fine, static_cast<int64_t>(fine) + 1, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        seen.clear();
        rv::TRV_Constructed<rv::T_LgCommStream> p;
        p.SetStreamItemType(rv::crSendMap);
        auto* cmd = p.ItemAs<rv::T_CommFileUpdateCmd>();
        cmd->MapName = c.Name;
        cmd->sT.MapFileSize = c.Announced;
        cmd->MapFileImage.SetSize(static_cast<int64_t>(c.ImageSize)); // zeros
        rv::TMemoryStream out;
        p.SaveToStream(out);
        // The zero-filled image has to compress to fit a single packet for the test to reach the
        // receiver.
        ASSERT_LT(out.Size(), static_cast<int64_t>(rv::C_MaxPacketSize));
        ASSERT_TRUE(peer.Answer(Bytes(out)));
        ASSERT_TRUE(peer.Answer(FilePacket(rv::ccSendMap, "SENTINEL")));
        ASSERT_TRUE(PumpUntil([&] { return !seen.empty() && seen.back() == "SENTINEL 0"; }, 20000));
        std::vector<std::string> expected;
        if (c.Seen) expected.push_back(c.Seen);
        expected.push_back("SENTINEL 0");
        EXPECT_EQ(seen, expected);
    }
    EXPECT_EQ(rig.SessionAt(2)->Status(), rv::ssConnected);
}

// DataRx dispatches bytes arriving on a session the group does not hold, naming no sender.
TEST(CommsNetGroupReceiving, TheDispatchSeamTakesAnyBytes) {
    TRig rig;
    const std::string packet = ChatPacket("seam");
    rv::TRV_BlockMemoryStream in(packet.data(), static_cast<int64_t>(packet.size()));
    rv::TWS_TcpIpSession stranger(true, false);
    EXPECT_TRUE(rv::TCommsNetGroupSeam::DataRx(*rig.G, &stranger, in));
    EXPECT_EQ(rig.Log.back(), "msg :seam");
}

// --- A member that is gone ------------------------------------------------------------------------------------

TEST(CommsNetGroupGone, AMemberWhoseSessionEndsAndCannotBeOpenedAgainLeaves) {
    // The peer drops its connections. When it also stops listening, the reconnection is refused
    // and the member leaves, with "ended", "-Peer" and "list" logged in that order. When it keeps
    // listening, the group reconnects (a second accept), the member stays with one connected
    // session, and only "ended" is logged.
    struct TCase {
        const char* Name;
        bool StillListening; // the member's service port takes the new connection
    };
    const TCase cases[] = {{"refused", false}, {"accepted again", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRig rig;
        auto peer = std::make_unique<TPeerService>();
        rig.AddMember(2, "Peer", peer->Port());
        rig.Log.clear();
        peer->Server.CloseAllConnections(!c.StillListening);
        if (!c.StillListening) {
            ASSERT_TRUE(PumpUntil([&] { return rig.Member(Lo(2)) == nullptr; }));
            EXPECT_EQ(rig.G->Sessions().Count(), 0);
            EXPECT_EQ(rig.Log, (std::vector<std::string>{"ended", "-Peer", "list"}));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return peer->AcceptCount == 2; }));
            net_testing::PumpFor(1500); // past the reconnection's time-out
            ASSERT_NE(rig.Member(Lo(2)), nullptr);
            ASSERT_EQ(rig.G->Sessions().Count(), 1);
            EXPECT_EQ(rig.SessionAt(2)->Status(), rv::ssConnected);
            EXPECT_EQ(rig.Log, (std::vector<std::string>{"ended"}));
            rig.G->SendMsg("still here");
            ASSERT_TRUE(PumpUntil([&] { return peer->Count(rv::ccMessage) == 1; }));
        }
    }
}

// The member's copy took no connection for a moment (too busy, or its port briefly closed) and was taken as gone;
// it still takes group messages, so the join requests that follow the loss list it again, with a session of its own.
TEST(CommsNetGroupGone, AMemberTakenAsGoneWhileItsCopyWasOnlyBusyComesBackWithItsSession) {
    TRig rig;
    TPeerService peer;
    const uint16_t port = peer.Port();
    rig.AddMember(2, "Peer", port);
    rig.Log.clear();
    // Closing and no longer listening makes the reconnection fail, so the member is taken as gone.
    peer.Server.CloseAllConnections(true);
    ASSERT_TRUE(PumpUntil([&] { return rig.Member(Lo(2)) == nullptr; }));
    EXPECT_EQ(rig.G->LostContactCount(), 1);
    // Listens again on the same port. The member then returns within 10 s without this test
    // sending another join reply.
    ASSERT_TRUE(peer.Server.StartServerSession(port));
    ASSERT_TRUE(PumpUntil(
        [&] {
            rv::T_NgSession* s = rig.SessionAt(2);
            return s && s->Status() == rv::ssConnected;
        },
        10000));
    EXPECT_EQ(rig.Logged("-Peer"), 1u);
    rig.G->SendMsg("back");
    ASSERT_TRUE(PumpUntil([&] { return peer.Count(rv::ccMessage) == 1; }));
}

// Nobody listens on the free port, so the session ends up disconnected without ever having
// connected. Even past the reconnection time-out, the member stays and no leave is logged.
TEST(CommsNetGroupGone, ASessionThatNeverConnectedLeavesTheMemberListed) {
    TRig rig;
    rig.AddMember(2, "Silent", net_testing::FreeTcpPort(), false);
    ASSERT_EQ(rig.G->Sessions().Count(), 1);
    ASSERT_TRUE(PumpUntil([&] { return rig.SessionAt(2)->Status() == rv::ssDisconnected; }));
    net_testing::PumpFor(1500);
    EXPECT_NE(rig.Member(Lo(2)), nullptr);
    EXPECT_EQ(rig.Logged("-Silent"), 0u);
}

// The sessions are gone as soon as CloseAllConnections returns, and both peers see their
// connections close. After the reconnection time-out no session has been reopened, and both
// members are still listed.
TEST(CommsNetGroupGone, CloseAllConnectionsEndsEverySessionAndKeepsTheMembers) {
    TRig rig;
    TPeerService p2, p3;
    rig.AddMember(2, "Two", p2.Port());
    rig.AddMember(3, "Three", p3.Port());
    rig.G->CloseAllConnections();
    EXPECT_EQ(rig.G->Sessions().Count(), 0);
    ASSERT_TRUE(PumpUntil([&] { return p2.Accepted.empty() && p3.Accepted.empty(); }));
    net_testing::PumpFor(1500);
    EXPECT_EQ(rig.G->Members().Count(), 2);
    EXPECT_EQ(rig.G->Sessions().Count(), 0);
}
