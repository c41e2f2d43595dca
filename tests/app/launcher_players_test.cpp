// The launcher's rules for names, the player list, chat, map notices, requests and received maps, and the play
// mode. The packets are handed to the handlers as the group would; what goes on the wire is the group's and the
// lab's business.
#include "tests/app/launcher_fixture.h"

#include "app/file_find.h"
#include "foundation/file_times.h"
#include "foundation/tick_count.h"
#include "group/net_group_records.h"
#include "net/socket_primitives.h"
#include "tests/net/net_test_support.h"

#include <algorithm>
#include <filesystem>

using namespace rv;
using namespace launcher_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Every test gets a launcher bound to the fixture's View, a record named "Me" with free ports, and
// two sessions, Bob and Eve, that share the second loopback address. A progress packet from that
// address therefore matches whichever of them was asked.
class LauncherPlayers : public LauncherFixture {
protected:
    // The record is filled before ApplyCfgR so the launcher starts with this name and these ports.
    // Free ports are chosen each time so the launcher's sockets do not clash with anything already
    // bound on the machine.
    void SetUp() override {
        LauncherFixture::SetUp();
        T_NetGroupCfg& c = CfgR->NetGroupCfgR;
        c.UnitId = "Me";
        c.sT.UdpPort = net_testing::FreeUdpPort();
        c.sT.InfoReplyPort = net_testing::FreeTcpPort();
        c.sT.TcpIpServices = MakeServices(net_testing::FreeTcpPort(), 0);
        L.ApplyCfgR();
        Bob.UnitId = "Bob";
        Bob.MemberIpAddress = MemberIpOf(net_testing::Loopback2());
        Eve.UnitId = "Eve";
        Eve.MemberIpAddress = MemberIpOf(net_testing::Loopback2());
    }
    // The tick source is reset so a test's fake clock does not reach later tests. The launcher is
    // asked to close before the base fixture's own teardown runs.
    void TearDown() override {
        SetTickSourceForTesting(nullptr);
        L.E_CloseQuery();
        LauncherFixture::TearDown();
    }
    // Builds a file-update command from a map name and an announced size. An empty Image writes no
    // bytes, so a notice carries only the name and the size.
    std::unique_ptr<T_CommFileUpdateCmd> Cmd(const std::string& Name, int64_t Size = 0,
                                             const std::string& Image = std::string()) {
        auto c = MakeSmartStream<T_CommFileUpdateCmd>();
        c->MapName = Name;
        c->sT.MapFileSize = Size;
        if (!Image.empty()) c->MapFileImage.WriteBuffer(Image.data(), static_cast<int64_t>(Image.size()));
        return c;
    }
    // A member's ccSelectMap notice, as the group hands it over when that member selects a map.
    void Notice(T_NgSession* From, const std::string& Name, int64_t Size) {
        L.E_OnFile(From, ccSelectMap, *Cmd(Name, Size));
    }
    // A crSendMap reply carrying the map image. The default Size of -1 announces the image's real
    // length; an explicit Size that differs from it stands for a damaged transfer. For example,
    // "abcd" announced as 5 bytes.
    void Arrives(T_NgSession* From, const std::string& Name, const std::string& Image, int64_t Size = -1,
                 double DateTime = 0) {
        auto c = Cmd(Name, Size < 0 ? static_cast<int64_t>(Image.size()) : Size, Image);
        c->sT.MapDateTime = DateTime;
        L.E_OnFile(From, crSendMap, *c);
    }
    // Counts exact matches, such as how many times "Downloading map" was shown, which is how many
    // requests went out.
    int Count(const std::vector<std::string>& V, const std::string& S) {
        return static_cast<int>(std::count(V.begin(), V.end(), S));
    }
    // The shared map folder with a trailing delimiter, so a file name can be appended directly.
    std::string Shared() { return CfgR->MpSharedMapFolder() + D(); }

    T_Launcher L{View};
    T_NgSession Bob, Eve;
};

