#pragma once
// Recent-file lists and the menus built from them.
//
// A list holds folder entries (a backslash, then the folder without its trailing separator; a root keeps it)
// first, newest first, then file entries (full paths), newest first. The leading backslash marks a folder entry
// on every platform. Any thread, for a list that no other thread uses at the time.

#include "stream/string_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// Adds FileFolder to List: an existing folder adds only its folder entry, anything else its file entry and the
// entry of its folder. A re-added entry (in any letter case) moves to the top of its group. MaxFolders is capped
// at 10 and MaxFiles at 26; the oldest entries beyond them are dropped.
void AddFileFolderMRU(TStrings& List, const std::string& FileFolder, int MaxFolders, int MaxFiles);

// True for a folder entry.
bool IsFolderEntry(const std::string& Entry);

// One item of a recent menu. Separators carry the caption "-" and tag -1.
struct T_ReOpenMenuItem {
    std::string Caption;
    int32_t Tag = -1; // index of the entry in the list
    bool IsSeparator() const { return Caption == "-"; }
};
using T_ReOpenMenu = std::vector<T_ReOpenMenuItem>;

// The menu for List: folder entries labelled "0", "1" ... without their backslash, then a separator (also when
// there is no folder entry), then file entries labelled "A", "B" ...; each item's tag is its index in List.
T_ReOpenMenu CreateReOpenMenu(const TStrings& List);

} // namespace rv
