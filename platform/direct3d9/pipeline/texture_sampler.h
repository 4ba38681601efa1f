// Texture sampling for programs and the fixed-function stages: addressing, point and linear
// filtering, mipmap selection from derivatives, 2D, cube and volume textures.
#pragma once

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/shader_program.h"

namespace scanblur {
namespace pipeline {

// The samplers of one draw as the programs of one stage see them: program sampler n is
// slot firstSlot + n. Without a texture a fetch reads missing (programs: (0, 0, 0, 1)).
class DrawSamplers : public TextureSampler {
 public:
  DrawSamplers(const DrawState* state, int firstSlot, int slotCount)
      : state_(state), firstSlot_(firstSlot), slotCount_(slotCount) {}

  void Sample(const SampleRequest& request) const override;
  // Only a texture whose level of detail matters reads derivatives.
  bool NeedsDerivatives(int sampler) const override;
  int FloatTexelRun(const SampleRequest& request, const BYTE** first, ptrdiff_t* stride) const override;

  // Samples slot directly; lanes of a missing texture read missing.
  void SampleSlot(int slot, const SampleRequest& request, const float missing[4]) const;

 private:
  const DrawState* state_;
  int firstSlot_;
  int slotCount_;
};

}  // namespace pipeline
}  // namespace scanblur
