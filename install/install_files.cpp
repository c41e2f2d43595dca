/*
 * Wraps the Windows file, shell and version calls the installer needs, turning each failure into
 * an empty text, false or a status code rather than an error. Paths are normalised with the
 * helpers of install_rules, and the comparison and formatting go to its functions
 * CompareFileStamps and FormatExeVersion, so the calls here only gather the raw values.
 */
#include "install/install_files.h"

#include "install/install_rules.h"
#include "stream/app_files.h"

#include <shlobj.h>
#include <vector>

namespace rv {

std::string RunningExePath() {
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer is doubled
        // and the call repeated: 260, 520, 1040 and so on.
        DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::string TemporaryFolder() {
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof buf, buf);
    // A length of 0 is a failure and one not below the buffer is the size needed; both give "",
    // which IncludeTrailingBackslash leaves empty.
    return IncludeTrailingBackslash(n > 0 && n < sizeof buf ? std::string(buf, n) : std::string());
}

std::string SpecialFolder(int Csidl) {
    char buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, Csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return ExcludeTrailingBackslash(buf);
}

bool FolderExists(const std::string& Folder) {
    // The trailing backslash is dropped before the query, except on a drive root such as "C:\",
    // which ExcludeTrailingBackslash keeps.
    DWORD a = GetFileAttributesA(ExcludeTrailingBackslash(Folder).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsOnCdRom(const std::string& Folder) {
    const std::string drive = ExtractFileDriveW(Folder);
    if (drive.empty()) return false;
    // GetDriveTypeA wants a root with a trailing backslash: "D:" becomes "D:\", a share becomes
    // "\\server\share\".
    return GetDriveTypeA(IncludeTrailingBackslash(drive).c_str()) == DRIVE_CDROM;
}

std::string ReadExeVersion(const std::string& ExePath, bool ZeroPad) {
    const std::string path = ExePath.empty() ? RunningExePath() : ExePath;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root block "\\" holds VS_FIXEDFILEINFO; a block shorter than that structure is treated
    // like a missing resource.
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info)
        return {};
    return FormatExeVersion({HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                             HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)},
                            ZeroPad);
}

namespace {

T_FileStamp StampOf(const std::string& FileName) {
    T_FileStamp s;
    WIN32_FILE_ATTRIBUTE_DATA d{};
    // A folder counts as unreadable, so it compares as fcACannotRead or fcBCannotRead.
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return s;
    s.Readable = true;
    // The write time stays in FILETIME's 100 ns units, the unit of CompareFileStamps' slack.
    s.WriteTime = static_cast<int64_t>((static_cast<uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) |
                                       d.ftLastWriteTime.dwLowDateTime);
    s.Size = static_cast<int64_t>((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
    return s;
}

} // namespace

uint16_t FileCompareTimeAndSize(const std::string& A, const std::string& B) {
    return CompareFileStamps(StampOf(A), StampOf(B));
}

bool CanExclusivelyLockFile(const std::string& FileName) {
    // A missing file has nothing that could block it.
    if (GetFileAttributesA(FileName.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    // Share mode 0 makes the open fail while any other handle to the file is open.
    HANDLE h = CreateFileA(FileName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool FileLocalDate(const std::string& FileName, TLocalTime& Date) {
    int64_t size = 0;
    return detail::FileLocalWriteTime(FileName, Date, size);
}

} // namespace rv
