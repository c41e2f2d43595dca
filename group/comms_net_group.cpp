#include "group/comms_net_group.h"

#include "foundation/deferred_calls.h"
#include "foundation/file_times.h"
#include "foundation/thread.h"
#include "foundation/thread_contract.h"
#include "group/comms_net_group_internal.h"
#include "net/multi_timer.h"
#include "net/packet_framing.h"
#include "stream/app_files.h"
#include "stream/zlib_framing.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace rv {

namespace {

// Map packets one group compresses at the same time; more requests wait in its queue.
constexpr int C_MaxMapWorkers = 2;
// Prepared map packets kept (up to 2 MiB each); the least recently used goes first.
constexpr size_t C_MaxPreparedMaps = 4;
// Accepted sessions from one address (a member holds one, a restarted copy briefly two), and from all.
constexpr uint32_t C_MaxServiceConnectionsPerAddress = 8;
constexpr uint32_t C_MaxServiceConnections = 256;

std::string FileNamePart(const std::string& Path) {
    for (size_t i = Path.size(); i > 0; --i)
        if (detail::SystemIsPathDelim(Path[i - 1])) return Path.substr(i);
    return Path;
}

// The address in a member's 64-bit field, or 0 when the field holds something else.
T_NumericIpAddress AddressOf(int64_t MemberIpAddress) {
    const auto v = static_cast<uint64_t>(MemberIpAddress);
    return v > 0xFFFFFFFFu ? 0 : static_cast<T_NumericIpAddress>(v);
}

// A map whose image is not the size it announces did not inflate (damaged, or past the bound, which leaves the
// image empty): it is not passed on as if it were the map. A size of 0 means the sender could not read it.
bool DamagedImage(uint16_t Type, T_CommFileUpdateCmd& Cmd) {
    return Type == crSendMap && Cmd.sT.MapFileSize != 0 && Cmd.MapFileImage.Size() != Cmd.sT.MapFileSize;
}

std::mutex& HookLock() {
    static std::mutex m;
    return m;
}
std::function<void()>& Hook() {
    static std::function<void()> h; // guarded by HookLock
    return h;
}

// Ends a worker's compression early.
struct ECancelled {};

// What one worker makes and the main thread takes: the crSendMap packet of one file.
struct TPrepJob {
    std::string Path;
    int32_t Id = 0;
    std::atomic<bool> Cancelled{false};
    std::mutex Lock;
    bool Ok = false;            // guarded by Lock
    std::vector<uint8_t> Bytes; // guarded by Lock
    TMapFileStamp Stamp;        // guarded by Lock: the file as the worker read it
};

// Compresses one map file into its packet, posts the outcome to the main thread, and frees itself.
class TMapPacketWorker : public TRV_Thread {
public:
    TMapPacketWorker(std::shared_ptr<TPrepJob> Job, int32_t Handle) : FJob(std::move(Job)), FHandle(Handle) {
        ++detail::LiveMapWorkers();
    }

protected:
    void Execute() override {
        try {
            Prepare();
        } catch (...) {
            // A file that went, or a cancelled run: no packet.
        }
        // Always posted: the main thread counts its workers by these. A group that is gone has removed the
        // handle, and the notification is dropped.
        AsyncPostNotification(FHandle, FJob->Id);
        --detail::LiveMapWorkers();
    }

private:
    void Prepare() {
        {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(HookLock());
                hook = Hook();
            }
            if (hook) hook();
        }
        if (FJob->Cancelled || Terminated()) return;
        const TMapFileStamp stamp = MapFileStamp(FJob->Path);
        // A receiver inflates no image past this: a larger file would be refused anyway.
        if (!stamp.Ok || stamp.Size > C_MaxDecompressedSize) return;
        TRV_Constructed<T_LgCommStream> packet;
        packet.SetStreamItemType(crSendMap);
        T_CommFileUpdateCmd* cmd = packet.ItemAs<T_CommFileUpdateCmd>();
        if (!cmd) return;
        cmd->MapName = FileNamePart(FJob->Path);
        cmd->sT.MapDateTime = stamp.DateTime;
        cmd->sT.MapFileSize = stamp.Size;
        {
            TFileStream f(FJob->Path, fmOpenRead);
            cmd->MapFileImage.CopyFrom(f, 0);
        }
        cmd->MapFileImage.SetPosition(0);
        cmd->Progress().OnProgress = [this](TRV_Progress&) {
            if (FJob->Cancelled || Terminated()) throw ECancelled{};
        };
        ++detail::MapPacketCompressions();
        TMemoryStream out;
        if (!packet.WriteToStream(out) || out.Size() > static_cast<int64_t>(C_MaxPacketSize)) return;
        std::lock_guard<std::mutex> lock(FJob->Lock);
        FJob->Bytes.assign(out.Memory(), out.Memory() + out.Size());
        FJob->Stamp = stamp;
        FJob->Ok = true;
    }

