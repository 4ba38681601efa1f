// Win32 on Linux: kernel, registry, USER, GDI and common controls over our own window manager.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/kernel.h"
#include "platform/win32/registry.h"
#if __has_include("platform/win32/user.h")
#include "platform/win32/user.h"
#endif
#if __has_include("platform/win32/gdi.h")
#include "platform/win32/gdi.h"
#endif
#if __has_include("platform/win32/commctrl.h")
#include "platform/win32/commctrl.h"
#endif
#if __has_include("platform/win32/display.h")
#include "platform/win32/display.h"
#endif
