/*
 * Tests the preferences and net-group settings logic without any window. Each editor copies a
 * record into a working copy at Begin and writes it back only when End is called with true. Begin
 * also fills in shown-only defaults such as the local address or a class name, and Unchanged
 * compares the working copy with the original by value. Free functions turn answers, search
 * methods, port, address and time-out texts, and shortcut records into outcomes, panels, focus,
 * values and checkbox states, and back again. The tests drive these in the dialogs' order: Begin,
 * edits, optional Accept, then End.
 */
#include "app/preferences.h"

#include "foundation/message_box.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using rv::T_ConfigRec;
using rv::T_NetGroupCfg;
using rv::TRV_Constructed;

namespace {

// A stored record as a player has it: an install folder, no map folder, no address yet.
void FillStored(T_ConfigRec& R) {
    // An empty address and an empty map folder are the cases where Begin and Accept fill in
    // defaults. The lists give the cancel and accept tests something to clear and extend.
    R.Duke3dInstallFolder = "C:\\Games\\Duke3d";
    R.Duke3dMapFolder = "";
    R.OurIpStr = "";
    R.MsgTextList = {"gg", "ready?"};
    R.SpMapReOpenList = {"C:\\Maps\\a.map"};
    R.MpMapReOpenList = {"C:\\Maps\\b.map", "C:\\Maps\\"};
}

// A byte copy of a record, to show later that nothing in it changed.
template <class R>
struct Snapshot {
    // Taken before Begin, so Same proves that a cancelled edit restored every field, not only
    // those the test checks.
    explicit Snapshot(R& Rec) { Copy.Assign(&Rec); }
    bool Same(R& Rec) { return Copy.Compare(Rec); }
    TRV_Constructed<R> Copy;
};

// --- Preferences -------------------------------------------------------------------------------------------------

class PrefEdit : public ::testing::Test {
protected:
    PrefEdit() {
        FillStored(Cfg);
        // Gives Begin a local address to show when the stored one is empty.
        Edit.LocalIp = "192.168.1.7";
    }
    TRV_Constructed<T_ConfigRec> Cfg;
    rv::T_PrefEdit Edit;
};

// The local address appears only in the working copy: a cancel returns false and leaves the record
// identical, with the address still empty. Accepting and ending with true writes the local address
// into the record.
TEST_F(PrefEdit, AnEmptyAddressShowsTheLocalOneAndCancellingKeepsTheStoredOneEmpty) {
    Snapshot<T_ConfigRec> before(Cfg);
    Edit.Begin(Cfg);
    EXPECT_EQ(Edit.NewCfgR().OurIpStr, "192.168.1.7");
    EXPECT_FALSE(Edit.End(Cfg, false));
    EXPECT_EQ(Cfg.OurIpStr, "");
    EXPECT_TRUE(before.Same(Cfg));

    Edit.Begin(Cfg);
    Edit.Accept();
    EXPECT_TRUE(Edit.End(Cfg, true));
    EXPECT_EQ(Cfg.OurIpStr, "192.168.1.7");
}

TEST_F(PrefEdit, AStoredAddressIsKept) {
    Cfg.OurIpStr = "10.0.0.9";
    Edit.Begin(Cfg);
    EXPECT_EQ(Edit.NewCfgR().OurIpStr, "10.0.0.9");
}

// Accept copies the install folder into the map folder only when the map folder is empty. With
// both empty, both stay empty, and the install folder is never changed.
TEST_F(PrefEdit, AcceptingFillsOnlyAnEmptyMapFolderWithTheInstallFolder) {
    struct Case {
        std::string Install, Map, Expected;
    };
    const Case cases[] = {
        {"C:\\Games\\Duke3d", "", "C:\\Games\\Duke3d"},
        {"C:\\Games\\Duke3d", "D:\\Maps", "D:\\Maps"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Cfg.Duke3dInstallFolder = c.Install;
        Cfg.Duke3dMapFolder = c.Map;
        Edit.Begin(Cfg);
        Edit.Accept();
        Edit.End(Cfg, true);
        EXPECT_EQ(Cfg.Duke3dMapFolder, c.Expected) << "install " << c.Install << ", map " << c.Map;
        EXPECT_EQ(Cfg.Duke3dInstallFolder, c.Install);
    }
}

// A question comes back only when taking that panel's address would change the current one; an
// empty string means no question is asked. With the external address not yet known, clicking its
// panel asks nothing.
TEST_F(PrefEdit, AnAddressPanelAsksOnlyWhenItsTextWouldChangeTheAddress) {
    struct Case {
        std::string Local, External, Stored;
        rv::TAddressPanel Panel;
        std::string Question; // "" asks nothing
    };
    using rv::TAddressPanel;
    const Case cases[] = {
        {"192.168.1.7", "203.0.113.4", "192.168.1.7", TAddressPanel::Local, ""},
        {"192.168.1.7", "203.0.113.4", "10.0.0.1", TAddressPanel::Local, rv::C_ConfirmLocalIpText},
        {"192.168.1.7", "203.0.113.4", "192.168.1.7", TAddressPanel::External, rv::C_ConfirmExternalIpText},
        {"192.168.1.7", "203.0.113.4", "203.0.113.4", TAddressPanel::External, ""},
        // The external address is not known yet: the click must not blank the address.
        {"192.168.1.7", "", "192.168.1.7", TAddressPanel::External, ""},
    };
    for (const Case& c : cases) {
        Edit.LocalIp = c.Local;
        Edit.ExternalIp = c.External;
        Cfg.OurIpStr = c.Stored;
        Edit.Begin(Cfg);
        EXPECT_EQ(Edit.AddressQuestion(c.Panel), c.Question) << c.Stored;
    }
    // The exact texts, including the double space before "Confirm?".
    EXPECT_EQ(rv::C_ConfirmLocalIpText, "About to set your IP address to the local IP address.  Confirm?");
    EXPECT_EQ(rv::C_ConfirmExternalIpText, "About to set your IP address to the external IP address.  Confirm?");
}

// TakeAddress changes only the working copy, and each panel replaces the other's choice. The
// record is untouched until End.
TEST_F(PrefEdit, AConfirmedPanelSetsTheWorkingAddressOnly) {
    Cfg.OurIpStr = "10.0.0.1";
    Edit.ExternalIp = "203.0.113.4";
    Edit.Begin(Cfg);
    Edit.TakeAddress(rv::TAddressPanel::External);
    EXPECT_EQ(Edit.NewCfgR().OurIpStr, "203.0.113.4");
    EXPECT_EQ(Cfg.OurIpStr, "10.0.0.1");
    Edit.TakeAddress(rv::TAddressPanel::Local);
    EXPECT_EQ(Edit.NewCfgR().OurIpStr, "192.168.1.7");
}

// Clearing all three lists and changing a folder in a cancelled edit leaves the record identical.
// The next Begin starts from the record, not from the working copy left by the cancelled edit.
TEST_F(PrefEdit, ListsClearedInACancelledEditComeBackAndTheNextEditStartsAfresh) {
    Snapshot<T_ConfigRec> before(Cfg);
    Edit.Begin(Cfg);
    for (rv::TPrefList l : {rv::TPrefList::MsgHistory, rv::TPrefList::SpMaps, rv::TPrefList::MpMaps}) {
        Edit.List(l).clear();
    }
    EXPECT_TRUE(Edit.NewCfgR().MsgTextList.empty());
    EXPECT_TRUE(Edit.NewCfgR().SpMapReOpenList.empty());
    EXPECT_TRUE(Edit.NewCfgR().MpMapReOpenList.empty());
    Edit.NewCfgR().Duke3dInstallFolder = "E:\\Elsewhere";
    Edit.End(Cfg, false);
    EXPECT_TRUE(before.Same(Cfg));

    Edit.Begin(Cfg);
    EXPECT_EQ(Edit.NewCfgR().MsgTextList, (rv::TStrings{"gg", "ready?"}));
    EXPECT_EQ(Edit.NewCfgR().MpMapReOpenList.size(), 2u);
    EXPECT_EQ(Edit.NewCfgR().Duke3dInstallFolder, "C:\\Games\\Duke3d");
}

// An accepted append and an accepted clear both reach the record, and a list left alone keeps its
// two entries.
TEST_F(PrefEdit, AcceptedListEditsReachTheRecord) {
    Edit.Begin(Cfg);
    Edit.List(rv::TPrefList::MsgHistory).push_back("new line");
    Edit.List(rv::TPrefList::SpMaps).clear();
    Edit.End(Cfg, true);
    EXPECT_EQ(Cfg.MsgTextList, (rv::TStrings{"gg", "ready?", "new line"}));
    EXPECT_TRUE(Cfg.SpMapReOpenList.empty());
    EXPECT_EQ(Cfg.MpMapReOpenList.size(), 2u);
}

// An empty browser result, as from a cancel, keeps the current field text; any other result
// replaces it.
TEST(PrefFolders, ACancelledBrowserKeepsTheField) {
    EXPECT_EQ(rv::T_PrefEdit::PickedFolder("C:\\Games", ""), "C:\\Games");
    EXPECT_EQ(rv::T_PrefEdit::PickedFolder("C:\\Games", "D:\\Duke"), "D:\\Duke");
}

// --- Net group settings ------------------------------------------------------------------------------------------

class NetGroupEdit : public ::testing::Test {
protected:
    NetGroupEdit() {
        Cfg.GroupId = "GameDuke3d";
        Cfg.ClassId = "Launcher";
        Cfg.UnitId = "Alice";
    }
    TRV_Constructed<T_NetGroupCfg> Cfg;
    rv::T_NetGroupEdit Edit;
};

// The class name passed to Begin goes only into the working copy, and when it differs from the
// record it counts as a change. An empty class name keeps the record's class.
TEST_F(NetGroupEdit, TheClassNameGoesIntoTheWorkingCopyOnly) {
    Cfg.ClassId = "Other";
    Edit.Begin(Cfg, "Launcher");
    EXPECT_EQ(Edit.LgCfgR().ClassId, "Launcher");
    EXPECT_EQ(Edit.OrigCfg().ClassId, "Other");
    // Accepting would change the class: that is a change to ask about.
    EXPECT_FALSE(Edit.Unchanged());

    Edit.Begin(Cfg, "");
    EXPECT_EQ(Edit.LgCfgR().ClassId, "Other");
    EXPECT_TRUE(Edit.Unchanged());

    Cfg.ClassId = "Launcher";
    Edit.Begin(Cfg, "Launcher");
    EXPECT_TRUE(Edit.Unchanged());
}

// Unchanged compares values, not edit history: setting a port back to its original makes the copy
// unchanged again. A new search method counts as a change.
TEST_F(NetGroupEdit, AnEditUndoneCountsAsUnchanged) {
    Edit.Begin(Cfg, "Launcher");
    Edit.LgCfgR().sT.UdpPort = 1234;
    EXPECT_FALSE(Edit.Unchanged());
    Edit.LgCfgR().sT.UdpPort = Cfg.sT.UdpPort;
    EXPECT_TRUE(Edit.Unchanged());
    Edit.SetSearchMethod(rv::ngsMemberIp);
    EXPECT_FALSE(Edit.Unchanged());
}

// A cancelled edit leaves the record identical. An accepted one copies the host name and the
// search method and keeps fields that were not edited, such as the unit id.
TEST_F(NetGroupEdit, OnlyAnAcceptedEditReachesTheRecord) {
    Snapshot<T_NetGroupCfg> before(Cfg);
    Edit.Begin(Cfg, "Launcher");
    Edit.LgCfgR().HostName = "peer.lan";
    Edit.SetSearchMethod(rv::ngsMemberHostName);
    EXPECT_FALSE(Edit.End(Cfg, false));
    EXPECT_TRUE(before.Same(Cfg));

    Edit.Begin(Cfg, "Launcher");
    Edit.LgCfgR().HostName = "peer.lan";
    Edit.SetSearchMethod(rv::ngsMemberHostName);
    EXPECT_TRUE(Edit.End(Cfg, true));
    EXPECT_EQ(Cfg.HostName, "peer.lan");
    EXPECT_EQ(Cfg.sT.NetGroupSearchMethod, rv::ngsMemberHostName);
    EXPECT_EQ(Cfg.UnitId, "Alice");
}

// An accepted close never asks. A cancel with nothing changed closes as cancelled without asking.
// Only a changed, unaccepted edit asks the fixed question: yes accepts, no cancels, and cancel
// keeps the dialog open.
TEST(NetGroupClose, AcceptedOrUnchangedClosesWithoutAQuestionElseTheAnswerDecides) {
    using rv::TCloseOutcome;
    struct Case {
        bool Accepted, Unchanged;
        int Answer;
        bool Asks;
        TCloseOutcome Outcome;
    };
    const Case cases[] = {
        {true, false, rv::idNo, false, TCloseOutcome::Accepted},
        {true, true, rv::idNo, false, TCloseOutcome::Accepted},
        {false, true, rv::idYes, false, TCloseOutcome::Cancelled},
        {false, false, rv::idYes, true, TCloseOutcome::Accepted},
        {false, false, rv::idNo, true, TCloseOutcome::Cancelled},
        {false, false, rv::idCancel, true, TCloseOutcome::Stay},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // The callback records each question it is asked and returns the case's answer.
        const TCloseOutcome o = rv::NetGroupCloseQuery(c.Accepted, c.Unchanged, [&](const std::string& Q) {
            asked.push_back(Q);
            return c.Answer;
        });
        EXPECT_EQ(o, c.Outcome) << c.Accepted << c.Unchanged << c.Answer;
        EXPECT_EQ(asked.size(), c.Asks ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0], "Data has been modified, save?");
        }
    }
}