    std::shared_ptr<TPrepJob> FJob;
    int32_t FHandle;
};

} // namespace

TMapFileStamp MapFileStamp(const std::string& FileName) {
    TMapFileStamp s;
    std::error_code e;
    const std::filesystem::path path(FileName);
    const auto raw = std::filesystem::last_write_time(path, e);
    if (e || !GetFileDateTimeAndSize(FileName, s.DateTime, s.Size)) return {};
    s.Raw = static_cast<int64_t>(raw.time_since_epoch().count());
    s.Ok = true;
    return s;
}

namespace detail {
std::atomic<uint32_t>& MapPacketCompressions() {
    static std::atomic<uint32_t> n{0};
    return n;
}
std::atomic<int>& LiveMapWorkers() {
    static std::atomic<int> n{0};
    return n;
}
void SetMapWorkerTestHook(std::function<void()> NewHook) {
    std::lock_guard<std::mutex> lock(HookLock());
    Hook() = std::move(NewHook);
}
} // namespace detail

// --- State behind the group: sessions' identities, reconnection attempts, map packets ------------------------------

struct T_CommsNetGroup::TImpl {
    explicit TImpl(T_CommsNetGroup& Owner) : G(Owner) {}

    // One map file's packet: being prepared (Job set) or ready (Ready).
    struct TPrepared {
        std::string Path;
        TMapFileStamp Stamp; // what the packet holds, or (while preparing) the file when it was asked for
        std::shared_ptr<TPrepJob> Job;
        bool Ready = false;
        std::vector<uint8_t> Bytes;
        std::vector<std::pair<T_NgSession*, uint64_t>> Waiting; // sessions (and their serials) to send it to
        uint64_t LastUse = 0;
    };

    T_CommsNetGroup& G;
    bool Destroying = false;
    uint32_t TimeOutMs = 1000;

    // Every session of NgSessionList has a serial: a waiting send finds its session by both, so a new session
    // at a freed one's address is never taken for it.
    std::unordered_map<const T_NgSession*, uint64_t> Serials;
    uint64_t NextSerial = 0;
    // Sessions opened again after their connection ended, with the timer that decides the member is gone.
    std::unordered_map<const T_NgSession*, T_TimerID> Retries;

    std::vector<std::unique_ptr<TPrepared>> Prepared;
    std::deque<std::shared_ptr<TPrepJob>> Queued;
    std::vector<int32_t> Running; // ids of jobs whose worker has not reported yet
    int32_t Handle = 0;           // the workers' reports
    int32_t NextJobId = 0;
    uint64_t UseClock = 0;

    void Added(T_NgSession* S) { Serials[S] = ++NextSerial; }
    bool Alive(T_NgSession* S, uint64_t Serial) const {
        auto it = Serials.find(S);
        return it != Serials.end() && it->second == Serial && G.NgSessionList.IndexOf(S) >= 0;
    }
    // S has left NgSessionList (freed or not): its serial and its reconnection timer go.
    void Forget(const T_NgSession* S) {
        Serials.erase(S);
        auto it = Retries.find(S);
        if (it != Retries.end()) {
            T_TimerID t = it->second;
            Retries.erase(it);
            FreeServiceTimer(t);
        }
    }

