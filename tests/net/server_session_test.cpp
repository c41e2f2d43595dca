// The server session over real loopback connections: accepting, the client limit, the order of a client's
// disconnection, closing all connections, a port in use, the notifier's shut-down of servers with clients, the
// time-out of accepted connections that deliver nothing, the limit per address and the connections the system keeps
// waiting for accept.

#include "net/server_session.h"

#include "foundation/stop_watch.h"
#include "tests/net/net_test_support.h"
#include "tests/net/session_test_support.h"
#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace session_testing;
using net_testing::Loopback;
using net_testing::PumpFor;
using testing_support::PumpUntil;

namespace {

// A server whose client sessions report when they are freed; it keeps a log of what happened in order.
class TProbeServer : public rv::TWS_ServerSession {
public:
    // Each accepted session gets an OnData handler that appends its payload to Received and
    // returns true, and each connect is logged first, so Log records a client's "connect" before
    // any later entry for it.
    TProbeServer() : rv::TWS_ServerSession(true, false) {
        OnClientConnect = [this](rv::TWS_ServerSession*, rv::TWS_TcpIpSession* S) {
            Log.push_back("connect");
            S->OnData = [this](rv::TWS_TcpIpSession*, const uint8_t* Data, uint32_t Len) {
                Received.emplace_back(reinterpret_cast<const char*>(Data), Len);
                return true;
            };
        };
    }
    // The clients go while the log they write to still exists.
    ~TProbeServer() override {
        // Members such as Log are destroyed before the base destructor runs, so the clients are
        // closed and freed here; their destructors then push "freed" into a live Log. The true
        // argument also stops listening, as the CloseAllConnections test shows.
        CloseAllConnections(true);
        LeaveNotifier();
    }

    // Entries in order of events: "connect" from OnClientConnect, "reported" from a test's
    // disconnect handler, and "freed" from a client's destructor.
    std::vector<std::string> Log;
    std::vector<std::string> Received;
    // Keyed by the session's address, with a shared flag per session. A test copies the flag and
    // can read it after the session is deleted, without touching the freed object.
    std::map<rv::TWS_TcpIpSession*, std::shared_ptr<std::atomic<bool>>> Freed;

protected:
    // Passes the server's FOptionNoTcpDelay and FOptionKeepAlive to each client; the first test
    // reads NoTcpDelay back from the accepted socket. The flag is recorded before the session is
    // returned.
    rv::TWS_TcpIpSession* CreateClientSession(rv::TSocket Socket) override {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        auto* s = new TFlaggedSession(Socket, FOptionNoTcpDelay, FOptionKeepAlive, flag, Log);
        Freed[s] = flag;
        return s;
    }

private:
    class TFlaggedSession : public rv::TWS_TcpIpSession {
    public:
        TFlaggedSession(rv::TSocket S, bool NoDelay, bool KeepAlive, std::shared_ptr<std::atomic<bool>> Flag,
                        std::vector<std::string>& Log)
            : rv::TWS_TcpIpSession(S, NoDelay, KeepAlive), FFlag(std::move(Flag)), FLog(Log) {}
        // The flag is set and "freed" logged only after DetachSession returns, so a test that sees
        // the flag knows the destructor has reached its end.
        ~TFlaggedSession() override {
            DetachSession();
            *FFlag = true;
            FLog.push_back("freed");
        }

    private:
        std::shared_ptr<std::atomic<bool>> FFlag;
        std::vector<std::string>& FLog;
    };
};

// Returns nullptr when the connection is not open within 5000 ms, so callers test the result with
// ASSERT_TRUE.
std::unique_ptr<TProbeSession> Connect(uint16_t Port) {
    auto c = std::make_unique<TProbeSession>(true);
    if (!c->OpenConnection(Loopback(), Port, 5000, false)) return nullptr;
    return c;
}

} // namespace

TEST(ServerSession, AcceptsClientsAndHandsThemTheServersSettings) {
    TProbeServer server;
    // Set before the start so the test can check, at 455, that accepted sessions copy it.
    server.FIdlePeriodDisconnectMs = 60000;
    ASSERT_TRUE(server.StartServerSession(0));
    ASSERT_NE(server.ServerPort(), 0);
    auto client = Connect(server.ServerPort());
    ASSERT_TRUE(client);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));
    // The only client, so index 0.
    rv::TWS_TcpIpSession* s = server.Clients().GetItem(0);
    EXPECT_EQ(s->Status(), rv::ssConnected);
    EXPECT_EQ(s->RemoteAddr(), Loopback());
    EXPECT_EQ(s->RemotePort(), server.ServerPort());
    EXPECT_EQ(s->IdlePeriodDisconnectMs, 60000u);
    EXPECT_EQ(s->Owner(), server.Owner());
    uint32_t noDelay = 0;
    // Reads the option from the accepted socket itself rather than from the server's settings.
    ASSERT_TRUE(rv::WS_GetSocketOption(s->FSocket.load(), rv::TWS_SocketOption::NoTcpDelay, noDelay));
    EXPECT_NE(noDelay, 0u);
    ASSERT_TRUE(client->SessionSend("hello", 5));
    ASSERT_TRUE(PumpUntil([&] { return server.Received.size() == 1; }));
    EXPECT_EQ(server.Received[0], "hello");
}

