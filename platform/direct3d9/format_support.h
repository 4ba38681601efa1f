// Which formats the device offers for which use.
#pragma once

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace d3d9 {

bool IsDisplayFormat(D3DFORMAT format);     // X8R8G8B8, R5G6B5, X1R5G5B5, A2R10G10B10
bool IsBackBufferFormat(D3DFORMAT format);  // the display formats and their alpha variants
// The display format a back buffer format is shown in (alpha dropped), or UNKNOWN.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBufferFormat);
bool IsTextureFormat(D3DFORMAT format);       // every colour format the pipeline encodes
bool IsRenderTargetFormat(D3DFORMAT format);  // the same: the output merger writes them all
bool IsDepthStencilFormat(D3DFORMAT format);
bool IsLockableDepthFormat(D3DFORMAT format);

// Rows of a surface are padded to this many bytes.
constexpr UINT kRowAlignment = 16;
UINT RowPitch(D3DFORMAT format, UINT width);

}  // namespace d3d9
}  // namespace scanblur