// An empty name is replaced with "New player" when the name field is left. A second exit with a
// name already set shows nothing new. A change reaches the group's unit id and the stored record.
// A 70000-character name throws and changes nothing.
TEST_F(LauncherPlayers, StartsSearchingAndNamesAreNeverEmpty) {
    EXPECT_EQ(View.Statuses, std::vector<std::string>{"Searching"});
    ASSERT_NE(L.Comms(), nullptr);
    CfgR->NetGroupCfgR.UnitId.clear();
    L.E_NameExit();
    EXPECT_EQ(CfgR->NetGroupCfgR.UnitId, "New player");
    EXPECT_EQ(View.Names, std::vector<std::string>{"New player"});
    L.E_NameExit(); // a name is kept
    EXPECT_EQ(View.Names.size(), 1u);

    L.E_ChangeName("Duke");
    EXPECT_EQ(L.Comms()->UnitId(), "Duke");
    EXPECT_EQ(Stored()->NetGroupCfgR.UnitId, "Duke");
    // Too long for a broadcast: refused, and the record keeps the name the group uses.
    EXPECT_ANY_THROW(L.E_ChangeName(std::string(70000, 'x')));
    EXPECT_EQ(CfgR->NetGroupCfgR.UnitId, "Duke");
}

// A second launcher applying a record with no name asks for one and creates no comms object.
TEST_F(LauncherPlayers, NoNameAsksForOne) {
    T_Launcher other(View);
    CfgR->NetGroupCfgR.UnitId.clear();
    other.ApplyCfgR();
    EXPECT_EQ(View.Statuses.back(), "Enter your name");
    EXPECT_EQ(other.Comms(), nullptr);
}

// Own messages are echoed with " (own)" even with nobody on-line. A private message to a row
// without a member reports an error and adds nothing to the chat, for each of the four rows. A
// received message shows only its first line, prefixed by the sender; an empty sender gives a bare
// ": ", and an empty list shows nothing.
TEST_F(LauncherPlayers, ChatEchoesSendsAndShowsTheFirstLine) {
    L.E_SendMessage("hello all", false, -1); // nobody on-line: still echoed
    for (int row : {-1, 0, 1, 5}) L.E_SendMessage("psst", true, row); // no member under any row
    EXPECT_EQ(View.Chat, std::vector<std::string>{"Me: hello all (own)"});
    EXPECT_EQ(View.Errors, std::vector<std::string>(4, "A player must be selected"));

    L.E_OnMessage("Bob", TStrings{"first", "second", "third"});
    L.E_OnMessage("", TStrings{"from nobody known"});
    L.E_OnMessage("Bob", TStrings{});
    EXPECT_EQ(View.Chat, (std::vector<std::string>{"Me: hello all (own)", "Bob: first", ": from nobody known"}));
    L.E_ClearMessages();
    EXPECT_EQ(View.Cleared, 1);
}

// With nobody on-line the grid is shown once and is empty; leaving shows it empty again and is
// counted once in View.Left.
TEST_F(LauncherPlayers, PlayerListAndLeaving) {
    L.E_RefreshMemberList();
    ASSERT_EQ(View.Grids.size(), 1u);
    EXPECT_TRUE(View.Grids.back().empty()); // the view keeps one empty row
    L.E_OnLeave();
    EXPECT_TRUE(View.Grids.back().empty());
    EXPECT_EQ(View.Left, 1);
}

// "ROCH.MAP" is found as "Roch.map" in the map folder's "sub" folder, so the name is matched
// without regard to case. It becomes the current map, in the working and the stored record, and no
// request is made, so the shared folder is never created.
TEST_F(LauncherPlayers, AKnownMapBecomesCurrentWithoutARequest) {
    Notice(&Bob, "ROCH.MAP", 5);
    EXPECT_EQ(CfgR->CurrentMapFileName, Maps + "sub" + D() + "Roch.map");
    EXPECT_EQ(Stored()->CurrentMapFileName, CfgR->CurrentMapFileName);
    EXPECT_FALSE(L.RetrievingMapInProgress());
    EXPECT_EQ(Count(View.Statuses, "Downloading map"), 0);
    EXPECT_FALSE(DirectoryExists(CfgR->MpSharedMapFolder()));
}

