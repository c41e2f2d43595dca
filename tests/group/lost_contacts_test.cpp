// The lost contacts' schedule, fed made-up tick counts: when each join request is due, for how long a contact is
// kept, what losing it again does, and the bound on how many are kept.

#include "group/lost_contacts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

rv::T_NumericIpAddress Host(int N) { return rv::WS_IpAddress(10, 0, static_cast<uint8_t>(N / 250), static_cast<uint8_t>(1 + N % 250)); }

std::unique_ptr<rv::T_NetGroupMember> Member(int N, const std::string& Unit = "P") {
    auto m = rv::MakeSmartStream<rv::T_NetGroupMember>();
    m->sT.MemberIpAddress = rv::MemberIpOf(Host(N));
    m->sT.isR.InfoReplyPort = static_cast<uint16_t>(50000 + N);
    m->UnitId = Unit + std::to_string(N);
    return m;
}

using TDue = std::vector<std::pair<rv::T_NumericIpAddress, uint16_t>>;

// The times after Start (looked at every Step ms for Span ms) at which requests were due.
std::vector<uint32_t> DueTicks(rv::T_LostContacts& L, uint32_t Start, uint32_t Span, uint32_t Step = 250) {
    std::vector<uint32_t> at;
    for (uint32_t d = 0; d <= Span; d += Step)
        if (!L.Due(Start + d, {}).empty()) at.push_back(d);
    return at;
}

} // namespace

// Asked 1 s after the loss, then after twice the last wait, and forgotten a minute after the loss. The same across
// the wrap of the tick count.
TEST(LostContacts, AskedAtAFallingRateAndForgottenAMinuteAfterTheLoss) {
    for (const uint32_t lostAt : {1000u, 0xFFFFFFFFu - 10000u}) {
        SCOPED_TRACE(lostAt);
        rv::T_LostContacts l;
        l.Lose(*Member(1), lostAt);
        ASSERT_EQ(l.Count(), 1);
        EXPECT_EQ(DueTicks(l, lostAt, 60000), (std::vector<uint32_t>{1000, 3000, 7000, 15000, 31000}));
        EXPECT_EQ(l.Count(), 1) << "kept for the whole minute";
        EXPECT_TRUE(l.Due(lostAt + 60001, {}).empty());
        EXPECT_EQ(l.Count(), 0);
        EXPECT_EQ(l.Find(Host(1)), nullptr);
    }
}

TEST(LostContacts, ARequestNamesTheAddressAndAnswerPortAndIsDueOnlyForContactsNotListedAgain) {
    rv::T_LostContacts l;
    l.Lose(*Member(1), 0);
    l.Lose(*Member(2), 0);
    EXPECT_EQ(l.Due(999, {}), TDue{});
    EXPECT_EQ(l.Due(1000, [](rv::T_NumericIpAddress Ip) { return Ip == Host(1); }), (TDue{{Host(2), 50002}}));
    // The listed one is kept, with its request still due, until it is lost again or its time is up.
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Due(1250, {}), (TDue{{Host(1), 50001}}));
    ASSERT_NE(l.Find(Host(2)), nullptr);
    EXPECT_EQ(l.Find(Host(2))->UnitId, "P2");
}

// A member that comes back and is lost again goes on with its growing waits, with the record of its latest loss,
// and is kept for a minute from that loss.
TEST(LostContacts, LostAgainTheWaitsGoOnGrowingFromTheLatestLoss) {
    rv::T_LostContacts l;
    l.Lose(*Member(1, "Old"), 0);
    EXPECT_EQ(DueTicks(l, 0, 3000), (std::vector<uint32_t>{1000, 3000})); // the next wait would be 4 s
    l.Lose(*Member(1, "New"), 5000);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Find(Host(1))->UnitId, "New1");
    EXPECT_EQ(DueTicks(l, 5000, 60000), (std::vector<uint32_t>{4000, 12000, 28000, 60000}));
    EXPECT_TRUE(l.Due(65001, {}).empty());
    EXPECT_EQ(l.Count(), 0);
}

// A list of made-up members cannot make a copy keep more than the bound: the contact lost longest ago goes first
// (one lost again counts from its latest loss).
TEST(LostContacts, AtMostTheBoundAreKeptAndTheOneLostLongestAgoGoesFirst) {
    rv::T_LostContacts l;
    for (int i = 0; i < static_cast<int>(rv::C_MaxLostContacts); ++i) l.Lose(*Member(i), 0);
    l.Lose(*Member(0), 10); // lost again: now the latest
    l.Lose(*Member(1000), 20);
    EXPECT_EQ(l.Count(), static_cast<int>(rv::C_MaxLostContacts));
    EXPECT_NE(l.Find(Host(0)), nullptr);
    EXPECT_EQ(l.Find(Host(1)), nullptr);
    EXPECT_NE(l.Find(Host(2)), nullptr);
    EXPECT_NE(l.Find(Host(1000)), nullptr);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}
