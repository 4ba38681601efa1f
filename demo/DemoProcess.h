// The process entry's run of the application object: start-up, then the message loop.
#pragma once

#include "framework/AppBase.h"

// Initialises the common controls, starts the application and runs its loop. Returns the process
// exit code: the loop's result, or 1 when a fatal error stopped the program (at start-up or later).
int RunApplicationProcess(AppBase& app, HINSTANCE instance);
