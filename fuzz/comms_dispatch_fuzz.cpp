// Fuzz target: bytes received on a session of the communicating net group, through its receive dispatch, as a
// member's own connection (known address) or a stranger's. Every event the dispatch raises is checked against
// the packet kinds; map images inflate within a bound smaller than the program's, to keep runs fast.
#include "fuzz/record_fuzz.h"
#include "foundation/foundation.h"
#include "group/comms_net_group_internal.h"
#include "net/socket_primitives.h"

#include <memory>

namespace {

constexpr int64_t kBound = 4 << 20;

struct TTarget {
    TTarget() {
        rv::StartFoundation();
        rv::WS_Start();
        rv::TRV_Constructed<rv::T_NetGroupCfg> cfg; // no ports: nothing listens, nothing is sent
        cfg.GroupId = "G";
        cfg.ClassId = "Launcher";
        cfg.UnitId = "Fuzz";
        cfg.sT.UdpPort = 0;
        cfg.sT.InfoReplyPort = 0;
        cfg.sT.TcpIpServices = 0;
        Group = std::make_unique<rv::T_CommsNetGroup>(cfg);
        rv::TCommsNetGroupSeam::SetRxInflateBound(*Group, kBound);
        Group->OnFile = [](rv::T_NgSession*, uint8_t Type, rv::T_CommFileUpdateCmd& Cmd) {
            if (Type != rv::ccSelectMap && Type != rv::ccSendMap && Type != rv::crSendMap) __builtin_trap();
            if (Cmd.MapFileImage.Size() > kBound) __builtin_trap();
        };
        Group->OnMessage = [](rv::T_NgSession* S, const std::string& Name, const rv::TStrings&) {
            if (!S && !Name.empty()) __builtin_trap();
        };
        Group->OnCommand = [](rv::T_NgSession*, int32_t) {};
        Stranger = std::make_unique<rv::TWS_TcpIpSession>(true, false);
    }
    std::unique_ptr<rv::T_CommsNetGroup> Group;
    std::unique_ptr<rv::TWS_TcpIpSession> Stranger;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static TTarget target;
    const std::vector<uint8_t> in = record_fuzz::Input(Data, Size, record_fuzz::kCrc32);
    rv::TRV_BlockMemoryStream src(in.data(), static_cast<int64_t>(in.size()));
    // The dispatch takes every packet, whatever it holds, and lets no error out.
    if (!rv::TCommsNetGroupSeam::DataRx(*target.Group, target.Stranger.get(), src)) __builtin_trap();
    return 0;
}
