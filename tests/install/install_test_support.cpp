/*
 * Test helpers for the installer: they start a process and read its exit code, move a file's
 * last-write time relative to the clock, and route message boxes through a hook. While a TBoxes
 * lives, the hook records each box and returns the next scripted answer in order, and the
 * destructor removes the hook.
 */
#include "tests/install/install_test_support.h"

#include "foundation/message_box.h"
#include "install/install_files.h"
#include "install/install_rules.h"

namespace install_test {

HANDLE Start(const std::string& CommandLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a writable command-line buffer, so the const string is copied into one.
    std::string cmd = CommandLine;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    // Only the process handle is returned, so the thread handle is closed here and the caller owns
    // just one handle.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int WaitExit(HANDLE Process, uint32_t TimeoutMs) {
    if (WaitForSingleObject(Process, TimeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(Process, &code);
    return static_cast<int>(code);
}

void SetWriteTimeFromNow(const std::string& FileName, int64_t OffsetSeconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // FILETIME counts 100-nanosecond units, so seconds are multiplied by 10,000,000; an offset of
    // -3 moves the time 30,000,000 units back.
    t.QuadPart += static_cast<uint64_t>(OffsetSeconds * 10'000'000);
    FILETIME ft{t.LowPart, t.HighPart};
    HANDLE h = CreateFileA(FileName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

TBoxes::TBoxes(std::vector<int> Answers) : FAnswers(std::move(Answers)) {
    // The hook captures this, so the object must stay in place until the destructor clears the
    // hook.
    rv::SetMessageBoxHook([this](const std::string& Title, const std::string& Text, uint32_t Flags) {
        Shown.push_back({Title, Text, Flags});
        if (FAnswers.empty()) return rv::idOK;
        const int a = FAnswers.front();
        // Answers are used from the front, so the first box gets the first answer in the
        // constructor's list.
        FAnswers.erase(FAnswers.begin());
        return a;
    });
}

// An empty function replaces the hook, so later boxes no longer reach the destroyed object.
TBoxes::~TBoxes() { rv::SetMessageBoxHook({}); }

std::string OwnFileName() { return rv::ExtractFileNameW(rv::RunningExePath()); }

} // namespace install_test
