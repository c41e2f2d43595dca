#pragma once
// Private to the group library: the map file's stamp, the map packet workers' counters and test
// hook, and the seam through which tests and fuzz targets hand bytes to the receive dispatch as if a session had
// received them.

#include "group/comms_net_group.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace rv {

// A file's size and last-write time: Raw is the platform's own time (it changes with every write), DateTime the
// local time to 2 seconds that the map packets carry.
struct TMapFileStamp {
    bool Ok = false;
    int64_t Size = 0;
    int64_t Raw = 0;
    double DateTime = 0;
    bool SameFile(const TMapFileStamp& O) const { return Ok && O.Ok && Size == O.Size && Raw == O.Raw; }
};
// Ok false (and every field 0) when the file's size and time cannot be read. Any thread.
TMapFileStamp MapFileStamp(const std::string& FileName);

struct TCommsNetGroupSeam {
    // The receive dispatch for a packet that came on Session (an outgoing session of the group, a client session
    // of its server, or any other session, which then counts as one of the server's). Main thread.
    static bool DataRx(T_CommsNetGroup& Group, TWS_TcpIpSession* Session, TStream& Stream) {
        return Group.E_OnDataRx(Session, Stream);
    }
    // The bound on what one received packet inflates to (fuzzing keeps it small to run fast).
    static void SetRxInflateBound(T_CommsNetGroup& Group, int64_t Bound) { Group.LgCommsRx->SetMaxDecompressedSize(Bound); }
};

namespace detail {
// Map packets compressed so far by the workers of every group (any thread).
std::atomic<uint32_t>& MapPacketCompressions();
// Workers that have not ended yet (any thread).
std::atomic<int>& LiveMapWorkers();
// Runs on each worker before it reads the file; empty by default. Tests hold a worker here. Set it while no
// worker runs.
void SetMapWorkerTestHook(std::function<void()> Hook);
} // namespace detail

} // namespace rv
