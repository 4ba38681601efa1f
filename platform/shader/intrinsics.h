// The built-in functions of the language.
#pragma once

#include <string>

namespace scanblur::shader {

enum class Intrinsic {
  None,
  Abs, Acos, All, Any, Asin, Atan, Atan2, Ceil, Clamp, Clip, Cos, Cosh, Cross, Ddx, Ddy, Degrees, Determinant,
  Distance, Dot, Exp, Exp2, Faceforward, Floor, Fmod, Frac, Frexp, IsFinite, IsInf, IsNan, Ldexp, Length, Lerp,
  Lit, Log, Log10, Log2, Mad, Max, Min, Modf, Mul, Normalize, Pow, Radians, Rcp, Reflect, Refract, Round, Rsqrt,
  Saturate, Sign, Sin, Sincos, Sinh, Smoothstep, Sqrt, Step, Tan, Tanh, Transpose, Trunc,
  Texture,  // tex1D ... texCUBEgrad: see TextureIntrinsic
};

enum class TexDim { D1, D2, D3, Cube };
enum class TexMode { Plain, Lod, Bias, Proj, Grad };

struct TextureIntrinsic {
  TexDim dim;
  TexMode mode;
};

Intrinsic FindIntrinsic(const std::string& name);
// For names of the texture family: fills *texture and returns true.
bool FindTextureIntrinsic(const std::string& name, TextureIntrinsic* texture);

}  // namespace scanblur::shader