TEST(ServerSession, WithoutOnClientConnectNothingIsAccepted) {
    rv::TWS_ServerSession server(true, false);
    ASSERT_TRUE(server.StartServerSession(0));
    rv::TSocket raw;
    ASSERT_TRUE(rv::WS_CreateSocket(raw));
    // The system completes this connect even though the server never takes the connection, as the
    // zero count after the quiet period shows.
    ASSERT_TRUE(rv::WS_ConnectToSocket(raw, Loopback(), server.ServerPort()));
    PumpFor(net_testing::kQuietMs);
    EXPECT_EQ(server.GetClientCount(), 0);
    net_testing::CloseQuietly(raw);
}

// Copies that start together connect to one port all at once, before its main thread has accepted any: connects past
// the system's waiting queue are dropped and wait a second or more for their retry, and a connect that completes on the
// client's side while the queue is full may never reach the server at all. A whole LAN party fits the queue.
TEST(ServerSession, SixtyFourConnectsAtOnceAllCompleteBeforeAnyIsAccepted) {
    rv::TWS_ServerSession server(true, false); // no OnClientConnect: nothing is accepted
    ASSERT_TRUE(server.StartServerSession(0));
    std::vector<std::unique_ptr<TProbeSession>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<TProbeSession>(true));
        // The 0 ms argument is passed as it stands. Each connect must report success, but being
        // connected is checked afterwards while pumping.
        ASSERT_TRUE(clients.back()->OpenConnection(Loopback(), server.ServerPort(), 0, false));
    }
    auto connected = [&] {
        return std::count_if(clients.begin(), clients.end(),
                             [](const auto& C) { return C->Status() == rv::ssConnected; });
    };
    // On failure, the message gives how many of the 64 did connect.
    EXPECT_TRUE(PumpUntil([&] { return connected() == 64; })) << connected() << " of 64 connected";
    // No OnClientConnect, so every connection is still waiting in the system's queue.
    EXPECT_EQ(server.GetClientCount(), 0);
}

TEST(ServerSession, TheClientLimitClosesTheConnectionBeyondItUntilAClientLeaves) {
    TProbeServer server;
    // One client at most. A second connection is accepted and then closed, without reaching
    // OnClientConnect.
    server.FMaxClientConnections = 1;
    ASSERT_TRUE(server.StartServerSession(0));
    auto first = Connect(server.ServerPort());
    ASSERT_TRUE(first);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));

    // The server accepts the connection and closes it at once. Whether the client saw it connected first
    // depends on the platform; either way it ends disconnected.
    auto second = std::make_unique<TProbeSession>(true);
    // The result is ignored because, depending on the platform, the connect may or may not succeed
    // before the close.
    second->OpenConnection(Loopback(), server.ServerPort(), 5000, false);
    ASSERT_TRUE(PumpUntil([&] { return second->Status() == rv::ssDisconnected; }));
    EXPECT_EQ(server.GetClientCount(), 1);
    // A single "connect" shows the refused connection never reached OnClientConnect.
    EXPECT_EQ(std::count(server.Log.begin(), server.Log.end(), "connect"), 1);

    // Freeing the client closes its end, and the server sees the disconnect and drops the count to
    // zero.
    first.reset();
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 0; }));
    auto third = Connect(server.ServerPort());
    ASSERT_TRUE(third);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));
    // A quiet period confirms the third client is not closed a moment after being accepted, as the
    // second was.
    PumpFor(net_testing::kQuietMs);
    EXPECT_EQ(third->Status(), rv::ssConnected);
}

