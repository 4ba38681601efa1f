// The names an effect file uses for device states and their values (ZEnable, SrcBlend = SrcAlpha,
// ColorOp[0] = Modulate, AddressU = Clamp, ...).
#pragma once

#include <string>

#include "platform/direct3d9.h"

namespace scanblur::effect {

enum class StateTarget { Render, TextureStage, Sampler, Texture, SamplerObject, VertexShader, PixelShader };
enum class ValueKind { Dword, Bool, Float, Blend, Compare, Cull, Fill, Shade, StencilOp, Fog, BlendOp, TextureOp,
                       TextureArg, Filter, Address, TransformFlags, ZBuffer, MaterialSource, VertexBlend };

struct StateInfo {
  StateTarget target;
  DWORD type;  // D3DRENDERSTATETYPE, D3DTEXTURESTAGESTATETYPE or D3DSAMPLERSTATETYPE
  ValueKind values;
};

// A state of a pass (render, texture stage, sampler, Texture[n], Sampler[n], shaders).
bool FindPassState(const std::string& name, StateInfo* info);
// A state of a sampler_state block (sampler states and Texture).
bool FindSamplerState(const std::string& name, StateInfo* info);
// The value a state constant (Linear, SrcAlpha, TRUE, ...) stands for in a state of that kind.
bool FindStateValue(ValueKind kind, const std::string& name, DWORD* value);

}  // namespace scanblur::effect
