#pragma once
// The members a copy dropped because messages to them failed, kept for a while and asked to join again.
//
// Under load a live member's deliveries can fail (a wait in the queue, a connect or an acknowledgement past its
// time-out), and the group's rules then drop it. Once the searches have ended nothing else would ever bring it back,
// so it is asked to join again with the protocol's own join request, which every copy understands: the first
// C_LostContactFirstProbeMs after the loss, then after twice the last wait each time, for C_LostContactKeepMs after
// the loss. A member lost again while still kept goes on with the growing waits, so one that keeps failing is asked
// ever less often.
//
// The schedule reads no clock and sends nothing: the net group feeds it the tick count and sends the requests that
// are due; a test feeds it made-up times. One thread at a time (the group's: the main thread).

#include "group/net_group_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rv {

inline constexpr uint32_t C_LostContactFirstProbeMs = 1000;
inline constexpr uint32_t C_LostContactKeepMs = 60000;
// At most this many are kept; the one lost longest ago goes first.
inline constexpr size_t C_MaxLostContacts = 256;

class T_LostContacts {
public:
    // Keeps a copy of M (its address in the low half of its address field), lost at tick Now.
    void Lose(const T_NetGroupMember& M, uint32_t Now);
    // Forgets the contacts lost more than C_LostContactKeepMs before Now, then returns (address, answer port) of
    // every contact whose request is due at Now and which Listed (by address) says is not a member again; their next
    // request is scheduled. A listed contact is kept, and asked again only once it is lost again.
    std::vector<std::pair<T_NumericIpAddress, uint16_t>> Due(uint32_t Now,
                                                             const std::function<bool(T_NumericIpAddress)>& Listed);
    // The record kept for Ip, or nullptr.
    const T_NetGroupMember* Find(T_NumericIpAddress Ip) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    struct TItem {
        std::unique_ptr<T_NetGroupMember> Member; // the record as it was when last lost
        uint32_t LostAt = 0;                      // tick of the latest loss
        uint32_t NextAt = 0;                      // tick of the next request
        uint32_t WaitMs = 0;                      // the wait that ends at NextAt
    };
    std::vector<TItem> FItems; // the one lost longest ago first
};

} // namespace rv
