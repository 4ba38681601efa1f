// Validation of present parameters, shared by CreateDevice and Reset.
#pragma once

#include "platform/direct3d9/display_host.h"

namespace scanblur {
namespace d3d9 {

// Checks the parameters and fills in what they leave to the device (window, back-buffer size
// and format, count). A fullscreen request must name a display mode; mode receives it.
HRESULT CompletePresentParameters(DisplayHost* host, HWND focusWindow, D3DPRESENT_PARAMETERS& parameters,
                                  D3DDISPLAYMODE* mode);

// The display mode for a fullscreen back buffer: the matching mode with the requested refresh
// rate, or with the highest when the request is 0. False when the host has none.
bool FindFullscreenMode(DisplayHost* host, UINT width, UINT height, D3DFORMAT displayFormat, UINT refreshRate,
                        D3DDISPLAYMODE* mode);

}  // namespace d3d9
}  // namespace scanblur
