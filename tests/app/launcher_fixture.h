/*
 * Shared setup for the launcher tests. TFakeView answers every T_LauncherView call by recording
 * its arguments or counting it, and answers dialogs and confirmations from fields a test sets
 * beforehand. LauncherFixture installs an app-files environment rooted in a fresh temporary
 * folder, creates CfgR under it and writes the map file the tests search for. TearDown undoes
 * SetUp in reverse order. Stored reloads the configuration from disk, so a test can check what was
 * saved rather than what is in memory.
 */
#pragma once
// What the launcher tests share: a view that records everything the logic shows, and CfgR with its data file in a
// temporary per-user folder and a map folder with a sub-folder.

#include "app/config_record.h"
#include "app/launcher.h"
#include "stream/app_files.h"
#include "tests/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace launcher_test {

// The platform separator as a one-character string, for building expected paths.
inline std::string D() { return std::string(1, rv::PathDelim()); }

class TFakeView : public rv::T_LauncherView {
public:
    std::vector<std::string> MapTexts, Errors, DialogFolders, Statuses, Confirms, Names, Chat, Notes;
    std::vector<std::vector<rv::T_PlayerRow>> Grids;
    std::string DialogAnswer; // empty: the dialog is cancelled
    bool ConfirmAnswer = true;
    // The net group dialog: accepted with this address to join, or cancelled when 0.
    rv::T_NumericIpAddress DialogHostIp = 0;
    rv::T_ReOpenMenu MpMenu, SpMenu;
    int NotifyEnabled = 0, Cleared = 0, Joined = 0, Left = 0;
    int PlayMode = -1; // 1 Internet, 0 LAN
    std::string LaunchedCommandLine, LaunchedFolder, StoredPath;

    void ShowMapFileName(const std::string& Text) override { MapTexts.push_back(Text); }
    void ShowErrorBox(const std::string& Text) override { Errors.push_back(Text); }
    bool ConfirmBox(const std::string& Text) override {
        Confirms.push_back(Text);
        return ConfirmAnswer;
    }
    // Each call records its starting folder, so tests can count the dialogs opened; an empty
    // DialogAnswer returns false and leaves FileName untouched.
    bool ChooseMapFile(const std::string& InitialFolder, std::string& FileName) override {
        DialogFolders.push_back(InitialFolder);
        if (DialogAnswer.empty()) return false;
        FileName = DialogAnswer;
        return true;
    }
    // Keeps only the latest menu of each kind.
    void ShowReOpenMenu(rv::T_ReOpenKind Kind, const rv::T_ReOpenMenu& Menu) override {
        (Kind == rv::T_ReOpenKind::MultiPlayer ? MpMenu : SpMenu) = Menu;
    }
    void EnableNotifyMap() override { ++NotifyEnabled; }
    void ShowPlayerName(const std::string& Name) override { Names.push_back(Name); }
    void ShowStatus(const std::string& Text) override { Statuses.push_back(Text); }
    void ShowPlayers(const std::vector<rv::T_PlayerRow>& Rows) override { Grids.push_back(Rows); }
    void AddChatLine(const std::string& From, const std::string& Text, bool Own) override {
        // Own lines get an " (own)" mark, so one vector holds both kinds.
        Chat.push_back(From + ": " + Text + (Own ? " (own)" : ""));
    }
    void ClearChat() override { ++Cleared; }
    void ShowPlayMode(bool Internet) override { PlayMode = Internet ? 1 : 0; }
    // Writes only HostIP into the configuration and leaves its other fields as they were passed.
    bool EditNetGroupConfig(rv::T_NetGroupCfg& Cfg) override {
        if (DialogHostIp == 0) return false;
        Cfg.sT.HostIP = DialogHostIp;
        return true;
    }
    void GroupJoined() override { ++Joined; }
    void GroupLeft() override { ++Left; }
    void MapNoticeReceived(const std::string& From, const std::string& Map, int64_t Size) override {
        Notes.push_back("notice " + From + " " + Map + " " + std::to_string(Size));
    }
    void MapRequested(const std::string& From, const std::string& Map, const std::string& Path) override {
        Notes.push_back("requested " + From + " " + Map + " -> " + Path);
    }
    void MapStored(const std::string& Path, int64_t Size) override {
        StoredPath = Path;
        Notes.push_back("stored " + Path + " " + std::to_string(Size));
    }
    void MapRefused(const std::string& From, const std::string& Map, const std::string& Reason) override {
        Notes.push_back("refused " + From + " " + Map + ": " + Reason);
    }
    // Only the latest launch is kept; a test that clears LaunchedCommandLine can then read an
    // empty value as no launch.
    void GameLaunched(const std::string& CommandLine, const std::string& Folder) override {
        LaunchedCommandLine = CommandLine;
        LaunchedFolder = Folder;
    }
};

class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Root = testing_support::MakeTempDir();
        Env.ExeName = "Tolvane";
        Env.ExeFolderPath = Root + "prog" + D();
        Env.CurrentDirectoryPath = Root;
        Env.ApplicationUserDataPath = Root + "user" + D();
        // Stored reads ExeName plus .dat from this folder, so the folder must exist before CfgR is
        // created.
        std::filesystem::create_directories(Env.ApplicationUserDataPath);
        rv::SetAppFilesEnvironment(&Env);
        rv::InitCfgR();
        Maps = Root + "maps" + D();
        std::filesystem::create_directories(Maps + "sub");
        // Five bytes: the tests that look maps up by size expect 5.
        testing_support::WriteFile(Maps + "sub" + D() + "Roch.map", "12345");
        rv::CfgR->Duke3dMapFolder = Root + "maps"; // no trailing separator: the search adds it
    }
    // Undoes SetUp in reverse order: CfgR is freed before its environment is cleared.
    void TearDown() override {
        rv::FreeCfgR();
        rv::SetAppFilesEnvironment(nullptr);
    }
    // The record as stored on disk.
    std::unique_ptr<rv::T_ConfigRec> Stored() {
        auto r = rv::MakeSmartStream<rv::T_ConfigRec>();
        // EXPECT rather than ASSERT, so a failed load still returns the record for the caller's
        // checks.
        EXPECT_EQ(rv::LoadConfigFile(*r, Env.ApplicationUserDataPath + "Tolvane.dat"), rv::TCfgLoadStatus::Loaded);
        return r;
    }
    std::string Root, Maps;
    rv::TAppFilesEnvironment Env;
    TFakeView View;
};

} // namespace launcher_test