// A fake clock starts at 1000 ms. The first notice asks Bob and creates the nested shared folder.
// At exactly 1000 + C_MapRequestWaitMs the wait has not been exceeded, so Eve's notice is ignored;
// one millisecond later it is asked. Bob's late answer to the older request is then dropped. Eve's
// answer, spelled "OTHER.MAP", is stored under that spelling, becomes current, and the map text
// shows it with a leading space.
TEST_F(LauncherPlayers, UnknownMapIsRequestedOnceInTwelveSeconds) {
    uint32_t now = 1000;
    SetTickSourceForTesting([&now] { return now; });
    CfgR->Duke3dMultiPlayMaps = "a" + D() + "b"; // created with its parents
    Notice(&Bob, "new.map", 10);
    EXPECT_TRUE(L.RetrievingMapInProgress());
    EXPECT_EQ(View.Statuses.back(), "Downloading map");
    EXPECT_TRUE(DirectoryExists(CfgR->MpSharedMapFolder()));
    now += C_MapRequestWaitMs; // not more than 12 s: ignored
    Notice(&Eve, "other.map", 10);
    EXPECT_EQ(Count(View.Statuses, "Downloading map"), 1);
    now += 1; // now more than 12 s without an answer: asked again
    Notice(&Eve, "other.map", 10);
    EXPECT_EQ(Count(View.Statuses, "Downloading map"), 2);
    // Only the answer to the latest request counts.
    Arrives(&Bob, "new.map", "0123456789");
    EXPECT_TRUE(L.RetrievingMapInProgress());
    EXPECT_FALSE(FileExists(Shared() + "new.map"));
    Arrives(&Eve, "OTHER.MAP", "0123456789"); // the sender's own spelling of the name
    EXPECT_FALSE(L.RetrievingMapInProgress());
    EXPECT_EQ(View.Statuses.back(), "On-Line");
    EXPECT_EQ(View.StoredPath, Shared() + "OTHER.MAP");
    EXPECT_EQ(CfgR->CurrentMapFileName, View.StoredPath);
    EXPECT_EQ(Stored()->CurrentMapFileName, View.StoredPath);
    EXPECT_EQ(View.MapTexts.back(), " OTHER.MAP");
}

// `other` is one past Bob's address, so it stands for a different member. Before any request, and
// afterwards for another member, for 0 of 0 or for a complete transfer, no status is added. 1/3 is
// 33.3%, shown as 33%, and 334/1000 is 33.4%, also 33%, so it is not repeated.
// 4294967000/4294967295, near the top of uint32, gives 99% rather than 100% or an overflow. Once
// the map has arrived, progress is ignored.
TEST_F(LauncherPlayers, DownloadProgressOnlyForTheMapAskedFor) {
    const int64_t other = MemberIpOf(net_testing::Loopback2()) + 1;
    L.E_OnRxProgress(Bob.MemberIpAddress, 10, 100); // nothing asked yet
    EXPECT_TRUE(View.Statuses.back().find("Downloading map") == std::string::npos);
    Notice(&Bob, "big.map", 1000);
    const size_t asked = View.Statuses.size();
    L.E_OnRxProgress(other, 10, 100);               // another copy's packet
    L.E_OnRxProgress(Bob.MemberIpAddress, 0, 0);    // nothing to tell
    L.E_OnRxProgress(Bob.MemberIpAddress, 100, 100); // complete: the map itself says it
    EXPECT_EQ(View.Statuses.size(), asked);
    L.E_OnRxProgress(Bob.MemberIpAddress, 1, 3);
    L.E_OnRxProgress(Bob.MemberIpAddress, 334, 1000); // the same percent again is not shown again
    L.E_OnRxProgress(Bob.MemberIpAddress, 4294967000u, 4294967295u);
    EXPECT_EQ(std::vector<std::string>(View.Statuses.begin() + static_cast<long>(asked), View.Statuses.end()),
              (std::vector<std::string>{"Downloading map 33%", "Downloading map 99%"}));
    Arrives(&Bob, "big.map", "x");
    EXPECT_EQ(View.Statuses.back(), "On-Line");
    L.E_OnRxProgress(Bob.MemberIpAddress, 50, 100); // no longer asked
    EXPECT_EQ(View.Statuses.back(), "On-Line");
}

