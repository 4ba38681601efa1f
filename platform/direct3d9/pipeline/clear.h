// Clearing render targets and depth/stencil surfaces.
#pragma once

#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace pipeline {

// Fills the cleared rectangles (the given ones, or the viewport, each limited to the viewport,
// the scissor rectangle when enabled and the surface) of every surface the flags name.
HRESULT ClearSurfaces(const ClearDescription& clear, WorkerPool* pool);

}  // namespace pipeline
}  // namespace scanblur
