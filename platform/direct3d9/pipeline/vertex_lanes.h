// The fixed-function vertex stage eight vertices at a time, for the common vertex: a three-float
// position under one world matrix, lit (or not) by directional lights without specular, its
// colours and texture coordinates passed on as they are. Each vertex gets the operations of the
// one-at-a-time stage in their order, so that its row is that stage's bit for bit.
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/vertex_processing.h"

namespace scanblur {
namespace pipeline {

// Whether the draw's vertices are of that kind (decided once per vertex set-up).
bool FixedVerticesServe(const DrawDescription& draw, const DrawState& state, const VertexSetup& setup);

// Vertices first .. first + 7 into eight rows of VertexStride floats at out; false, writing
// nothing, when one of them reads past its stream (it then takes the one-at-a-time stage).
bool FixedEightVertices(const DrawDescription& draw, const DrawState& state, const VertexSetup& setup, int64_t first,
                        float* out);

}  // namespace pipeline
}  // namespace scanblur