    // The connection of a member ended: one new attempt, with TimeOutMs to come up.
    void Reconnect(const T_NetGroupMember& M) {
        T_NgSession* s = G.ConnectToMember(M);
        if (!s) return;
        TRV_MultiTimer* timers = MultiTimer.load();
        if (!timers) return;
        const uint64_t serial = Serials[s];
        Retries[s] = timers->CreateOneShotTimer(TimeOutMs, [this, s, serial] { E_ReconnectTimeOut(s, serial); });
    }

    void E_ReconnectTimeOut(T_NgSession* S, uint64_t Serial) {
        if (Destroying || !Alive(S, Serial)) return;
        auto it = Retries.find(S);
        if (it != Retries.end()) {
            T_TimerID t = it->second;
            Retries.erase(it);
            FreeServiceTimer(t);
        }
        if (S->Status() == ssConnected) return;
        // Refused or no answer: the copy is taken as gone, as if it had sent its leave notice.
        const std::string unit = S->UnitId;
        const int64_t address = S->MemberIpAddress;
        Forget(S);
        G.NgSessionList.Remove(S);
        // Gone as if it had left, but asked to join again for a while: a copy that was only too busy to answer
        // comes back by itself.
        const T_NetGroupMemberList& members = G.Members();
        for (int i = members.Count() - 1; i >= 0; --i) {
            const T_NetGroupMember* m = members.Item(i);
            if (m && m->UnitId == unit && m->sT.MemberIpAddress == address) {
                G.LoseMember(i);
                break;
            }
        }
    }

    // --- Map packets ---

    TPrepared* Find(const std::string& Path) {
        for (auto& p : Prepared)
            if (p->Path == Path) return p.get();
        return nullptr;
    }

    // A new packet for Path, replacing an older one (whose waiting sessions now wait for this one).
    TPrepared* StartPreparing(const std::string& Path, const TMapFileStamp& Stamp) {
        TPrepared* p = Find(Path);
        if (p) {
            if (p->Job) p->Job->Cancelled = true;
            p->Job.reset();
            p->Ready = false;
            p->Bytes.clear();
        } else {
            Evict();
            Prepared.push_back(std::make_unique<TPrepared>());
            p = Prepared.back().get();
            p->Path = Path;
        }
        p->Stamp = Stamp;
        p->LastUse = ++UseClock;
        p->Job = std::make_shared<TPrepJob>();
        p->Job->Path = Path;
        p->Job->Id = NextJobId = NextJobId >= C_MaxAsyncHandle ? 1 : NextJobId + 1;
        Queued.push_back(p->Job);
        StartWorkers();
        return p;
    }

    // Makes room for one more entry: the least recently used ready packet goes.
    void Evict() {
        while (Prepared.size() >= C_MaxPreparedMaps) {
            auto victim = Prepared.end();
            for (auto it = Prepared.begin(); it != Prepared.end(); ++it)
                if (!(*it)->Job && (victim == Prepared.end() || (*it)->LastUse < (*victim)->LastUse)) victim = it;
            if (victim == Prepared.end()) return; // all are being prepared
            Prepared.erase(victim);
        }
    }

    void StartWorkers() {
        if (!Handle) Handle = AsyncRegisterCallBackEvent([this](int32_t Id) { E_WorkerDone(Id); });
        while (static_cast<int>(Running.size()) < C_MaxMapWorkers && !Queued.empty()) {
            std::shared_ptr<TPrepJob> job = std::move(Queued.front());
            Queued.pop_front();
            if (job->Cancelled) continue;
            Running.push_back(job->Id);
            try {
                TRV_Thread::Create<TMapPacketWorker>(toFreeWhenTerminated, job, Handle);
            } catch (...) {
                // No thread to be had: the job ends as a failed one would, reported from the loop.
                AsyncPostNotification(Handle, job->Id);
            }
        }
    }

