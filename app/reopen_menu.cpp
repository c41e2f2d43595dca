/*
 * Keeps a recent list as folder entries followed by file entries, each group newest first, and
 * turns it into a labelled menu. AddFileFolderMRU pulls the folder entries out, updates each
 * group, then puts the folders back in front; CreateReOpenMenu only reads the list.
 */
#include "app/reopen_menu.h"

#include "app/file_find.h"
#include "foundation/text.h"

#include <algorithm>

namespace rv {

namespace {
constexpr int kFolderCap = 10;
constexpr int kFileCap = 26; // one letter each, A to Z
} // namespace

bool IsFolderEntry(const std::string& Entry) { return !Entry.empty() && Entry[0] == '\\'; }

void AddFileFolderMRU(TStrings& List, const std::string& FileFolder, int MaxFolders, int MaxFiles) {
    MaxFolders = std::clamp(MaxFolders, 0, kFolderCap);
    MaxFiles = std::clamp(MaxFiles, 0, kFileCap);

    // Appended rather than joined with operator+, which mingw's g++ 12 warns about wrongly (-Wrestrict).
    std::string folderEntry(1, '\\'), fileEntry;
    // An existing folder adds only its folder entry; anything else counts as a file, and its
    // containing folder is added too.
    if (DirectoryExists(FileFolder)) {
        folderEntry += ExcludeTrailingPathDelimiter(FileFolder);
    } else {
        folderEntry += ExcludeTrailingPathDelimiter(ExtractFilePath(FileFolder));
        fileEntry = FileFolder;
    }

    TStrings folders;
    int noteFolder = -1;
    // Every folder entry moves into folders in list order, leaving List with file entries only;
    // only the first case-insensitive match of the new folder is noted.
    for (size_t i = 0; i < List.size();) {
        if (IsFolderEntry(List[i])) {
            if (noteFolder < 0 && SameTextAscii(List[i], folderEntry)) noteFolder = static_cast<int>(folders.size());
            folders.push_back(List[i]);
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Only the first matching file entry is removed before the new one goes on top. MaxFiles 0
    // leaves no file entries, and adding a folder leaves the files untrimmed.
    if (!fileEntry.empty()) {
        auto same = std::find_if(List.begin(), List.end(),
                                 [&](const std::string& e) { return SameTextAscii(e, fileEntry); });
        if (same != List.end()) List.erase(same);
        List.insert(List.begin(), fileEntry);
        if (List.size() > static_cast<size_t>(MaxFiles)) List.resize(static_cast<size_t>(MaxFiles));
    }
    if (noteFolder >= 0) folders.erase(folders.begin() + noteFolder);
    // The new folder entry always goes on top; with MaxFolders 0 the resize then drops every
    // folder entry.
    folders.insert(folders.begin(), folderEntry);
    if (folders.size() > static_cast<size_t>(MaxFolders)) folders.resize(static_cast<size_t>(MaxFolders));
    List.insert(List.begin(), folders.begin(), folders.end());
}

T_ReOpenMenu CreateReOpenMenu(const TStrings& List) {
    T_ReOpenMenu menu;
    char folderLabel = '0', fileLabel = 'A';
    bool separated = false;
    for (size_t i = 0; i < List.size(); ++i) {
        const std::string& entry = List[i];
        char label;
        std::string shown;
        if (IsFolderEntry(entry)) {
            label = folderLabel++;
            shown = entry.substr(1);
        } else {
            // The separator goes in before the first file entry, so a list with no file entries
            // gets none. Within the caps of 10 and 26, labels stay in 0-9 and A-Z.
            if (!separated) {
                menu.push_back({"-", -1});
                separated = true;
            }
            label = fileLabel++;
            shown = entry;
        }
        menu.push_back({std::string(1, label) + " " + shown, static_cast<int32_t>(i)});
    }
    return menu;
}

} // namespace rv
