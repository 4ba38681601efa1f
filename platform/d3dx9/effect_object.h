// Between effect creation (reading and compiling the file) and the effect object.
#pragma once

#include <string>

#include "platform/d3dx9/effect.h"
#include "platform/shader/compiler.h"

namespace scanblur::effect {

// An effect over a compiled effect; appends "file(line,col): error: ..." lines for states the
// device does not know, and fails then.
HRESULT CreateEffect(IDirect3DDevice9* device, const shader::CompiledEffect& compiled, ID3DXEffect** effect,
                     std::string* messages);

}  // namespace scanblur::effect
