/*
 * Finds the copies of a program on the local network and answers such searches.
 * T_UpdReqInfoBroadcaster sends its request record by UDP broadcast on the timing of a
 * T_BroadcastSchedule, driven by a timer that runs off the main thread. It takes the answers by
 * datagram or through its own TCP answer server and passes them to FOnBroadcastReply.
 * T_UpdInfoProvider answers matching requests, by TCP when the request names an answer port and by
 * datagram otherwise. T_BroadcasterAndInfoProvider puts both on one UDP port: broadcasts it hears
 * are passed to a T_DualUpdInfoProvider, which answers through the broadcaster's socket. The
 * shared TTickShared lock guards the send bytes and the timer state between the main thread and
 * the timer's ticks.
 */
#include "group/discovery.h"

#include "foundation/thread_contract.h"
#include "foundation/tick_count.h"

#include <algorithm>
#include <random>

namespace rv {

uint32_t DiscoveryRandom(uint32_t Below) {
    // Returns a value in 0..Below-1. Below 0 is answered with 0 here, because a distribution from
    // 0 to Below-1 would have no valid range.
    if (Below == 0) return 0;
    // One generator for the process, drawn from on any thread.
    static std::mutex lock;
    // Seeded once from the device, so separate copies draw different ports and session ids. The
    // mutex makes the one generator usable from any thread.
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    return std::uniform_int_distribution<uint32_t>(0, Below - 1)(gen);
}

// --- T_BroadcastSchedule ---------------------------------------------------------------------------------------

T_BroadcastSchedule::T_BroadcastSchedule() : FGen(std::random_device{}()) {}

T_BroadcastSchedule::T_BroadcastSchedule(uint32_t Seed) : FGen(Seed) {}

void T_BroadcastSchedule::Reseed(uint32_t Seed) { FGen.seed(Seed); }

// Spreads the copies' sends over time: the period moves by a draw in 0..C_JitterSpanMs-1 less
// C_JitterBelowMs. The sum is taken in 64 bits, so a base smaller than C_JitterBelowMs (0, say)
// gives a negative value that the clamp lifts to C_MinJitteredPeriodMs instead of wrapping to a
// huge period.
uint32_t T_BroadcastSchedule::Jittered(uint32_t BasePeriodMs) {
    const uint32_t draw = std::uniform_int_distribution<uint32_t>(0, C_JitterSpanMs - 1)(FGen);
    const int64_t p = static_cast<int64_t>(BasePeriodMs) + draw - C_JitterBelowMs;
    return static_cast<uint32_t>(std::max<int64_t>(p, C_MinJitteredPeriodMs));
}

// Stores the four periods that Tick reads. The init phase is used only when both its duration and
// its period are above 0; otherwise the schedule starts in the normal phase with a period of at
// least C_MinBroadcastPeriodMs. The first period is not jittered.
T_BroadcastSchedule::TStep T_BroadcastSchedule::Start(uint32_t InitPeriodMs, uint32_t InitDurationMs,
                                                      uint32_t BroadcastPeriodMs, uint32_t GiveUpPeriodMs) {
    FInitPeriodMs = InitPeriodMs;
    FInitDurationMs = InitDurationMs;
    FBroadcastPeriodMs = BroadcastPeriodMs;
    FGiveUpPeriodMs = GiveUpPeriodMs;
    if (InitDurationMs > 0 && InitPeriodMs > 0) {
        FState = bsInit;
        return {FState, InitPeriodMs, false};
    }
    FBroadcastPeriodMs = std::max(FBroadcastPeriodMs, C_MinBroadcastPeriodMs);
    FState = bsNormal;
    return {FState, FBroadcastPeriodMs, false};
}

// ElapsedMs counts from the start of broadcasting. For example, with init 500/3000, broadcast 5000
// and give-up 60000: ticks up to 3000 ms return jittered 500 ms periods, the first tick past 3000
// returns 5000 unjittered, and the first tick past 60000 returns Stop. A give-up period of 0 means
// the schedule never stops. Once given up, every tick returns period 0 and no stop.
T_BroadcastSchedule::TStep T_BroadcastSchedule::Tick(uint32_t ElapsedMs) {
    switch (FState) {
    case bsInit:
        if (ElapsedMs > FInitDurationMs) {
            FState = bsNormal;
            return {FState, FBroadcastPeriodMs, false};
        }
        return {FState, Jittered(FInitPeriodMs), false};
    case bsNormal:
        if (FGiveUpPeriodMs > 0 && ElapsedMs > FGiveUpPeriodMs) {
            FState = bsGivenUp;
            return {FState, 0, true};
        }
        return {FState, Jittered(FBroadcastPeriodMs), false};
    default:
        return {FState, 0, false};
    }
}

// --- T_UpdReqInfoBroadcaster -----------------------------------------------------------------------------------

T_UpdReqInfoBroadcaster::T_UpdReqInfoBroadcaster(uint16_t UdpPort, T_OnBroadcastReply OnBroadcastReply,
                                                 const std::string& UniqueIdStr, uint16_t InfoReplyPort)
    : TWS_TudpSocket(UdpPort), FOnBroadcastReply(std::move(OnBroadcastReply)),
      FTick(std::make_shared<TTickShared>()) {
    // Every member of the shared tick state is set before any timer can exist. If the answer
    // server fails, 0 is announced, and a reply then comes back as a datagram instead of by TCP.
    RV_ASSERT_MAIN_THREAD();
    FTick->Owner = this;
    BroadcastR.sT.TransmissionType = ttBroadcast;
    const uint16_t announced = InfoReplyPort != 0 ? OpenAnswerServer(InfoReplyPort) : 0;
    Configure(announced, UniqueIdStr);
}

T_UpdReqInfoBroadcaster::~T_UpdReqInfoBroadcaster() { DetachBroadcaster(); }

// Clearing Owner and bumping Generation under the lock makes any tick already running, or still
// queued, do nothing. Because the lambda holds a shared_ptr to the tick state, the lock outlives
// this object.
void T_UpdReqInfoBroadcaster::DetachBroadcaster() {
    RV_ASSERT_MAIN_THREAD();
    {
        std::lock_guard<std::mutex> lock(FTick->Lock);
        FTick->Owner = nullptr;
        ++FTick->Generation;
        FreeServiceTimer(BroadCastTimer);
    }
    LeaveNotifier();
    FRxInfoSess.reset();
}

// Tries the requested port first, then ports from InfoReplyPort+100+random(0..79) upward, one per
// attempt. For example, 5000 fails in use, the draw is 17, and the next tries are 5117, 5118 and
// so on. Only a port in use leads to another try. A requested port of 0 tries nothing and returns
// 0.
uint16_t T_UpdReqInfoBroadcaster::OpenAnswerServer(uint16_t InfoReplyPort) {
    RV_ASSERT_MAIN_THREAD();
    FRxInfoSess.reset();
    uint32_t port = InfoReplyPort;
    uint32_t alt = static_cast<uint32_t>(InfoReplyPort) + 100 + DiscoveryRandom(80);
    for (int attempt = 0; attempt < C_AnswerPortAttempts && port != 0 && port <= 0xFFFF; ++attempt) {
        auto server = std::make_unique<TWS_ServerSession>(true, false);
        // Open to the world: a connection that sends no reply is closed, and one address holds a few at most.
        // The broadcaster's configuration has no group time-out, so the longest one a group may have applies.
        server->AcceptIdleTimeOutMs = 30000;
        server->MaxConnectionsPerAddress = 8;
        server->OnClientConnect = [this](TWS_ServerSession* Sender, TWS_TcpIpSession* Session) {
            E_OnInfoConnect(Sender, Session);
        };
        if (server->StartServerSession(static_cast<uint16_t>(port))) {
            FRxInfoSess = std::move(server);
            return AnswerPort();
        }
        if (!WS_PortInUseError()) {
            // Kept, as a record of the failure; it listens on nothing.
            FRxInfoSess = std::move(server);
            return 0;
        }
        port = alt++;
    }
    return 0;
}

// Reads the port the socket is actually bound to. It is 0 when there is no server, the socket is
// closed or the lookup fails.
uint16_t T_UpdReqInfoBroadcaster::AnswerPort() const {
    if (!FRxInfoSess || !SocketIsOpen(FRxInfoSess->FSocket.load())) return 0;
    TWS_SockAddrIn bound;
    if (!WS_GetSockName(FRxInfoSess->FSocket.load(), bound)) return 0;
    return WS_SockAddrPort(bound);
}

// If the new record is too large to send, both fields are put back and the error is passed on. The
// send bytes are also left as they were, so record and bytes still agree.
void T_UpdReqInfoBroadcaster::Configure(uint16_t InfoReplyPort, const std::string& UniqueIdStr) {
    RV_ASSERT_MAIN_THREAD();
    const uint16_t oldPort = BroadcastR.sT.isR.InfoReplyPort;
    const std::string oldId = BroadcastR.FUniqueIdStr;
    BroadcastR.sT.isR.InfoReplyPort = InfoReplyPort;
    BroadcastR.FUniqueIdStr = UniqueIdStr;
    try {
        CreateSendStream();
    } catch (...) {
        BroadcastR.sT.isR.InfoReplyPort = oldPort;
        BroadcastR.FUniqueIdStr = oldId;
        throw;
    }
}

void T_UpdReqInfoBroadcaster::CreateSendStream() {
    RV_ASSERT_MAIN_THREAD();
    std::lock_guard<std::mutex> lock(FTick->Lock);
    CreateSendStreamLocked();
}

// The record is written to a temporary stream first. That way an oversized record throws before
// SendStream is cleared. The caller holds FTick->Lock, because ticks send these bytes from the
// timer's thread.
void T_UpdReqInfoBroadcaster::CreateSendStreamLocked() {
    TMemoryStream bytes;
    BroadcastR.SaveToStream(bytes);
    if (bytes.Size() > static_cast<int64_t>(C_MaxBroadcastSize)) throw ERV_Error(C_BroadcastTooLargeText);
    SendStream.Clear();
    SendStream.WriteBuffer(bytes.Memory(), bytes.Size());
}

std::string T_UpdReqInfoBroadcaster::SendStreamBytes() {
    std::lock_guard<std::mutex> lock(FTick->Lock);
    return std::string(reinterpret_cast<const char*>(SendStream.Memory()), static_cast<size_t>(SendStream.Size()));
}

bool T_UpdReqInfoBroadcaster::Broadcasting() {
    std::lock_guard<std::mutex> lock(FTick->Lock);
    return BroadCastTimer != C_NullTimerID;
}

uint32_t T_UpdReqInfoBroadcaster::TimerPeriodMs() {
    std::lock_guard<std::mutex> lock(FTick->Lock);
    return FTimerPeriodMs;
}

void T_UpdReqInfoBroadcaster::SetScheduleClock(std::function<uint32_t()> Clock) {
    RV_ASSERT_MAIN_THREAD();
    std::lock_guard<std::mutex> lock(FTick->Lock);
    FClock = std::move(Clock);
}

void T_UpdReqInfoBroadcaster::SetScheduleSeed(uint32_t Seed) {
    RV_ASSERT_MAIN_THREAD();
    std::lock_guard<std::mutex> lock(FTick->Lock);
    FSchedule.Reseed(Seed);
}

// The clock is 32-bit and wraps. Elapsed time is taken as an unsigned difference from StartTime,
// so it stays right across one wrap.
uint32_t T_UpdReqInfoBroadcaster::NowLocked() const { return FClock ? FClock() : TickCount32(); }

void T_UpdReqInfoBroadcaster::NewSessionId() {
    RV_ASSERT_MAIN_THREAD();
    uint32_t id = 0;
    // The id is built from four draws of one byte each, because DiscoveryRandom can give at most
    // 0xFFFFFFFF distinct values below its 32-bit bound. Byte draws cover every 32-bit id.
    for (int i = 0; i < 4; ++i) id |= DiscoveryRandom(256) << (8 * i);
    BroadcastR.sT.isR.SessionId = id;
}

// A new session id, then the send bytes rebuilt to carry it. Any earlier timer is stopped and its
// pending ticks are voided by the generation bump. The first datagram goes out at once. Without a
// MultiTimer only that one datagram is sent.
void T_UpdReqInfoBroadcaster::StartBroadcasting(uint32_t BroadcastPeriodMs, uint32_t GiveUpPeriodMs) {
    RV_ASSERT_MAIN_THREAD();
    NewSessionId();
    BroadcastR.sT.TransmissionType = ttBroadcast;
    std::shared_ptr<TTickShared> tick = FTick;
    std::lock_guard<std::mutex> lock(tick->Lock);
    CreateSendStreamLocked();
    StopBroadcastingLocked();
    StartTime = NowLocked();
    SendLocked();

    const T_BroadcastSchedule::TStep first = FSchedule.Start(InitBroadcastPeriodMs.load(),
                                                             InitBroadcastDurationMs.load(), BroadcastPeriodMs,
                                                             GiveUpPeriodMs);
    FState = first.State;
    FTimerPeriodMs = first.PeriodMs;
    TRV_MultiTimer* timer = MultiTimer.load();
    if (!timer) return;
    const uint64_t generation = tick->Generation;
    // The callback copies the shared tick state and the generation of this start. A later stop or
    // restart bumps Generation, so a tick of this timer that runs after that does nothing.
    BroadCastTimer =
        timer->CreateMSTimer(first.PeriodMs, T_TimerCallBackOptions::tcbNotSynchronized, [tick, generation] {
            std::lock_guard<std::mutex> guard(tick->Lock);
            // A tick of a timer that was stopped, or of a broadcaster that is gone, was already on its way.
            if (tick->Owner && tick->Generation == generation) tick->Owner->DoBroadcastLocked();
        });
}

void T_UpdReqInfoBroadcaster::StopBroadcasting() {
    RV_ASSERT_MAIN_THREAD();
    std::lock_guard<std::mutex> lock(FTick->Lock);
    StopBroadcastingLocked();
}

// Generation is bumped even when no timer exists, so a tick that has already left a timer freed
// elsewhere is still ignored.
void T_UpdReqInfoBroadcaster::StopBroadcastingLocked() {
    ++FTick->Generation;
    if (BroadCastTimer == C_NullTimerID) return;
    if (TRV_MultiTimer* t = MultiTimer.load()) t->FreeTimer(BroadCastTimer);
    BroadCastTimer = C_NullTimerID;
}

void T_UpdReqInfoBroadcaster::SetTimerPeriodLocked(uint32_t PeriodMs) {
    FTimerPeriodMs = PeriodMs;
    if (TRV_MultiTimer* t = MultiTimer.load()) t->ChangeTimerPeriod(BroadCastTimer, PeriodMs);
}

// Runs on the timer's tick under the lock. The step that gives up frees the timer and still sends
// one last datagram. The step into the normal phase resets the period to the plain broadcast
// period.
void T_UpdReqInfoBroadcaster::DoBroadcastLocked() {
    const T_BroadcastSchedule::TStep step = FSchedule.Tick(NowLocked() - StartTime);
    if (step.Stop)
        StopBroadcastingLocked();
    else if (step.PeriodMs != 0)
        SetTimerPeriodLocked(step.PeriodMs);
    FState = step.State;
    SendLocked();
}

void T_UpdReqInfoBroadcaster::SendLocked() {
    // Sending is best effort: a socket that could not bind, or a network that refuses broadcasts, sends nothing
    // and the next tick tries again.
    try {
        SendBroadcastDatagram(SendStream.Memory(), static_cast<uint32_t>(SendStream.Size()));
    } catch (const std::exception&) {
    }
}

// Each accepted connection hands its received data to the same dispatch as datagrams, through
// E_TcpInfoDataReceived.
void T_UpdReqInfoBroadcaster::E_OnInfoConnect(TWS_ServerSession* /*Sender*/, TWS_TcpIpSession* Session) {
    Session->OnData = [this](TWS_TcpIpSession* S, const uint8_t* DataPtr, uint32_t DataLen) {
        return E_TcpInfoDataReceived(S, DataPtr, DataLen);
    };
}

bool T_UpdReqInfoBroadcaster::E_TcpInfoDataReceived(TWS_TcpIpSession* Session, const uint8_t* DataPtr,
                                                    uint32_t DataLen) {
    // While this flag is set, T_DualUpdInfoProvider sends no datagram reply. A request that came
    // by TCP has no datagram sender to answer.
    FReceivingByTcp = true;
    DoOnDatagramReceived(Session->RemoteAddr(), DataPtr, DataLen);
    FReceivingByTcp = false;
    return true;
}

// Records that fail their check or carry another unique id are dropped. An info reply gives the
// handler its two TCP ports as the low and high words of TcpIpServices, the packing made by
// MakeServices. Its app data is rewound to 0 so the handler reads it from the start.
void T_UpdReqInfoBroadcaster::DoOnDatagramReceived(T_NumericIpAddress FromIP, const uint8_t* DataPtr,
                                                   uint32_t DataLen) {
    RV_ASSERT_MAIN_THREAD();
    try {
        TRV_BlockMemoryStream in(DataPtr, DataLen);
        if (!BroadcastReplyR.ReadFromStream(in)) return; // damaged: its check value fails
        if (!BroadcastR.UniqueIdMatches(BroadcastReplyR.UniqueIdStr())) return;
        if (BroadcastReplyR.sT.TransmissionType == ttInfoReply) {
            if (!FOnBroadcastReply) return;
            // Stop starts as true, so a handler that leaves it alone ends broadcasting after the
            // first answer. To keep collecting answers, the handler sets it to false.
            bool stop = true;
            BroadcastReplyR.AppDataStream.SetPosition(0);
            const uint32_t services = BroadcastReplyR.sT.isR.TcpIpServices;
            FOnBroadcastReply(this, FromIP, LoWord(services), HiWord(services), BroadcastReplyR.AppDataStream, stop);
            if (stop) StopBroadcasting();
        } else if (BroadcastReplyR.sT.TransmissionType == ttBroadcast) {
            ReceivedBroadcast(FromIP, DataPtr, DataLen);
        }
    } catch (const std::exception&) {
        // Malformed data and the handlers' errors end here; the broadcaster goes on.
    }
}

// The base class ignores broadcasts heard from other copies. T_BroadcasterAndInfoProvider passes
// them to its provider instead.
void T_UpdReqInfoBroadcaster::ReceivedBroadcast(T_NumericIpAddress /*FromIp*/, const uint8_t* /*DataPtr*/,
                                                uint32_t /*DataLen*/) {}

// --- T_UpdInfoProvider -----------------------------------------------------------------------------------------

T_UpdInfoProvider::T_UpdInfoProvider(const std::string& UniqueIdStr, uint16_t TcpPort1, uint16_t TcpPort2) {
    // The reply is marked as an info reply with empty app data before Configure fills in its id
    // and services and builds the bytes.
    RV_ASSERT_MAIN_THREAD();
    ReplyInfoR.sT.TransmissionType = ttInfoReply;
    ReplyInfoR.AppDataStream.Clear();
    CreateReplyStream();
    Configure(UniqueIdStr, TcpPort1, TcpPort2);
}

T_UpdInfoProvider::~T_UpdInfoProvider() {
    RV_ASSERT_MAIN_THREAD();
    // No more requests, then the deliveries: ConSendList's destructor drops them.
    InfoSocket.reset();
}

// Replaces any earlier socket. The result says whether the new one bound its port. Until this is
// called, the provider has no socket of its own and SendUdpInfoReply sends nothing.
bool T_UpdInfoProvider::ListenOn(uint16_t UdpPort) {
    RV_ASSERT_MAIN_THREAD();
    InfoSocket = std::make_unique<TWS_TudpSocket>(UdpPort);
    InfoSocket->OnDatagram = [this](TWS_TudpSocket* Sender, T_NumericIpAddress FromIp, const uint8_t* DataPtr,
                                    uint32_t DataLen) { E_OnDatagramReceived(Sender, FromIp, DataPtr, DataLen); };
    return InfoSocket->SocketBound();
}

void T_UpdInfoProvider::Configure(const std::string& UniqueIdStr, uint16_t TcpPort1, uint16_t TcpPort2) {
    RV_ASSERT_MAIN_THREAD();
    ReplyInfoR.SetUniqueIdStr(UniqueIdStr);
    ReplyInfoR.sT.isR.TcpIpServices = MakeServices(TcpPort1, TcpPort2);
    CreateReplyStream();
}

void T_UpdInfoProvider::CreateReplyStream() {
    ReplyStream.Clear();
    ReplyInfoR.SaveToStream(ReplyStream);
}

// The app data is copied into the record and the reply bytes are rebuilt, so later datagram
// answers carry it.
void T_UpdInfoProvider::SetAppData(TRV_SmartStream& AppData) {
    RV_ASSERT_MAIN_THREAD();
    ReplyStream.Clear();
    ReplyInfoR.AppDataStream.Clear();
    AppData.SaveToStream(ReplyInfoR.AppDataStream);
    ReplyInfoR.SaveToStream(ReplyStream);
}

void T_UpdInfoProvider::SendUdpInfoReply() {
    if (InfoSocket) InfoSocket->SendDatagramReply(ReplyStream.Memory(), static_cast<uint32_t>(ReplyStream.Size()));
}

void T_UpdInfoProvider::SendTcpIpReply(T_NumericIpAddress Ip, uint16_t Port) {
    RV_ASSERT_MAIN_THREAD();
    // Answers to one address that still wait all carry the same record: the newest, with the latest details.
    ConSendList.Send(Ip, Port, C_InfoReplyTimeOutMs, ReplyInfoR, C_InfoReplyKind,
                     [this](T_ConSendData* Worker, bool Successful) { E_OnConSendComplete(Worker, Successful); });
}

void T_UpdInfoProvider::E_OnConSendComplete(T_ConSendData* Worker, bool Successful) {
    DoTcpIpInfoReplyStatus(Worker->HostAddr(), Successful, Worker->Connected());
}

// Only broadcast records with a matching unique id are answered. Either handler may veto the
// reply. An exception from the first handler is ignored, and the reply flag keeps the value it had
// when the handler threw. A sender of address 0 gets no reply, since there is nowhere to send it.
void T_UpdInfoProvider::E_OnDatagramReceived(TWS_TudpSocket* /*Sender*/, T_NumericIpAddress FromIp,
                                             const uint8_t* DataPtr, uint32_t DataLen) {
    RV_ASSERT_MAIN_THREAD();
    try {
        TRV_BlockMemoryStream in(DataPtr, DataLen);
        if (!RxBroadcastR.ReadFromStream(in)) return;
        if (RxBroadcastR.sT.TransmissionType != ttBroadcast) return;
        if (!ReplyInfoR.UniqueIdMatches(RxBroadcastR.UniqueIdStr())) return;
        bool reply = true;
        try {
            DoBroadcastReceived(RxBroadcastR, reply);
        } catch (const std::exception&) {
        }
        if (!reply || FromIp == 0) return;
        const uint16_t port = RxBroadcastR.sT.isR.InfoReplyPort;
        DoAboutToSendInfoReply(FromIp, port, RxBroadcastR, reply);
        if (!reply) return;
        if (port > 0)
            SendTcpIpReply(FromIp, port);
        else
            SendUdpInfoReply();
    } catch (const std::exception&) {
        // A malformed request or a failing handler costs this request only.
    }
}

void T_UpdInfoProvider::DoBroadcastReceived(T_UpdInfoStream& Request, bool& Reply) {
    if (FOnBroadcastReceived) FOnBroadcastReceived(this, Request, Reply);
}

void T_UpdInfoProvider::DoAboutToSendInfoReply(T_NumericIpAddress FromIp, uint16_t Port, T_UpdInfoStream& Request,
                                               bool& Reply) {
    if (FOnAboutToSendInfoReply) FOnAboutToSendInfoReply(this, FromIp, Port, Request, Reply);
}

// FReplyConnected holds the delivery's connected state only while the handler runs. The guard
// resets it to false on return and when the handler throws.
void T_UpdInfoProvider::DoTcpIpInfoReplyStatus(T_NumericIpAddress Ip, bool Successful, bool Connected) {
    struct TEnd {
        bool& Flag;
        ~TEnd() { Flag = false; }
    } end{FReplyConnected};
    FReplyConnected = Connected;
    if (FOnTcpIpInfoReplyStatus) FOnTcpIpInfoReplyStatus(this, Ip, Successful);
}

// --- T_DualUpdInfoProvider -------------------------------------------------------------------------------------

T_DualUpdInfoProvider::T_DualUpdInfoProvider(const std::string& UniqueIdStr, uint16_t TcpPort1, uint16_t TcpPort2,
                                             T_UpdReqInfoBroadcaster* BroadcasterRef)
    : T_UpdInfoProvider(UniqueIdStr, TcpPort1, TcpPort2), FBroadcasterRef(BroadcasterRef) {}

// Answers through the broadcaster's socket, on the port the request arrived on. The provider needs
// no socket of its own for this.
void T_DualUpdInfoProvider::SendUdpInfoReply() {
    if (!FBroadcasterRef || FBroadcasterRef->ReceivingByTcp()) return;
    FBroadcasterRef->SendDatagramReply(ReplyStream.Memory(), static_cast<uint32_t>(ReplyStream.Size()));
}

// --- T_BroadcasterAndInfoProvider ------------------------------------------------------------------------------

T_BroadcasterAndInfoProvider::T_BroadcasterAndInfoProvider(uint16_t UdpPort, uint16_t TcpPort1, uint16_t TcpPort2,
                                                           T_OnBroadcastReply OnBroadcastReply,
                                                           const std::string& UniqueIdStr, uint16_t InfoReplyPort)
    : T_UpdReqInfoBroadcaster(UdpPort, std::move(OnBroadcastReply), UniqueIdStr, InfoReplyPort) {
    // The base constructor built the send bytes without the TCP services, so they are set here and
    // the bytes built again. The provider gets the same id and ports, and also the answer port the
    // broadcaster actually obtained, which may differ from InfoReplyPort after a retry.
    RV_ASSERT_MAIN_THREAD();
    BroadcastR.sT.isR.TcpIpServices = MakeServices(TcpPort1, TcpPort2);
    CreateSendStream();
    InfoProvider = std::make_unique<T_DualUpdInfoProvider>(UniqueIdStr, TcpPort1, TcpPort2, this);
    // The port the broadcaster announces: the one its answer server got.
    InfoProvider->ReplyInfoR.sT.isR.InfoReplyPort = BroadcastR.sT.isR.InfoReplyPort;
    InfoProvider->CreateReplyStream();
}

// Detaching first stops the ticks and closes the answer server before the provider goes.
T_BroadcasterAndInfoProvider::~T_BroadcasterAndInfoProvider() {
    // The provider's deliveries are dropped; nothing may reach it or this object meanwhile.
    DetachBroadcaster();
    InfoProvider.reset();
}

void T_BroadcasterAndInfoProvider::Configure(uint16_t InfoReplyPort, const std::string& UniqueIdStr,
                                             uint16_t TcpPort1, uint16_t TcpPort2) {
    RV_ASSERT_MAIN_THREAD();
    const uint32_t oldServices = BroadcastR.sT.isR.TcpIpServices;
    BroadcastR.sT.isR.TcpIpServices = MakeServices(TcpPort1, TcpPort2);
    try {
        T_UpdReqInfoBroadcaster::Configure(InfoReplyPort, UniqueIdStr);
    } catch (...) {
        BroadcastR.sT.isR.TcpIpServices = oldServices;
        throw;
    }
    // The port first, so the answer's bytes carry it at once.
    InfoProvider->ReplyInfoR.sT.isR.InfoReplyPort = InfoReplyPort;
    InfoProvider->Configure(UniqueIdStr, TcpPort1, TcpPort2);
}

void T_BroadcasterAndInfoProvider::NewSessionId() {
    T_UpdReqInfoBroadcaster::NewSessionId();
    // The answer carries the same session id as the broadcast, so both can be matched as one
    // session.
    InfoProvider->ReplyInfoR.sT.isR.SessionId = GetSessionId();
    // Datagram answers send the prepared bytes: they must carry the new number too.
    InfoProvider->CreateReplyStream();
}

// A broadcast heard on the broadcaster's own UDP port goes to the provider, which may answer it.
// This way one port serves both searching and answering.
void T_BroadcasterAndInfoProvider::ReceivedBroadcast(T_NumericIpAddress FromIp, const uint8_t* DataPtr,
                                                     uint32_t DataLen) {
    if (InfoProvider) InfoProvider->E_OnDatagramReceived(this, FromIp, DataPtr, DataLen);
}

} // namespace rv
