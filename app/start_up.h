#pragma once
// The launcher's start-up rules that need no window: the splash schedule, where the main window goes, the single
// instance's mutex name. Any thread.

#include "app/config_record.h"

#include <cstdint>
#include <string>

namespace rv {

// Whether a start with this (already incremented) launch count shows the splash: launches 1 to 6, then every third
// (9, 12, 15 ...); the others open the main window at once.
bool SplashShownForLaunch(int32_t LaunchCount);

// Whether the main window takes the stored rectangle; otherwise it is centred on its monitor. A width of 0 means the
// rectangle was never saved.
bool UseStoredPlacement(const T_CfgSimpleRec& sT);

// The named mutex that serialises the start of copies of the program ExeName.
std::string SingleInstanceMutexName(const std::string& ExeName);

// How long a starting copy waits for that mutex.
inline constexpr uint32_t C_SingleInstanceWaitMs = 3000;
// How long the splash stays before the main window shows.
inline constexpr uint32_t C_SplashShowMs = 3000;
// How long the start lets waiting messages through before the start event.
inline constexpr uint32_t C_StartPumpMs = 1000;

} // namespace rv
