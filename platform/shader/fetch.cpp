/*
 * Turns one texture fetch of a shader program into a SampleRequest and hands it to the batch's
 * sampler. FetchRequest copies the op's settings and the lane pointers; RunFetch then replaces the
 * gradient pointers with differences taken across 2x2 quads where the fetch needs them.
 */
#include "platform/shader/fetch.h"

namespace scanblur::shader {

SampleRequest FetchRequest(const SampleOp& op, const FetchLanes& lanes, int count) {
  SampleRequest request;  // every field is set below
  request.sampler = op.sampler;
  request.kind = op.kind;
  request.lodMode = op.lodMode;
  request.projected = op.projected;
  request.count = count;
  for (int i = 0; i < 4; ++i) request.coord[i] = lanes.coord[i];
  request.lod = lanes.lod;
  for (int i = 0; i < 3; ++i) {
    request.ddx[i] = lanes.ddx[i];
    request.ddy[i] = lanes.ddy[i];
  }
  request.active = nullptr;
  for (int i = 0; i < 4; ++i) request.out[i] = lanes.out[i];
  return request;
}

void RunFetch(const SampleOp& op, const FetchLanes& lanes, const ShaderBatch& batch, int count, int blockLanes,
              float* derivatives) {
  constexpr int N = kShaderLanes;
  SampleRequest request = FetchRequest(op, lanes, count);
  // The differences are skipped when the sampler reports that it has no use for them for this
  // register.
  if (op.quadDerivatives > 0 && batch.quads && derivatives &&
      (!batch.sampler || batch.sampler->NeedsDerivatives(op.sampler))) {
    // Derivatives of the (projected) coordinates across each 2x2 quad.
    for (int i = 0; i < op.quadDerivatives; ++i) {
      const float* c = lanes.coord[i];
      if (op.projected && lanes.coord[3]) {
        // Rows 0-2 of the buffer hold ddx, rows 3-5 ddy and rows 6-8 the divided coordinates, so
        // quadDerivatives must not exceed 3.
        float* t = derivatives + (6 + i) * N;
        const float* q = lanes.coord[3];
        for (int l = 0; l < blockLanes; ++l) t[l] = c[l] / q[l];
        c = t;
      }
      float* dx = derivatives + i * N;
      float* dy = derivatives + (3 + i) * N;
      // Coordinates 1, 3, 4, 8 give dx 2, 2, 4, 4 and dy 3, 5, 3, 5. Each pass touches four lanes,
      // so blockLanes must be a multiple of 4.
      for (int q = 0; q < blockLanes; q += 4) {
        dx[q] = dx[q + 1] = c[q + 1] - c[q];
        dx[q + 2] = dx[q + 3] = c[q + 3] - c[q + 2];
        dy[q] = dy[q + 2] = c[q + 2] - c[q];
        dy[q + 1] = dy[q + 3] = c[q + 3] - c[q + 1];
      }
      request.ddx[i] = dx;
      request.ddy[i] = dy;
    }
  }
  if (batch.sampler) {
    batch.sampler->Sample(request);
  } else {
    for (int i = 0; i < 4; ++i)
      if (request.out[i])
        for (int l = 0; l < blockLanes; ++l) request.out[i][l] = 0.0f;
  }
}

}  // namespace scanblur::shader
