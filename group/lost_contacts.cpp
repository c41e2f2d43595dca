#include "group/lost_contacts.h"

#include <algorithm>

namespace rv {

namespace {

T_NumericIpAddress AddressOf(const T_NetGroupMember& M) {
    const auto v = static_cast<uint64_t>(M.sT.MemberIpAddress);
    return v > 0xFFFFFFFFu ? 0 : static_cast<T_NumericIpAddress>(v);
}

// Tick a is at or after tick b, across the wrap of the tick count.
bool NotBefore(uint32_t A, uint32_t B) { return static_cast<int32_t>(A - B) >= 0; }

} // namespace

void T_LostContacts::Lose(const T_NetGroupMember& M, uint32_t Now) {
    const T_NumericIpAddress ip = AddressOf(M);
    auto it = std::find_if(FItems.begin(), FItems.end(), [ip](const TItem& I) { return AddressOf(*I.Member) == ip; });
    if (it == FItems.end()) {
        if (FItems.size() >= C_MaxLostContacts) FItems.erase(FItems.begin());
        FItems.push_back({MakeSmartStream<T_NetGroupMember>(), Now, Now + C_LostContactFirstProbeMs,
                          C_LostContactFirstProbeMs});
        it = std::prev(FItems.end());
    } else {
        // The wait that was to come next, from now.
        it->NextAt = Now + it->WaitMs;
        // The latest loss counts from now: the one lost longest ago is the first to go when full.
        std::rotate(it, std::next(it), FItems.end());
        it = std::prev(FItems.end());
    }
    it->Member->Assign(const_cast<T_NetGroupMember*>(&M));
    it->LostAt = Now;
}

std::vector<std::pair<T_NumericIpAddress, uint16_t>> T_LostContacts::Due(
    uint32_t Now, const std::function<bool(T_NumericIpAddress)>& Listed) {
    std::erase_if(FItems, [Now](const TItem& I) { return Now - I.LostAt > C_LostContactKeepMs; });
    std::vector<std::pair<T_NumericIpAddress, uint16_t>> due;
    for (TItem& i : FItems) {
        const T_NumericIpAddress ip = AddressOf(*i.Member);
        if (!NotBefore(Now, i.NextAt) || (Listed && Listed(ip))) continue;
        due.emplace_back(ip, i.Member->sT.isR.InfoReplyPort);
        i.WaitMs = std::min(2 * i.WaitMs, C_LostContactKeepMs);
        i.NextAt = Now + i.WaitMs;
    }
    return due;
}

const T_NetGroupMember* T_LostContacts::Find(T_NumericIpAddress Ip) const {
    for (const TItem& i : FItems)
        if (AddressOf(*i.Member) == Ip) return i.Member.get();
    return nullptr;
}

} // namespace rv
