// Writes a Mesh as a DirectX .x text file (format "xof 0303txt 0032").
#pragma once

#include <string>

#include "mesh_builder.h"

namespace media {

std::string XFileText(const Mesh& mesh);

}  // namespace media