// UDP search shows neither host panel, host-name search shows the first and IP search the second.
// Focus goes to the field of the panel shown, and otherwise to the group id. An out-of-range
// method such as 7 shows neither panel.
TEST(NetGroupPanels, EachSearchMethodShowsItsHostPanelAndTheFocusFollows) {
    struct Case {
        rv::T_NetGroupSearchMethod Method;
        rv::THostPanels Panels;
        rv::TNetGroupFocus Focus;
    };
    const Case cases[] = {
        {rv::ngsUdp, {false, false}, rv::TNetGroupFocus::GroupId},
        {rv::ngsMemberHostName, {true, false}, rv::TNetGroupFocus::HostName},
        {rv::ngsMemberIp, {false, true}, rv::TNetGroupFocus::HostIp},
        // A damaged record's unknown method shows neither panel.
        {static_cast<rv::T_NetGroupSearchMethod>(7), {false, false}, rv::TNetGroupFocus::GroupId},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rv::HostPanelsFor(c.Method), c.Panels) << int(c.Method);
        EXPECT_EQ(rv::ShowModalFocus(c.Panels), c.Focus) << int(c.Method);
    }
}

TEST(NetGroupFields, PortsShowNotApplicableForZeroAndReadBackWhatTheyShow) {
    // Port 0 is shown as "N/A".
    EXPECT_EQ(rv::PortText(0), "N/A");
    EXPECT_EQ(rv::PortText(53795), "53795");
    struct Case {
        std::string Text;
        std::optional<uint16_t> Port; // nullopt: refused
    };
    // "N/A" in any case, an empty text and surrounding spaces all read as 0, and leading zeros are
    // accepted. Values above 65535, negatives, letters, inner spaces and overflowing digits are
    // refused. A refused text leaves the port at its prior value, 4321.
    const Case cases[] = {
        {"N/A", 0},      {"n/a", 0},       {"", 0},          {" 0 ", 0},       {"1", 1},
        {"65535", 65535}, {"053797", 53797}, {"65536", std::nullopt}, {"-1", std::nullopt},
        {"12ab", std::nullopt}, {"1 2", std::nullopt}, {"99999999999", std::nullopt}, {"NA", std::nullopt},
    };
    for (const Case& c : cases) {
        uint16_t port = 4321;
        const bool ok = rv::ParsePortText(c.Text, port);
        EXPECT_EQ(ok, c.Port.has_value()) << "'" << c.Text << "'";
        EXPECT_EQ(port, c.Port.value_or(4321)) << "'" << c.Text << "'";
    }
    // Every shown port, including 0 as "N/A", parses back to itself.
    for (uint16_t p : {uint16_t(0), uint16_t(1), uint16_t(8500), uint16_t(65535)}) {
        uint16_t back = 77;
        ASSERT_TRUE(rv::ParsePortText(rv::PortText(p), back));
        EXPECT_EQ(back, p);
    }
}