// Each case breaks one condition for fetching: the map folder is missing, the sub-folder name is
// empty, the name is not a plain map name, or there is no session to ask. None of them starts a
// request, yet each notice still adds one note, so the note count equals the number of cases.
TEST_F(LauncherPlayers, NoticesThatCannotOrNeedNotBeFetched) {
    const struct {
        const char* Why;
        std::function<void()> Prepare;
        std::string Name;
        bool Session;
    } cases[] = {
        {"no map folder", [] { CfgR->Duke3dMapFolder = CfgR->Duke3dMapFolder + "-missing"; }, "a.map", true},
        {"no sub-folder name", [] { CfgR->Duke3dMultiPlayMaps.clear(); }, "a.map", true},
        {"not a map name", [] {}, ".." + D() + "evil.map", true},
        {"not a map name", [] {}, "Tolvane.dat", true},
        {"nobody to ask", [] {}, "a.map", false},
    };
    for (const auto& c : cases) {
        // The folder and sub-folder names are saved before Prepare changes them, so each case
        // starts from the fixture's values.
        const std::string folder = CfgR->Duke3dMapFolder, sub = CfgR->Duke3dMultiPlayMaps;
        c.Prepare();
        Notice(c.Session ? &Bob : nullptr, c.Name, 3);
        EXPECT_FALSE(L.RetrievingMapInProgress()) << c.Why;
        EXPECT_EQ(Count(View.Statuses, "Downloading map"), 0) << c.Why;
        CfgR->Duke3dMapFolder = folder;
        CfgR->Duke3dMultiPlayMaps = sub;
    }
    EXPECT_EQ(View.Notes.size(), std::size(cases)); // every notice is reported
}

// The shared folder already holds a different E1L1.MAP. An answer nobody asked for, one from the
// wrong member, and one for the wrong map are all dropped, and the request stays open. The right
// answer is stored as E1L1_001.MAP because the plain name is taken. Its date survives within one
// second (1/86400 of a day).
TEST_F(LauncherPlayers, ReceivedMapsAreStoredOnlyWhenAskedForAndUnderFreeNames) {
    ForceDirectories(CfgR->MpSharedMapFolder());
    WriteFile(Shared() + "E1L1.MAP", "someone else's");
    const std::string before = CfgR->CurrentMapFileName;

    Arrives(&Bob, "E1L1.MAP", "unasked"); // nothing outstanding
    EXPECT_EQ(ReadFile(Shared() + "E1L1.MAP"), "someone else's");
    EXPECT_EQ(CfgR->CurrentMapFileName, before);

    Notice(&Bob, "E1L1.MAP", 3);
    Arrives(&Eve, "E1L1.MAP", "from the wrong member");
    Arrives(&Bob, "E1L2.MAP", "the wrong map");
    EXPECT_TRUE(L.RetrievingMapInProgress());
    EXPECT_EQ(CfgR->CurrentMapFileName, before);

    const double when = EncodeDateTime({2001, 2, 3, 4, 5, 6});
    Arrives(&Bob, "E1L1.MAP", "abc", -1, when);
    EXPECT_EQ(View.StoredPath, Shared() + "E1L1_001.MAP");
    EXPECT_EQ(ReadFile(View.StoredPath), "abc");
    double got = 0;
    int64_t size = 0;
    ASSERT_TRUE(GetFileDateTimeAndSize(View.StoredPath, got, size));
    EXPECT_NEAR(got, when, 1.0 / 86400);
    EXPECT_EQ(ReadFile(Shared() + "E1L1.MAP"), "someone else's");

    // The same map again: _002. A damaged one (size not as announced) is not stored, and the request is over.
    Notice(&Bob, "E1L1.MAP", 4);
    // The same name again takes _002. Then an image whose length (4) does not match its announced
    // size (5) ends the request without storing anything: no _003 is written, the current map
    // stays _002, and the folder holds exactly the three map files.
    Arrives(&Bob, "E1L1.MAP", "abcd");
    EXPECT_EQ(View.StoredPath, Shared() + "E1L1_002.MAP");
    Notice(&Bob, "E1L1.MAP", 4);
    Arrives(&Bob, "E1L1.MAP", "abcd", 5);
    EXPECT_FALSE(L.RetrievingMapInProgress());
    EXPECT_EQ(CfgR->CurrentMapFileName, Shared() + "E1L1_002.MAP");
    EXPECT_FALSE(FileExists(Shared() + "E1L1_003.MAP"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Shared()), {}), 3); // no temporary files
}

