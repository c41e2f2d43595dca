#pragma once
// What the installer asks of files and folders: version resources, write times and sizes, exclusive access, drive
// types, the program's own path and special folders. (Files written from the program's resources:
// install/resource_files.h.)
//
// Windows only. Main thread unless noted (the file calls are safe on any thread).

#include "foundation/file_times.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace rv {

// The running program file's full path.
std::string RunningExePath();
// The platform's temporary-files folder with a trailing backslash.
std::string TemporaryFolder();
// A special folder of the shell (CSIDL_*), without a trailing backslash; "" when the system has none.
std::string SpecialFolder(int Csidl);
bool FolderExists(const std::string& Folder);
// Whether Folder lies on a CD-ROM drive.
bool IsOnCdRom(const std::string& Folder);

// ReadExeVersion: the file version of ExePath (the running program when empty) from its version resource, the four
// parts joined by "." (zero-padded to two digits with ZeroPad); "" when the file has none.
std::string ReadExeVersion(const std::string& ExePath = {}, bool ZeroPad = false);

// FileCompareTimeAndSize: 2 when A cannot be read, 3 when B cannot be read, 4 / 5 when A was last written more
// than 2.1 s before / after B, else 8 / 9 when A is smaller / larger, 0 when both have the same size.
uint16_t FileCompareTimeAndSize(const std::string& A, const std::string& B);

// True when FileName does not exist or can be opened for reading with all sharing denied.
bool CanExclusivelyLockFile(const std::string& FileName);

// The last-write date-time of a file (local time), false when it cannot be read.
bool FileLocalDate(const std::string& FileName, TLocalTime& Date);

} // namespace rv