TEST(ServerSession, ADisconnectingClientLeavesTheListBeforeItIsReportedAndIsFreedAfter) {
    TProbeServer server;
    ASSERT_TRUE(server.StartServerSession(0));
    auto client = Connect(server.ServerPort());
    ASSERT_TRUE(client);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));
    rv::TWS_TcpIpSession* s = server.Clients().GetItem(0);
    // The shared flag is copied now, because the session object is gone by the time the test reads
    // it.
    auto freed = server.Freed[s];
    // Both start at the opposite of the expected result, so a handler that never ran fails the
    // checks.
    bool inListDuringReport = true, freedDuringReport = true;
    rv::T_SessionState stateDuringReport = rv::ssIdle;
    server.OnClientDisConnect = [&](rv::TWS_ServerSession* Sender, rv::TWS_TcpIpSession* Session) {
        EXPECT_EQ(Sender, &server);
        EXPECT_EQ(Session, s);
        server.Log.push_back("reported");
        inListDuringReport = server.Clients().IndexOf(Session) >= 0;
        freedDuringReport = freed->load();
        stateDuringReport = Session->Status(); // still a live object here
    };
    client.reset();
    ASSERT_TRUE(PumpUntil([&] { return freed->load(); }));
    EXPECT_FALSE(inListDuringReport);
    EXPECT_FALSE(freedDuringReport);
    EXPECT_EQ(stateDuringReport, rv::ssConnected);
    // The order shows that the report comes after removal from the list but before the free.
    EXPECT_EQ(server.Log, (std::vector<std::string>{"connect", "reported", "freed"}));
    EXPECT_EQ(server.GetClientCount(), 0);
}

TEST(ServerSession, CloseAllConnectionsDropsEveryClientSilently) {
    // Run once keeping the listening socket open and once closing it.
    for (bool stopListening : {false, true}) {
        TProbeServer server;
        ASSERT_TRUE(server.StartServerSession(0));
        const uint16_t port = server.ServerPort();
        int reported = 0;
        server.OnClientDisConnect = [&](rv::TWS_ServerSession*, rv::TWS_TcpIpSession*) { ++reported; };
        auto a = Connect(port), b = Connect(port);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 2; }));
        server.CloseAllConnections(stopListening);
        // Checked without pumping, so CloseAllConnections removes and frees every client before it
        // returns.
        EXPECT_EQ(server.GetClientCount(), 0);
        for (auto& f : server.Freed) EXPECT_TRUE(f.second->load());
        ASSERT_TRUE(PumpUntil([&] { return a->Status() == rv::ssDisconnected && b->Status() == rv::ssDisconnected; }));
        // A silent close: OnClientDisConnect is not called for any client.
        EXPECT_EQ(reported, 0);
        auto c = std::make_unique<TProbeSession>(true);
        if (stopListening) {
            // With listening stopped, nothing is on the port, so the connect fails.
            EXPECT_FALSE(c->OpenConnection(Loopback(), port, 5000, false));
        } else {
            ASSERT_TRUE(c->OpenConnection(Loopback(), port, 5000, false));
            ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));
        }
    }
}

TEST(ServerSession, StartingOnAPortThatIsListenedOnElsewhereFailsWithPortInUse) {
    rv::TWS_ServerSession first(true, false);
    ASSERT_TRUE(first.StartServerSession(0));
    rv::TWS_ServerSession second(true, false);
    EXPECT_FALSE(second.StartServerSession(first.ServerPort()));
    // The failed start leaves its error where WS_PortInUseError reads it.
    EXPECT_TRUE(rv::WS_PortInUseError());
    // A successful start clears the error.
    EXPECT_TRUE(second.StartServerSession(0));
    // The error is read again after the successful start on port 0, which must have reset it.
    EXPECT_EQ(rv::LastWSError.load(), 0);
}

TEST(ServerSession, FreeingTheNotifierClosesTheClientsOfAServerFirst) {
    auto notifier = std::make_unique<rv::T_WSAsyncSocketNotifier>();
    TProbeServer server;
    // The owner is set before the start, so accepted clients take it too (checked at 591).
    server.SetOwner(notifier.get());
    ASSERT_TRUE(server.StartServerSession(0));
    auto a = Connect(server.ServerPort()), b = Connect(server.ServerPort());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 2; }));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(server.Clients().GetItem(i)->Owner(), notifier.get());
    // Freeing the notifier works without pumping: clients are freed, the server loses its owner,
    // and its listening socket is closed.
    notifier.reset();
    EXPECT_EQ(server.GetClientCount(), 0);
    for (auto& f : server.Freed) EXPECT_TRUE(f.second->load());
    EXPECT_EQ(server.Owner(), nullptr);
    EXPECT_FALSE(rv::SocketIsOpen(server.FSocket.load())); // it stopped listening
    ASSERT_TRUE(PumpUntil([&] { return a->Status() == rv::ssDisconnected && b->Status() == rv::ssDisconnected; }));
}

namespace {

// A raw connection to Port from FromAddr (0: the system's choice), connected before it returns.
std::unique_ptr<TRawPeer> RawConnect(uint16_t Port, rv::T_NumericIpAddress FromAddr = 0) {
    rv::TSocket raw;
    if (!rv::WS_CreateSocket(raw)) return nullptr;
    // Binds to FromAddr with port 0, letting the system pick the local port. On any failure the
    // socket is closed before returning nullptr.
    if (FromAddr != 0 && !rv::WS_AddressBind(raw, FromAddr, 0)) {
        net_testing::CloseQuietly(raw);
        return nullptr;
    }
    if (!rv::WS_ConnectToSocket(raw, Loopback(), Port)) {
        net_testing::CloseQuietly(raw);
        return nullptr;
    }
    return std::make_unique<TRawPeer>(raw);
}

} // namespace

