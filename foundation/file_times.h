#pragma once
// A file's last-write time as the date-time the map packets carry (days since 30 December 1899, local time, the
// fraction the time of day, to 2 seconds, as a directory search reports it), and a rename that never replaces.
//
// Any thread.

#include <cstdint>
#include <string>

namespace rv {

// The file's last-write date-time and size; false (both 0) when they cannot be read.
bool GetFileDateTimeAndSize(const std::string& FileName, double& DateTime, int64_t& Size);
// Sets the file's last-write time to DateTime (local time, whole seconds). False on failure.
bool SetFileDateTime(const std::string& FileName, double DateTime);
// Renames From to To only when To does not exist; false when it exists or the rename fails.
bool RenameFileNoReplace(const std::string& From, const std::string& To);

// A local calendar time, to the second.
struct TLocalTime {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
};
// The date-time of a local time, and back (seconds rounded to the nearest).
double EncodeDateTime(const TLocalTime& T);
TLocalTime DecodeDateTime(double DateTime);

namespace detail {
// Backend (file_times_posix.cpp / file_times_win.cpp).
bool FileLocalWriteTime(const std::string& FileName, TLocalTime& T, int64_t& Size);
bool SetFileLocalWriteTime(const std::string& FileName, const TLocalTime& T);
bool SystemRenameNoReplace(const std::string& From, const std::string& To);
} // namespace detail

} // namespace rv
