/*
 * Tests how the launcher finds, opens and remembers map files in the fixture's map folder, which
 * holds one file, Roch.map, in a sub-folder. A lookup must match both the name, in any letter
 * case, and the size. Opening a map through the dialog or a recent entry makes it the current map,
 * shows its name, updates the recent list and its menu, and saves the configuration to disk.
 */
#include "tests/app/launcher_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace rv;
using testing_support::MakeTempDir;
using testing_support::WriteFile;

namespace {

using namespace launcher_test;

class LauncherMaps : public LauncherFixture {
protected:
    T_Launcher L{View};
};

TEST_F(LauncherMaps, SetCurrentMapFindsSavesAndShows) {
    // The file holds 5 bytes, so asking for 4 matches nothing: no text is shown and no map is set.
    EXPECT_FALSE(L.SetCurrentMap("roch.map", 4)); // another size
    EXPECT_TRUE(View.MapTexts.empty());
    EXPECT_EQ(CfgR->CurrentMapFileName, "");

    // The name matches in any case; the stored path keeps the file's own spelling.
    EXPECT_TRUE(L.SetCurrentMap("ROCH.MAP", 5));
    const std::string path = Maps + "sub" + D() + "Roch.map";
    EXPECT_EQ(CfgR->CurrentMapFileName, path);
    // The view shows the bare file name with a leading space.
    EXPECT_EQ(View.MapTexts, (std::vector<std::string>{" Roch.map"}));
    EXPECT_EQ(Stored()->CurrentMapFileName, path);
}

TEST_F(LauncherMaps, LocateWithoutAMapFolderFindsNothing) {
    // A failed search writes an empty string over the old value.
    std::string found = "stale";
    CfgR->Duke3dMapFolder = Root + "missing";
    L.LocateMapFileName("Roch.map", found, 0);
    EXPECT_EQ(found, "");
    CfgR->Duke3dMapFolder = Root + "maps";
    L.LocateMapFileName("roch.MAP", found, 0);
    EXPECT_EQ(found, Maps + "sub" + D() + "Roch.map");

    // No map folder at all: the working folder is not searched in its place, however much it holds.
    const std::filesystem::path was = std::filesystem::current_path();
    // The working folder is moved to the maps, then restored before the check, so a failure cannot
    // leave it changed.
    std::filesystem::current_path(Root + "maps");
    CfgR->Duke3dMapFolder.clear();
    found = "stale";
    L.LocateMapFileName("Roch.map", found, 0);
    std::filesystem::current_path(was);
    EXPECT_EQ(found, "");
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
    // Folder entries start with a backslash and lack a trailing separator; the folder comes before
    // the file.
    EXPECT_EQ(CfgR->MpMapReOpenList, (TStrings{"\\" + Maps + "sub", file}));
    EXPECT_EQ(View.MapTexts.back(), " Roch.map");
    EXPECT_EQ(View.NotifyEnabled, 1);
    // Two entries give three menu items, the last being the file.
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
    // Entries 0 and 2 are a missing folder and a missing file; each is reported and the list stays
    // unchanged.
    CfgR->MpMapReOpenList = {"\\" + Root + "gone", "\\" + Maps + "sub", Root + "gone" + D() + "x.map", file};
    const TStrings before = CfgR->MpMapReOpenList;

    L.E_MpMapReOpen(0);
    L.E_MpMapReOpen(2);
    EXPECT_EQ(View.Errors, (std::vector<std::string>{"Path no longer exists: " + Root + "gone",
                                                     "File " + Root + "gone" + D() + "x.map did not exist"}));
    EXPECT_EQ(CfgR->MpMapReOpenList, before);
    // Out-of-range indices are ignored without a message.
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
    // The opened file's folder moves to the front of the folders, and the file moves to the front
    // of the files.
    EXPECT_EQ(CfgR->MpMapReOpenList, (TStrings{"\\" + Maps + "sub", "\\" + Root + "gone", file,
                                               Root + "gone" + D() + "x.map"}));
}

TEST_F(LauncherMaps, SinglePlayerListHasItsOwnMenu) {
    L.SpAddMapFileToReOpenMenu(Maps + "sub" + D() + "Roch.map");
    EXPECT_TRUE(CfgR->MpMapReOpenList.empty());
    ASSERT_EQ(View.SpMenu.size(), 3u);
    // A folder's caption shows its path without the leading backslash.
    EXPECT_EQ(View.SpMenu[0].Caption, "0 " + Maps + "sub");
    EXPECT_TRUE(View.MpMenu.empty());
    EXPECT_EQ(Stored()->SpMapReOpenList, CfgR->SpMapReOpenList);
}

} // namespace
