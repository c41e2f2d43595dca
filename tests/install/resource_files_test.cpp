// RefreshResourceToFile against real files, with the resource this test program carries (test_resources.rc).
#include "install/resource_files.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using rv::RefreshResourceToFile;
using rv::TRefreshResult;
using testing_support::FileExists;
using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The name under which the resource with the sample bytes is looked up; the NoResource test uses a
// name that does not exist.
const char* const C_Resource = "RESOURCE_FILES_SAMPLE";
// The bytes of data/sample.bin, which the resource carries.
const std::string C_Sample("Tolvane help sample\r\n\0\1\377 binary tail", 36);
const std::string C_OldContent = "an older help file";

// One second in the 100-nanosecond units of FILETIME, used to build the offsets in the tolerance
// cases.
constexpr int64_t C_Second = 10'000'000; // FILETIME units

// Builds the stamp as a local wall-clock time and converts it to UTC, so LocalWriteTime of a
// written file must read back the same fields.
FILETIME StampUtc() {
    SYSTEMTIME st{};
    st.wYear = 2007, st.wMonth = 12, st.wDay = 19, st.wHour = 23, st.wMinute = 37, st.wSecond = 28;
    FILETIME local{}, utc{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &local));
    EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    return utc;
}

// The 64-bit tick count is rebuilt from the two halves; a negative By wraps in unsigned arithmetic
// and therefore subtracts, so -2 * C_Second gives two seconds earlier.
FILETIME Shifted(FILETIME T, int64_t By) {
    const uint64_t v = ((static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime) + By;
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

void SetWriteTime(const std::string& Path, const FILETIME& Utc) {
    HANDLE h = CreateFileA(Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT_NE in a void helper returns from the helper only; the calling test goes on with the
    // time unchanged but is marked failed.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &Utc));
    CloseHandle(h);
}

int64_t WriteTime(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file gives -1, which no real write time in these tests equals.
    if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
}

int64_t Ticks(const FILETIME& T) { return static_cast<int64_t>((static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime); }

// The write time as the file dialogs show it.
SYSTEMTIME LocalWriteTime(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    SYSTEMTIME st{};
    FILETIME local{};
    if (GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data) &&
        FileTimeToLocalFileTime(&data.ftLastWriteTime, &local))
        FileTimeToSystemTime(&local, &st);
    return st;
}

// The names in Dir: a failed or finished write leaves no temporary file behind.
std::vector<std::string> Entries(const std::string& Dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd{};
    // Dir must already end with a separator, as the tests' own paths built by plain concatenation
    // show.
    HANDLE h = FindFirstFileA((Dir + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = fd.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

TEST(RefreshResourceToFile, WritesAMissingFileWithTheStampAndThenKeepsIt) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "Tolvane.chm";

    // A missing file is written, takes the stamp as its write time, and is the only entry in the
    // folder afterwards.
    EXPECT_EQ(RefreshResourceToFile(C_Resource, path), TRefreshResult::Written);
    EXPECT_EQ(ReadFile(path), C_Sample);
    const SYSTEMTIME st = LocalWriteTime(path);
    EXPECT_EQ(st.wYear, 2007);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 19);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 37);
    EXPECT_EQ(st.wSecond, 28);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"Tolvane.chm"});

    // The second call finds the write time equal to the stamp, so it leaves the file alone.
    EXPECT_EQ(RefreshResourceToFile(C_Resource, path), TRefreshResult::Kept);
    EXPECT_EQ(ReadFile(path), C_Sample);
}

TEST(RefreshResourceToFile, KeepsAFileWithin2Point1SecondsOfTheStampAndRewritesOthers) {
    struct TCase {
        const char* What;
        int64_t Offset; // from the stamp, in FILETIME units
        TRefreshResult Expected;
    };
    // The tolerance edge lies between 2.1 s and 2.2 s on either side of the stamp; an hour's
    // difference is rewritten, so a time-zone shift is not forgiven.
    const TCase cases[] = {
        {"at the stamp", 0, TRefreshResult::Kept},
        {"2 s after (a 2-second file system)", 2 * C_Second, TRefreshResult::Kept},
        {"2 s before", -2 * C_Second, TRefreshResult::Kept},
        {"2.1 s after", 21 * C_Second / 10, TRefreshResult::Kept},
        {"2.1 s before", -21 * C_Second / 10, TRefreshResult::Kept},
        {"2.2 s after", 22 * C_Second / 10, TRefreshResult::Written},
        {"2.2 s before", -22 * C_Second / 10, TRefreshResult::Written},
        {"an hour later (another time zone)", 3600 * C_Second, TRefreshResult::Written},
        {"years later (a file of the player's)", 86400LL * 365 * 10 * C_Second, TRefreshResult::Written},
    };
    const FILETIME stamp = StampUtc();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string dir = MakeTempDir();
        const std::string path = dir + "Tolvane.chm";
        WriteFile(path, C_OldContent);
        // The old content differs from the sample, so the content read afterwards shows whether
        // the file was rewritten.
        const FILETIME before = Shifted(stamp, c.Offset);
        SetWriteTime(path, before);

        EXPECT_EQ(RefreshResourceToFile(C_Resource, path), c.Expected);
        if (c.Expected == TRefreshResult::Kept) {
            EXPECT_EQ(ReadFile(path), C_OldContent);
            // A kept file keeps its own shifted time to the tick; a rewritten one gets the stamp
            // exactly.
            EXPECT_EQ(WriteTime(path), Ticks(before));
        } else {
            EXPECT_EQ(ReadFile(path), C_Sample);
            EXPECT_EQ(WriteTime(path), Ticks(stamp));
        }
        // Whether kept or rewritten, nothing else such as a temporary file stays in the folder.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"Tolvane.chm"});
    }
}

