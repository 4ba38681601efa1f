// The demo's two models.
#pragma once

#include "mesh_builder.h"

namespace media {

// A flying saucer about 0.6 units across, centred at the origin, axis along y; untextured.
Mesh BuildUfo();

// The background: a walled courtyard with pillars and buildings inside a closed sky box, so
// that every view from near the origin is filled; textured, drawn unlit.
Mesh BuildMap();

}  // namespace media
