// Files, versions and the elevation hand-over on Windows: version resources, file comparison, exclusive locks,
// resources written to files, Upraise and its call-back, the temporary folder, other copies and the access check.
#include "install/elevation.h"
#include "install/install_files.h"
#include "install/resource_files.h"
#include "install/install_gate.h"
#include "install/install_rules.h"
#include "stream/app_files.h"
#include "tests/install/install_test_support.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace rv;
using namespace install_test;
namespace ts = testing_support;

namespace {

// Upraise as the launcher carries it, written to a folder of the test's own.
std::string WriteUpraise(const std::string& Folder, const std::string& Name = "Upraise.exe") {
    // Folder is joined without a separator, so it must end in one, as every folder from
    // ts::MakeTempDir in this file does.
    const std::string path = Folder + Name;
    // EXPECT rather than ASSERT because gtest's fatal assertions work only in functions that
    // return void; on failure the path is still returned and the caller's next check fails.
    EXPECT_TRUE(WriteResourceToFile(GetModuleHandleA(nullptr), "UPRAISE", "RT_CUSTOM", path, C_UpraiseFileDate));
    return path;
}

// From the tests below, the probe writes a line holding its parameters into the file named by the
// first of them, which is how a test sees what Upraise passed on.
std::string ProbeExe() { return ts::ExeDir() + ts::ExeName("cmdline_probe"); }

} // namespace

TEST(InstallFiles, VersionOfACarriedProgram) {
    const std::string dir = ts::MakeTempDir();
    const std::string upraise = WriteUpraise(dir);
    // With false each part is written plainly; with true each part is padded to two digits, which
    // is the form the install gate compares.
    EXPECT_EQ(ReadExeVersion(upraise, false), "1.0.0.0");
    EXPECT_EQ(ReadExeVersion(upraise, true), "01.00.00.00");
    // A file that starts with "MZ" but has no version resource gives an empty string, as a file
    // that does not exist does, rather than a failure.
    ts::WriteFile(dir + "plain.exe", "MZ not really a program");
    EXPECT_EQ(ReadExeVersion(dir + "plain.exe", true), "") << "no version resource";
    EXPECT_EQ(ReadExeVersion(dir + "missing.exe", true), "");
}

TEST(InstallFiles, CompareByTimeThenSize) {
    const std::string dir = ts::MakeTempDir();
    const std::string a = dir + "a.bin", b = dir + "b.bin";
    ts::WriteFile(b, "12345");
    // Each case rewrites a and offsets its write time from b's. One second apart is close enough
    // for the size to decide ("1234" against "12345" gives fcASmaller), while at ten seconds apart
    // the time decides even when the sizes are equal.
    const struct {
        const char* Content;
        int64_t Offset; // a's write time against b's, in seconds
        uint16_t Result;
    } cases[] = {{"12345", 0, fcSame}, {"1234", 1, fcASmaller}, {"123456", -1, fcALarger},
                 {"12345", -10, fcAOlder}, {"12345", 10, fcANewer}};
    for (const auto& c : cases) {
        ts::WriteFile(a, c.Content);
        // b is stamped with "now" again in each round, so both times are set within milliseconds
        // of each other and the offset alone separates them.
        SetWriteTimeFromNow(b, 0);
        SetWriteTimeFromNow(a, c.Offset);
        EXPECT_EQ(FileCompareTimeAndSize(a, b), c.Result) << c.Content << " " << c.Offset;
    }
    // A missing file on either side is reported by which side could not be read, not as a
    // difference.
    EXPECT_EQ(FileCompareTimeAndSize(dir + "none", b), fcACannotRead);
    EXPECT_EQ(FileCompareTimeAndSize(a, dir + "none"), fcBCannotRead);
}

TEST(InstallFiles, ExclusiveLock) {
    const std::string dir = ts::MakeTempDir();
    EXPECT_TRUE(CanExclusivelyLockFile(dir + "missing.exe")) << "a file that does not exist is free";
    ts::WriteFile(dir + "x.exe", "x");
    EXPECT_TRUE(CanExclusivelyLockFile(dir + "x.exe"));
    // Any open handle, whatever sharing it allows, makes the exclusive check fail; after
    // CloseHandle the same file can be locked again.
    HANDLE h = CreateFileA((dir + "x.exe").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CanExclusivelyLockFile(dir + "x.exe")) << "open elsewhere, even shared";
    CloseHandle(h);
    EXPECT_TRUE(CanExclusivelyLockFile(dir + "x.exe"));
}

