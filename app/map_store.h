#pragma once
// Storing a map file that another player sent, and the name rule for the maps that are served and stored.
//
// A peer names the file it sends, so the name decides where bytes land on this disk: only a plain file name that
// ends in ".map" is taken, and nothing is ever written outside the shared map folder or over an existing file.
//
// Any thread; the folder is not shared with another writer of the same name.

#include <cstdint>
#include <string>

namespace rv {

// A file name without any folder part, drive, device name or character the file systems refuse, ending in ".map"
// (any case).
bool IsPlainMapFileName(const std::string& Name);

// The name with "_" and a three-digit counter before its extension: "E1L1.MAP", 1 -> "E1L1_001.MAP".
std::string NumberedFileName(const std::string& Name, int Counter);

// Writes the Size bytes at Data to a temporary file in Folder, sets its date-time when DateTime is above 1.0, then
// renames it to Folder + Name, or to the first free numbered name (_001, _002 ...). Returns the stored path; on
// failure returns "" with the reason in *ErrorText (when given), and leaves no file behind.
std::string StoreReceivedMap(const std::string& Folder, const std::string& Name, const uint8_t* Data, int64_t Size,
                             double DateTime, std::string* ErrorText = nullptr);

} // namespace rv
