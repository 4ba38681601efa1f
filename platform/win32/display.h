// The desktop program's start: it needs a display, and says so when there is none, where other
// programs (tests, tools) fall back to the headless backend on their first window call.
#pragma once

#include <string>

namespace scanblur {

// Starts the window manager's backend now, without that fall-back: the desktop backend on the
// display, or the headless one when SCANBLUR_HEADLESS=1 asks for it. False, with the reason,
// when no display can be opened; nothing is started then.
bool RequireDisplay(std::string* reason);

}  // namespace scanblur