TEST(InstallFiles, ResourceWrittenWithItsDate) {
    const std::string dir = ts::MakeTempDir();
    const std::string f = dir + "help.chm";
    // Resource type 10 is RT_RCDATA; the last argument is the local time the written file is
    // stamped with.
    ASSERT_TRUE(WriteResourceToFile(GetModuleHandleA(nullptr), "TOLVANETEST_CHM", MAKEINTRESOURCEA(10), f,
                                    {2007, 12, 19, 23, 37, 28}));
    EXPECT_EQ(ts::ReadFile(f), "Help file stand-in for the installer tests.\n");
    TLocalTime t;
    ASSERT_TRUE(FileLocalDate(f, t));
    // The stamp is read back in local time and compared as encoded numbers, so it must match to
    // the second.
    EXPECT_EQ(EncodeDateTime(t), EncodeDateTime({2007, 12, 19, 23, 37, 28}));
    // Written again over the old file.
    ASSERT_TRUE(WriteResourceToFile(GetModuleHandleA(nullptr), "TOLVANETEST_DAT", MAKEINTRESOURCEA(10), f,
                                    C_UpraiseFileDate));
    EXPECT_EQ(ts::ReadFile(f), "Settings stand-in for the installer tests.\n");

    // An unknown resource fails before any file is made.
    EXPECT_FALSE(WriteResourceToFile(GetModuleHandleA(nullptr), "NO_SUCH_RESOURCE", "RT_CUSTOM", dir + "n", {}));
    EXPECT_FALSE(ts::FileExists(dir + "n"));
    // The target folder is not created, so writing into a folder that does not exist fails.
    EXPECT_FALSE(WriteResourceToFile(GetModuleHandleA(nullptr), "UPRAISE", "RT_CUSTOM", dir + "no\\such\\dir\\u.exe",
                                     C_UpraiseFileDate))
        << "a folder that does not exist";
}

TEST(Upraise, AsksForAdministratorRightsAndSaysWhatItIs) {
    const std::string dir = ts::MakeTempDir();
    const std::string upraise = WriteUpraise(dir);
    // Loaded only as data, so its resources can be read without running Upraise, which would ask
    // for elevation.
    HMODULE m = LoadLibraryExA(upraise.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)); // the process manifest
    ASSERT_NE(r, nullptr);
    // The manifest is copied into a string before FreeLibrary because the resource memory belongs
    // to the loaded module.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
    FreeLibrary(m);
    EXPECT_NE(manifest.find("name=\"UACAwareApplication\" version=\"1.0.0.0\" processorArchitecture=\"*\""),
              std::string::npos)
        << manifest;
    // The requireAdministrator level is what makes Windows ask for elevation when Upraise is
    // started.
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;

    DWORD handle = 0;
    // A size of zero means there is no version resource; the vector is then empty and the next
    // assertion stops the test.
    std::vector<char> info(GetFileVersionInfoSizeA(upraise.c_str(), &handle));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(upraise.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    auto text = [&](const char* Name) {
        char* value = nullptr;
        UINT len = 0;
        const std::string path = std::string("\\StringFileInfo\\040904E4\\") + Name;
        return VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) && value
                   ? std::string(value)
                   : std::string("<none>");
    };
    EXPECT_EQ(text("FileDescription"), "UAC launcher");
    EXPECT_EQ(text("FileVersion"), "1.0.0.0");
    EXPECT_EQ(text("ProductVersion"), "1.0.0.0");
}

