// The values render, texture-stage and sampler states have on a new device.
#pragma once

#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace pipeline {

// depthEnabled: D3DRS_ZENABLE starts TRUE on a device created with an automatic depth buffer.
void SetDefaultRenderStates(DWORD* renderStates, bool depthEnabled);
void SetDefaultStageStates(DWORD (*stageStates)[D3DTSS_MAX_VALUE]);       // kMaxTextureStages stages
void SetDefaultSamplerStates(DWORD (*samplerStates)[D3DSAMP_MAX_VALUE]);  // kSamplerSlots samplers

// The light a never-set light index holds: white, directional, along +z.
D3DLIGHT9 DefaultLight();

}  // namespace pipeline
}  // namespace scanblur
