// Windows backend of the communicating net group: a map file's stamp from its attributes, its time converted to
// local time and to the 2-second DOS time, as the directory search gives it.
#include "group/comms_net_group_internal.h"

#include <windows.h>

namespace rv::detail {

TMapFileStamp SystemMapFileStamp(const std::string& FileName) {
    TMapFileStamp s;
    WIN32_FILE_ATTRIBUTE_DATA d {};
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &d) ||
        (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return s;
    s.Ok = true;
    s.Size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    s.Raw = (static_cast<int64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    FILETIME local {};
    WORD date = 0, time = 0;
    if (FileTimeToLocalFileTime(&d.ftLastWriteTime, &local) && FileTimeToDosDateTime(&local, &date, &time))
        s.DateTime = EncodeMapDateTime((date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                                       (time & 31) * 2);
    return s;
}

} // namespace rv::detail