TEST(Upraise, WithoutArgumentsEndsAtOnceWithArgumentsWaits) {
    const std::string dir = ts::MakeTempDir();
    const std::string upraise = WriteUpraise(dir);
    // Times the whole run from start to exit. Code gets -2 when the process could not be started,
    // and WaitExit gives up after 20 s.
    auto timed = [&](const std::string& Args, int& Code) {
        const auto t0 = std::chrono::steady_clock::now();
        HANDLE p = Start("\"" + upraise + "\"" + Args);
        EXPECT_NE(p, nullptr);
        Code = p ? WaitExit(p, 20000) : -2;
        if (p) CloseHandle(p);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    int bare = -1, missing = -1;
    const auto bareMs = timed("", bare);
    // A program that does not exist: the shell fails without a word and Upraise ends after its wait.
    const auto missingMs = timed(" \"" + dir + "no_such_program.exe\" \"/X\"", missing);
    EXPECT_EQ(bare, 0);
    // Upraise exits with 0 even when the program it was told to start does not exist.
    EXPECT_EQ(missing, 0);
    // With arguments Upraise sleeps 1.5 s, whatever it then starts; without, it ends at once (a process start under
    // Wine varies by some tenths of a second: half a second allowed).
    EXPECT_GE(missingMs, 1500);
    // For example, if the run with arguments took 1600 ms, the bare run must have taken at most
    // 1100 ms.
    EXPECT_LE(bareMs, missingMs - 500) << "without arguments " << bareMs << " ms, with " << missingMs << " ms";
}

TEST(Upraise, StartsTheFirstArgumentWithTheSecondAfterItsWait) {
    const std::string dir = ts::MakeTempDir();
    const std::string upraise = WriteUpraise(dir);
    const std::string out = dir + "probe.txt";
    const auto t0 = std::chrono::steady_clock::now();
    // The file name and the switch are quoted together as Upraise's second argument and reach the
    // probe as its parameters.
    HANDLE p = Start("\"" + upraise + "\" \"" + ProbeExe() + "\" \"" + out + " /UNINSTALL\"");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitExit(p, 20000), 0);
    CloseHandle(p);
    // Upraise has exited before the probe it started has finished; a line end in the file marks a
    // complete record.
    ASSERT_TRUE(ts::PumpUntil([&] { return ts::ReadFile(out).find('\n') != std::string::npos; }, 20000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 1400 ms leaves 100 ms of slack under Upraise's 1.5 s wait.
    EXPECT_GE(ms, 1400) << "Upraise waits about 1.5 s before it starts the program";
    const std::string line = ts::ReadFile(out);
    EXPECT_NE(line.find(out + " /UNINSTALL"), std::string::npos) << line;

    // An empty second argument counts as none: a script that records its parameters gets nothing at all.
    const std::string bare = dir + "bare.txt";
    // The batch file writes all its parameters between brackets; if Upraise passed the empty ""
    // on, the file would read [""] instead of [].
    ts::WriteFile(dir + "record.bat", "@echo [%*]> \"" + bare + "\"\r\n");
    p = Start("\"" + upraise + "\" \"" + dir + "record.bat\" \"\"");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitExit(p, 20000), 0);
    CloseHandle(p);
    ASSERT_TRUE(ts::PumpUntil([&] { return ts::ReadFile(bare).find(']') != std::string::npos; }, 20000));
    // Only the first two characters are compared because echo also writes a line end.
    EXPECT_EQ(ts::ReadFile(bare).substr(0, 2), "[]") << ts::ReadFile(bare);
}

TEST(Elevation, CallBackWritesUpraiseUnderTheLaunchersNameAndHandsOver) {
    const std::string folder = ApplicationTemporaryFilePath();
    // No separator is added here, so TemporaryFolder ends in one while the returned folder does
    // not.
    EXPECT_EQ(folder, TemporaryFolder() + ExeName() + "Temp");
    const std::string dir = ts::MakeTempDir();
    const std::string out = dir + "elevated.txt";
    const auto t0 = std::chrono::steady_clock::now();
    // t0 is taken before the call so that the timing check below also covers Upraise's wait.
    ASSERT_TRUE(SetUpUacCallBackFor(ProbeExe(), out + " /UNINSTALL"));
    EXPECT_TRUE(UacCallBackStarted());

    // Upraise is written into the folder under this test program's own file name; the separator is
    // added because the folder path lacks one.
    const std::string upraise = folder + "\\" + OwnFileName();
    ASSERT_TRUE(ts::FileExists(upraise)) << upraise;
    EXPECT_EQ(ReadExeVersion(upraise, false), "1.0.0.0") << "Upraise, under the launcher's file name";
    TLocalTime t;
    ASSERT_TRUE(FileLocalDate(upraise, t));
    EXPECT_EQ(EncodeDateTime(t), EncodeDateTime(C_UpraiseFileDate));

    // As in the direct Upraise test, the probe's record appears only after the wait.
    ASSERT_TRUE(ts::PumpUntil([&] { return ts::ReadFile(out).find('\n') != std::string::npos; }, 20000));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1400);
    EXPECT_NE(ts::ReadFile(out).find(out + " /UNINSTALL"), std::string::npos) << ts::ReadFile(out);

    // A later run that needs no elevation clears the folder (once Upraise has ended and let go of its file).
    ASSERT_TRUE(ts::PumpUntil(
        [&] {
            // Called on every poll because the folder can be removed only once Upraise has exited
            // and closed its file, so early calls may leave it in place.
            Cleanup_UAC_CallBack();
            return !ts::FileExists(folder);
        },
        20000));
}

