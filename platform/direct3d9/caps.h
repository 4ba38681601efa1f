// The capabilities of our devices: what the pipeline really implements.
#pragma once

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace d3d9 {

constexpr DWORD kMaxTextureSize = 4096;
constexpr DWORD kMaxScratchTextureSize = 16384;
constexpr DWORD kMaxVolumeExtent = 256;
constexpr DWORD kMaxActiveLights = 8;
constexpr DWORD kMaxTextureStages = 8;
constexpr DWORD kMaxSamplers = 16;
constexpr DWORD kMaxClipPlanes = 6;
constexpr DWORD kMaxStreams = 16;
constexpr DWORD kMaxRenderTargets = 4;
constexpr UINT kVertexConstantsF = 256;
constexpr UINT kPixelConstantsF = 224;
constexpr UINT kConstantsI = 16;
constexpr UINT kConstantsB = 16;
constexpr float kMaxPointSize = 64.0f;
// What GetAvailableTextureMem reports, and the most one resource may take in any pool: beyond it
// creation runs out of memory instead of committing the bytes.
constexpr size_t kDeviceMemoryBytes = size_t(512) << 20;

// Fills the caps of a HAL or REF device; false for any other device type.
bool FillDeviceCaps(D3DDEVTYPE deviceType, UINT adapter, D3DCAPS9* caps);

}  // namespace d3d9
}  // namespace scanblur
