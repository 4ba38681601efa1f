// A program's texture fetch for a batch: the request the sampler gets (with the coordinates'
// derivatives across each 2x2 quad where the level of detail needs them), shared by the
// executor and the compiled programs so that both ask the sampler the same.
#pragma once

#include "platform/direct3d9/shader_program.h"
#include "platform/shader/ir.h"

namespace scanblur::shader {

// The lanes a fetch reads and writes (null: none).
struct FetchLanes {
  const float* coord[4];
  const float* lod;
  const float* ddx[3];
  const float* ddy[3];
  float* out[4];
};

// The request of fetch op for lanes' first count lanes, without quad derivatives.
SampleRequest FetchRequest(const SampleOp& op, const FetchLanes& lanes, int count);

// Runs fetch op over the batch's first count lanes (lanes: count rounded up to whole blocks).
// derivatives: 9 lanes of kShaderLanes floats for the quad derivatives of an implicit-LOD fetch.
void RunFetch(const SampleOp& op, const FetchLanes& lanes, const ShaderBatch& batch, int count, int blockLanes,
              float* derivatives);

}  // namespace scanblur::shader
