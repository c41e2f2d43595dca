#pragma once
// EditStringList: a modal editor for a list of text lines (chat history, recent maps). Main thread.

#include "stream/string_io.h"

#include <windows.h>

#include <string>

namespace rv::win {

// Where the editor appears, relative to the rectangle it is given (flags).
constexpr unsigned lepCentreHorizontally = 1;
constexpr unsigned lepCentreVertically = 4;
constexpr unsigned lepCentred = lepCentreHorizontally | lepCentreVertically; // 5
// What the editor offers (flags); a missing one hides its buttons.
constexpr unsigned leoAddChange = 1;
constexpr unsigned leoDelete = 2;
constexpr unsigned leoReorder = 4;
constexpr unsigned leoAll = leoAddChange | leoDelete | leoReorder; // 7

// Edits List in a dialog titled Caption, owned by Owner and placed on Near (left and top edges aligned where not
// centred). OK writes the edited lines into List and returns true; Cancel leaves List as it was.
bool EditStringList(HWND Owner, const RECT& Near, const std::string& Caption, TStrings& List,
                    unsigned Placement = lepCentred, unsigned Options = leoAll);

} // namespace rv::win
