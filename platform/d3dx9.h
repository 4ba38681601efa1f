// D3DX 9 on Linux: math, buffers, textures, effects, meshes and the trace function.
#pragma once

#include "platform/direct3d9.h"
#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/trace.h"
#if __has_include("platform/d3dx9/math.h")
#include "platform/d3dx9/math.h"
#endif
#if __has_include("platform/d3dx9/texture.h")
#include "platform/d3dx9/texture.h"
#endif
#if __has_include("platform/d3dx9/effect.h")
#include "platform/d3dx9/effect.h"
#endif
#if __has_include("platform/d3dx9/mesh.h")
#include "platform/d3dx9/mesh.h"
#endif
