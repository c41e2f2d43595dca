#include "install/resource_files.h"

#include <windows.h>

#include <cstdint>

namespace rv {

namespace {

// 2.1 seconds in FILETIME units (100 ns): the stamp's window, wide enough for file systems that keep 2-second times.
constexpr int64_t C_StampWindow = 21'000'000;

int64_t Ticks(const FILETIME& T) {
    return static_cast<int64_t>((static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime);
}

// The stamp as the file system stores it (UTC), converted as the file dialogs convert back for showing it.
bool StampFileTime(const TLocalTime& Stamp, FILETIME& Utc) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(Stamp.Year);
    st.wMonth = static_cast<WORD>(Stamp.Month);
    st.wDay = static_cast<WORD>(Stamp.Day);
    st.wHour = static_cast<WORD>(Stamp.Hour);
    st.wMinute = static_cast<WORD>(Stamp.Minute);
    st.wSecond = static_cast<WORD>(Stamp.Second);
    FILETIME local{};
    return SystemTimeToFileTime(&st, &local) && LocalFileTimeToFileTime(&local, &Utc);
}

// True when FileName is a file whose last-write time lies within the window around Stamp.
bool CarriesStamp(const std::string& FileName, const FILETIME& Stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const int64_t diff = Ticks(data.ftLastWriteTime) - Ticks(Stamp);
    return diff <= C_StampWindow && diff >= -C_StampWindow;
}

bool FindResourceBytes(HMODULE Module, const char* Name, const char* Type, const void*& Data, DWORD& Size) {
    HMODULE module = Module ? Module : GetModuleHandleA(nullptr);
    HRSRC res = FindResourceA(module, Name, Type);
    if (!res) return false;
    HGLOBAL handle = LoadResource(module, res);
    if (!handle) return false;
    Size = SizeofResource(module, res);
    Data = LockResource(handle);
    return Data != nullptr || Size == 0;
}

std::string FolderOf(const std::string& FileName) {
    const size_t sep = FileName.find_last_of("\\/");
    if (sep == std::string::npos) return ".";
    if (sep == 0 || (sep == 2 && FileName[1] == ':')) return FileName.substr(0, sep + 1); // a root keeps its separator
    return FileName.substr(0, sep);
}

// Writes Data to a new file in FileName's folder, stamps it, and renames it over FileName. On any failure the
// temporary file is removed and FileName is untouched. A read-only FileName is refused here, as Windows refuses to
// rename over it (Wine would replace it).
bool ReplaceWithStampedFile(const std::string& FileName, const void* Data, DWORD Size, const FILETIME& Stamp) {
    const DWORD attributes = GetFileAttributesA(FileName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    char tmp[MAX_PATH + 1] = {};
    if (!GetTempFileNameA(FolderOf(FileName).c_str(), "tvr", 0, tmp)) return false;
    HANDLE h = CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = (Size == 0 || (WriteFile(h, Data, Size, &written, nullptr) && written == Size)) &&
             SetFileTime(h, nullptr, nullptr, &Stamp) && FlushFileBuffers(h);
        CloseHandle(h);
    }
    ok = ok && MoveFileExA(tmp, FileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(tmp);
    return ok;
}

} // namespace

TRefreshResult RefreshResourceToFile(const std::string& ResourceName, const std::string& FileName,
                                     const TLocalTime& Stamp) {
    FILETIME stamp{};
    if (!StampFileTime(Stamp, stamp)) return TRefreshResult::WriteFailed;
    if (CarriesStamp(FileName, stamp)) return TRefreshResult::Kept;
    const void* data = nullptr;
    DWORD size = 0;
    if (!FindResourceBytes(nullptr, ResourceName.c_str(), RT_RCDATA, data, size)) return TRefreshResult::NoResource;
    return ReplaceWithStampedFile(FileName, data, size, stamp) ? TRefreshResult::Written
                                                               : TRefreshResult::WriteFailed;
}

bool WriteResourceToFile(void* Instance, const char* ResName, const char* ResType, const std::string& FileName,
                         const TLocalTime& FileDate) {
    FILETIME date{};
    const void* data = nullptr;
    DWORD size = 0;
    return StampFileTime(FileDate, date) &&
           FindResourceBytes(static_cast<HMODULE>(Instance), ResName, ResType, data, size) &&
           ReplaceWithStampedFile(FileName, data, size, date);
}

const char* RefreshResultText(TRefreshResult Result) {
    switch (Result) {
    case TRefreshResult::Written: return "written";
    case TRefreshResult::Kept: return "kept";
    case TRefreshResult::NoResource: return "no resource";
    case TRefreshResult::WriteFailed: return "write failed";
    }
    return "unknown";
}

} // namespace rv
