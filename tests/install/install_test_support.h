#pragma once
// Helpers of the installer's Windows tests: processes, file times, message boxes answered from a script.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace install_test {

// Starts CommandLine; the process handle (null on failure). The caller closes it.
HANDLE Start(const std::string& CommandLine);
// Waits at most TimeoutMs for the process to end; its exit code, or -1 when it did not end in time.
int WaitExit(HANDLE Process, uint32_t TimeoutMs);
// Sets a file's last-write time to now plus OffsetSeconds.
void SetWriteTimeFromNow(const std::string& FileName, int64_t OffsetSeconds);

// Every message box while it lives is recorded and answered with the next answer (idOK when none is left).
class TBoxes {
public:
    struct TBox {
        std::string Title, Text;
        uint32_t Flags;
    };
    explicit TBoxes(std::vector<int> Answers = {});
    ~TBoxes();
    std::vector<TBox> Shown;

private:
    std::vector<int> FAnswers;
};

// The test program's own file name ("installer_tests.exe").
std::string OwnFileName();

} // namespace install_test
