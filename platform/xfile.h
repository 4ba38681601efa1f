// The DirectXFile interfaces over our own .x reader.
#pragma once

#include "platform/win32/types.h"
#if __has_include("platform/xfile/dxfile.h")
#include "platform/xfile/dxfile.h"
#endif
