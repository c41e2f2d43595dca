#pragma once
// The About window: the program's icon, its details and version, an OK button. Modeless; closing it hides it, so
// the next About shows the same window again. Main thread.

#include <string>
#include <windows.h>

namespace rv::win {

// Creates the window hidden, centred on Owner. Details: a title, a tab character, then a line about the program.
// Null when it cannot be created.
HWND CreateAboutBox(HWND Owner, const std::string& Details);

} // namespace rv::win
