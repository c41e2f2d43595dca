#include "install/app_shortcuts.h"

namespace rv {

// Placeholders: the installer's shortcut code replaces both. Until then the shortcut frame shows no shortcut and
// its OK changes nothing on disk.

T_AppShortCutsRec ReadAppShortCuts(bool StartUpEnabled, bool StartUpTrayEnabled) {
    T_AppShortCutsRec r;
    r.StartUpEnabled = StartUpEnabled;
    r.StartUpTrayEnabled = StartUpTrayEnabled;
    return r;
}

bool SetAppShortCuts(const T_AppShortCutsRec& Old, const T_AppShortCutsRec& New, bool Flag) {
    (void)Old;
    (void)New;
    (void)Flag;
    return true;
}

} // namespace rv
