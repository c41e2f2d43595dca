// The start-up rules that need no window.
#include "app/start_up.h"

#include <gtest/gtest.h>

using namespace rv;

// The first six launches show the splash. After that it is shown only when the count divides by 3:
// 9, 12, 15 and 3000 show it, while 7, 8, 10, 11, 13 and 3001 do not.
TEST(StartUp, SplashOnTheFirstSixLaunchesThenEveryThird) {
    const struct {
        int32_t Count;
        bool Shown;
    } cases[] = {{1, true},  {2, true},   {5, true},   {6, true},   {7, false},  {8, false},
                 {9, true},  {10, false}, {11, false}, {12, true},  {13, false}, {15, true},
                 {3000, true}, {3001, false}};
    for (const auto& c : cases) EXPECT_EQ(SplashShownForLaunch(c.Count), c.Shown) << "launch " << c.Count;
}

// The stored placement is used only when RestoreSizePos is set and the stored Width is nonzero. A
// zero width counts as never saved.
TEST(StartUp, StoredPlacementOnlyWhenKeptAndEverSaved) {
    T_CfgSimpleRec sT;
    sT.Mainltwh = {100, 80, 600, 500};
    sT.RestoreSizePos = true;
    EXPECT_TRUE(UseStoredPlacement(sT));
    sT.RestoreSizePos = false;
    EXPECT_FALSE(UseStoredPlacement(sT)) << "the player turned it off";
    sT.RestoreSizePos = true;
    sT.Mainltwh.Width = 0; // never saved: centred even though restoring is on
    EXPECT_FALSE(UseStoredPlacement(sT));
}

// The name is the program's name after a fixed prefix.
TEST(StartUp, MutexNamedAfterTheProgram) { EXPECT_EQ(SingleInstanceMutexName("Tolvane"), "acpwq3_Tolvane"); }
