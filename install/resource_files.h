#pragma once
// Files the program writes from its own resources, such as the help file beside the program. Each written file gets
// a fixed date-time: a file that still carries it is taken as this program's own and is not written again.
//
// Windows only. Any thread.

#include "foundation/file_times.h"

#include <string>

namespace rv {

enum class TRefreshResult {
    Written,     // FileName now holds the resource's bytes and carries Stamp
    Kept,        // FileName exists with a date-time within 2.1 s of Stamp: left as it was
    NoResource,  // the running program has no RCDATA resource of that name: nothing written
    WriteFailed, // FileName could not be written, replaced or stamped: it is left as it was
};

// The date-time the launcher gives the files it writes from its resources (local time, as the file dialogs show it).
inline constexpr TLocalTime C_ResourceFileStamp{2007, 12, 19, 23, 37, 28};

// Writes the RCDATA resource ResourceName of the running program to FileName, unless a file of that name exists
// whose last-write date-time lies within 2.1 seconds of Stamp (a local time). The written file gets Stamp as its
// last-write time. The new content goes to a temporary file in the same folder that replaces FileName in one step,
// stamp included, so FileName never holds part of the resource, nor the stamp on anything but the whole of it.
TRefreshResult RefreshResourceToFile(const std::string& ResourceName, const std::string& FileName,
                                     const TLocalTime& Stamp = C_ResourceFileStamp);

// Writes the resource ResName of type ResType (a type's name such as "RT_CUSTOM", or a numeric type made with
// MAKEINTRESOURCE) of the module Instance (an HMODULE; null: the running program) to FileName and gives it FileDate
// (local time), the same way: replaced in one step, stamp included. False when the resource is missing or the file
// cannot be written (it is then left as it was).
bool WriteResourceToFile(void* Instance, const char* ResName, const char* ResType, const std::string& FileName,
                         const TLocalTime& FileDate);

// A short text for a result, for messages and tests ("written", "kept", "no resource", "write failed").
const char* RefreshResultText(TRefreshResult Result);

} // namespace rv
