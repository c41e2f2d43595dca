#pragma once
// TFr_LumigradeAdvert: the maker's advert for its other product, Lumigrade, that the launcher hands the
// installation wizard for its Sponsor page. Main thread only.

#include <windows.h>

namespace rv::win {

// A child window of Parent, hidden, that fills whatever size it is given: the product's name, a line about it and
// its web address (a click opens it). Null when it cannot be created.
HWND CreateLumigradeAdvert(HWND Parent);

} // namespace rv::win