// Address 0 is shown as an empty text and an empty text reads back as 0. Spaces around a dotted
// address are ignored. Three parts, a part above 255, a host name or five parts are refused, and
// the refusal leaves the address at its prior value.
TEST(NetGroupFields, TheHostAddressIsDottedAndEmptyForNone) {
    EXPECT_EQ(rv::HostIpText(0), "");
    EXPECT_EQ(rv::HostIpText(rv::WS_IpAddress(10, 0, 0, 5)), "10.0.0.5");
    rv::T_NumericIpAddress ip = 99;
    EXPECT_TRUE(rv::ParseHostIpText(" 192.168.1.20 ", ip));
    EXPECT_EQ(ip, rv::WS_IpAddress(192, 168, 1, 20));
    EXPECT_TRUE(rv::ParseHostIpText("", ip));
    EXPECT_EQ(ip, 0u);
    ip = 99;
    for (const char* bad : {"10.0.0", "10.0.0.256", "host.lan", "1.2.3.4.5"}) {
        EXPECT_FALSE(rv::ParseHostIpText(bad, ip)) << bad;
        EXPECT_EQ(ip, 99u) << bad;
    }
}

// Numeric texts are clamped to 4–80 seconds, so 0, -20 and 3 become 4, and 81, 65536 and a
// 15-digit number become 80. An empty text, letters, a decimal or a lone minus are refused and
// leave the value at 9.
TEST(NetGroupFields, TheTimeOutIsKeptBetweenFourAndEightySeconds) {
    struct Case {
        std::string Text;
        std::optional<uint16_t> TimeOut;
    };
    const Case cases[] = {
        {"6", 6},   {"4", 4},   {"3", 4},   {"0", 4},   {"-20", 4}, {"80", 80},
        {"81", 80}, {"65536", 80}, {"123456789012345", 80}, {" 12 ", 12},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1.5", std::nullopt}, {"-", std::nullopt},
    };
    for (const Case& c : cases) {
        uint16_t t = 9;
        const bool ok = rv::ParseTimeOutText(c.Text, t);
        EXPECT_EQ(ok, c.TimeOut.has_value()) << "'" << c.Text << "'";
        EXPECT_EQ(t, c.TimeOut.value_or(9)) << "'" << c.Text << "'";
    }
}

