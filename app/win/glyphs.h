#pragma once
// The pictures of the main window's small buttons, drawn for the window's DPI rather than stretched from a fixed
// bitmap, so that they stay sharp at any scale. Main thread.

#include <windows.h>

namespace rv::win {

enum class TGlyph { SingleMail, MultipleMail, OpenFolder, DropDown, Launch, ClearMessages };

// A bitmap of Glyph, SizePx96 pixels square at 96 DPI, on the colour Back. The caller deletes it.
HBITMAP DrawGlyph(TGlyph Glyph, int Dpi, COLORREF Back, int SizePx96 = 16);

} // namespace rv::win
