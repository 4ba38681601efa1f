// DXTraceA: one line of debugger output (standard error) naming a failing call; returns the code.
#pragma once

#include "platform/win32/types.h"

HRESULT DXTraceA(const char* file, DWORD line, HRESULT hr, const char* message, BOOL popMsgBox);
#define DXTRACE_ERR(str, hr) DXTraceA(__FILE__, (DWORD)__LINE__, hr, str, FALSE)
