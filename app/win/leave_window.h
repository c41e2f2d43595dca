#pragma once
// TF_LeaveNetGroup: the "Leaving Net Group" notice that appears while leaving the group takes a while.
// Main thread.

#include <windows.h>

namespace rv::win {

// Shows the notice, centred on the monitor of the active window, without taking the activation; nothing when it
// is shown already.
void DisplayLeavingNetGroup();
// Takes the notice away (releases F_LeaveNetGroup); nothing when none is shown.
void CloseLeavingNetGroup();
// The notice's window while it exists (F_LeaveNetGroup), else null.
HWND LeavingNetGroupWindow();
// Plugs the notice and the hourglass into the net group's leave (group/net_group.h), for the rest of the run.
void InstallLeavingNetGroupNotice();

} // namespace rv::win
