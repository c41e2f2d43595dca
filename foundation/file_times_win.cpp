// Win32 backend of the file times: the last-write time converted to local time, and MoveFileExA without
// MOVEFILE_REPLACE_EXISTING, which refuses an existing target.
#include "foundation/file_times.h"

#include <windows.h>

namespace rv::detail {

bool FileLocalWriteTime(const std::string& FileName, TLocalTime& T, int64_t& Size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &data)) return false;
    // A directory is reported as unreadable, so the caller gets false with the date-time and size
    // left at 0.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    FILETIME local{};
    SYSTEMTIME st{};
    // The stored time is UTC; it is shifted to local time first and then split into calendar
    // fields.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return false;
    T = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    // Joins the two 32-bit halves, so high 1 and low 0 give 4294967296.
    Size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool SetFileLocalWriteTime(const std::string& FileName, const TLocalTime& T) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(T.Year);
    st.wMonth = static_cast<WORD>(T.Month);
    st.wDay = static_cast<WORD>(T.Day);
    st.wHour = static_cast<WORD>(T.Hour);
    st.wMinute = static_cast<WORD>(T.Minute);
    st.wSecond = static_cast<WORD>(T.Second);
    FILETIME local{}, utc{};
    // The fields are taken as local time and converted to the UTC that the file system stores.
    if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
    // Only attribute-write access is requested, and read and write sharing lets the file stay open
    // elsewhere.
    HANDLE h = CreateFileA(FileName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Null creation and access times leave those unchanged, so only the last-write time is set.
    const bool ok = SetFileTime(h, nullptr, nullptr, &utc) != 0;
    // The handle is closed whether or not the time was set.
    CloseHandle(h);
    return ok;
}

bool SystemRenameNoReplace(const std::string& From, const std::string& To) {
    return MoveFileExA(From.c_str(), To.c_str(), 0) != 0;
}

} // namespace rv::detail
