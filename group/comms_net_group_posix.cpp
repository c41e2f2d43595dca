// POSIX backend of the communicating net group: a map file's stamp from stat, its time in local time to 2
// seconds as the Windows directory search gives it (the DOS time of the file).
#include "group/comms_net_group_internal.h"

#include <ctime>
#include <sys/stat.h>

namespace rv::detail {

TMapFileStamp SystemMapFileStamp(const std::string& FileName) {
    TMapFileStamp s;
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.Ok = true;
    s.Size = static_cast<int64_t>(st.st_size);
    s.Raw = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::tm local {};
    const time_t t = st.st_mtim.tv_sec;
    // DOS times start in 1980 and end in 2107: outside them the date is unknown (0), as on Windows.
    if (localtime_r(&t, &local) && local.tm_year >= 80 && local.tm_year <= 207)
        s.DateTime = EncodeMapDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec & ~1);
    return s;
}

} // namespace rv::detail
