// Channel widths of the formats the enumeration deals in, and the display-mode order.
#pragma once

#include "platform/direct3d9.h"

// Width of the narrowest colour channel; 0 for formats the enumeration does not use.
UINT RgbBitsOfFormat(D3DFORMAT format);
UINT AlphaBitsOfFormat(D3DFORMAT format);
UINT DepthBitsOfFormat(D3DFORMAT format);
UINT StencilBitsOfFormat(D3DFORMAT format);

// Orders modes by width, height, format (as a signed value), then refresh rate: -1, 0 or 1.
int CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