// Each request yields one note in the form "requested <member> <name> -> <path>", with an empty
// path when nothing is served. The current map is matched in any case; "roch.map" is found in the
// sub folder. A missing map, secret.txt (although it exists), a non-map name and a ".." path all
// give an empty path.
TEST_F(LauncherPlayers, RequestsAreServedOnlyForMaps) {
    WriteFile(Maps + "Current.Map", "current");
    CfgR->CurrentMapFileName = Maps + "Current.Map";
    WriteFile(Maps + "sub" + D() + "secret.txt", "no");
    const struct {
        std::string Name;
        std::string Path;
    } cases[] = {
        {"CURRENT.MAP", Maps + "Current.Map"}, // the current map, any case, without a search
        {"roch.map", Maps + "sub" + D() + "Roch.map"},
        {"missing.map", ""},
        {"secret.txt", ""},
        {"Tolvane.dat", ""},
        {".." + D() + "Current.Map", ""},
    };
    for (const auto& c : cases) {
        // Notes are cleared so that each case sees only its own note.
        View.Notes.clear();
        L.E_OnFile(&Bob, ccSendMap, *Cmd(c.Name));
        EXPECT_EQ(View.Notes, std::vector<std::string>{"requested Bob " + c.Name + " -> " + c.Path}) << c.Name;
    }
}

// A LAN click while already in LAN mode neither leaves the group nor changes the mode.
TEST_F(LauncherPlayers, PlayModes) {
    L.M_LanPlayClick(); // already LAN: the group is not left
    EXPECT_EQ(View.PlayMode, 0);
    EXPECT_EQ(View.Left, 0);

    // The first Internet click is declined at the confirmation. The second is confirmed, but the
    // settings dialog returns host 0 as a cancel. Both ask, yet the mode and the search method
    // stay LAN/UDP.
    View.ConfirmAnswer = false;
    L.M_InternetPlayClick();
    View.ConfirmAnswer = true;
    View.DialogHostIp = 0; // the settings dialog cancelled
    L.M_InternetPlayClick();
    EXPECT_EQ(View.Confirms.size(), 2u);
    EXPECT_EQ(CfgR->NetGroupCfgR.sT.NetGroupSearchMethod, ngsUdp);
    EXPECT_EQ(View.PlayMode, 0);

    // With a host address the mode switches to Internet and the method to member IP. The method is
    // stored, and the group is left once and then joined again.
    View.DialogHostIp = net_testing::Loopback2();
    L.M_InternetPlayClick();
    EXPECT_EQ(View.PlayMode, 1);
    EXPECT_EQ(CfgR->NetGroupCfgR.sT.NetGroupSearchMethod, ngsMemberIp);
    EXPECT_EQ(CfgR->NetGroupCfgR.sT.HostIP, net_testing::Loopback2());
    EXPECT_EQ(Stored()->NetGroupCfgR.sT.NetGroupSearchMethod, ngsMemberIp);
    EXPECT_EQ(View.Left, 1); // left, then joined again
    EXPECT_TRUE(L.Comms()->ParticipatingInGroup() || L.Comms()->JoinInProgress());

    // Returning to LAN restores UDP search and leaves the group a second time.
    L.M_LanPlayClick();
    EXPECT_EQ(View.PlayMode, 0);
    EXPECT_EQ(CfgR->NetGroupCfgR.sT.NetGroupSearchMethod, ngsUdp);
    EXPECT_EQ(View.Left, 2);
}

} // namespace
