// The fixed-function pixel stage: the texture stage cascade, specular add.
#pragma once

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {

// Combines the interpolated varyings of count lanes (quads: lanes 4k..4k+3 form a 2x2 quad)
// through the texture stages into color. active: lanes that are real fragments.
void RunTextureStages(const DrawState& state, const DrawSamplers& samplers, int count, bool quads,
                      const uint8_t* active, float (*varyings)[4][kShaderLanes], float (*color)[kShaderLanes]);

}  // namespace pipeline
}  // namespace scanblur
