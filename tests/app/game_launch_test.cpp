// Starting the game: the checks and their messages, the network file, and the exact parameters, with a stand-in
// game that records how it was started.
#include "tests/app/launcher_fixture.h"

#include "app/file_find.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace rv;
using namespace launcher_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class GameLaunch : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        // D() appends the platform separator, so file names join straight onto Game, while
        // Duke3dInstallFolder below is set without it and LaunchedFolder is compared against that
        // form.
        Game = Root + "Duke 3D" + D(); // a space, as in the usual install folders
        std::filesystem::create_directories(Game);
        std::filesystem::copy_file(testing_support::ExeDir() + testing_support::ExeName("stand_in_game"),
                                   Game + "duke3d_w32.exe");
        CfgR->Duke3dInstallFolder = Root + "Duke 3D";
        CfgR->OurIpStr = "192.168.1.5";
        CfgR->NetGroupCfgR.UnitId = "Duke Nukem";
        Map = Maps + "sub" + D() + "Roch.map";
    }
    // What the stand-in game recorded, once it has (empty when it was not started within 10 s).
    std::string Record() {
        const std::string file = Game + "stand_in_game.json";
        // Polls every 10 ms, at most 1000 times, so the wait for the file to appear is about 10 s.
        for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Only a record ending in a newline counts as whole; 100 more tries of 10 ms allow about
        // one more second before the empty result.
        for (int i = 0; i < 100; ++i) { // written in one go, but maybe not yet complete
            const std::string r = ReadFile(file);
            if (!r.empty() && r.back() == '\n') return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    }
    // Escapes only quotes and backslashes, which is enough to find paths and command lines as JSON
    // string values in the record; every other character passes unchanged.
    static std::string Json(const std::string& S) {
        std::string out;
        for (char c : S) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }
    // The expected command line begins with this canonical path in quotes, followed by a space.
    std::string ExePath() { return std::filesystem::weakly_canonical(Game + "duke3d_w32.exe").string(); }
    std::string Game, Map;
    T_Launcher L{View};
};

// The command line is the quoted path, a space, then Params, so the full-screen-only case, whose
// text begins with a space, expects two spaces after the path.
TEST_F(GameLaunch, ParameterTexts) {
    const struct {
        const char* What;
        std::string MapFile;
        bool Multi, FullScreen;
        std::string Params;
        std::string NetCfg; // "" : no network file
    } cases[] = {
        {"plain", "", false, false, "", ""},
        {"plain, full screen", "", false, true, " -fullscreen", ""},
        {"map alone", Map, false, false, "-map \"" + Map + "\"", ""},
        {"map alone, full screen", Map, false, true, "-map \"" + Map + "\" -fullscreen", ""},
        {"with the group", Map, true, true,
         "/m /c1 /i1 -name \"Duke Nukem\" -map \"" + Map + "\" -net mpNetCfg.txt -fullscreen",
         "interface 192.168.1.5:8500\r\nmode peer\r\nbroadcast 0\r\n"},
    };
    // Kept to check that LaunchMap leaves the working directory as it found it.
    const auto workDir = std::filesystem::current_path();
    for (const auto& c : cases) {
        // Each case removes the previous record and network file first, so no check can pass on
        // what an earlier case left behind.
        std::filesystem::remove(Game + "stand_in_game.json");
        std::filesystem::remove(Game + "mpNetCfg.txt");
        CfgR->sT.FullScreen = c.FullScreen;
        L.LaunchMap(c.MapFile, c.Multi);
        EXPECT_TRUE(View.Errors.empty()) << c.What;
        const std::string commandLine = "\"" + ExePath() + "\" " + c.Params;
        EXPECT_EQ(View.LaunchedCommandLine, commandLine) << c.What;
        EXPECT_EQ(View.LaunchedFolder, CfgR->Duke3dInstallFolder) << c.What;
        EXPECT_EQ(std::filesystem::current_path(), workDir) << c.What; // changed back
        const std::string record = Record();
#ifdef _WIN32
        // Only on Windows does the record hold the raw command line; elsewhere the split arguments
        // are checked once the loop ends.
        EXPECT_NE(record.find("\"command_line\":\"" + Json(commandLine) + "\""), std::string::npos) << record;
#endif
        // Game ends in a separator, so parent_path drops only that empty last component and leaves
        // the "Duke 3D" folder itself.
        EXPECT_NE(record.find("\"folder\":\"" + Json(std::filesystem::path(Game).parent_path().string()) + "\""),
                  std::string::npos)
            << c.What << " " << record;
        if (c.NetCfg.empty()) {
            EXPECT_FALSE(std::filesystem::exists(Game + "mpNetCfg.txt")) << c.What;
        } else {
            // For the group case: our address with port 8500, the mode and broadcast lines, each
            // ending in CRLF.
            EXPECT_EQ(ReadFile(Game + "mpNetCfg.txt"), c.NetCfg);
        }
    }
#ifndef _WIN32
    // The arguments as the game's runtime splits them: the name and the map each one argument.
    EXPECT_NE(Record().find(R"("argv":["/m","/c1","/i1","-name","Duke Nukem","-map",")" + Json(Map) +
                            R"(","-net","mpNetCfg.txt","-fullscreen"])"),
              std::string::npos)
        << Record();
