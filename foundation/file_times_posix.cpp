// POSIX backend of the file times: stat / utimensat in local time, renameat2 without replacing.
#include "foundation/file_times.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::detail {

bool FileLocalWriteTime(const std::string& FileName, TLocalTime& T, int64_t& Size) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::tm tm{};
    const time_t when = st.st_mtime;
    if (!localtime_r(&when, &tm)) return false;
    T = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    Size = static_cast<int64_t>(st.st_size);
    return true;
}

bool SetFileLocalWriteTime(const std::string& FileName, const TLocalTime& T) {
    std::tm tm{};
    tm.tm_year = T.Year - 1900;
    tm.tm_mon = T.Month - 1;
    tm.tm_mday = T.Day;
    tm.tm_hour = T.Hour;
    tm.tm_min = T.Minute;
    tm.tm_sec = T.Second;
    tm.tm_isdst = -1;
    const time_t when = std::mktime(&tm);
    if (when == static_cast<time_t>(-1)) return false;
    struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return ::utimensat(AT_FDCWD, FileName.c_str(), times, 0) == 0;
}

bool SystemRenameNoReplace(const std::string& From, const std::string& To) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(From.c_str(), To.c_str()) != 0) return false;
    ::unlink(From.c_str());
    return true;
}

} // namespace rv::detail
