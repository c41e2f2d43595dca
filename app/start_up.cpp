/*
 * Start-up rules with no window: the splash schedule, the stored-placement test and the mutex
 * name.
 */
#include "app/start_up.h"

namespace rv {

// Launch 6 passes through the modulo test; launches 7 and 8 fail both tests.
bool SplashShownForLaunch(int32_t LaunchCount) { return LaunchCount < 6 || LaunchCount % 3 == 0; }

bool UseStoredPlacement(const T_CfgSimpleRec& sT) { return sT.RestoreSizePos && sT.Mainltwh.Width > 0; }

std::string SingleInstanceMutexName(const std::string& ExeName) { return "acpwq3_" + ExeName; }

} // namespace rv