// --- Shortcut frame ----------------------------------------------------------------------------------------------

rv::TCheckBoxState Box(bool Checked, bool Enabled = true, bool Visible = true) { return {Checked, Enabled, Visible}; }

// The second box is start-up, the fourth quick launch and the last the tray. The start-up and
// quick-launch boxes are disabled when their record flags are off. The tray box is enabled only
// while start-up is ticked and visible only when a tray start-up is offered. A record with only a
// tray shortcut still ticks the start-up box.
TEST(ShortCutFrame, TheBoxesShowTheRecordAndWhatIsOffered) {
    struct Case {
        const char* Name;
        rv::T_AppShortCutsRec R;
        rv::TShortCutBoxes Boxes;
    };
    rv::T_AppShortCutsRec none; // what the preferences read with both start-up choices off
    rv::T_AppShortCutsRec all{true, true, true, true, true, true, true, true};
    rv::T_AppShortCutsRec trayOnly; // a tray start-up shortcut ticks start-up too
    trayOnly.StartUpTrayExists = true;
    trayOnly.StartUpEnabled = true;
    trayOnly.StartUpTrayEnabled = true;
    rv::T_AppShortCutsRec noQuickFolder = all;
    noQuickFolder.QuickLaunchEnabled = false;
    rv::T_AppShortCutsRec trayNotOffered = all;
    trayNotOffered.StartUpTrayEnabled = false;
    const Case cases[] = {
        {"none", none, {Box(false), Box(false, false), Box(false), Box(false, false), Box(false, false, false)}},
        {"all", all, {Box(true), Box(true), Box(true), Box(true), Box(true)}},
        {"tray only", trayOnly, {Box(false), Box(true), Box(false), Box(false, false), Box(true)}},
        {"no quick-launch folder", noQuickFolder,
         {Box(true), Box(true), Box(true), Box(false, false), Box(true)}},
        {"tray not offered", trayNotOffered, {Box(true), Box(true), Box(true), Box(true), Box(true, true, false)}},
    };
    for (const Case& c : cases) EXPECT_EQ(rv::ShortCutBoxesFor(c.R), c.Boxes) << c.Name;
}

