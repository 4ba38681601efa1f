// Direct3D 9 on the CPU: types, interfaces and the entry point.
#pragma once

#include "platform/win32/types.h"
#include "platform/direct3d9/types.h"
#include "platform/direct3d9/interfaces.h"