    void E_WorkerDone(int32_t Id) {
        std::erase(Running, Id);
        for (size_t i = 0; i < Prepared.size(); ++i) {
            TPrepared* p = Prepared[i].get();
            if (!p->Job || p->Job->Id != Id) continue;
            std::shared_ptr<TPrepJob> job = std::move(p->Job);
            std::vector<std::pair<T_NgSession*, uint64_t>> waiting = std::move(p->Waiting);
            p->Waiting.clear();
            {
                std::lock_guard<std::mutex> lock(job->Lock);
                p->Ready = job->Ok;
                if (job->Ok) {
                    p->Bytes = std::move(job->Bytes);
                    p->Stamp = job->Stamp;
                }
            }
            if (!p->Ready) {
                // Nothing to send; the next request tries again.
                Prepared.erase(Prepared.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            const std::vector<uint8_t> bytes = p->Bytes; // a send may pump messages that change Prepared
            for (const auto& [s, serial] : waiting)
                if (!Destroying && Alive(s, serial)) s->SessionSend(bytes.data(), static_cast<uint32_t>(bytes.size()));
            break;
        }
        if (!Destroying) StartWorkers();
    }

    ~TImpl() {
        Destroying = true;
        if (Handle) AsyncRemoveCallBackEvent(Handle);
        // Running workers see the flag at their next chunk and end by themselves; nothing waits for them.
        for (auto& p : Prepared)
            if (p->Job) p->Job->Cancelled = true;
        for (auto& [s, t] : Retries) {
            T_TimerID id = t;
            FreeServiceTimer(id);
        }
    }
};

// --- Life ------------------------------------------------------------------------------------------------------

T_NgSession::T_NgSession() : TWS_TcpIpSession(true, false) {}

T_CommsCustomNetGroup::T_CommsCustomNetGroup(const T_NetGroupCfg& Cfg, T_OnNetGroupJoinFailed OnNetGroupJoinFailed)
    : T_NetGroup(Cfg, std::move(OnNetGroupJoinFailed)), LgCommsSend(MakeSmartStream<T_LgCommStream>()), LgCommsRx(MakeSmartStream<T_LgCommStream>()) {
    // A small packet never inflates into more than this.
    LgCommsRx->SetMaxDecompressedSize(C_MaxDecompressedSize);
}

T_CommsCustomNetGroup::~T_CommsCustomNetGroup() = default;

T_CommsNetGroup::T_CommsNetGroup(const T_NetGroupCfg& Cfg, T_OnNetGroupJoinFailed OnNetGroupJoinFailed)
    : T_CommsCustomNetGroup(Cfg, std::move(OnNetGroupJoinFailed)), FImpl(std::make_unique<TImpl>(*this)) {
    RV_ASSERT_MAIN_THREAD();
    FImpl->TimeOutMs = std::max<uint32_t>(static_cast<uint32_t>(Cfg.sT.MsgTimeOut) * 1000u, 1000u);
    const uint16_t port = LoWord(Cfg.sT.TcpIpServices);
    if (port != 0) {
        ServerSession = std::make_unique<TWS_ServerSession>(true, false);
        ServerSession->MaxConnectionsPerAddress = C_MaxServiceConnectionsPerAddress;
        ServerSession->FMaxClientConnections = C_MaxServiceConnections;
        ServerSession->OnClientConnect = [this](TWS_ServerSession* Sender, TWS_TcpIpSession* Session) {
            E_OnClientConnect(Sender, Session);
        };
        ServerSession->StartServerSession(port); // a port in use leaves only the outgoing sessions
    }
}

T_CommsNetGroup::~T_CommsNetGroup() {
    RV_ASSERT_MAIN_THREAD();
    FImpl->Destroying = true;
    ServerSession.reset();
    NgSessionList.Clear();
    FImpl.reset();
}

// --- Sessions ----------------------------------------------------------------------------------------------------

int T_CommsNetGroup::NgSessionListIndexOfMember(const T_NetGroupMember& Member) const {
    for (int i = NgSessionList.Count() - 1; i >= 0; --i) {
        const T_NgSession* s = NgSessionList.Item(i);
        if (s && s->UnitId == Member.UnitId && s->MemberIpAddress == Member.sT.MemberIpAddress) return i;
    }
    return -1;
}

T_NgSession* T_CommsNetGroup::SessionOfMember(const T_NetGroupMember& Member) const {
    RV_ASSERT_MAIN_THREAD();
    const int i = NgSessionListIndexOfMember(Member);
    return i < 0 ? nullptr : NgSessionList.Item(i);
}

T_NgSession* T_CommsNetGroup::ConnectToMember(const T_NetGroupMember& Member) {
    const uint16_t port = LoWord(Member.sT.isR.TcpIpServices);
    const T_NumericIpAddress address = AddressOf(Member.sT.MemberIpAddress);
    if (port == 0 || address == 0) return nullptr;
    auto s = std::make_unique<T_NgSession>();
    s->MemberIpAddress = Member.sT.MemberIpAddress;
    s->UnitId = Member.UnitId;
    s->OnConnect = [this](TWS_TcpIpSession* Sender) { E_OnConnect(Sender); };
    s->OnDisConnect = [this](TWS_TcpIpSession* Sender, bool& AndFree) { E_OnDisConnect(Sender, AndFree); };
    HookReceive(s.get());
    T_NgSession* raw = s.get();
    NgSessionList.Add(std::move(s));
    FImpl->Added(raw);
    // Without a wait: the outcome comes as the connect event. One that cannot even start is not kept, so a later
    // change of the member tries again.
    if (!raw->OpenConnection(address, port, 0, false)) {
        FImpl->Forget(raw);
        NgSessionList.Remove(raw);
        return nullptr;
    }
    return raw;
}

void T_CommsNetGroup::UpdateMemberList(bool Connect) {
    if (Connect) {
        const T_NetGroupMemberList& members = Members();
        for (int i = 0; i < members.Count(); ++i) {
            const T_NetGroupMember* m = members.Item(i);
            if (!m) continue;
            const int index = NgSessionListIndexOfMember(*m);
            if (index >= 0) {
                // A session whose connect failed is made again; one that is up, or still trying, stays.
                T_NgSession* old = NgSessionList.Item(index);
                if (old->Status() != ssDisconnected || FImpl->Retries.count(old)) continue;
                FImpl->Forget(old);
                NgSessionList.Remove(old);
            }
            try {
                ConnectToMember(*m);
            } catch (...) {
                // No session for this member now; its next change tries again.
            }
        }
    }
    if (OnMemberListChanged) OnMemberListChanged(this);
}

void T_CommsNetGroup::E_OnConnect(TWS_TcpIpSession* Session) {
    HookReceive(Session);
    // A reconnection that came up: the member stays.
    auto it = FImpl->Retries.find(dynamic_cast<T_NgSession*>(Session));
    if (it != FImpl->Retries.end()) {
        T_TimerID t = it->second;
        FImpl->Retries.erase(it);
        FreeServiceTimer(t);
    }
}

void T_CommsNetGroup::E_OnDisConnect(TWS_TcpIpSession* Session, bool& AndFree) {
    auto* s = dynamic_cast<T_NgSession*>(Session);
    const int index = s ? NgSessionList.IndexOf(s) : -1;
    if (index < 0) return;
    NgSessionList.NoDestroyDelete(index);
    FImpl->Forget(s);
    AndFree = true; // the session frees itself once this event is over
    if (OnListChange) OnListChange(this);
    if (FImpl->Destroying) return;
    // The member's copy may have crashed: its session is tried once more, and if that fails it is gone.
    const T_NetGroupMemberList& members = Members();
    for (int i = members.Count() - 1; i >= 0; --i) {
        const T_NetGroupMember* m = members.Item(i);
        if (m && m->UnitId == s->UnitId && m->sT.MemberIpAddress == s->MemberIpAddress) {
            if (NgSessionListIndexOfMember(*m) < 0) FImpl->Reconnect(*m);
            break;
        }
    }
}

void T_CommsNetGroup::E_OnClientConnect(TWS_ServerSession* /*Sender*/, TWS_TcpIpSession* Session) {
    HookReceive(Session);
}

// --- Receiving ---------------------------------------------------------------------------------------------------

void T_CommsNetGroup::HookReceive(TWS_TcpIpSession* Session) {
    Session->OnDataAsStream = [this](TWS_TcpIpSession* Sender, TStream& Stream) { return E_OnDataRx(Sender, Stream); };
    Session->OnRxProgress = [this](TWS_TcpIpSession* Sender, uint32_t Received, uint32_t Total) {
        if (!OnRxProgress) return;
        auto* s = dynamic_cast<T_NgSession*>(Sender);
        OnRxProgress(s ? s->MemberIpAddress : static_cast<int64_t>(Sender->RemoteAddr()), Received, Total);
    };
}

bool T_CommsNetGroup::E_OnDataRx(TWS_TcpIpSession* Session, TStream& Stream) {
    // The answer always goes on the outgoing session: a member's own connection to this copy finds it by the
    // member's address.
    T_NgSession* s = nullptr;
    try {
        s = dynamic_cast<T_NgSession*>(Session);
        if (!s) {
            const int m = Members().IndexOfIp(Session->RemoteAddr());
            if (m >= 0 && Members().Item(m)) s = SessionOfMember(*Members().Item(m));
        }
        // Unreadable packets and types above the last one are ignored; so is a type whose item is not its own.
        const bool read = LgCommsRx->ReadFromStream(Stream);
        const uint16_t type = LgCommsRx->StreamItemType();
        if (read && type <= C_LgCommLastPacketType) {
            switch (static_cast<uint8_t>(type)) {
            case ccCmd:
                if (LgCommsRx->ItemAs<T_LgCommCmdOnly>() && OnCommand) OnCommand(s, 0);
                break;
            case ccCmdWithParam:
                if (auto* c = LgCommsRx->ItemAs<T_LgCommCmdWithParam>(); c && OnCommand) OnCommand(s, c->Param);
                break;
            case ccMessage:
                if (auto* c = LgCommsRx->ItemAs<T_LgCommMessage>(); c && OnMessage)
                    OnMessage(s, s ? s->UnitId : std::string(), c->MsgText);
                break;
            case ccSelectMap:
            case ccSendMap:
            case crSendMap:
                if (auto* c = LgCommsRx->ItemAs<T_CommFileUpdateCmd>(); c && OnFile && !DamagedImage(type, *c))
                    OnFile(s, static_cast<uint8_t>(type), *c);
                break;
            default: break;
            }
        }
    } catch (...) {
        // A damaged packet or a failing handler costs that packet only; the session goes on.
    }
    // A map image (up to the bound) is not kept until the next packet.
    if (auto* c = LgCommsRx->ItemAs<T_CommFileUpdateCmd>()) c->MapFileImage.Clear();
    return true;
}

// --- Sending -----------------------------------------------------------------------------------------------------

void T_CommsNetGroup::SendMsg(const std::string& Text) {
    RV_ASSERT_MAIN_THREAD();
    if (NgSessionList.Count() == 0) return;
    LgCommsSend->SetStreamItemType(ccMessage);
    if (auto* m = LgCommsSend->ItemAs<T_LgCommMessage>()) {
        m->MsgText.clear();
        m->MsgText.push_back(Text);
    }
    TMemoryStream bytes;
    LgCommsSend->WriteToStream(bytes);
    // By index: a send may keep the messages flowing, and a session that ends meanwhile leaves the list.
    for (int i = 0; i < NgSessionList.Count(); ++i)
        if (T_NgSession* s = NgSessionList.Item(i)) s->SessionSend(bytes.Memory(), static_cast<uint32_t>(bytes.Size()));
}

void T_CommsNetGroup::SendMsg(const std::string& Text, const T_NetGroupMember& Member) {
    RV_ASSERT_MAIN_THREAD();
    T_NgSession* s = SessionOfMember(Member);
    if (!s) return;
    LgCommsSend->SetStreamItemType(ccMessage);
    if (auto* m = LgCommsSend->ItemAs<T_LgCommMessage>()) {
        m->MsgText.clear();
        m->MsgText.push_back(Text);
    }
    s->SessionSendSmartStream(*LgCommsSend);
}

void T_CommsNetGroup::NotifyPlayersOfMap(const std::string& MapPath) {
    RV_ASSERT_MAIN_THREAD();
    if (NgSessionList.Count() == 0 || MapPath.empty() || !FileExists(MapPath)) return;
    const TMapFileStamp stamp = MapFileStamp(MapPath);
    LgCommsSend->SetStreamItemType(ccSelectMap);
    if (auto* c = LgCommsSend->ItemAs<T_CommFileUpdateCmd>()) {
        c->MapName = FileNamePart(MapPath);
        c->sT.MapDateTime = stamp.Ok ? stamp.DateTime : 0;
        c->sT.MapFileSize = stamp.Ok ? stamp.Size : 0;
    }
    TMemoryStream bytes;
    LgCommsSend->WriteToStream(bytes);
    for (int i = 0; i < NgSessionList.Count(); ++i)
        if (T_NgSession* s = NgSessionList.Item(i)) s->SessionSend(bytes.Memory(), static_cast<uint32_t>(bytes.Size()));
    // The requests follow the notice: their packet is made now, off this thread.
    if (!stamp.Ok) return;
    TImpl::TPrepared* p = FImpl->Find(MapPath);
    if (p && (p->Ready || p->Job) && p->Stamp.SameFile(stamp)) return;
    FImpl->StartPreparing(MapPath, stamp);
}

void T_CommsNetGroup::RequestMap(T_NgSession* Session, const std::string& MapName) {
    RV_ASSERT_MAIN_THREAD();
    if (!Session) return;
    LgCommsSend->SetStreamItemType(ccSendMap);
    if (auto* c = LgCommsSend->ItemAs<T_CommFileUpdateCmd>()) {
        c->MapName = MapName;
        Session->SessionSendSmartStream(*LgCommsSend);
    }
}

void T_CommsNetGroup::TransferMap(T_NgSession* Session, const std::string& MapPath) {
    RV_ASSERT_MAIN_THREAD();
    if (MapPath.empty() || !Session) return;
    // Raises EFOpenError now when the file cannot be opened; reading and compressing it is a worker's job.
    { TFileStream probe(MapPath, fmOpenRead); }
    // The next request starts from a fresh item, as after a map sent from this record.
    LgCommsSend->SetStreamItemType(crSendMap);
    const TMapFileStamp stamp = MapFileStamp(MapPath);
    TImpl::TPrepared* p = FImpl->Find(MapPath);
    if (p && p->Stamp.SameFile(stamp)) {
        p->LastUse = ++FImpl->UseClock;
        if (p->Ready) {
            Session->SessionSend(p->Bytes.data(), static_cast<uint32_t>(p->Bytes.size()));
            return;
        }
        if (p->Job) {
            p->Waiting.emplace_back(Session, FImpl->Serials.count(Session) ? FImpl->Serials[Session] : 0);
            return;
        }
    }
    std::vector<std::pair<T_NgSession*, uint64_t>> waiting;
    if (p) waiting = std::move(p->Waiting);
    p = FImpl->StartPreparing(MapPath, stamp);
    p->Waiting = std::move(waiting);
    p->Waiting.emplace_back(Session, FImpl->Serials.count(Session) ? FImpl->Serials[Session] : 0);
}

void T_CommsNetGroup::CloseAllConnections() {
    RV_ASSERT_MAIN_THREAD();
    if (ServerSession) ServerSession->CloseAllConnections(false);
    while (NgSessionList.Count() > 0) {
        T_NgSession* s = NgSessionList.Item(NgSessionList.Count() - 1);
        FImpl->Forget(s);
        NgSessionList.Delete(NgSessionList.Count() - 1);
    }
}

// --- Membership events -------------------------------------------------------------------------------------------

void T_CommsNetGroup::DoMemberInfoChanged(T_NetGroupMember* Member) {
    T_NetGroup::DoMemberInfoChanged(Member);
    UpdateMemberList(true);
}

void T_CommsNetGroup::DoMemberJoined(T_NetGroupMember* Member) {
    T_NetGroup::DoMemberJoined(Member);
    UpdateMemberList(true);
}

void T_CommsNetGroup::DoMemberLeft(T_NetGroupMember* Member) {
    T_NetGroup::DoMemberLeft(Member);
    UpdateMemberList(false);
}

void T_CommsNetGroup::DoJoin() {
    T_NetGroup::DoJoin();
    if (OnJoinCommsLg) OnJoinCommsLg(this);
}

} // namespace rv