// The tray box follows the start-up box. Ticking start-up enables the tray box, unticked.
// Unticking start-up both unticks and disables it, even when it was ticked.
TEST(ShortCutFrame, UntickingStartUpUnticksAndDisablesTheTrayBox) {
    rv::T_AppShortCutsRec r;
    r.StartUpEnabled = true;
    r.StartUpTrayEnabled = true;
    rv::TShortCutBoxes b = rv::ShortCutBoxesFor(r);
    EXPECT_FALSE(b.SystemTray.Enabled);

    b.StartUp.Checked = true;
    rv::StartUpChanged(b);
    EXPECT_TRUE(b.SystemTray.Enabled);
    EXPECT_FALSE(b.SystemTray.Checked);
    b.SystemTray.Checked = true;

    b.StartUp.Checked = false;
    rv::StartUpChanged(b);
    EXPECT_EQ(b.SystemTray, Box(false, false));

    // Ticking start-up again offers the tray box but does not tick it.
    b.StartUp.Checked = true;
    rv::StartUpChanged(b);
    EXPECT_EQ(b.SystemTray, Box(false, true));
}

// The first five fields of the result take the boxes' ticks, and the last three keep the old
// record's values. A hidden tray box gives no tray start-up, even while it is ticked.
TEST(ShortCutFrame, TheAppliedRecordTakesTheBoxesAndKeepsWhatIsOffered) {
    rv::T_AppShortCutsRec old{false, true, false, false, true, true, true, true};
    rv::TShortCutBoxes b = rv::ShortCutBoxesFor(old);
    b.Desktop.Checked = true;
    b.StartMenu.Checked = false;
    b.StartUp.Checked = true;
    rv::StartUpChanged(b);
    b.SystemTray.Checked = true;
    b.QuickLaunch.Checked = false;
    const rv::T_AppShortCutsRec r = rv::AssignedShortCuts(old, b);
    EXPECT_EQ(r, (rv::T_AppShortCutsRec{true, false, true, true, false, true, true, true}));

    // A hidden tray box asks for no tray start-up, whatever it holds.
    b.SystemTray.Visible = false;
    EXPECT_FALSE(rv::AssignedShortCuts(old, b).StartUpTrayExists);
}

} // namespace
