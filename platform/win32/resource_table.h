// Internal: the resource table's helpers for the windowing layer and the built-in resources.
#pragma once

#include <vector>

#include "platform/win32/types.h"

namespace scanblur {

// Registers the program's own resources (icon 101, menu 141, accelerators 113, dialog 144);
// defined in resources/, called once by the first resource look-up.
void RegisterBuiltinResources();

// The bytes of a resource, or null.
const std::vector<BYTE>* FindResourceData(LPCSTR name, LPCSTR type);

}  // namespace scanblur
