/*
 * Formats a failing call as one debugger line and returns its code unchanged, so callers can trace
 * within a return.
 */
#include "platform/d3dx9/trace.h"

#include <cstdio>

#include "platform/win32/kernel.h"

HRESULT DXTraceA(const char* file, DWORD line, HRESULT hr, const char* message, BOOL) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s(%u): %s hr=0x%08x\n", file ? file : "?", line, message ? message : "",
                (unsigned)hr);
  OutputDebugStringA(text);
  return hr;
}