#endif
}

// The record is removed first, so the final checks show that no case started the game or wrote the
// network file.
TEST_F(GameLaunch, ChecksStopTheLaunch) {
    std::filesystem::remove(Game + "stand_in_game.json");
    const struct {
        const char* What;
        std::function<void()> Prepare;
        std::string MapFile;
        bool Multi;
        std::string Error;
    } cases[] = {
        {"no game", [&] { CfgR->Duke3dInstallFolder = Root + "nowhere"; }, Map, true,
         "File not found: " + MakeFilePath(Root + "nowhere") + "duke3d_w32.exe"},
        {"no map", [] {}, Maps + "gone.map", false, "Map file not found: " + Maps + "gone.map"},
        {"no map with the group", [] {}, "", true, "Map file not found: "},
        {"no address", [] { CfgR->OurIpStr.clear(); }, Map, true, "An IP address must be specified in preferences"},
    };
    for (const auto& c : cases) {
        // Prepare may change the install folder or the address; both are restored after each case
        // so the next one starts from the fixture's values.
        const std::string folder = CfgR->Duke3dInstallFolder, ip = CfgR->OurIpStr;
        View.Errors.clear();
        c.Prepare();
        L.LaunchMap(c.MapFile, c.Multi);
        // Errors is cleared before each case, so each must raise exactly its one message.
        EXPECT_EQ(View.Errors, std::vector<std::string>{c.Error}) << c.What;
        CfgR->Duke3dInstallFolder = folder;
        CfgR->OurIpStr = ip;
    }
    EXPECT_TRUE(View.LaunchedCommandLine.empty());
    EXPECT_FALSE(std::filesystem::exists(Game + "mpNetCfg.txt"));
    EXPECT_FALSE(std::filesystem::exists(Game + "stand_in_game.json"));
}

TEST_F(GameLaunch, LetsRockAloneLaunchesTheMapAlone) {
    // Nobody on-line (no group at all here): the map alone, no network file.
    CfgR->CurrentMapFileName = Map;
    CfgR->sT.FullScreen = false;
    L.E_PlayMapClick();
    // With full screen off, only -map and the quoted map follow the path.
    EXPECT_EQ(View.LaunchedCommandLine, "\"" + ExePath() + "\" -map \"" + Map + "\"");
    EXPECT_FALSE(std::filesystem::exists(Game + "mpNetCfg.txt"));
    EXPECT_FALSE(Record().empty());
}

TEST_F(GameLaunch, SinglePlayMapRemembersTheFolderAndTheFile) {
    CfgR->sT.FullScreen = false;
    View.DialogAnswer.clear();
    L.E_SinglePlayMap(true); // cancelled
    // The cancelled dialog opens in the map folder and launches nothing.
    EXPECT_EQ(View.DialogFolders, std::vector<std::string>{CfgR->Duke3dMapFolder});
    EXPECT_TRUE(View.LaunchedCommandLine.empty());

    View.DialogAnswer = Map;
    L.E_SinglePlayMap(true);
    // The chosen file's folder, with a trailing separator, becomes the single-player path; the
    // list saved to disk holds the folder, marked by a leading backslash and without the
    // separator, before the file.
    EXPECT_EQ(CfgR->CurrentSpMapPath, Maps + "sub" + D());
    EXPECT_EQ(Stored()->SpMapReOpenList, (TStrings{"\\" + ExcludeTrailingPathDelimiter(Maps + "sub"), Map}));
    EXPECT_EQ(View.LaunchedCommandLine, "\"" + ExePath() + "\" -map \"" + Map + "\"");

    // From the recent menu: no dialog; a missing file is reported.
    View.LaunchedCommandLine.clear();
    // Entry 1 is the file, after its folder at 0; DialogFolders staying at two shows that no
    // dialog opened.
    L.E_SpMapReOpen(1);
    EXPECT_EQ(View.DialogFolders.size(), 2u);
    EXPECT_EQ(View.LaunchedCommandLine, "\"" + ExePath() + "\" -map \"" + Map + "\"");
    std::filesystem::remove(Map);
    // Once the map is gone, the same entry reports the missing file and does not launch.
    L.E_SpMapReOpen(1);
    EXPECT_EQ(View.Errors, std::vector<std::string>{"File " + Map + " did not exist"});
}

#ifdef _WIN32
TEST_F(GameLaunch, AReadOnlyNetworkFileStopsTheLaunch) {
    const std::string file = Game + "mpNetCfg.txt";
    WriteFile(file, "old");
    // Taking away owner write makes the file read-only; the launch must stop with this message and
    // leave the old contents in place.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    L.LaunchMap(Map, true);
    EXPECT_EQ(View.Errors, std::vector<std::string>{
                               "File delete of mpNetCfg.txt from install folder failed check read only attribute"});
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_TRUE(View.LaunchedCommandLine.empty());
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}
#endif

} // namespace