TEST(Elevation, OtherCopiesAndTheAccessCheck) {
    SetApplicationNames("Tolvane Test", "testing");
    // The process id in the class and title keeps test runs that happen side by side from finding
    // each other's windows.
    const std::string cls = "TolvaneTestInstance" + std::to_string(GetCurrentProcessId());
    const std::string title = "Tolvane instance " + std::to_string(GetCurrentProcessId());
    SetInstanceWindow(cls, title);
    HWND none = nullptr;
    // With no matching window the count is 0 and the handle is left null.
    EXPECT_EQ(CountPrevInstances(none), 0);
    EXPECT_EQ(none, nullptr);
    {
        TBoxes boxes;
        // An empty folder name leaves no installed file to check, and with no other copy running
        // no box is shown.
        EXPECT_FALSE(ExeAccessDenied(true, "")) << "no other copy, no folder to check";
        EXPECT_TRUE(boxes.Shown.empty());
    }

    std::string command = "\""; // appended: g++ 12 warns falsely about "literal" + string
    // From the checks below, this helper keeps a hidden window of the given class and title until
    // it is sent WM_CLOSE, then exits with 0.
    command += ts::ExeDir() + ts::ExeName("instance_window") + "\" " + cls + " \"" + title + "\"";
    HANDLE other = Start(command);
    ASSERT_NE(other, nullptr);
    HWND found = nullptr;
    ASSERT_TRUE(ts::PumpUntil([&] { return (found = FindWindowA(cls.c_str(), title.c_str())) != nullptr; }, 20000));
    // A window of the same class and title in this process is not another copy.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls.c_str();
    // Registered in this process under the same class name, so the count below must skip windows
    // of its own process.
    RegisterClassA(&wc);
    HWND own = CreateWindowExA(0, cls.c_str(), title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    HWND wnd = nullptr;
    EXPECT_EQ(CountPrevInstances(wnd), 1);
    // The handle returned is the other process's window, not own.
    EXPECT_EQ(wnd, found);
    EXPECT_FALSE(IsWindowVisible(found));

    const struct {
        bool Installing;
        const char *Title, *Text;
    } cases[] = {
        {true, "Install failed", "This version of Tolvane Test can only be opened when all other ones have been closed"},
        {false, "Uninstall failed",
         "All open Tolvane Test windows must be closed before this program can be uninstalled"},
    };
    for (const auto& c : cases) {
        TBoxes boxes;
        // Each call gets a fresh empty folder; with another copy running, the other-copy text is
        // shown whatever the folder.
        EXPECT_TRUE(ExeAccessDenied(c.Installing, ts::MakeTempDir()));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Title, c.Title);
        EXPECT_EQ(boxes.Shown[0].Text, c.Text);
        // Only the icon and mode bits are compared; the button bits are left free.
        EXPECT_EQ(boxes.Shown[0].Flags & (MB_ICONMASK | MB_MODEMASK), MB_ICONQUESTION | MB_SYSTEMMODAL);
    }
    EXPECT_TRUE(IsWindowVisible(found)) << "the other copy's window is brought forward";
    {
        // While another copy runs nothing is removed from the temporary folder.
        const std::string folder = ApplicationTemporaryFilePath();
        ASSERT_TRUE(ForceDirectories(folder));
        ts::WriteFile(folder + "\\left.exe", "x");
        // Cleanup_UAC_CallBack sees the other copy and leaves both the folder and its file alone.
        Cleanup_UAC_CallBack();
        EXPECT_TRUE(ts::FileExists(folder + "\\left.exe"));
    }

    PostMessageA(found, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(other, 20000), 0);
    CloseHandle(other);
    // The own window is destroyed too, although it never counted as another copy.
    DestroyWindow(own);
    // With no other copy left, the cleanup removes the folder together with left.exe.
    Cleanup_UAC_CallBack();
    EXPECT_FALSE(ts::FileExists(ApplicationTemporaryFilePath())) << "with the other copy gone the folder goes";

    // No other copy, but the installed program file is held open elsewhere.
    const std::string installed = ts::MakeTempDir();
    ts::WriteFile(installed + OwnFileName(), "installed copy");
    // Sharing for reading only is enough to make the installed file fail the exclusive lock check.
    HANDLE held = CreateFileA((installed + OwnFileName()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        TBoxes boxes;
        // No other copy is found, so the access-denied text, the form AccessDeniedMessage gives
        // when Known is false, is shown.
        EXPECT_TRUE(ExeAccessDenied(true, installed));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Title, "Install failed");
        EXPECT_EQ(boxes.Shown[0].Text, "Access to installation files denied.\rClose all applications and try again or "
                                       "uninstall application and try again");
    }
    CloseHandle(held);
    {
        TBoxes boxes;
        // Once the handle is closed, the same folder passes the check.
        EXPECT_FALSE(ExeAccessDenied(true, installed));
        EXPECT_TRUE(boxes.Shown.empty());
    }
    // Clears the instance window so that later tests do not look for this class and title.
    SetInstanceWindow({}, {});
}
