// Installs a window cursor or icon as the device's cursor, optionally stamped with a mark.
#pragma once

#include "platform/win32.h"
#include "platform/direct3d9.h"

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HCURSOR cursor, BOOL addMark);
