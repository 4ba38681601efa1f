/*
 * Maps the name of a built-in function to its enum value. Ordinary functions come from a table,
 * while the texture family is recognised by splitting the name into a dimension and a mode.
 * FindIntrinsic tries the table first and falls back on FindTextureIntrinsic, reporting only that
 * the name belongs to the family; a caller that needs the dimension and mode calls
 * FindTextureIntrinsic itself.
 */
#include "platform/shader/intrinsics.h"

#include <map>

namespace scanblur::shader {

Intrinsic FindIntrinsic(const std::string& name) {
  // Built on the first call and shared by later ones. Lookup is exact and case-sensitive, so "Abs"
  // is not found.
  static const std::map<std::string, Intrinsic> kNames = {
      {"abs", Intrinsic::Abs}, {"acos", Intrinsic::Acos}, {"all", Intrinsic::All}, {"any", Intrinsic::Any},
      {"asin", Intrinsic::Asin}, {"atan", Intrinsic::Atan}, {"atan2", Intrinsic::Atan2}, {"ceil", Intrinsic::Ceil},
      {"clamp", Intrinsic::Clamp}, {"clip", Intrinsic::Clip}, {"cos", Intrinsic::Cos}, {"cosh", Intrinsic::Cosh},
      {"cross", Intrinsic::Cross}, {"ddx", Intrinsic::Ddx}, {"ddy", Intrinsic::Ddy}, {"degrees", Intrinsic::Degrees},
      {"determinant", Intrinsic::Determinant}, {"distance", Intrinsic::Distance}, {"dot", Intrinsic::Dot},
      {"exp", Intrinsic::Exp}, {"exp2", Intrinsic::Exp2}, {"faceforward", Intrinsic::Faceforward},
      {"floor", Intrinsic::Floor}, {"fmod", Intrinsic::Fmod}, {"frac", Intrinsic::Frac}, {"frexp", Intrinsic::Frexp},
      {"isfinite", Intrinsic::IsFinite}, {"isinf", Intrinsic::IsInf}, {"isnan", Intrinsic::IsNan},
      {"ldexp", Intrinsic::Ldexp}, {"length", Intrinsic::Length}, {"lerp", Intrinsic::Lerp}, {"lit", Intrinsic::Lit},
      {"log", Intrinsic::Log}, {"log10", Intrinsic::Log10}, {"log2", Intrinsic::Log2}, {"mad", Intrinsic::Mad},
      {"max", Intrinsic::Max}, {"min", Intrinsic::Min}, {"modf", Intrinsic::Modf}, {"mul", Intrinsic::Mul},
      {"normalize", Intrinsic::Normalize}, {"pow", Intrinsic::Pow}, {"radians", Intrinsic::Radians},
      {"rcp", Intrinsic::Rcp}, {"reflect", Intrinsic::Reflect}, {"refract", Intrinsic::Refract},
      {"round", Intrinsic::Round}, {"rsqrt", Intrinsic::Rsqrt}, {"saturate", Intrinsic::Saturate},
      {"sign", Intrinsic::Sign}, {"sin", Intrinsic::Sin}, {"sincos", Intrinsic::Sincos}, {"sinh", Intrinsic::Sinh},
      {"smoothstep", Intrinsic::Smoothstep}, {"sqrt", Intrinsic::Sqrt}, {"step", Intrinsic::Step},
      {"tan", Intrinsic::Tan}, {"tanh", Intrinsic::Tanh}, {"transpose", Intrinsic::Transpose},
      {"trunc", Intrinsic::Trunc},
  };
  auto found = kNames.find(name);
  if (found != kNames.end()) return found->second;
  // Only the returned bool is used here, so it does not matter that this stays unset when the name
  // doesn't match.
  TextureIntrinsic texture;
  return FindTextureIntrinsic(name, &texture) ? Intrinsic::Texture : Intrinsic::None;
}

bool FindTextureIntrinsic(const std::string& name, TextureIntrinsic* texture) {
  // A name shorter than three characters also compares unequal, so substr(3) below cannot throw.
  if (name.compare(0, 3, "tex") != 0) return false;
  std::string rest = name.substr(3);
  static const std::pair<const char*, TexDim> kDims[] = {
      {"1D", TexDim::D1}, {"2D", TexDim::D2}, {"3D", TexDim::D3}, {"CUBE", TexDim::Cube}};
  static const std::pair<const char*, TexMode> kModes[] = {
      {"", TexMode::Plain}, {"lod", TexMode::Lod}, {"bias", TexMode::Bias}, {"proj", TexMode::Proj}, {"grad", TexMode::Grad}};
  // The whole remainder must equal dimension plus mode, so the order of the tables does not affect
  // the result: "tex2Dlod" leaves "2Dlod" and gives D2 with Lod, while "tex2Dlodx" matches
  // nothing.
  for (const auto& dim : kDims)
    for (const auto& mode : kModes)
      if (rest == std::string(dim.first) + mode.first) {
        *texture = {dim.second, mode.second};
        return true;
      }
  // *texture is left untouched on failure.
  return false;
}

}  // namespace scanblur::shader
