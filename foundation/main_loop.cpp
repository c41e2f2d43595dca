/*
 * Holds the loop state that every backend shares: the terminating flag, the exit code, the main
 * thread's id, the application window and the pre-filter. ApplicationTerminate records the code
 * and then wakes the loop, so a blocked wait returns and sees the flag.
 */
#include "foundation/main_loop.h"

#include "foundation/main_loop_internal.h"

#include <atomic>
#include <utility>
#include <thread>

namespace rv {

namespace {
std::atomic<bool> GTerminated{false};
std::atomic<int> GExitCode{0};
std::atomic<std::thread::id> GMainThread{};
std::atomic<TWindowHandle> GAppWindow{0};
TMessagePreFilter GPreFilter; // main thread only
} // namespace

bool TRV_WndMsgProcessor::PostMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) const {
    return PostWindowMessage(FWindowHandle, Msg, WParam, LParam);
}

void ApplicationTerminate(int ExitCode) {
    detail::MarkTerminated(ExitCode);
    detail::WakeMainLoop();
}

bool ApplicationTerminated() { return GTerminated.load(); }

void ResetApplicationTerminated() {
    GTerminated = false;
    GExitCode = 0;
}

bool IsMainThread() { return std::this_thread::get_id() == GMainThread.load(); }

void SetApplicationWindow(TWindowHandle Wnd) { GAppWindow = Wnd; }

void SetMessagePreFilter(TMessagePreFilter Filter) { GPreFilter = std::move(Filter); }

namespace detail {

uintptr_t ApplicationWindow() { return GAppWindow.load(); }

bool PreFilterMessage(void* NativeMessage) { return GPreFilter && GPreFilter(NativeMessage); }

// The code is stored before the flag, so a reader that sees GTerminated true then reads this code,
// not an older one.
void MarkTerminated(int Code) {
    GExitCode = Code;
    GTerminated = true;
}

int ExitCode() { return GExitCode.load(); }

void SetMainThreadToCurrent() { GMainThread = std::this_thread::get_id(); }

} // namespace detail

} // namespace rv
