#include "install/install_gate.h"

namespace rv {

// Installation is not built yet: every copy runs where it stands.
bool InstallationOK(const std::string& AppName, const std::string& AppPurpose, uint8_t Options,
                    const T_InstallCallBack& InstallCallBack) {
    (void)AppName, (void)AppPurpose, (void)Options, (void)InstallCallBack;
    return true;
}

} // namespace rv
