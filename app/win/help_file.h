#pragma once
// Opening the compiled help file (Tolvane.chm) through HTML Help.
//
// The HTML Help engine (hhctrl.ocx) is loaded on the first request, not linked: the program starts without
// loading the engine and what it drags in (the web browser control), and a system without it gets a failed
// request instead of a program that does not start. Main thread only: help windows belong to the thread that
// opened them.

#include <windows.h>

#include <string>

namespace rv {

// The help context of the first-start page (the [MAP] section of help/Tolvane.hhp).
inline constexpr unsigned C_HelpContextFirstStart = 10;

// Opens HelpFile at the topic that its context map gives Context. False when the engine cannot be loaded or no
// help window opened (for example, the file is missing). Owner may be null.
bool OpenHelpContext(HWND Owner, const std::string& HelpFile, unsigned Context);

// Opens HelpFile at its default topic with its table of contents showing. False as above.
bool OpenHelpContents(HWND Owner, const std::string& HelpFile);

// Closes every help window this program opened; call before the program ends, while the engine can still clean up.
void CloseAllHelp();

} // namespace rv
