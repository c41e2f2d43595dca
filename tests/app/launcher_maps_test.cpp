#include "app/launcher.h"

#include "app/config_record.h"
#include "stream/app_files.h"
#include "tests/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace rv;
using testing_support::MakeTempDir;
using testing_support::WriteFile;

namespace {

std::string D() { return std::string(1, PathDelim()); }

// A view that records what the logic shows and answers the map dialog as told.
class TFakeView : public T_LauncherView {
public:
    std::vector<std::string> MapTexts, Errors, DialogFolders;
    std::string DialogAnswer; // empty: the dialog is cancelled
    T_ReOpenMenu MpMenu, SpMenu;
    int NotifyEnabled = 0;

    void ShowMapFileName(const std::string& Text) override { MapTexts.push_back(Text); }
    void ShowErrorBox(const std::string& Text) override { Errors.push_back(Text); }
    bool ChooseMapFile(const std::string& InitialFolder, std::string& FileName) override {
        DialogFolders.push_back(InitialFolder);
        if (DialogAnswer.empty()) return false;
        FileName = DialogAnswer;
        return true;
    }
    void ShowReOpenMenu(T_ReOpenKind Kind, const T_ReOpenMenu& Menu) override {
        (Kind == T_ReOpenKind::MultiPlayer ? MpMenu : SpMenu) = Menu;
    }
    void EnableNotifyMap() override { ++NotifyEnabled; }
};

// CfgR with its data file in a temporary per-user folder, and a map folder with a sub-folder.
class LauncherMaps : public ::testing::Test {
protected:
    void SetUp() override {
        Root = MakeTempDir();
        Env.ExeName = "Tolvane";
        Env.ExeFolderPath = Root + "prog" + D();
        Env.CurrentDirectoryPath = Root;
        Env.ApplicationUserDataPath = Root + "user" + D();
        std::filesystem::create_directories(Env.ApplicationUserDataPath);
        SetAppFilesEnvironment(&Env);
        InitCfgR();
        Maps = Root + "maps" + D();
        std::filesystem::create_directories(Maps + "sub");
        WriteFile(Maps + "sub" + D() + "Roch.map", "12345");
        CfgR->Duke3dMapFolder = Root + "maps"; // no trailing separator: the search adds it
    }
    void TearDown() override {
        FreeCfgR();
        SetAppFilesEnvironment(nullptr);
    }
    // The record as stored on disk.
    std::unique_ptr<T_ConfigRec> Stored() {
        auto r = MakeSmartStream<T_ConfigRec>();
        EXPECT_EQ(LoadConfigFile(*r, Env.ApplicationUserDataPath + "Tolvane.dat"), TCfgLoadStatus::Loaded);
        return r;
    }
    std::string Root, Maps;
    TAppFilesEnvironment Env;
    TFakeView View;
    T_Launcher L{View};
};

TEST_F(LauncherMaps, SetCurrentMapFindsSavesAndShows) {
    EXPECT_FALSE(L.SetCurrentMap("roch.map", 4)); // another size
    EXPECT_TRUE(View.MapTexts.empty());
    EXPECT_EQ(CfgR->CurrentMapFileName, "");

    EXPECT_TRUE(L.SetCurrentMap("ROCH.MAP", 5));
    const std::string path = Maps + "sub" + D() + "Roch.map";
    EXPECT_EQ(CfgR->CurrentMapFileName, path);
    EXPECT_EQ(View.MapTexts, (std::vector<std::string>{" Roch.map"}));
    EXPECT_EQ(Stored()->CurrentMapFileName, path);
}

TEST_F(LauncherMaps, LocateWithoutAMapFolderFindsNothing) {
    std::string found = "stale";
    CfgR->Duke3dMapFolder = Root + "missing";
    L.LocateMapFileName("Roch.map", found, 0);
    EXPECT_EQ(found, "");
    CfgR->Duke3dMapFolder = Root + "maps";
    L.LocateMapFileName("roch.MAP", found, 0);
    EXPECT_EQ(found, Maps + "sub" + D() + "Roch.map");
}

TEST_F(LauncherMaps, OpenMapThroughTheDialog) {
    View.DialogAnswer = "";
    L.E_OpenMap(true); // cancelled
    EXPECT_EQ(View.DialogFolders, (std::vector<std::string>{Root + "maps"}));
    EXPECT_EQ(CfgR->CurrentMapFileName, "");
    EXPECT_EQ(View.NotifyEnabled, 0);

    const std::string file = Maps + "sub" + D() + "Roch.map";
    View.DialogAnswer = file;
    L.E_OpenMap(true);
    EXPECT_EQ(CfgR->CurrentMapFileName, file);
    EXPECT_EQ(CfgR->CurrentMpMapPath, Maps + "sub" + D());
    EXPECT_EQ(CfgR->MpMapReOpenList, (TStrings{"\\" + Maps + "sub", file}));
    EXPECT_EQ(View.MapTexts.back(), " Roch.map");
    EXPECT_EQ(View.NotifyEnabled, 1);
    ASSERT_EQ(View.MpMenu.size(), 3u);
    EXPECT_EQ(View.MpMenu[2].Caption, "A " + file);
    EXPECT_TRUE(View.SpMenu.empty());
    EXPECT_EQ(Stored()->MpMapReOpenList, CfgR->MpMapReOpenList);

    // The next dialog opens where the last map was chosen.
    View.DialogAnswer = "";
    L.E_OpenMap(true);
    EXPECT_EQ(View.DialogFolders.back(), Maps + "sub" + D());
}

TEST_F(LauncherMaps, RecentEntriesOpenOrReportWhatIsGone) {
    const std::string file = Maps + "sub" + D() + "Roch.map";
    CfgR->MpMapReOpenList = {"\\" + Root + "gone", "\\" + Maps + "sub", Root + "gone" + D() + "x.map", file};
    const TStrings before = CfgR->MpMapReOpenList;

    L.E_MpMapReOpen(0);
    L.E_MpMapReOpen(2);
    EXPECT_EQ(View.Errors, (std::vector<std::string>{"Path no longer exists: " + Root + "gone",
                                                     "File " + Root + "gone" + D() + "x.map did not exist"}));
    EXPECT_EQ(CfgR->MpMapReOpenList, before);
    L.E_MpMapReOpen(4);
    L.E_MpMapReOpen(-1);
    EXPECT_EQ(View.Errors.size(), 2u);
    EXPECT_TRUE(View.DialogFolders.empty());

    // A folder opens the dialog there.
    L.E_MpMapReOpen(1);
    EXPECT_EQ(View.DialogFolders, (std::vector<std::string>{Maps + "sub"}));
    EXPECT_EQ(CfgR->CurrentMapFileName, "");

    // A file becomes the current map without a dialog and moves to the top of the files.
    L.E_MpMapReOpen(3);
    EXPECT_EQ(View.DialogFolders.size(), 1u);
    EXPECT_EQ(CfgR->CurrentMapFileName, file);
    EXPECT_EQ(CfgR->MpMapReOpenList, (TStrings{"\\" + Maps + "sub", "\\" + Root + "gone", file,
                                               Root + "gone" + D() + "x.map"}));
}

TEST_F(LauncherMaps, SinglePlayerListHasItsOwnMenu) {
    L.SpAddMapFileToReOpenMenu(Maps + "sub" + D() + "Roch.map");
    EXPECT_TRUE(CfgR->MpMapReOpenList.empty());
    ASSERT_EQ(View.SpMenu.size(), 3u);
    EXPECT_EQ(View.SpMenu[0].Caption, "0 " + Maps + "sub");
    EXPECT_TRUE(View.MpMenu.empty());
    EXPECT_EQ(Stored()->SpMapReOpenList, CfgR->SpMapReOpenList);
}

} // namespace