TEST(RefreshResourceToFile, AMissingResourceIsReportedAndWritesNothing) {
    const std::string dir = MakeTempDir();
    const std::string missing = dir + "absent.chm";
    EXPECT_EQ(RefreshResourceToFile("NO_SUCH_RESOURCE", missing), TRefreshResult::NoResource);
    EXPECT_FALSE(FileExists(missing));

    const std::string old = dir + "old.chm";
    WriteFile(old, C_OldContent);
    // An hour off the stamp would normally be rewritten, so keeping the old content here shows
    // that a missing resource stops the call before any write.
    SetWriteTime(old, Shifted(StampUtc(), 3600 * C_Second));
    EXPECT_EQ(RefreshResourceToFile("NO_SUCH_RESOURCE", old), TRefreshResult::NoResource);
    EXPECT_EQ(ReadFile(old), C_OldContent);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"old.chm"});
}

TEST(RefreshResourceToFile, AFileThatCannotBeWrittenIsAFailureAndStaysAsItWas) {
    const std::string dir = MakeTempDir();

    // The first failure is a path whose parent folder does not exist.
    EXPECT_EQ(RefreshResourceToFile(C_Resource, dir + "no such folder\\Tolvane.chm"), TRefreshResult::WriteFailed);

    const std::string folder = dir + "Tolvane.chm";
    // The second is a directory standing where the file should go; it must still be a directory
    // afterwards.
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(RefreshResourceToFile(C_Resource, folder), TRefreshResult::WriteFailed);
    EXPECT_TRUE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    const std::string readOnly = dir + "ReadOnly.chm";
    WriteFile(readOnly, C_OldContent);
    // Shifted an hour so the file would otherwise be rewritten, which leaves the read-only
    // attribute as the only thing stopping the write.
    SetWriteTime(readOnly, Shifted(StampUtc(), 3600 * C_Second));
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(RefreshResourceToFile(C_Resource, readOnly), TRefreshResult::WriteFailed);
    EXPECT_EQ(ReadFile(readOnly), C_OldContent);
    // The normal attribute is set again once the read-only case has been checked.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    // Sorted because FindFirstFileA/FindNextFileA give no order the expectation could rely on.
    std::vector<std::string> left = Entries(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ReadOnly.chm", "Tolvane.chm"}));
}

} // namespace