TEST(ServerSession, AnAcceptedConnectionThatDeliversNoCompletePacketInTimeIsClosed) {
    constexpr uint32_t kTimeOutMs = 300;
    struct TCase {
        const char* Name;
        std::string Sent;
        bool Stays;
    } cases[] = {
        {"nothing", "", false},
        {"half a header", Hex("02 10 00"), false},
        {"an acknowledgement only", Hex("02 00 00 00 80"), false},
        {"a header and part of its payload", Hex("02 04 00 00 00") + "ab", false},
        {"a complete packet", Packet("hello", false), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProbeServer server;
        // Copied to each accepted session as FirstPacketTimeOutMs (checked at 643).
        server.AcceptIdleTimeOutMs = kTimeOutMs;
        int reported = 0;
        server.OnClientDisConnect = [&](rv::TWS_ServerSession*, rv::TWS_TcpIpSession*) { ++reported; };
        ASSERT_TRUE(server.StartServerSession(0));
        rv::TRV_StopWatch watch(true);
        auto peer = RawConnect(server.ServerPort());
        ASSERT_TRUE(peer);
        ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 1; }));
        EXPECT_EQ(server.Clients().GetItem(0)->FirstPacketTimeOutMs, kTimeOutMs);
        // For the "nothing" case nothing is sent, and the connection only waits out the time-out.
        if (!c.Sent.empty()) {
            ASSERT_TRUE(peer->Send(c.Sent));
        }
        if (c.Stays) {
            ASSERT_TRUE(PumpUntil([&] { return server.Received.size() == 1; }));
            // Well past the time-out, and traffic-free: the first packet ended the count for good.
            PumpFor(3 * kTimeOutMs);
            EXPECT_FALSE(peer->Closed);
            EXPECT_EQ(server.GetClientCount(), 1);
            EXPECT_EQ(server.Received, (std::vector<std::string>{"hello"}));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return peer->Closed; }));
            // The lower bound is 300 - 50 = 250 ms, which leaves 50 ms of slack for timer
            // granularity.
            EXPECT_GE(watch.ElapsedTimeMS(), kTimeOutMs - 50);
            EXPECT_EQ(server.GetClientCount(), 0);
            // Unlike CloseAllConnections, a close for this time-out is reported through
            // OnClientDisConnect, exactly once.
            EXPECT_EQ(reported, 1);
            EXPECT_TRUE(server.Received.empty());
        }
    }
}

TEST(ServerSession, ConnectionsFromOneAddressBeyondItsLimitAreClosedAtOnce) {
    TProbeServer server;
    // Counted per remote address: both raw peers below connect from the loopback address the
    // system chooses.
    server.MaxConnectionsPerAddress = 2;
    ASSERT_TRUE(server.StartServerSession(0));
    const uint16_t port = server.ServerPort();
    std::vector<std::unique_ptr<TRawPeer>> peers;
    for (int i = 0; i < 2; ++i) {
        peers.push_back(RawConnect(port));
        ASSERT_TRUE(peers.back());
    }
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 2; }));
    auto third = RawConnect(port);
    ASSERT_TRUE(third);
    // The third connection from that address is closed without being counted as a client.
    ASSERT_TRUE(PumpUntil([&] { return third->Closed; }));
    EXPECT_EQ(server.GetClientCount(), 2);
    // Only two "connect" entries, so the closed one never reached OnClientConnect.
    EXPECT_EQ(std::count(server.Log.begin(), server.Log.end(), "connect"), 2);

    // Another address has a count of its own.
    auto other = RawConnect(port, net_testing::Loopback2());
    ASSERT_TRUE(other);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 3; }));
    // New clients are added at the end of the list, so the third accepted is at index 2.
    EXPECT_EQ(server.Clients().GetItem(2)->RemoteAddr(), net_testing::Loopback2());

    // One leaves: the address may connect again.
    peers[0]->Close();
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 2; }));
    auto again = RawConnect(port);
    ASSERT_TRUE(again);
    ASSERT_TRUE(PumpUntil([&] { return server.GetClientCount() == 3; }));
    // A quiet period confirms neither the new connection nor the one from the other address is
    // closed after it was accepted.
    PumpFor(net_testing::kQuietMs);
    EXPECT_FALSE(again->Closed);
    EXPECT_FALSE(other->Closed);
}
