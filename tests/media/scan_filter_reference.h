// The arithmetic of the effect's column and row passes, in plain C++ over float images, as the
// device runs it: columns left to right, then rows top to bottom, each line reading the line
// before it as already filtered.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace scanblur_test {

using Texel = std::array<float, 4>;

struct FloatImage {
  int width = 0, height = 0;
  std::vector<Texel> texels;  // rows top to bottom

  FloatImage() = default;
  FloatImage(int w, int h, Texel fill = {0, 0, 0, 0}) : width(w), height(h), texels(std::size_t(w) * h, fill) {}
  Texel& at(int x, int y) { return texels[std::size_t(y) * width + x]; }
  const Texel& at(int x, int y) const { return texels[std::size_t(y) * width + x]; }
};

// The effect's float parameters as the program sets them.
struct FilterParams {
  float size;      // "SIZE": the radius + 1
  float invSize2;  // "INV_SIZE2": 1 / SIZE^2
};

FilterParams ParamsForSize(float size);

// The program's first 128 x 128 weight map: its pseudo-random sequence from state 1,
// w = r / 32767 * 0.9 + 0.1, raised to the eighth power, in all four channels.
FloatImage DemoWeightMap();

// Runs pass 0 then pass 1 over `image` in place. `weights` is sampled with point filtering at
// each pixel's texel centre, so it may have any size that divides the image's.
void RunScanFilter(FloatImage& image, const FloatImage& weights, FilterParams params);

// Only the column pass (pass 0).
void RunColumnPass(FloatImage& image, const FloatImage& weights, FilterParams params);

}  // namespace scanblur_test
