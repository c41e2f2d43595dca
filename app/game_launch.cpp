// T_Launcher: starting the game, plainly, with a map alone, or with the group through the network file.
#include "app/launcher.h"

#include "app/config_record.h"
#include "app/file_find.h"
#include "app/working_folder.h"
#include "foundation/launch.h"
#include "foundation/thread_contract.h"
#include "stream/app_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace rv {

namespace {

// The file name without folder and extension.
std::string MapTitle(const std::string& Path) {
    std::string name = ExtractFileName(Path);
    const size_t dot = name.rfind('.');
    // Only the last dot is cut, so "e1l1.v2.map" becomes "e1l1.v2".
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// The three lines, each ended by CR LF. False when the file could not be created or written.
bool WriteMpNetCfg(const std::string& FileName, const std::string& Interface, int PlayerCount) {
    std::FILE* f = std::fopen(FileName.c_str(), "wb");
    if (!f) return false;
    const std::string text = "interface " + Interface + "\r\nmode peer\r\nbroadcast " +
                             std::to_string(PlayerCount) + "\r\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs even after a short write, so the file is always closed, and true needs both the
    // write and the close to succeed.
    return std::fclose(f) == 0 && written;
}

} // namespace

void T_Launcher::LaunchMap(const std::string& MapFileName, bool MultiPlayer) {
    RV_ASSERT_MAIN_THREAD();
    TKeepWorkingFolder keep;
    const std::string exe = CfgR->Duke3dExeFileName();
    if (!FileIsThere(exe)) return FView.ShowErrorBox("File not found: " + exe);
    // An empty map name passes only for a single-player launch, which then starts the game without
    // -map.
    if (!FileIsThere(MapFileName) && (!MapFileName.empty() || MultiPlayer))
        return FView.ShowErrorBox("Map file not found: " + MapFileName);
    if (MultiPlayer && CfgR->OurIpStr.empty())
        return FView.ShowErrorBox("An IP address must be specified in preferences");

    std::string cmdParams = CfgR->sT.FullScreen ? " -fullscreen" : "";
    if (MultiPlayer) {
        const std::string mpCfgFileName = MakeFilePath(CfgR->Duke3dInstallFolder) + C_MpNetCfgFileName;
        // The old file is deleted and then checked, so a stale copy that cannot be removed stops
        // the launch instead of being used.
        std::remove(mpCfgFileName.c_str());
        if (FileExists(mpCfgFileName))
            return FView.ShowErrorBox(
                "File delete of mpNetCfg.txt from install folder failed check read only attribute");
        // Without a group, the broadcast count written is 0.
        const int players = Lg_Comms ? Lg_Comms->Members().Count() : 0;
        if (!WriteMpNetCfg(mpCfgFileName, CfgR->OurIpStr + ":" + CfgR->GamePortStr, players))
            FView.ShowErrorBox("Write Failed : Write access to install folder is required");
        // A failed write is reported but does not return by itself; the launch goes on only if the
        // file exists afterwards.
        if (!FileExists(mpCfgFileName)) return;
        // For multiplayer these switches replace the earlier text, and " -fullscreen" stays at the
        // end, as in: /m /c1 /i1 -name "New player" -map "x.map" -net mpNetCfg.txt -fullscreen.
        cmdParams = "/m /c1 /i1 -name \"" + CfgR->NetGroupCfgR.UnitId + "\" -map \"" + MapFileName + "\" -net " +
                    C_MpNetCfgFileName + cmdParams;
    } else if (!MapFileName.empty()) {
        cmdParams = "-map \"" + MapFileName + "\"" + cmdParams;
    }

    std::error_code ec;
    // A failure to change the folder is caught in ec and ignored; the launch still goes ahead.
    std::filesystem::current_path(CfgR->Duke3dInstallFolder, ec);
    auto game = TRV_LaunchApplication::Create(exe, std::string(), false, false, 0, TRect{}, cmdParams);
    if (game->LaunchErrorCode == TRV_LaunchExecutable::leFileNotFound)
        return FView.ShowErrorBox("Could not find " + exe);
    if (game->LaunchErrorCode == TRV_LaunchExecutable::leCreateFailed)
        return FView.ShowErrorBox("Error " + std::to_string(game->LaunchSystemError) + "loading " + exe);
    FView.GameLaunched("\"" + game->FullFileName + "\" " + cmdParams, CfgR->Duke3dInstallFolder);
}

void T_Launcher::E_PlayMapClick() {
    RV_ASSERT_MAIN_THREAD();
    // Before the checks, so that the others see it even when the launch then fails.
    if (Lg_Comms) Lg_Comms->SendMsg("Has launched multiplay map " + MapTitle(CfgR->CurrentMapFileName));
    // The launch is multiplayer only when the group exists and lists at least one member. The
    // message above is sent in either case.
    const bool multiPlayer = Lg_Comms && Lg_Comms->Members().Count() > 0;
    LaunchMap(CfgR->CurrentMapFileName, multiPlayer);
}

void T_Launcher::E_SinglePlayMap(bool WithDialog) {
    RV_ASSERT_MAIN_THREAD();
    TKeepWorkingFolder keep;
    // The dialog opens at the last single-player folder, or at the map folder when none has been
    // picked yet.
    const std::string start = !CfgR->CurrentSpMapPath.empty() ? CfgR->CurrentSpMapPath : CfgR->Duke3dMapFolder;
    if (WithDialog && !FView.ChooseMapFile(start, FOpenMapFileName)) return;
    const std::string file = FOpenMapFileName;
    CfgR->CurrentSpMapPath = ExtractFilePath(file);
    // The folder is stored in CfgR before this call, so the save it makes includes it.
    SpAddMapFileToReOpenMenu(file); // saves the record
    LaunchMap(file, false);
}

} // namespace rv
