#pragma once
// The gate every start of the launcher passes before any window is made: whether this copy runs. Main thread.

#include <cstdint>
#include <functional>
#include <string>

namespace rv {

// Option bits of InstallationOK.
enum : uint8_t {
    ioAdminInstallOnly = 1, // only an administrator may install
    ioDeployedOnly = 2,     // a development build (a ".dpr" file beside the program) skips every check
};

// The program's call-back during installation, upgrade and uninstallation; Mode 0 to 5.
using T_InstallCallBack = std::function<bool(uint8_t Mode)>;

// True: run this copy; false: end the program now (the gate has told the user why).
bool InstallationOK(const std::string& AppName, const std::string& AppPurpose, uint8_t Options,
                    const T_InstallCallBack& InstallCallBack);

} // namespace rv
