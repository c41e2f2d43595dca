// T_Launcher: choosing, locating and showing the current map, and the recent-map lists.
#include "app/launcher.h"

#include "app/config_record.h"
#include "app/file_find.h"
#include "app/process_files.h"
#include "app/working_folder.h"
#include "foundation/thread_contract.h"
#include "stream/app_files.h"

#include <filesystem>
#include <system_error>

namespace rv {

// Found is cleared first, so an empty Found is the only sign of no match; with no map folder set
// the search never runs. The finder is given the wanted name and size, and only the name it
// reports is copied out. The ccSendMap branch of E_OnFile passes 0 as the size.
void T_Launcher::LocateMapFileName(const std::string& MapFileName, std::string& Found, int64_t MapFileSize) {
    RV_ASSERT_MAIN_THREAD();
    Found.clear();
    // Without a map folder there is nothing to search: "*.*" alone would walk the working folder and everything
    // under it, on the main thread.
    if (CfgR->Duke3dMapFolder.empty()) return;
    auto finder = MakeSearch<T_FindMapFile>(MakeFilePath(CfgR->Duke3dMapFolder) + "*.*", true, 0, foByName,
                                            soAscending, 0u);
    finder->SearchMapFileName = MapFileName;
    finder->SearchMapFileSize = MapFileSize;
    finder->Search();
    if (!finder->FoundMapFileName.empty()) Found = finder->FoundMapFileName;
}

// On success the path from the search replaces CurrentMapFileName, not MapFn as given, and the
// record is written before the panel is refreshed. On false nothing changes, and E_OnFile then
// considers asking a peer for the map.
bool T_Launcher::SetCurrentMap(const std::string& MapFn, int64_t MapFileSize) {
    RV_ASSERT_MAIN_THREAD();
    std::string found;
    LocateMapFileName(MapFn, found, MapFileSize);
    if (found.empty()) return false;
    CfgR->CurrentMapFileName = found;
    WriteCfgR();
    DisplayMapFileName();
    return true;
}

// The panel gets only the file-name part after a leading space, while CurrentMapShown receives the
// full stored path.
void T_Launcher::DisplayMapFileName() {
    RV_ASSERT_MAIN_THREAD();
    std::string text(1, ' '); // appended: operator+ trips a false -Wrestrict of mingw's g++ 12
    text += ExtractFileName(CfgR->CurrentMapFileName);
    FView.ShowMapFileName(text);
    FView.CurrentMapShown(CfgR->CurrentMapFileName);
}

// Without the dialog, FOpenMapFileName must already hold the file; MapReOpen places it there
// before calling with false.
void T_Launcher::E_OpenMap(bool WithDialog) {
    RV_ASSERT_MAIN_THREAD();
    TKeepWorkingFolder keep;
    // The last multiplayer map folder wins over the configured map folder as the dialog's start.
    const std::string start = !CfgR->CurrentMpMapPath.empty() ? CfgR->CurrentMpMapPath : CfgR->Duke3dMapFolder;
    bool chosen = true;
    // A cancelled dialog leaves every field and the menus as they were.
    if (WithDialog) chosen = FView.ChooseMapFile(start, FOpenMapFileName);
    if (chosen) {
        const std::string file = FOpenMapFileName;
        // Both fields are set before MpAddMapFileToReOpenMenu, because that call is what writes
        // the record, so the new path and file are saved with it.
        CfgR->CurrentMpMapPath = ExtractFilePath(file);
        CfgR->CurrentMapFileName = file;
        MpAddMapFileToReOpenMenu(file);
        DisplayMapFileName();
        FView.EnableNotifyMap();
    }
}

// Shared by the multiplayer and single-player menus: Tag is the menu item's index into List, and
// an index outside it is ignored. An entry that IsFolderEntry accepts has its first character
// dropped and opens the dialog in that folder; any other entry is a file that is opened directly,
// without the dialog.
void T_Launcher::MapReOpen(const TStrings& List, int32_t Tag, std::string& CurrentPath,
                           void (T_Launcher::*Open)(bool)) {
    RV_ASSERT_MAIN_THREAD();
    if (Tag < 0 || static_cast<size_t>(Tag) >= List.size()) return;
    // A copy, not a reference: Open may add to this same list, through MpAddMapFileToReOpenMenu,
    // while the entry is still in use.
    const std::string entry = List[static_cast<size_t>(Tag)];
    if (IsFolderEntry(entry)) {
        const std::string folder = entry.substr(1);
        if (!DirectoryExists(folder)) {
            FView.ShowErrorBox("Path no longer exists: " + folder);
            return;
        }
        // CurrentPath refers to a field of CfgR, so the dialog that Open shows starts in this
        // folder; for E_OpenMap that field is CurrentMpMapPath.
        CurrentPath = folder;
        (this->*Open)(true);
    } else {
        if (!FileIsThere(entry)) {
            FView.ShowErrorBox("File " + entry + " did not exist");
            return;
        }
        // The file goes into FOpenMapFileName first, because Open(false) uses that name without
        // asking.
        PlaceMapFileInDialog(entry);
        (this->*Open)(false);
    }
}

void T_Launcher::E_MpMapReOpen(int32_t Tag) {
    MapReOpen(CfgR->MpMapReOpenList, Tag, CfgR->CurrentMpMapPath, &T_Launcher::E_OpenMap);
}

void T_Launcher::E_SpMapReOpen(int32_t Tag) {
    MapReOpen(CfgR->SpMapReOpenList, Tag, CfgR->CurrentSpMapPath, &T_Launcher::E_SinglePlayMap);
}

// Adds the file to the list with C_MapReOpenMaxFolders and C_MapReOpenMaxFiles as limits, then
// writes the record. The single-player twin below does the same for its own list; both rebuild
// both menus.
void T_Launcher::MpAddMapFileToReOpenMenu(const std::string& FileName) {
    RV_ASSERT_MAIN_THREAD();
    AddFileFolderMRU(CfgR->MpMapReOpenList, FileName, C_MapReOpenMaxFolders, C_MapReOpenMaxFiles);
    WriteCfgR();
    SetReOpenMenu();
}

void T_Launcher::SpAddMapFileToReOpenMenu(const std::string& FileName) {
    RV_ASSERT_MAIN_THREAD();
    AddFileFolderMRU(CfgR->SpMapReOpenList, FileName, C_MapReOpenMaxFolders, C_MapReOpenMaxFiles);
    WriteCfgR();
    SetReOpenMenu();
}

// Each call rebuilds both menus from their lists, so either list's change refreshes both.
void T_Launcher::SetReOpenMenu() {
    RV_ASSERT_MAIN_THREAD();
    FView.ShowReOpenMenu(T_ReOpenKind::MultiPlayer, CreateReOpenMenu(CfgR->MpMapReOpenList));
    FView.ShowReOpenMenu(T_ReOpenKind::SinglePlayer, CreateReOpenMenu(CfgR->SpMapReOpenList));
}

} // namespace rv
