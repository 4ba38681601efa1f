// The text of the demo's filter effect, "hlsl.fx".
#pragma once

namespace media {

const char* EffectSource();

}  // namespace media
